// Frontal-face detector: cascade binding, window evaluation, scan schedule and hit grouping.
#include "driver/effects/face_detector.h"

#include <algorithm>
#include <cstring>

#include "driver/effects/face_cascade_tables.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Phase x scale: 0 skip, 1 top half, 2 bottom half merged with the top-half hits, 3 everything.
constexpr int32_t kBaseSchedule[kDetectorPhases][kDetectorScales] = {
    {1, 0, 0, 0, 0, 3, 0, 0, 0, 3}, {2, 0, 0, 0, 1, 0, 0, 0, 3, 0}, {0, 1, 0, 0, 2, 0, 0, 3, 0, 0},
    {0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 0, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 0, 3, 0, 0, 0, 0, 0, 0},
};

// Ratio between neighbouring scales. Starting at 1.25, the first windows are 30 and 34 pixels
// wide.
constexpr float kScaleStep = 1.15f;

// The memory is only zeroed and no constructor runs, so T must be a plain type for which zero
// bytes are a valid start.
template <class T>
T* PoolArray(size_t n) {
    return static_cast<T*>(PoolAllocZeroed(n * sizeof(T)));
}

// Overwrites the pointer without freeing it, so the list must be empty; Init makes sure of that by
// calling Release first.
bool AllocList(HitList& list, int32_t capacity) {
    list.rects = PoolArray<HitRect>(static_cast<size_t>(capacity));
    list.capacity = capacity;
    list.count = 0;
    return list.rects != nullptr;
}

void FreeList(HitList& list) {
    PoolFree(list.rects);
    list = HitList{};
}

// Each feature takes 3 * 5 = 15 bytes, so feature 2 starts at byte 30.
const int8_t* FeatureRects(int32_t feature) {
    return &kCascadeRects[feature * kCascadeRectsPerFeature * kCascadeRectBytes];
}

bool RectPresent(const int8_t* r) {
    return r[4] != 0 && r[2] != 0 && r[3] != 0;
}

bool ThreeRects(int32_t feature) {
    return RectPresent(FeatureRects(feature) + 2 * kCascadeRectBytes);
}

// A negative parent marks a root. The walk changes nothing; shortening the chains is left to
// CompressPath.
int32_t FindRoot(const int32_t* parent, int32_t i) {
    while (parent[i] >= 0) {
        i = parent[i];
    }
    return i;
}

void CompressPath(int32_t* parent, int32_t i, int32_t root) {
    while (parent[i] >= 0) {
        // The old parent is saved before it is overwritten, or the rest of the chain would be
        // lost. The loop ends at the root, whose own entry stays negative.
        const int32_t next = parent[i];
        parent[i] = root;
        i = next;
    }
}

}  // namespace

// An exact half goes down: 27.5 gives 27, 27.6 gives 28. A negative value just loses its fraction.
int32_t RoundHalfDown(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return v - static_cast<float>(t) > 0.5f ? t + 1 : t;
}

// Approximates the square root as v times 1 / sqrt(v). Halving and negating the exponent through
// the bit pattern gives a first estimate of the inverse root, and two Newton steps refine it,
// without a division or a library call.
float CascadeStdDev(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const uint32_t guess = (0xBE6F0000u - bits) >> 1;
    float u0;
    std::memcpy(&u0, &guess, sizeof(u0));
    const float h = 0.5f * v;
    // (h u) u, not h (u u): for v = 0 the square of the first estimate overflows, and 0 x inf is no
    // number; this way a flat window gives exactly 0.
    const float u1 = u0 * (1.5f - h * u0 * u0);
    const float u2 = u1 * (1.5f - h * u1 * u1);
    return u2 * v;
}

// The tolerance is a fifth of the width of `a` alone, so the test is not symmetric: a box 100 wide
// accepts an offset of 15, but a box 30 wide accepts only 6. Heights and the width of `b` play no
// part.
bool HitsAlike(const HitRect& a, const HitRect& b) {
    const int32_t d = RoundHalfDown(0.2f * static_cast<float>(a.width));
    return std::abs(a.x - b.x) <= d && std::abs(a.y - b.y) <= d;
}

