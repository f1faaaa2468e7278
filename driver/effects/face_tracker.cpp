// Face tracker: detections seed point tracks, block motion carries them, skin colour confirms them,
// and the merged, padded box is smoothed over the recent frames.
#include "driver/effects/face_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/media/overlay_text.h"
#include "driver/media/pool_alloc.h"
#include "platform/base/trace.h"

namespace driver::effects {

using namespace driver::core;
using interp::MotionVector;

namespace {

// Three seconds. Begin stops counting here, so the confidence SteerFace asks of a track rises to
// 1800 and no further.
constexpr int32_t kMaxElapsed = 1800;  // 600ths of a second
// Far above the highest bar of 1800, so a well-confirmed track outlives a gap in detections. At a
// Rate() of 30 it loses 30 a frame and takes over 100 frames to fall from 5000 to 1800.
constexpr int32_t kMaxConfidence = 5000;
constexpr int32_t kLoneTrackConfidence = 500;
constexpr int32_t kMinTrackPoints = 8;
constexpr int32_t kSkinSamples = 17;
// Of 17 x 17 = 289 samples, so just over half must be skin-coloured.
constexpr int32_t kSkinPass = 145;
// Added on every side, as a share of the track's own width or height, because the track spans only
// the inner part of a face.
constexpr double kPadding = 0.65;

FaceEstimatorTuning estimatorTuning = kFaceEstimatorTuning;

TrackRect WholePicture(int32_t w, int32_t h) {
    return TrackRect{0, 0, w, h};
}

int64_t Squared(int64_t dx, int64_t dy) {
    return dx * dx + dy * dy;
}

}  // namespace

// The tuning is read in SetFormat only, so a change reaches an existing tracker at its next
// SetFormat. Null restores the defaults.
void SetFaceEstimatorTestTuning(const FaceEstimatorTuning* tuning) {
    estimatorTuning = tuning != nullptr ? *tuning : kFaceEstimatorTuning;
}

// Runs once a frame and twice more when the skin test fails. At a Rate() of 30 each call takes 30
// off, while a matching detection adds 60 in Seed, so a track must be seen again in at least every
// second frame to hold its level.
void FaceTrack::Decay() {
    confidence = std::max(0, confidence - 900 / Rate());
}

int32_t FaceTrack::ValidPoints() const {
    int32_t n = 0;
    for (int32_t i = 0; points != nullptr && i < pointCount; ++i) {
        n += points[i].valid != 0 ? 1 : 0;
    }
    return n;
}

// Moves each point by the motion of the blocks around it. Positions are in sixteenths of a pixel
// and there is one vector per 8 x 8 block. Without vectors the points stay put and only the bounds
// are recomputed. Invalid points are moved too, but UpdateBounds ignores them.
void FaceTrack::ApplyMotion(const MotionVector* vectors, int32_t blocksPerRow) {
    if (active == 0 || points == nullptr) {
        return;
    }
    const int32_t limitX = frameWidth * 16;
    const int32_t limitY = frameHeight * 16;
    for (int32_t i = 0; vectors != nullptr && i < pointCount; ++i) {
        TrackPoint& p = points[i];
        // A point clamped to the right or bottom limit below fails this test from then on, so it
        // stays there until Seed places it anew.
        if (p.x < 0 || p.x >= limitX || p.y < 0 || p.y >= limitY) {
            continue;
        }
        // 128 is 8 pixels of 16 units: p.x = 1000 is pixel 62, in block column 7.
        const int32_t bx = p.x / 128;
        const int32_t by = p.y / 128;
        // The blend reads the blocks to the right and below as well, so points in the last whole
        // block row or column keep their position. This check also keeps the reads inside the
        // vector array.
        if (bx + 1 >= frameWidth / 8 || by + 1 >= frameHeight / 8) {
            continue;
        }
        const MotionVector& a = vectors[by * blocksPerRow + bx];
        const MotionVector& b = vectors[by * blocksPerRow + bx + 1];
        const MotionVector& c = vectors[(by + 1) * blocksPerRow + bx];
        const MotionVector& d = vectors[(by + 1) * blocksPerRow + bx + 1];
        const float fx = static_cast<float>(p.x % 16) / 15.0f;
        const float fy = static_cast<float>(p.y % 16) / 15.0f;
        const auto blend = [fx, fy](float pv, float qv, float rv, float sv) {
            const float top = pv + (qv - pv) * fx;
            const float bottom = rv + (sv - rv) * fx;
            return top + (bottom - top) * fy;
        };
        const float vx = blend(a.x, b.x, c.x, d.x);
        const float vy = blend(a.y, b.y, c.y, d.y);
        // Vectors point into the older picture in half pixels: the content moved by -v / 2.
        p.x = std::clamp(p.x - static_cast<int32_t>(8.0f * vx), 0, limitX);
        // Half a pixel is eight units, hence the factor: a vector of -3 moves the point by +24
        // units, one and a half pixels.
        p.y = std::clamp(p.y - static_cast<int32_t>(8.0f * vy), 0, limitY);
    }
    // PrunePoints runs after this and leaves rect alone, so a point it drops still shapes the
    // rectangle until the next UpdateBounds.
    UpdateBounds();
}

// Drops points that have strayed from the grid, in two passes that share one threshold: three
// times the squared mean spacing of valid neighbours. With 160 units (10 pixels) between both rows
// and columns, t = 3 x (25600 + 25600) = 153600, a radius of about 392 units or 24 pixels. Both
// passes clear flags in place, so a dropped point no longer counts for the points examined after
// it.
void FaceTrack::PrunePoints() {
    if (active == 0 || points == nullptr) {
        return;
    }
    const auto at = [this](int32_t r, int32_t c) -> TrackPoint& { return points[r * columns + c]; };
    int64_t sumH = 0, pairsH = 0, sumV = 0, pairsV = 0;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const TrackPoint& p = at(r, c);
            if (p.valid == 0) {
                continue;
            }
            if (c + 1 < columns && at(r, c + 1).valid != 0) {
                sumH += std::abs(at(r, c + 1).x - p.x);
                ++pairsH;
            }
            if (r + 1 < rows && at(r + 1, c).valid != 0) {
                sumV += std::abs(at(r + 1, c).y - p.y);
                ++pairsV;
            }
        }
    }
    // Without a valid pair in both directions there is no spacing to measure and the divisions
    // below would be by zero, so the points stay as they are.
    if (pairsH == 0 || pairsV == 0) {
        return;
    }
    const int64_t h = sumH / pairsH;
    const int64_t v = sumV / pairsV;
    const int64_t t = 3 * (h * h + v * v);
    // A point needs two close partners off its own row and column.
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            TrackPoint& p = at(r, c);
            if (p.valid == 0) {
                continue;
            }
            int32_t close = 0;
            for (int32_t r2 = 0; r2 < rows && close < 2; ++r2) {
                for (int32_t c2 = 0; c2 < columns && close < 2; ++c2) {
                    const TrackPoint& q = at(r2, c2);
                    // The comparison is strict: if the grid has collapsed so that t is 0, no
                    // partner is close and every point is dropped, after which SteerFace ends the
                    // track.
                    if (r2 != r && c2 != c && q.valid != 0 && Squared(q.x - p.x, q.y - p.y) < t) {
                        ++close;
                    }
                }
            }
            if (close < 2) {
                p.valid = 0;
            }
        }
    }
    // A point far from more than two of its grid neighbours has lost its place.
    constexpr int32_t kDirections[4][2] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            TrackPoint& p = at(r, c);
            if (p.valid == 0) {
                continue;
            }
            int32_t far = 0;
            // Up to eight votes: the neighbours one and two steps away in each direction. The
            // offset to the farther one is halved so that the same threshold fits both.
            for (const auto& d : kDirections) {
                const int32_t r1 = r + d[0], c1 = c + d[1];
                if (r1 >= 0 && r1 < rows && c1 >= 0 && c1 < columns && at(r1, c1).valid != 0 &&
                    Squared(at(r1, c1).x - p.x, at(r1, c1).y - p.y) > t) {
                    ++far;
                }
                const int32_t r2 = r + 2 * d[0], c2 = c + 2 * d[1];
                if (r2 >= 0 && r2 < rows && c2 >= 0 && c2 < columns && at(r2, c2).valid != 0 &&
                    Squared((at(r2, c2).x - p.x) / 2, (at(r2, c2).y - p.y) / 2) > t) {
                    ++far;
                }
            }
            if (far > 2) {
                p.valid = 0;
            }
        }
    }
}