// Union-find over all pairs. Two hits that are not alike still share a class if a chain of others
// links them. The three work arrays need one entry per hit; an empty list gives 0 classes.
int32_t PartitionHits(const HitList& list, int32_t* labels, int32_t* rank, int32_t* parent,
                      bool (*alike)(const HitRect&, const HitRect&)) {
    const int32_t n = list.count;
    for (int32_t i = 0; i < n; ++i) {
        parent[i] = -1;
        rank[i] = 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        int32_t root = FindRoot(parent, i);
        // Runs over every j and not just those after i, because `alike` may hold in one direction
        // only.
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || !alike(list.rects[i], list.rects[j])) {
                continue;
            }
            const int32_t root2 = FindRoot(parent, j);
            if (root2 == root) {
                continue;
            }
            // The tree of lower rank goes below the other, which keeps chains short; the rank
            // grows only on a tie. `root` has to follow the merge, since the next j is compared
            // with it.
            if (rank[root] > rank[root2]) {
                parent[root2] = root;
            } else {
                parent[root] = root2;
                rank[root2] += rank[root] == rank[root2] ? 1 : 0;
                root = root2;
            }
            CompressPath(parent, j, root);
            CompressPath(parent, i, root);
        }
    }
    // Number the classes in the order of their first element; rank now holds a root's class.
    for (int32_t i = 0; i < n; ++i) {
        rank[i] = -1;
    }
    int32_t classes = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t root = FindRoot(parent, i);
        if (rank[root] < 0) {
            rank[root] = classes++;
        }
        // If of three hits only the first and third are alike, the labels are 0, 1, 0 and the
        // result is 2.
        labels[i] = rank[root];
    }
    return classes;
}

// Averages each class of at least two hits into one rectangle and drops single hits as chance
// finds. The work arrays need room for every hit of the list, as each may form its own class.
void GroupHits(HitGroup& group) {
    const HitList& list = *group.list;
    const int32_t classes = PartitionHits(list, group.labels, group.rank, group.parent, HitsAlike);
    for (int32_t c = 0; c < classes; ++c) {
        group.members[c] = 0;
        std::fill_n(&group.sums[4 * c], 4, int64_t{0});
    }
    for (int32_t i = 0; i < list.count; ++i) {
        const int32_t c = group.labels[i];
        const HitRect& r = list.rects[i];
        ++group.members[c];
        group.sums[4 * c] += r.x;
        group.sums[4 * c + 1] += r.y;
        group.sums[4 * c + 2] += r.width;
        group.sums[4 * c + 3] += r.height;
    }
    group.grouped.count = 0;
    for (int32_t c = 0; c < classes; ++c) {
        const int64_t n = group.members[c];
        group.kept[c] = n >= 2 ? 1 : 0;
        if (n < 2) {
            continue;
        }
        int32_t v[4];
        for (int32_t k = 0; k < 4; ++k) {
            // Computes the mean plus one half and then rounds, so for coordinates from 0 up a
            // whole mean stays and any fraction goes up: 10, 10 and 11 give (62 + 3) / 6 = 10.83
            // and so 11.
            v[k] =
                RoundHalfDown(static_cast<float>(2 * group.sums[4 * c + k] + n) / static_cast<float>(2 * n));
        }
        group.grouped.rects[group.grouped.count++] = HitRect{v[0], v[1], v[2], v[3]};
    }
}

// Entry (x, y) holds the sum over all pixels above and to the left of it, without its own row and
// column. Row 0 and column 0 are therefore zero, and the last picture row and column are not
// covered. The picture must be packed, with a stride equal to its width.
void BuildIntegralImages(IntegralImages& images, const uint8_t* picture) {
    const int32_t w = images.width;
    const int32_t h = images.height;
    std::fill_n(images.sum, w, 0);
    std::fill_n(images.squares, w, int64_t{0});
    for (int32_t y = 1; y < h; ++y) {
        const uint8_t* row = picture + static_cast<ptrdiff_t>(y - 1) * w;
        int32_t* sum = images.sum + static_cast<ptrdiff_t>(y) * w;
        // Squares need 64 bits: white pixels add 65025 each and would pass the signed 32-bit range
        // after 33026 of them.
        int64_t* squares = images.squares + static_cast<ptrdiff_t>(y) * w;
        sum[0] = 0;
        squares[0] = 0;
        int32_t rowSum = 0;
        int64_t rowSquares = 0;
        for (int32_t x = 1; x < w; ++x) {
            const int32_t p = row[x - 1];
            rowSum += p;
            rowSquares += p * p;
            // The entry above covers the earlier rows, and `rowSum` adds the current row up to x.
            sum[x] = sum[x - w] + rowSum;
            squares[x] = squares[x - w] + rowSquares;
        }
    }
}