// Sets rect, in whole pixels, to the box around the valid points. An inactive track, or one
// without points, gets the whole picture.
void FaceTrack::UpdateBounds() {
    if (active == 0 || points == nullptr) {
        rect = WholePicture(frameWidth, frameHeight);
        return;
    }
    int32_t minX = 20000, minY = 20000, maxX = 0, maxY = 0;
    for (int32_t i = 0; i < pointCount; ++i) {
        if (points[i].valid != 0) {
            minX = std::min(minX, points[i].x);
            minY = std::min(minY, points[i].y);
            maxX = std::max(maxX, points[i].x);
            maxY = std::max(maxY, points[i].y);
        }
    }
    minX /= 16;
    minY /= 16;
    maxX /= 16;
    maxY /= 16;
    int32_t x = std::max(minX, 0);
    int32_t y = std::max(minY, 0);
    // The right and bottom edges are exclusive, so the pixel holding the farthest point needs the
    // extra one.
    const int32_t right = std::min(maxX + 1, frameWidth);
    const int32_t bottom = std::min(maxY + 1, frameHeight);
    rect = TrackRect{x, y, right - x, bottom - y};
}

// Undoes the layout of Seed, which covers half the detection's width and three quarters of its
// height, to estimate the detection this track would come from. A detection 100,100,80x80 seeded
// on five columns and seven rows gives rect 120,110,41x61; the estimate is then 100,100,82x81,
// with errors of 0 in position and 3 in size. Each sum must stay below 45 pixels.
bool FaceTrack::Matches(const TrackRect& d) const {
    if (active == 0) {
        return false;
    }
    const TrackRect& t = rect;
    return std::abs(t.x - t.width / 2 - d.x) + std::abs(t.y - t.height / 6 - d.y) < 45 &&
           std::abs(2 * t.width - d.width) + std::abs(t.height + t.height / 3 - d.height) < 45;
}