namespace {

// Turns a rectangle into four corner offsets from the window origin, so that evaluation only adds
// a base pointer. They hold for one stride only: x 2, y 1, width 3, height 4 at stride 320 gives
// 322, 325, 1602 and 1605.
BoundRect Bind(int32_t x, int32_t y, int32_t w, int32_t h, int32_t stride, float weight) {
    return BoundRect{y * stride + x, y * stride + x + w, (y + h) * stride + x, (y + h) * stride + x + w,
                     weight};
}

void BindFeature(ScaledFeature& out, int32_t feature, float scale, float inverseArea, int32_t stride) {
    const int8_t* rects = FeatureRects(feature);
    int32_t area[3] = {};
    out.rectCount = 0;
    // Stops at the first absent rectangle, so those present have to come first in the table.
    for (int32_t k = 0; k < 3 && RectPresent(rects + k * kCascadeRectBytes); ++k) {
        const int8_t* r = rects + k * kCascadeRectBytes;
        const int32_t x = RoundHalfDown(static_cast<float>(r[0]) * scale);
        const int32_t y = RoundHalfDown(static_cast<float>(r[1]) * scale);
        const int32_t w = RoundHalfDown(static_cast<float>(r[2]) * scale);
        const int32_t h = RoundHalfDown(static_cast<float>(r[3]) * scale);
        out.rects[k] = Bind(x, y, w, h, stride, static_cast<float>(r[4]) * inverseArea);
        area[k] = w * h;
        out.rectCount = k + 1;
    }
    // The first rectangle balances the others, so a flat window gives the value 0.
    float others = 0.0f;
    for (int32_t k = 1; k < out.rectCount; ++k) {
        others += static_cast<float>(area[k]) * out.rects[k].weight;
    }
    // Position and size are rounded separately, so the scaled areas no longer match the table's
    // weights exactly, and the first weight is computed afresh. With areas 200 and 100 and a
    // second weight of 2 it becomes -1. The first rectangle must be present and at least one pixel
    // in size, as its area divides.
    out.rects[0].weight = -others / static_cast<float>(area[0]);
    const float* values = &kCascadeFeatureValues[3 * feature];
    out.threshold = values[0];
    out.left = values[1];
    out.right = values[2];
}

}  // namespace

// `features` must already have room for all features. The offsets depend on `imageWidth`, so
// another width needs a new binding.
void BindCascadeToImages(ScaledCascade& cascade, float scale, int32_t imageWidth) {
    cascade.scale = scale;
    cascade.windowWidth = RoundHalfDown(static_cast<float>(kCascadeWindow) * scale);
    cascade.windowHeight = cascade.windowWidth;
    // Brightness and contrast are measured on an inner square that leaves out the window's rim. At
    // scale 1.25 the window is 30 wide, the offset 1 and the square 27, so the inverse area is 1 /
    // 729.
    const int32_t o = RoundHalfDown(scale);
    const int32_t n = RoundHalfDown(22.0f * scale);
    cascade.inverseArea = 1.0f / static_cast<float>(n * n);
    cascade.variance = Bind(o, o, n, n, imageWidth, 0.0f);
    // Per stage: two-rectangle features in table order, then three-rectangle ones in reverse order.
    int32_t first = 0;
    int32_t at = 0;
    // Reordering stays within a stage, so EvaluateWindow can still walk the list with the stage
    // counts alone.
    for (int32_t s = 0; s < kCascadeStages; ++s) {
        const int32_t end = first + kCascadeStageCounts[s];
        for (int32_t f = first; f < end; ++f) {
            if (!ThreeRects(f)) {
                BindFeature(cascade.features[at++], f, scale, cascade.inverseArea, imageWidth);
            }
        }
        for (int32_t f = end - 1; f >= first; --f) {
            if (ThreeRects(f)) {
                BindFeature(cascade.features[at++], f, scale, cascade.inverseArea, imageWidth);
            }
        }
        first = end;
    }
    cascade.featureCount = at;
}