// The same estimate of the full face as in Matches, widened by 10 pixels on each side; the
// detection must lie wholly inside it.
bool FaceTrack::Covers(const TrackRect& d) const {
    if (active == 0) {
        return false;
    }
    const TrackRect& t = rect;
    const int32_t left = t.x - t.width / 2 - 10;
    const int32_t top = t.y - t.height / 6 - 10;
    const int32_t right = t.x - t.width / 2 + 2 * t.width + 10;
    const int32_t bottom = t.y + t.height + t.height / 3 - t.height / 6 + 10;
    return d.x >= left && d.y >= top && d.x + d.width <= right && d.y + d.height <= bottom;
}

// Starts a track or renews a matching one. All points go back onto a fresh grid over the
// detection's middle and become valid again, so drift and pruning are undone while the confidence
// is carried on.
void FaceTrack::Seed(const TrackRect& d) {
    if (frameRate == 0) {
        frameRate = 30;
    }
    for (int32_t r = 0; r < rows && points != nullptr; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            TrackPoint& p = points[r * columns + c];
            p.x = 16 * (d.x + d.width / 4 + (c * (d.width - d.width / 2)) / 4);
            p.y = 16 * (d.y + d.height / 8 + (r * (d.height - d.height / 4)) / 6);
            p.valid = 1;
        }
    }
    const int32_t floor = 1500 / Rate();
    // At a Rate() of 30 a confidence of 0 becomes 50 and any other value gains 60, never ending
    // below 50 or above 5000.
    confidence = confidence == 0 ? floor : std::clamp(confidence + 1800 / Rate(), floor, kMaxConfidence);
    active = 1;
    UpdateBounds();
}

// Weighted mean of the newest boxes, newest first in the array. history[0] is read before anything
// else, so the caller must have stored at least one box. Edges are averaged rather than sizes, and
// the result is clipped to the picture.
TrackRect AverageTrackHistory(const TrackRect* history, int32_t count, int32_t frameRate, int32_t frameWidth,
                              int32_t frameHeight) {
    // Two and a half seconds of boxes, 75 at 30 frames per second, or fewer while the history
    // fills.
    const int32_t n = std::min(count, (frameRate * 5) / 2);
    TrackRect out = history[0];
    if (n > 1) {
        int64_t weights = 0, x = 0, y = 0, right = 0, bottom = 0;
        for (int32_t i = 0; i < n; ++i) {
            // Weights fall in whole steps from 6 for the newest box to 1. With two boxes they are
            // 6 and 3, so left edges of 100 (newest) and 130 give (600 + 390) / 9 = 110.
            const int64_t w = std::max<int64_t>(1, (6 * n - 6 * i) / n);
            const TrackRect& r = history[i];
            weights += w;
            x += w * r.x;
            y += w * r.y;
            right += w * (r.x + r.width);
            bottom += w * (r.y + r.height);
        }
        if (weights > 1) {
            x /= weights;
            y /= weights;
            right /= weights;
            bottom /= weights;
        }
        out = TrackRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(right - x),
                        static_cast<int32_t>(bottom - y)};
    }
    out.x = std::max(out.x, 0);
    out.y = std::max(out.y, 0);
    out.width = std::min(out.width, frameWidth - out.x);
    out.height = std::min(out.height, frameHeight - out.y);
    return out;
}