// Returns 1 when the window passes every stage and -1 at the first one it fails, so most of the
// work is saved on windows rejected early. The caller must keep the window's right and bottom
// corners inside the integral images.
int32_t EvaluateWindow(const ScaledCascade& cascade, const IntegralImages& images, int32_t x, int32_t y) {
    const ptrdiff_t base = static_cast<ptrdiff_t>(y) * images.width + x;
    const int32_t* sum = images.sum + base;
    const int64_t* squares = images.squares + base;
    const BoundRect& v = cascade.variance;
    const int32_t s = sum[v.bottomRight] - sum[v.topRight] - sum[v.bottomLeft] + sum[v.topLeft];
    const int64_t q =
        squares[v.bottomRight] - squares[v.topRight] - squares[v.bottomLeft] + squares[v.topLeft];
    const float mean = static_cast<float>(s) * cascade.inverseArea;
    // Mean of the squares minus the square of the mean.
    const float variance = static_cast<float>(q) * cascade.inverseArea - mean * mean;
    const float std = CascadeStdDev(variance);
    const ScaledFeature* feature = cascade.features;
    for (int32_t stage = 0; stage < kCascadeStages; ++stage) {
        float stageSum = 0.0f;
        for (int32_t i = 0; i < kCascadeStageCounts[stage]; ++i, ++feature) {
            float value = 0.0f;
            for (int32_t k = 0; k < feature->rectCount; ++k) {
                const BoundRect& r = feature->rects[k];
                const int32_t area =
                    sum[r.bottomRight] - sum[r.topRight] - sum[r.bottomLeft] + sum[r.topLeft];
                value += static_cast<float>(area) * r.weight;
            }
            // The threshold is scaled by the deviation instead of normalizing the pixels, which
            // makes the test independent of contrast. An equal value counts as the right side.
            stageSum += value >= feature->threshold * std ? feature->right : feature->left;
        }
        if (stageSum < kCascadeStageThresholds[stage]) {
            return -1;
        }
    }
    return 1;
}

// Allocates nothing; Init must succeed before Detect can work.
FaceDetector::FaceDetector(int32_t workWidth, int32_t workHeight, int32_t frameRate)
    : workWidth_(workWidth), workHeight_(workHeight) {
    SetFrameRate(frameRate);
}

FaceDetector::~FaceDetector() {
    Release();
}

// Can be called again, since Release comes first. It is all or nothing: one failed allocation
// frees everything that was made.
ComponentResult FaceDetector::Init() {
    Release();
    const size_t pixels = static_cast<size_t>(workWidth_) * static_cast<size_t>(workHeight_);
    images_.width = workWidth_;
    images_.height = workHeight_;
    images_.sum = PoolArray<int32_t>(pixels);
    images_.squares = PoolArray<int64_t>(pixels);
    bool ok = images_.sum != nullptr && images_.squares != nullptr;
    // The call stands before `ok` so that it runs even after an earlier failure and every list
    // gets a defined state.
    ok = AllocList(output_, kOutputCapacity) && ok;
    ok = AllocList(combined_, kOutputCapacity) && ok;
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        ok = AllocList(raw_[i], kScaleHitCapacity) && ok;
        ok = AllocList(topHalf_[i], kScaleHitCapacity) && ok;
    }
    // Points into this object, so the detector must not be copied or moved after Init. Release
    // clears the pointer, which is why it is set here each time.
    group_.list = &combined_;
    group_.labels = PoolArray<int32_t>(kOutputCapacity);
    group_.kept = PoolArray<uint8_t>(kOutputCapacity);
    group_.members = PoolArray<int32_t>(kOutputCapacity);
    group_.sums = PoolArray<int64_t>(4 * kOutputCapacity);
    group_.rank = PoolArray<int32_t>(kOutputCapacity);
    group_.parent = PoolArray<int32_t>(kOutputCapacity);
    ok = AllocList(group_.grouped, kOutputCapacity) && ok;
    ok = ok && group_.labels != nullptr && group_.kept != nullptr && group_.members != nullptr &&
         group_.sums != nullptr && group_.rank != nullptr && group_.parent != nullptr;
    // The smallest window is 60 pixels at a working width of 320 and 30 at any other.
    float scale = workWidth_ == 320 ? 2.5f : 1.25f;
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        cascades_[i].features = PoolArray<ScaledFeature>(kCascadeFeatures);
        if (cascades_[i].features == nullptr) {
            ok = false;
            break;
        }
        BindCascadeToImages(cascades_[i], scale, workWidth_);
        scale *= kScaleStep;
    }
    if (!ok) {
        Release();
        return kResultOutOfMemory;
    }
    return Reset();
}