// Samples a 17 x 17 grid over the rectangle and counts chroma values in the skin range. Pictures
// that are not planar 4:2:0, or have no chroma planes, pass, so there colour never rejects a
// track.
bool SkinTest(const CImageBuffer& picture, const TrackRect& r) {
    if (picture.pixelType != PixelPlanar420 || picture.planeU == nullptr || picture.planeV == nullptr) {
        return true;
    }
    const int32_t chromaStride = picture.stride / 2;
    int32_t skin = 0;
    for (int32_t i = 0; i < kSkinSamples; ++i) {
        const int32_t row = r.y + (i * r.height) / 16;
        // The grid includes the far edge: sample 16 lies at r.y + r.height, which may be just
        // outside the picture. Skipped samples count as not skin, since the pass mark is fixed.
        if (row < 0 || row >= picture.height) {
            continue;
        }
        for (int32_t j = 0; j < kSkinSamples; ++j) {
            const int32_t column = r.x + (j * r.width) / 16;
            if (column < 0 || column >= picture.width) {
                continue;
            }
            // 4:2:0 chroma has half the resolution in both directions, so row and column are
            // halved.
            const ptrdiff_t at = static_cast<ptrdiff_t>(row / 2) * chromaStride + column / 2;
            const int32_t u = picture.planeU[at];
            const int32_t v = picture.planeV[at];
            skin += u >= 64 && u <= 144 && v >= 132 && v <= 176 ? 1 : 0;
        }
    }
    return skin >= kSkinPass;
}

// Fills the detector's luma picture by copying or by picking single pixels, without averaging.
// With an unsuitable format, size or plane it returns without a word and work keeps its earlier
// content.
void DownscaleLumaPlane(const CImageBuffer& input, CImageBuffer& work) {
    const auto planar = [](int32_t type) { return type == PixelPlanar420 || type == PixelPlanar422; };
    if (!planar(input.pixelType) || !planar(work.pixelType) || work.width < 160 || work.width > 1280 ||
        work.height < 120 || work.height > 1024 || input.planeY == nullptr || work.planeY == nullptr) {
        return;
    }
    if (input.width == work.width) {
        const int32_t rows = std::min(input.height, work.height);
        for (int32_t i = 0; i < rows; ++i) {
            std::memcpy(work.planeY + static_cast<ptrdiff_t>(i) * work.stride,
                        input.planeY + static_cast<ptrdiff_t>(i) * input.stride,
                        static_cast<size_t>(work.width));
        }
        return;
    }
    // Whole-number step: 1920 columns onto 640 take every third pixel. Begin passes the same kind
    // of quotient to Detect as the factor that brings hits back to frame coordinates, so the two
    // must change together.
    const int32_t columnStep = input.width / work.width;
    for (int32_t i = 0; i < work.height; ++i) {
        const BYTE* src =
            input.planeY + static_cast<ptrdiff_t>(i * (input.height - 1) / work.height) * input.stride;
        BYTE* dst = work.planeY + static_cast<ptrdiff_t>(i) * work.stride;
        for (int32_t j = 0; j < work.width; ++j) {
            dst[j] = src[j * columnStep];
        }
    }
}

// The estimator may be null afterwards. CreateFaceTracker then discards the tracker, and SetFormat
// refuses to run.
CFaceTracker::CFaceTracker() {
    estimator_ = interp::CreateMotionEstimator();
    if (estimator_ != nullptr) {
        estimator_->SetLevel(1);
    }
}

CFaceTracker::~CFaceTracker() {
    if (estimator_ != nullptr) {
        estimator_->DeleteThis(kDeleteFreeMemory);
        estimator_ = nullptr;
    }
    ReleaseFormatState();
}