void FaceDetector::SetFrameRate(int32_t rate) {
    frameRate_ = rate >= 1 && rate <= 30 ? rate : 30;
    // Slower streams scan more of the cycle per frame, so the whole range still comes round quickly.
    const int32_t rows = frameRate_ == 15 ? 2 : frameRate_ == 10 ? 3 : 1;
    for (int32_t p = 0; p < kDetectorPhases; ++p) {
        for (int32_t s = 0; s < kDetectorScales; ++s) {
            int32_t code = 0;
            for (int32_t k = 0; k < rows; ++k) {
                // Adds up consecutive base rows. Each scale's column sums to 3 over the cycle, so
                // a code never exceeds 3, and a top half (1) and bottom half (2) falling together
                // become one full scan. At 15 frames, phase 0 joins rows 0 and 1: scale 0 gets 1 +
                // 2 = 3, while scale 4 gets 1 and its 2 in phase 1.
                code += kBaseSchedule[(rows * p + k) % kDetectorPhases][s];
            }
            schedule_[p][s] = frameRate_ == 5 ? 3 : code;
        }
    }
}

// Drops all hits but keeps the buffers.
ComponentResult FaceDetector::Reset() {
    bool missing = output_.rects == nullptr || combined_.rects == nullptr || group_.grouped.rects == nullptr;
    output_.count = 0;
    output_.capacity = kOutputCapacity;
    combined_.count = 0;
    combined_.capacity = kOutputCapacity;
    group_.grouped.count = 0;
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        missing = missing || raw_[i].rects == nullptr || topHalf_[i].rects == nullptr;
        raw_[i].count = 0;
        raw_[i].capacity = kScaleHitCapacity;
        topHalf_[i].count = 0;
        topHalf_[i].capacity = kScaleHitCapacity;
    }
    hitCounter_ = 0;
    outputCount_ = 0;
    // The cycle has to restart at its beginning: the top-half lists are now empty, and from phase
    // 0 each top half is scanned before the bottom half that builds on it.
    phase_ = 0;
    return missing ? kResultNothingDone : kResultDone;
}

// Every record is reset to empty after its memory is freed, so Init and the destructor can both
// call this.
void FaceDetector::Release() {
    PoolFree(images_.sum);
    PoolFree(images_.squares);
    images_ = IntegralImages{};
    FreeList(output_);
    FreeList(combined_);
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        FreeList(raw_[i]);
        FreeList(topHalf_[i]);
        PoolFree(cascades_[i].features);
        cascades_[i] = ScaledCascade{};
    }
    PoolFree(group_.labels);
    PoolFree(group_.kept);
    PoolFree(group_.members);
    PoolFree(group_.sums);
    PoolFree(group_.rank);
    PoolFree(group_.parent);
    // Has to come before the whole group record is cleared, or the pointer to its rectangles would
    // be lost.
    FreeList(group_.grouped);
    group_ = HitGroup{};
}