CVideoComponent* CFaceTracker::DeleteThis(uint32_t flags) {
    return CVideoComponent::DeleteThis(flags);
}

// Frees what SetFormat allocates, both on its failure paths and in the destructor. Detector and
// point pointers are nulled so that a second call frees nothing twice and a later SetFormat
// allocates anew. The tracks are switched off because they no longer have points.
void CFaceTracker::ReleaseFormatState() {
    PoolDelete(detector_);
    detector_ = nullptr;
    CImageBuffer::Release(&work_);
    CImageBuffer::Release(&previous_);
    for (FaceTrack& t : tracks_) {
        PoolFree(t.points);
        t.points = nullptr;
        t.active = 0;
    }
}

// Ends all tracks and restarts the estimator and the detector's schedule. With elapsed_ at 0 the
// confidence bar starts low again, so new tracks count at once. The point arrays stay allocated.
ComponentResult CFaceTracker::Reset() {
    elapsed_ = 0;
    for (FaceTrack& t : tracks_) {
        t.active = 0;
        t.confidence = 0;
        t.rect = WholePicture(width, height);
    }
    if (estimator_ != nullptr) {
        estimator_->Reset();
    }
    if (detector_ != nullptr) {
        detector_->Reset();
    }
    return CVideoComponent::Reset();
}

// Allocates on first use and reuses on later calls; a failed allocation releases everything. The
// detector and work picture have a fixed size and survive a format change, whereas previous_ must
// match the format exactly and is replaced when it does not.
ComponentResult CFaceTracker::SetFormat(const VideoFormat& format) {
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    // Rounds to the nearest whole rate: 30000/1001 gives 30500 / 1001 = 30. A zero denominator or
    // a rate below one frame per second keeps the former value.
    if (format.rateDenominator > 0 && format.rateNumerator >= format.rateDenominator) {
        frameRate_ = (format.rateNumerator + format.rateDenominator / 2) / format.rateDenominator;
    }
    if (estimator_ == nullptr) {
        return kResultOutOfMemory;
    }
    if (detector_ == nullptr) {
        detector_ = PoolNew<FaceDetector>(kWorkWidth, kWorkHeight, frameRate_);
        r = detector_ == nullptr ? kResultOutOfMemory : detector_->Init();
        if (r != kResultDone) {
            ReleaseFormatState();
            return r;
        }
    }
    // A detector kept from an earlier format still has the old rate, and the rate chooses its scan
    // schedule.
    detector_->SetFrameRate(frameRate_);
    // The stride equals the width because Detect takes a picture without row padding. Only the
    // luma plane is used here.
    if (work_.planeY == nullptr && CImageBuffer::InitAllocate(&work_, PixelPlanar422, kWorkWidth, kWorkHeight,
                                                              kWorkWidth) != kResultDone) {
        ReleaseFormatState();
        return kResultOutOfMemory;
    }
    if (previous_.planeY != nullptr && (previous_.pixelType != pixelType || previous_.width != width ||
                                        previous_.height != height || previous_.stride != stride)) {
        CImageBuffer::Release(&previous_);
    }
    if (previous_.planeY == nullptr &&
        CImageBuffer::InitAllocate(&previous_, pixelType, width, height, stride) != kResultDone) {
        ReleaseFormatState();
        return kResultOutOfMemory;
    }
    for (FaceTrack& t : tracks_) {
        if (t.points == nullptr) {
            t.points = static_cast<TrackPoint*>(PoolAllocZeroed(sizeof(TrackPoint) * kTrackPoints));
            if (t.points == nullptr) {
                ReleaseFormatState();
                return kResultOutOfMemory;
            }
        }
        // Clears positions and valid flags left from the previous format; the tracks get points
        // again when Seed runs.
        std::memset(static_cast<void*>(t.points), 0, sizeof(TrackPoint) * kTrackPoints);
        t.frameWidth = width;
        t.frameHeight = height;
        t.frameRate = frameRate_;
    }
    r = estimator_->SetFormat(format);
    // The estimator searches the whole picture for the vectors of the newest picture's blocks.
    interp::EstimatorParams params{};
    params.smoothVectors = estimatorTuning.smoothVectors;
    params.penaltyTemporal = estimatorTuning.penaltyTemporal;
    params.penaltyUpdate = estimatorTuning.penaltyUpdate;
    params.penaltyZero = estimatorTuning.penaltyZero;
    params.areaRight = width;
    params.areaBottom = height;
    if (r == kResultDone) {
        r = estimator_->SetProperty(interp::kEstimatorParamsId, &params);
    }
    // Runs even if the estimator refused the format; r keeps that error for the return. It needs
    // the new width and height, which it writes into each track's rect.
    Reset();
    void* vectors = nullptr;
    // The array belongs to the estimator and is not freed here. Begin reads it every frame without
    // asking again, so it has to stay in place until the next SetFormat. When null, points do not
    // follow motion.
    vectors_ = estimator_->GetSideData(interp::kSideMiddleVectors, &vectors, 0) == kResultDone
                   ? static_cast<const MotionVector*>(vectors)
                   : nullptr;
    // Rounded up, since a partial block at the right edge has a vector too: a width of 1916 gives
    // 240 per row.
    blocksPerRow_ = (width + 7) / 8;
    return r;
}

// Only the first byte of data is read, as the switch for drawing boxes. configured is set whatever
// the id or result.
ComponentResult CFaceTracker::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    configured = true;
    if (base == kResultDone && id == kIdFaceDisplay && data != nullptr) {
        display_ = *static_cast<const uint8_t*>(data);
    }
    return base;
}

// Does the tracking for one frame. Existing tracks are first moved into the newest picture, then
// detections of that same picture are matched against them, and last SteerFace picks the box.
// Matching before moving would compare positions of two different frames.
ComponentResult CFaceTracker::Begin(const FrameList& frames) {
    const ComponentResult base = CVideoComponent::Begin(frames);
    if (base != kResultDone) {
        return base;
    }
    if (detector_ == nullptr || work_.planeY == nullptr) {
        return kResultNothingDone;
    }
    if (frameRate_ <= 0) {
        frameRate_ = 30;
    }
    // Adds 20 a frame at 30 frames per second and reaches the limit after 90 frames.
    elapsed_ = std::min(elapsed_ + 600 / frameRate_, kMaxElapsed);
    // The estimator compares the newest picture with the tracker's own copy of the one before: the
    // list's older pictures need not hold the previous frame (the camera's input list keeps its
    // second picture unwritten).
    FrameList pair{};
    pair.images[0] = frames[0];
    pair.images[1] = &previous_;
    pair.count = 2;
    // The estimation has to come before the copy into previous_ below; the other way round it
    // would compare the newest picture with itself.
    estimator_->SetLevel(1);
    (void)estimator_->Begin(pair);  // a failed estimation leaves the estimator's previous vectors
    (void)CImageBuffer::CopyLuma(&previous_, frames[0]);
    // Counted before detections start new tracks; SteerFace uses it to tell whether a track that
    // ran out of confidence was the only one.
    int32_t active = 0;
    for (FaceTrack& t : tracks_) {
        t.Decay();
        t.ApplyMotion(vectors_, blocksPerRow_);
        t.PrunePoints();
        active += t.active != 0 ? 1 : 0;
    }
    const CImageBuffer& newest = *frames[0];
    DownscaleLumaPlane(newest, work_);
    int32_t n = 0;
    // If detection fails, the frame goes on with no hits and the tracks live on motion alone.
    if (detector_->Detect(work_.planeY, n, width / kWorkWidth) != kResultDone) {
        n = 0;
    }
    detections_ = n;
    SeedFromDetections(detector_->Output(), n);
    SteerFace(newest, active);
    ++framesTracked_;
    TraceFrame();
    return kResultDone;
}

// Each detection renews the first active track it matches. Otherwise it is ignored when a track
// with confidence left covers it, or starts a track in a free slot; with no slot free it is
// dropped. Seeding takes effect at once, so a second hit on the same face in this frame can match
// the track just started.
void CFaceTracker::SeedFromDetections(const HitRect* found, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const TrackRect d{found[i].x, found[i].y, found[i].width, found[i].height};
        FaceTrack* target = nullptr;
        for (FaceTrack& t : tracks_) {
            if (t.active != 0 && t.Matches(d)) {
                target = &t;
                break;
            }
        }
        if (target == nullptr) {
            const bool covered = std::any_of(
                std::begin(tracks_), std::end(tracks_),
                [&d](const FaceTrack& t) { return t.active != 0 && t.confidence != 0 && t.Covers(d); });
            if (covered) {
                continue;
            }
            for (FaceTrack& t : tracks_) {
                if (t.active == 0) {
                    target = &t;
                    break;
                }
            }
        }
        if (target != nullptr) {
            target->Seed(d);
        }
    }
}