// Appends from `counter` on, so a caller can put hits in front first. Bit i of the mask selects
// scale i, and scanning stops once the list is full.
void FaceDetector::ScanScales(uint32_t scaleMask, const ScanRegion& region, int32_t stepOverride,
                              HitList& hits, int32_t& counter) {
    const int32_t x0 = std::max(region.x0, 0);
    const int32_t y0 = std::max(region.y0, 0);
    const int32_t x1 = std::min(region.x1, workWidth_);
    const int32_t y1 = std::min(region.y1, workHeight_);
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        if ((scaleMask & (1u << i)) == 0) {
            continue;
        }
        const ScaledCascade& cascade = cascades_[i];
        // The default step is 2 or 3 pixels: scale 1.25 gives 1.875, raised to 2, and scale 2.5
        // gives 3.75, limited to 3.
        const int32_t step = stepOverride != 0
                                 ? stepOverride
                                 : std::min(static_cast<int32_t>(std::max(2.0f, 1.5f * cascade.scale)), 3);
        // The bound keeps the window's far corners, which EvaluateWindow reads at y + height,
        // inside the image.
        for (int32_t y = y0; y < y1 - cascade.windowHeight - 1 && counter < hits.capacity; y += step) {
            for (int32_t x = x0; x < x1 - cascade.windowWidth - 1 && counter < hits.capacity; x += step) {
                if (EvaluateWindow(cascade, images_, x, y) == 1) {
                    hits.rects[counter++] = HitRect{x, y, cascade.windowWidth, cascade.windowHeight};
                }
            }
        }
    }
    hits.count = counter;
}

// Scans only the scales due in this phase but groups the latest hits of all of them, so a result
// may include hits from earlier frames of the cycle. A call refused for missing input or buffers
// does not advance the phase.
ComponentResult FaceDetector::Detect(const uint8_t* picture, int32_t& count, int32_t factor) {
    count = 0;
    if (picture == nullptr || images_.sum == nullptr || images_.squares == nullptr ||
        output_.rects == nullptr) {
        return kResultNothingDone;
    }
    BuildIntegralImages(images_, picture);
    const int32_t* row = schedule_[phase_];
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        const int32_t code = row[i];
        const int32_t w = cascades_[i].windowHeight;
        if (code == 1) {
            hitCounter_ = 0;
            // Goes into the top-half list only, so `raw_` keeps its last complete result until the
            // bottom half is done. For height 240 and window 30 the region ends at 136, so windows
            // start at rows 0 to 104, and the bottom half begins at 104.
            ScanScales(1u << i, ScanRegion{0, 0, workWidth_, (w + workHeight_) / 2 + 1}, 0, topHalf_[i],
                       hitCounter_);
        } else if (code == 2) {
            // The top-half hits come from an earlier frame. The counter starts behind them, so
            // that the scan adds to them instead of overwriting.
            std::copy_n(topHalf_[i].rects, topHalf_[i].count, raw_[i].rects);
            hitCounter_ = topHalf_[i].count;
            ScanScales(1u << i, ScanRegion{0, (workHeight_ - w) / 2 - 1, workWidth_, workHeight_}, 0, raw_[i],
                       hitCounter_);
        } else if (code >= 3) {
            hitCounter_ = 0;
            ScanScales(1u << i, ScanRegion{0, 0, workWidth_, workHeight_}, 0, raw_[i], hitCounter_);
        }
    }
    combined_.count = 0;
    for (int32_t i = 0; i < kDetectorScales; ++i) {
        // Smaller scales come first, so if the list fills up the hits of the largest are left out.
        for (int32_t k = 0; k < raw_[i].count && combined_.count < combined_.capacity; ++k) {
            combined_.rects[combined_.count++] = raw_[i].rects[k];
        }
    }
    GroupHits(group_);
    outputCount_ = 0;
    for (int32_t k = 0; k < group_.grouped.count && outputCount_ < output_.capacity; ++k) {
        const HitRect& r = group_.grouped.rects[k];
        // Converts from the working picture to the caller's coordinates: factor 2 turns {50, 40,
        // 60, 60} into {100, 80, 120, 120}.
        output_.rects[outputCount_++] =
            HitRect{r.x * factor, r.y * factor, r.width * factor, r.height * factor};
    }
    output_.count = outputCount_;
    count = outputCount_;
    phase_ = (phase_ + 1) % kDetectorPhases;
    return kResultDone;
}

}  // namespace driver::effects