// Turns the tracks into one face box: ends spent tracks, settles overlaps, merges the padded
// rectangles that pass the confidence and skin tests, and pushes the result into the history that
// face_ is averaged from.
void CFaceTracker::SteerFace(const CImageBuffer& newest, int32_t activeBefore) {
    for (FaceTrack& t : tracks_) {
        if (t.active == 0) {
            continue;
        }
        if (t.confidence == 0) {
            // A lone track is kept going as long as its points hold together, so the box does not
            // jump away when the detector loses the face. At a Rate() of 30 the 500 lasts 17
            // frames, then it is granted again.
            if (activeBefore <= 1) {
                t.confidence = kLoneTrackConfidence;
            } else {
                t.active = 0;
            }
        }
        if (t.ValidPoints() < kMinTrackPoints || t.rect.width <= 10 || t.rect.height <= 10) {
            t.active = 0;
        }
    }
    // Of two overlapping tracks only the more confident one counts.
    for (FaceTrack& t : tracks_) {
        t.keep = 1;
    }
    for (int32_t j = 0; j < kFaceTracks; ++j) {
        FaceTrack& a = tracks_[j];
        if (a.active == 0 || a.keep != 1) {
            continue;
        }
        for (int32_t k = 0; k < kFaceTracks; ++k) {
            FaceTrack& b = tracks_[k];
            if (k == j || b.active == 0 || b.keep != 1) {
                continue;
            }
            // Strict comparisons: rectangles that only touch do not overlap. On equal confidence b
            // is dropped, which leaves the track with the lower index.
            const bool overlap =
                std::max(a.rect.x, b.rect.x) < std::min(a.rect.x + a.rect.width, b.rect.x + b.rect.width) &&
                std::max(a.rect.y, b.rect.y) < std::min(a.rect.y + a.rect.height, b.rect.y + b.rect.height);
            if (overlap) {
                (a.confidence < b.confidence ? a : b).keep = 0;
            }
        }
    }
    // An inverted start box: if nothing is merged, right stays below left and the whole picture is
    // taken further down.
    int32_t left = 10000, top = 10000, right = -1, bottom = -1;
    // Rect 120,110,41x61 is padded by 26 and 39 pixels to left 94, top 71, right 187 and bottom
    // 210, each side clipped to the picture.
    const auto merge = [&](const TrackRect& r) {
        const int32_t padX = static_cast<int32_t>(kPadding * r.width);
        const int32_t padY = static_cast<int32_t>(kPadding * r.height);
        left = std::min(left, std::max(r.x - padX, 0));
        top = std::min(top, std::max(r.y - padY, 0));
        right = std::max(right, std::min(r.x + r.width + padX, width));
        bottom = std::max(bottom, std::min(r.y + r.height + padY, height));
    };
    // The bar grows with the time since Reset: a single detection is enough at the start, while
    // after three seconds a track needs 1800.
    const int32_t needed = std::min(elapsed_, kMaxElapsed);
    bool contributed = false;
    for (FaceTrack& t : tracks_) {
        if (t.active == 0 || t.confidence < needed || t.keep != 1) {
            continue;
        }
        // A track without skin colour stays active but loses two extra steps of confidence, so it
        // falls below the bar three times as fast.
        if (!SkinTest(newest, t.rect)) {
            t.Decay();
            t.Decay();
            continue;
        }
        merge(t.rect);
        contributed = true;
    }
    // Better a doubtful face than none: the most confident active track is used even if it missed
    // the bar, lost an overlap or failed the skin test.
    if (!contributed) {
        const FaceTrack* best = nullptr;
        for (const FaceTrack& t : tracks_) {
            if (t.active != 0 && (best == nullptr || t.confidence > best->confidence)) {
                best = &t;
            }
        }
        if (best != nullptr) {
            merge(best->rect);
        }
    }
    if (right < left || bottom < top) {
        left = 0;
        top = 0;
        right = width;
        bottom = height;
    }
    left = std::max(left - 2, 0);
    right = std::min(right + 2, width);
    bottom = std::min(bottom + 8, height);
    top = std::max(top, 0);
    TrackRect face{left, top, right - left, bottom - top};
    // A box this small is replaced by the whole picture, which enters the history like any other
    // box, so face_ widens gradually instead of jumping.
    if (face.x < 0 || face.y < 0 || face.width < 20 || face.height < 20) {
        face = WholePicture(width, height);
    }
    // Shifts the history by one and drops the oldest box, keeping the newest at index 0 as
    // AverageTrackHistory expects.
    std::memmove(&history_[1], &history_[0], sizeof(TrackRect) * (kFaceHistory - 1));
    history_[0] = face;
    historyCount_ = std::min(historyCount_ + 1, kFaceHistory);
    face_ = AverageTrackHistory(history_, historyCount_, frameRate_, width, height);
}

// Passes the newest picture on, with boxes drawn if wanted. The tracking itself was done in Begin.
ComponentResult CFaceTracker::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult base = CVideoComponent::Process(frames, out);
    if (base != kResultDone) {
        return base;
    }
    (void)CImageBuffer::Assign(&out, frames[0]);
    if (display_ != 0) {
        DrawBoxes(out);
    }
    --outputsDue;
    return kResultDone;
}

// Draws each active track's raw rectangle and the smoothed face box. Corners are inclusive, hence
// the minus one.
void CFaceTracker::DrawBoxes(CImageBuffer& out) const {
    const auto box = [&out](const TrackRect& r) {
        const int32_t x1 = r.x + r.width - 1;
        const int32_t y1 = r.y + r.height - 1;
        DrawLine(&out, r.x, r.y, x1, r.y);
        DrawLine(&out, x1, r.y, x1, y1);
        DrawLine(&out, x1, y1, r.x, y1);
        DrawLine(&out, r.x, y1, r.x, r.y);
    };
    for (const FaceTrack& t : tracks_) {
        if (t.active != 0) {
            box(t.rect);
        }
    }
    if (face_.width > 0 && face_.height > 0) {
        box(face_);
    }
}

// Called from Begin only, after its check that the detector exists.
void CFaceTracker::TraceFrame() const {
    char line[512];
    int32_t at = std::snprintf(line, sizeof(line), "face %u: %d detections", framesTracked_, detections_);
    const HitRect* found = detector_->Output();
    // One entry takes at most 48 characters: four numbers of up to 11, three separators and a
    // space. Stopping at 464 leaves at least 49 bytes, enough for the entry and its terminator;
    // further detections are left out.
    for (int32_t i = 0; i < detections_ && at > 0 && at < static_cast<int32_t>(sizeof(line)) - 48; ++i) {
        at += std::snprintf(line + at, sizeof(line) - static_cast<size_t>(at), " %d,%d,%dx%d", found[i].x,
                            found[i].y, found[i].width, found[i].height);
    }
    platform::base::trace("%s; box %d,%d,%dx%d", line, face_.x, face_.y, face_.width, face_.height);
}

// Reading uses the same id as the display switch but returns a FaceRect, so data must have room
// for one.
ComponentResult CFaceTracker::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdFaceDisplay) {
        return kResultNotHandled;
    }
    FaceRect r{};
    // The found flag only says that a box exists; it is 1 as well when SteerFace settled on the
    // whole picture. Before the first tracked frame it is 0 with the full picture.
    if (face_.width != 0 && face_.height > 0) {
        r = FaceRect{1, face_.x, face_.y, face_.width, face_.height};
    } else {
        r = FaceRect{0, 0, 0, width, height};
    }
    r.x = r.x < 1 ? 0 : r.x;
    r.y = r.y < 1 ? 0 : r.y;
    r.width = std::min(r.width, width - r.x);
    r.height = std::min(r.height, height - r.y);
    // If clipping leaves nothing, the full picture is reported and the found flag keeps its value.
    if (r.width < 1 || r.height <= 0) {
        r = FaceRect{r.found, 0, 0, width, height};
    }
    *static_cast<FaceRect*>(data) = r;
    return kResultDone;
}

ComponentResult CFaceTracker::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "Face Tracker II", "none", 0, 1);
}

// Returns null when the pool or the estimator fails; a tracker without an estimator is destroyed
// first, so the caller never receives one. The file store is not used.
CVideoComponent* CreateFaceTracker(CFileStore*) {
    CFaceTracker* tracker = PoolNew<CFaceTracker>();
    if (tracker != nullptr && !tracker->HasEstimator()) {
        tracker->DeleteThis(kDeleteFreeMemory);
        return nullptr;
    }
    return tracker;
}

}  // namespace driver::effects
