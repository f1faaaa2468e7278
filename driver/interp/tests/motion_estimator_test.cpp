// Motion estimator: vectors of shifted photographs, still scenes, the record and the component contract.
#include "driver/interp/motion_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "platform/kernel/pool.h"

namespace driver::interp {
namespace {

using core::CImageBuffer;
using core::FrameList;
using core::VideoFormat;

// Feeds the motion estimator picture pairs whose displacement is known and compares the vectors,
// errors and flags in its record with that displacement. Shifted resamples a photograph, Picture
// wraps the bytes without copying them, and Estimate passes the pair newest first to Begin, then
// copies the vectors out of the record. A format and a parameter set must both be in place before
// Begin succeeds. State carries over from one Begin to the next, so the number of calls matters as
// much as the pictures. The field pass tests need no estimator: they run on a record built by
// hand.
constexpr int kPhotoWidth = 352;
constexpr int kPhotoHeight = 232;

// Returns raw luma without a header, 352 x 232 = 81664 bytes. The size check is an EXPECT because
// the fatal ASSERT form needs a void function, so a wrong size is recorded as a failure but does
// not stop the caller.
std::vector<uint8_t> LoadPhoto() {
    std::ifstream in(std::string(KV_TEST_DATA) + "/motion_board_352x232.y", std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(data.size(), size_t(kPhotoWidth) * kPhotoHeight);
    return data;
}

// Cubic (a = -0.5) sample of the picture at a real position, edges repeated.
double CubicWeight(double t) {
    // The weight depends on distance alone. At a half position the four taps get -0.0625, 0.5625,
    // 0.5625 and -0.0625, which sum to 1. At distance 0 the weight is 1 and at 1 or 2 it is 0, so
    // a whole-pixel shift copies samples unchanged.
    t = std::fabs(t);
    if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

// out(x, y) = in(x + dx, y + dy): content moves by (-dx, -dy).
std::vector<uint8_t> Shifted(const std::vector<uint8_t>& in, int w, int h, double dx, double dy) {
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double sx = x + dx, sy = y + dy;
            // floor, not a plain cast, because positions left of or above the picture are
            // negative: -0.5 must give -1 so that the taps -2..1 surround it. A cast would
            // truncate to 0 and pick the wrong four samples.
            const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
            double sum = 0;
            for (int j = -1; j <= 2; ++j) {
                // The weight uses the unclamped tap position and only the sample index is clamped.
                // Near a border the weights therefore still sum to 1 and the edge sample is
                // counted several times instead of the result turning darker.
                const double wy = CubicWeight(sy - (iy + j));
                const int yy = std::clamp(iy + j, 0, h - 1);
                for (int i = -1; i <= 2; ++i) {
                    const int xx = std::clamp(ix + i, 0, w - 1);
                    sum += wy * CubicWeight(sx - (ix + i)) * in[size_t(yy) * w + xx];
                }
            }
            // The negative outer weights can push the sum below 0 or above 255 at sharp edges, so
            // it is clamped before narrowing. The bounds are long because lround returns long and
            // std::clamp wants one type.
            out[size_t(y) * w + x] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return out;
}

// The buffer points into the caller's vector, so the vector must outlive it and must not be
// resized meanwhile. Only the luma plane is set; the rows are packed, with the stride equal to the
// width.
CImageBuffer Picture(std::vector<uint8_t>& luma, int w, int h, int64_t time) {
    CImageBuffer b;
    b.pixelType = core::PixelPlanar420;
    b.planeY = luma.data();
    b.stride = w;
    b.width = w;
    b.height = h;
    b.time = time;
    return b;
}

// The fourth value is the stride and equals the width, matching Picture. Begin refuses a picture
// whose stride differs from the format's, as ComponentContract shows.
VideoFormat Format(int w, int h) {
    return VideoFormat{core::PixelPlanar420, w, h, w, 30, 1, 0};
}

EstimatorParams EnhancerParams() {
    // Value initialisation leaves the other fields 0, including refineOnly, smoothVectors and the
    // four area limits. The shift tests run with that zero area and expect vectors across the
    // whole picture.
    EstimatorParams p{};
    p.penaltyTemporal = 64;
    p.penaltyUpdate = 128;
    p.penaltyZero = 256;
    return p;
}

// The estimator comes from a factory and is destroyed through its own DeleteThis, so the smart
// pointer must not apply delete. unique_ptr skips the deleter for a null pointer, which covers a
// failed creation.
struct EstimatorDeleter {
    void operator()(CMotionEstimator* e) const { e->DeleteThis(core::kDeleteFreeMemory); }
};
using EstimatorPtr = std::unique_ptr<CMotionEstimator, EstimatorDeleter>;

// Takes the parameters by value because SetProperty is given the address of a modifiable object.
// Both calls are needed before Begin: without a format it returns 8, with a format but no
// parameters it returns 9.
EstimatorPtr MakeEstimator(int w, int h, EstimatorParams params) {
    EstimatorPtr e(CreateMotionEstimator());
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(e->SetFormat(Format(w, h)), 0);
    EXPECT_EQ(e->SetProperty(kEstimatorParamsId, &params), 0);
    return e;
}

// Runs `frames` Begins with the same pair and returns the middle set's vectors.
std::vector<MotionVector> Estimate(CMotionEstimator& e, std::vector<uint8_t>& older,
                                   std::vector<uint8_t>& newest, int w, int h, int frames) {
    CImageBuffer a = Picture(older, w, h, 0), b = Picture(newest, w, h, 333333);
    FrameList list;
    // Slot 0 holds the newest picture and slot 1 the older one. Swapping them would reverse the
    // sign of the vectors.
    list.images[0] = &b;
    list.images[1] = &a;
    list.count = 2;
    // On a new or reset estimator the first Begin has no history and yields zero vectors, so a
    // test that wants motion needs at least two. Further calls let the vectors settle on the
    // unchanged pair.
    for (int i = 0; i < frames; ++i) EXPECT_EQ(e.Begin(list), 0);
    const VectorField* f = e.Field();
    const auto v = f->Vectors(f->MiddleSet());
    // Copies the vectors, so the result stays as it is when a later Begin or Reset rewrites the
    // record.
    return {v.begin(), v.end()};
}

// Median of each component over the cells at least `margin` cells from every border.
MotionVector InteriorMedian(const std::vector<MotionVector>& v, int across, int down, int margin) {
    // Cells near the border are left out because part of their content has no counterpart in the
    // other picture. The margin must leave at least one cell in both directions, as the lists are
    // indexed without a check for emptiness.
    std::vector<int> xs, ys;
    for (int r = margin; r < down - margin; ++r) {
        for (int c = margin; c < across - margin; ++c) {
            xs.push_back(v[size_t(r) * across + c].x);
            ys.push_back(v[size_t(r) * across + c].y);
        }
    }
    // nth_element places just the middle value, which is enough here. With an even count this is
    // the upper of the two middle values: a 44 x 29 grid with margin 3 leaves 38 x 23 = 874 cells
    // and takes index 437. The components are ranked separately, so the pair need not be the
    // vector of a real cell.
    std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    return {static_cast<int16_t>(xs[xs.size() / 2]), static_cast<int16_t>(ys[ys.size() / 2])};
}

TEST(MotionEstimatorTest, ShiftedPhotographGivesItsShiftInHalfPixels) {
    std::vector<uint8_t> photo = LoadPhoto();
    // Cells are 8 pixels wide and high, and a partial cell counts as a whole one. The photograph
    // divides evenly into 44 x 29.
    const int across = (kPhotoWidth + 7) / 8, down = (kPhotoHeight + 7) / 8;
    struct Case {
        double dx, dy;
    } cases[] = {{2, 0}, {0, -3}, {-1, 2}, {1.5, 0.5}, {-2.5, 1}, {1.25, -0.75}, {0.5, 0}, {3, 3}};
    for (const Case& c : cases) {
        // The newest picture at x equals the photograph at x + dx, so the vector points from the
        // newest picture to its match in the older one. The expected sign is that of (dx, dy): a
        // shift of -2.5 gives -5 half pixels.
        std::vector<uint8_t> newest = Shifted(photo, kPhotoWidth, kPhotoHeight, c.dx, c.dy);
        EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, EnhancerParams());
        const auto v = Estimate(*e, photo, newest, kPhotoWidth, kPhotoHeight, 6);
        // Shifts such as 1.25 have no exact answer in half pixels: 2 and 3 both miss 2.5 by half a
        // unit, which is 0.25 pixel. The limits below include equality so that either value
        // passes.
        const MotionVector m = InteriorMedian(v, across, down, 3);
        // Half-pixel units: within a quarter pixel of the shift.
        EXPECT_LE(std::fabs(m.x / 2.0 - c.dx), 0.25) << c.dx << "," << c.dy << " gave " << m.x << "," << m.y;
        EXPECT_LE(std::fabs(m.y / 2.0 - c.dy), 0.25) << c.dx << "," << c.dy << " gave " << m.x << "," << m.y;
        // The median alone would accept a field in which nearly half the cells are wrong. This
        // count also asks that 80 percent of the interior cells lie within half a pixel of the
        // shift, here at least 700 of 874.
        int close = 0, total = 0;
        for (int r = 3; r < down - 3; ++r) {
            for (int col = 3; col < across - 3; ++col, ++total) {
                const MotionVector q = v[size_t(r) * across + col];
                close += std::fabs(q.x / 2.0 - c.dx) <= 0.5 && std::fabs(q.y / 2.0 - c.dy) <= 0.5;
            }
        }
        EXPECT_GE(close * 10, total * 8) << c.dx << "," << c.dy;
    }
}

TEST(MotionEstimatorTest, StillSceneAndFirstFrameGiveZeroVectors) {
    std::vector<uint8_t> photo = LoadPhoto();
    std::vector<uint8_t> moved = Shifted(photo, kPhotoWidth, kPhotoHeight, 2, -1);
    const auto zero = [](const MotionVector& v) { return v.x == 0 && v.y == 0; };
    {
        EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, EnhancerParams());
        // A second buffer with equal bytes shows that the zero result comes from the picture
        // contents and not from the two pointers being the same.
        std::vector<uint8_t> copy = photo;
        const auto v = Estimate(*e, photo, copy, kPhotoWidth, kPhotoHeight, 3);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), zero));
        EXPECT_EQ(e->Field()->totalError, 0);
        EXPECT_EQ(e->Field()->meanMagnitude, 0);
    }
    {
        // The first frame after a Reset compares the newest picture with itself.
        EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, EnhancerParams());
        auto v = Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 1);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), zero));
        EXPECT_EQ(e->Field()->totalError, 0);
        // The same pair as before, but now the estimator has a previous frame, so the real motion
        // must show. Together with the call above this proves that the zeros came from the missing
        // history.
        v = Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 1);
        EXPECT_FALSE(std::all_of(v.begin(), v.end(), zero));
        EXPECT_EQ(e->Reset(), 0);
        EXPECT_EQ(e->FrameCount(), 0);
        // Reset must clear the stored vectors at once and not wait for the next Begin, because a
        // holder of the record can read them in between.
        const auto& f = *e->Field();
        EXPECT_TRUE(std::all_of(f.Vectors(0).begin(), f.Vectors(0).end(), zero));
        v = Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 1);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), zero));
    }
    {
        // A missing older picture is the same as the first frame.
        EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, EnhancerParams());
        CImageBuffer b = Picture(moved, kPhotoWidth, kPhotoHeight, 0);
        FrameList list;
        list.images[0] = &b;
        // The count claims two pictures although slot 1 was not filled. Three calls are made so
        // that the result does not rest on the first-frame rule alone.
        list.count = 2;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(e->Begin(list), 0);
        const auto v = e->Field()->Vectors(0);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), zero));
    }
}

TEST(MotionEstimatorTest, RefinementFindsQuarterPixelShifts) {
    std::vector<uint8_t> photo = LoadPhoto();
    const int across = (kPhotoWidth + 7) / 8, down = (kPhotoHeight + 7) / 8;
    struct Case {
        double dx, dy;
    } cases[] = {{1.25, 0}, {-0.75, 0}, {0.5, 2}, {-2, -2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> newest = Shifted(photo, kPhotoWidth, kPhotoHeight, c.dx, c.dy);
        EstimatorParams p{};
        // In this mode the vectors are in quarter pixels, hence the division by 4 below: a shift
        // of 1.25 should give 5. The tolerance of 0.25 pixel is one vector unit.
        p.refineOnly = 1;
        p.penaltyTemporal = 64;
        p.penaltyUpdate = 128;
        p.penaltyZero = 256;
        EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, p);
        std::vector<MotionVector> v;
        for (int i = 0; i < 12; ++i) {
            // The flag alternates between 0 and 1, six frames each, and is set again before each
            // Begin. The estimator object is kept throughout, so the frames build on one another
            // and only the vectors of the last one are judged.
            p.refineForward = static_cast<uint8_t>(i % 2);
            ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);
            v = Estimate(*e, photo, newest, kPhotoWidth, kPhotoHeight, 1);
        }
        // The total stays 0 in refine-only mode even though the pictures differ, so a reader of
        // the record cannot take it as a sign of a still scene there.
        EXPECT_EQ(e->Field()->totalError, 0);
        const MotionVector m = InteriorMedian(v, across, down, 3);
        EXPECT_LE(std::fabs(m.x / 4.0 - c.dx), 0.25) << c.dx << "," << c.dy << " gave " << m.x << "," << m.y;
        EXPECT_LE(std::fabs(m.y / 4.0 - c.dy), 0.25) << c.dx << "," << c.dy << " gave " << m.x << "," << m.y;
    }
}

TEST(MotionEstimatorTest, RecordLayoutAndSideData) {
    std::vector<uint8_t> photo = LoadPhoto();
    EstimatorPtr e(CreateMotionEstimator());
    ASSERT_NE(e, nullptr);
    int32_t size = 0;
    void* ptr = nullptr;
    // The record is laid out for a particular grid, so before SetFormat these kinds have nothing
    // to point at and answer 8.
    for (int kind : {0, 1, 2, 4, 5}) EXPECT_EQ(e->GetSideData(kind, &ptr, 0), 8) << kind;
    ASSERT_EQ(e->SetFormat(Format(kPhotoWidth, kPhotoHeight)), 0);
    // 1276 cells. Each takes 4 bytes of vector, 4 of error and 1 of flags after a 128-byte header,
    // so the errors start at 5232, the flags at 10336 and the record ends at 11612.
    const int cells = 44 * 29;
    ASSERT_EQ(e->GetSideData(kSideRecordSize, &size, 0), 0);
    EXPECT_EQ(size, 128 + 9 * cells);
    VectorField* record = nullptr;
    // With size 0 the call stores a pointer to the live record. With the exact record size, as
    // further down, it copies the record into the caller's buffer instead.
    ASSERT_EQ(e->GetSideData(kSideRecord, &record, 0), 0);
    ASSERT_EQ(record, e->Field());
    EXPECT_EQ(record->setCount, 1);
    EXPECT_EQ(record->blocksAcross, 44);
    EXPECT_EQ(record->blocksDown, 29);
    EXPECT_EQ(record->vectorOffset[0], 128);
    EXPECT_EQ(record->errorOffset[0], 128 + 4 * cells);
    EXPECT_EQ(record->flagOffset, 128 + 8 * cells);
    // With a single set the offset of the second stays 0, which cannot be mistaken for real data
    // because the header lies there.
    EXPECT_EQ(record->vectorOffset[1], 0);
    EXPECT_EQ(e->GetSideData(kSideMiddleVectors, &ptr, 0), 0);
    EXPECT_EQ(ptr, reinterpret_cast<uint8_t*>(record) + 128);
    EXPECT_EQ(e->GetSideData(kSideFlags, &ptr, 0), 0);
    EXPECT_EQ(ptr, reinterpret_cast<uint8_t*>(record) + 128 + 8 * cells);
    EXPECT_EQ(e->GetSideData(kSideMiddleErrors, &ptr, 0), 0);
    EXPECT_EQ(ptr, reinterpret_cast<uint8_t*>(record) + 128 + 4 * cells);
    // Starts from a non-null pointer so that the null found afterwards must have been written by
    // the call.
    ptr = &size;
    EXPECT_EQ(e->GetSideData(kSideNone, &ptr, 0), 0);
    EXPECT_EQ(ptr, nullptr);
    EXPECT_EQ(e->GetSideData(9, &ptr, 0), 0);

    // A copy with the exact size, nothing with any other.
    EstimatorParams p = EnhancerParams();
    ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);
    std::vector<uint8_t> moved = Shifted(photo, kPhotoWidth, kPhotoHeight, 1, 0);
    Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 3);
    // The fill value shows whether the refused request with one byte too few has written anything
    // at the start of the buffer.
    std::vector<uint8_t> copy(size, 0xEE);
    EXPECT_EQ(e->GetSideData(kSideRecord, copy.data(), size - 1), 5);
    EXPECT_EQ(copy[0], 0xEE);
    EXPECT_EQ(e->GetSideData(kSideRecord, copy.data(), size), 0);
    EXPECT_EQ(std::memcmp(copy.data(), record, size), 0);
    EXPECT_EQ(record->blendScale, 0);

    MotionStats stats{};
    EXPECT_EQ(e->GetData(kMotionStatsId, &stats, sizeof(stats)), 0);
    // The statistics are a second way to the same numbers, so they must agree with the record
    // after the same frame.
    EXPECT_EQ(stats.totalError, record->totalError);
    EXPECT_EQ(stats.meanMagnitude, record->meanMagnitude);
    EXPECT_EQ(stats.meanMagnitude, 2);  // (2, 0) nearly everywhere
    EXPECT_EQ(stats.edgeMeasure, record->edgeMeasure);
}

TEST(MotionEstimatorTest, ComponentContract) {
    EstimatorPtr e(CreateMotionEstimator());
    ASSERT_NE(e, nullptr);
    std::vector<uint8_t> luma(64 * 48, 100);
    CImageBuffer a = Picture(luma, 64, 48, 0), b = Picture(luma, 64, 48, 1);
    FrameList list;
    list.images[0] = &b;
    list.images[1] = &a;
    list.count = 2;
    EXPECT_EQ(e->Begin(list), 8);
    ASSERT_EQ(e->SetFormat(Format(64, 48)), 0);
    // The format is now known but no parameters are, which gives 9 in place of 8.
    // GetFrameRequirements has the same precondition and succeeds once the parameters are set.
    EXPECT_EQ(e->Begin(list), 9);
    int32_t req[3] = {};
    EXPECT_EQ(e->GetFrameRequirements(req), 9);

    EstimatorParams p = EnhancerParams();
    // 60 is neither a multiple of the 8-pixel cell nor the picture width, so the check at the end
    // shows that the limit reaches the record unrounded.
    p.areaRight = 60;
    EXPECT_EQ(e->SetProperty(kEstimatorParamsId, nullptr), 10);
    EXPECT_EQ(e->SetProperty(1234, &p), 4);
    ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);
    EstimatorParams back{};
    EXPECT_EQ(e->GetProperty(kEstimatorParamsId, &back), 0);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof(p)), 0);
    EXPECT_EQ(e->GetProperty(1234, &back), 4);
    EXPECT_EQ(e->GetProperty(kEstimatorParamsId, nullptr), 10);
    EXPECT_EQ(e->GetData(kMotionStatsId, nullptr, 0), 10);
    EXPECT_EQ(e->GetData(1234, &back, 0), 4);

    EXPECT_EQ(e->GetFrameRequirements(req), 0);
    EXPECT_EQ(req[0], 1);
    EXPECT_EQ(req[1], 1);
    EXPECT_EQ(req[2], 1);
    // Starts at a value that is no valid level, so a GetLevel that reports success without writing
    // would be noticed.
    int32_t level = -1;
    EXPECT_EQ(e->GetLevel(level), 0);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(e->GetMaxLevel(level), 0);
    EXPECT_EQ(level, 1);
    // A level outside 0..1 answers 10, yet the level still moves to the nearest end: 3 leaves it
    // at 1 and -1 takes it down to 0. A caller must not read the error as meaning that nothing
    // changed.
    EXPECT_EQ(e->SetLevel(3), 10);
    EXPECT_EQ(e->GetLevel(level), 0);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(e->SetLevel(-1), 10);
    EXPECT_EQ(e->GetLevel(level), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(e->GetOutputPhase(level), 13);
    CImageBuffer out;
    // The estimator produces vectors and no pictures, so the calls concerned with output answer
    // 13.
    EXPECT_EQ(e->Process(list, out), 13);
    EXPECT_TRUE(e->IsDrained());
    core::ComponentInfo info{};
    EXPECT_EQ(e->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "I");
    EXPECT_STREQ(info.description, "-");
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 0);

    // One picture is too few; a picture of another pitch is refused.
    list.count = 1;
    EXPECT_EQ(e->Begin(list), 6);
    list.count = 2;
    b.stride = 80;
    EXPECT_EQ(e->Begin(list), 7);
    // After the two refusals a matching picture is accepted without a new SetFormat, so a refused
    // Begin leaves the estimator usable.
    b.stride = 64;
    EXPECT_EQ(e->Begin(list), 0);
    EXPECT_EQ(e->Field()->areaRight, 60);
    EXPECT_EQ(e->Field()->setCount, 1);
}

TEST(MotionEstimatorTest, BlockClassFollowsThePictureSize) {
    // Width and height choose the block size: 1024 x 768 still has 8 x 8 blocks, while one more
    // column makes them 16 wide. The scale makes up for the number of samples compared: 8 x 8 x
    // 256, 16 x 8 x 128 and, with every second row of 16 x 16, again 16 x 8 x 128 all give 16384.
    // Errors of different classes are thus comparable.
    struct Case {
        int w, h, blockClass, blockWidth, blockHeight, rowStep, sadScale;
    } cases[] = {
        {1024, 768, 0, 8, 8, 1, 256},
        {1025, 480, 1, 16, 8, 1, 128},
        {1280, 1024, 3, 16, 16, 2, 128},
        {64, 48, 0, 8, 8, 1, 256},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> luma(size_t(c.w) * c.h, 77);
        EstimatorPtr e = MakeEstimator(c.w, c.h, EnhancerParams());
        EXPECT_EQ(e->BlockClass(), c.blockClass) << c.w << "x" << c.h;
        EXPECT_EQ(e->MatchSetup().blockWidth, c.blockWidth);
        EXPECT_EQ(e->MatchSetup().blockHeight, c.blockHeight);
        EXPECT_EQ(e->MatchSetup().rowStep, c.rowStep);
        EXPECT_EQ(e->MatchSetup().stride, c.w);
        std::vector<uint8_t> other = luma;
        // Two calls, because the first compares the newest picture with itself and the second is
        // the first to use the older one.
        Estimate(*e, luma, other, c.w, c.h, 2);
        EXPECT_EQ(e->SadScale(), c.sadScale);
        EXPECT_EQ(e->Field()->totalError, 0);
    }
}

TEST(MotionEstimatorTest, WideBlocksCopyTheirVectorIntoTheCellsTheyCover) {
    // 16-wide blocks (class 1) and 16x16 at row step 2 (class 3) on a real shift.
    std::vector<uint8_t> photo = LoadPhoto();
    struct Case {
        int w, h;
    } cases[] = {{1056, 232}, {1056, 784}};
    for (const Case& c : cases) {
        // Tile the photograph to the larger size.
        std::vector<uint8_t> big(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                // Tiles by mirroring, with a period of 704 columns and 464 rows. Column 352 maps
                // to 703 - 352 = 351, the same as its left neighbour, so no artificial edge
                // appears at a seam that could attract the matching.
                const int px = x % (2 * kPhotoWidth), py = y % (2 * kPhotoHeight);
                const int sx = px < kPhotoWidth ? px : 2 * kPhotoWidth - 1 - px;
                const int sy = py < kPhotoHeight ? py : 2 * kPhotoHeight - 1 - py;
                big[size_t(y) * c.w + x] = photo[size_t(sy) * kPhotoWidth + sx];
            }
        }
        std::vector<uint8_t> moved = Shifted(big, c.w, c.h, -2, 1);
        EstimatorPtr e = MakeEstimator(c.w, c.h, EnhancerParams());
        const auto v = Estimate(*e, big, moved, c.w, c.h, 6);
        const int across = (c.w + 7) / 8, down = (c.h + 7) / 8;
        // The shift (-2, 1) is (-4, 2) in half pixels and can be represented exactly, so equality
        // is asked for. Cells of a wide block left without the block's vector would pull the
        // median away.
        const MotionVector m = InteriorMedian(v, across, down, 4);
        EXPECT_EQ(m.x, -4) << c.w << "x" << c.h;
        EXPECT_EQ(m.y, 2) << c.w << "x" << c.h;
    }
}

TEST(MotionEstimatorTest, RowsOutsideTheActiveAreaKeepTheirVectors) {
    std::vector<uint8_t> photo = LoadPhoto();
    std::vector<uint8_t> moved = Shifted(photo, kPhotoWidth, kPhotoHeight, 1, 1);
    EstimatorParams p = EnhancerParams();
    EstimatorPtr e = MakeEstimator(kPhotoWidth, kPhotoHeight, p);
    Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 4);
    const int across = 44;
    // A copy is needed because the next Begin writes into the same record.
    const std::vector<MotionVector> before(e->Field()->Vectors(0).begin(), e->Field()->Vectors(0).end());

    // Rows 8..15 of cells only; the other rows keep their vectors, errors 0 and flags 0.
    p.areaLeft = -20;
    p.areaTop = 64;
    // Left and right limits beyond the picture are cut to 0 and 352. Top 64 and bottom 128 divided
    // by 8 select cell rows 8 up to but not including 16.
    p.areaRight = 100000;
    p.areaBottom = 128;
    ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);
    // The new pair is still while the stored vectors describe a shift. Rows that were estimated
    // would turn to zero, so unchanged vectors outside the area show that those rows were skipped.
    std::vector<uint8_t> still = photo;
    const auto after = Estimate(*e, photo, still, kPhotoWidth, kPhotoHeight, 1);
    const VectorField& f = *e->Field();
    EXPECT_EQ(f.areaLeft, 0);
    EXPECT_EQ(f.areaTop, 64);
    EXPECT_EQ(f.areaRight, kPhotoWidth);
    EXPECT_EQ(f.areaBottom, 128);
    for (int r = 0; r < 29; ++r) {
        for (int c = 0; c < across; ++c) {
            const size_t i = size_t(r) * across + c;
            if (r >= 8 && r < 16) continue;
            EXPECT_EQ(after[i], before[i]) << r << "," << c;
            EXPECT_EQ(f.Errors(0)[i], 0);
            EXPECT_EQ(f.Flags()[i], 0);
        }
    }
    // A still pair inside the area brings the active rows back to zero.
    int zeroCells = 0;
    for (int r = 8; r < 16; ++r) {
        for (int c = 0; c < across; ++c) zeroCells += after[size_t(r) * across + c] == MotionVector{0, 0};
    }
    // At least 316 of the 352 active cells must be zero; the rest is tolerated, since a few may
    // still hold a vector carried from the earlier shift.
    EXPECT_GE(zeroCells, 8 * across * 9 / 10);

    // An area without a cell row does nothing.
    p.areaTop = 500;
    p.areaBottom = 0;
    // The top now lies below the bottom, so no cell row is active. The three measures must be set
    // to 0 and not keep the values of the frame before.
    ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);
    Estimate(*e, photo, moved, kPhotoWidth, kPhotoHeight, 1);
    EXPECT_EQ(f.totalError, 0);
    EXPECT_EQ(f.meanMagnitude, 0);
    EXPECT_EQ(f.edgeMeasure, 0);
}

// A hand-built one-set record over an n x rows grid, active everywhere.
struct HandField {
    std::vector<int32_t> words;
    // Points into words, so words must not grow after construction, and a copy of the struct would
    // still refer to the original's storage.
    VectorField* f;
    HandField(int32_t n, int32_t rows) {
        const int64_t size = VectorField::RecordSizeFor(1, int64_t{n} * rows);
        // Storing 32-bit words gives the record the alignment its integer fields need. The byte
        // size is rounded up: 6 x 5 cells need 398 bytes and get 100 words, or 400 bytes, all zero
        // at first.
        words.assign(size_t(size + 3) / 4, 0);
        f = reinterpret_cast<VectorField*>(words.data());
        f->recordSize = static_cast<int32_t>(size);
        f->WriteLayout(1, n, rows);
        // The area is in pixels, 8 per cell. Left and top stay 0 from the zero fill, so the whole
        // grid is active.
        f->areaRight = 8 * n;
        f->areaBottom = 8 * rows;
    }
    MotionVector& at(int c, int r) { return f->Vectors(0)[size_t(r) * f->blocksAcross + c]; }
    uint8_t flag(int c, int r) { return f->Flags()[size_t(r) * f->blocksAcross + c]; }
};

TEST(MotionFieldPassesTest, EdgeFlagsAndMeasures) {
    {
        HandField h(6, 5);
        // A vector's magnitude is |x| + |y|, so (3, -4) counts 7. Without differences between
        // neighbours the edge measure is 0.
        for (auto& v : h.f->Vectors(0)) v = {3, -4};
        ComputeEdgeFlags(*h.f);
        EXPECT_EQ(h.f->meanMagnitude, 7);
        EXPECT_EQ(h.f->edgeMeasure, 0);
    }
    {
        // Columns 0..2 still, 3..5 moving by (16, 0): the cells on both sides of the jump are flagged.
        HandField h(6, 5);
        for (int r = 0; r < 5; ++r) {
            for (int c = 3; c < 6; ++c) h.at(c, r) = {16, 0};
        }
        h.at(2, 2) = {0, 4};  // distance 4 from its left and upper neighbours: not a jump
        // Filling the flags with ones shows that the pass also writes the cells without a jump,
        // where it must store 0.
        std::fill(h.f->Flags().begin(), h.f->Flags().end(), uint8_t{0xFF});
        ComputeEdgeFlags(*h.f);
        EXPECT_EQ(h.flag(3, 1),
                  kEdgeLeft | 5);  // 0x45: differs from the left neighbour, strength (16 - 6) >> 1
        EXPECT_EQ(h.flag(2, 1), kEdgeRight | 5);
        EXPECT_EQ(h.flag(2, 2), kEdgeRight | 7);  // largest distance 20
        EXPECT_EQ(h.flag(3, 0), kEdgeLeft | 5);   // first row: left and right only
        EXPECT_EQ(h.flag(0, 0), 0);               // corner: no flag
        EXPECT_EQ(h.flag(5, 2), 0);               // last column: above and below only
        EXPECT_EQ(h.flag(1, 2), 0);
        EXPECT_EQ(h.flag(3, 2), kEdgeLeft | 7);  // distance 16 + 4
        // Rows 0..4, columns 2 and 3 flagged: strengths 5,5 | 5,5 | 7,7 | 5,5 | 5,5.
        EXPECT_EQ(h.f->edgeMeasure, (5 * 8 + 7 + 7 + 8) / 16);
        // Fifteen cells of magnitude 16 and one of 4 sum to 244; divided by 30 cells this gives 8,
        // the fraction dropped.
        EXPECT_EQ(h.f->meanMagnitude, (15 * 16 + 4) / 30);
    }
    {
        // Vertical jump in column 0 and the strength cap.
        HandField h(4, 4);
        // A distance of 200 would give (200 - 6) >> 1 = 97. The strength is held at 15 so that it
        // stays in the low four bits and does not run into the direction bits.
        for (int c = 0; c < 4; ++c) h.at(c, 2) = h.at(c, 3) = {0, 200};
        ComputeEdgeFlags(*h.f);
        EXPECT_EQ(h.flag(0, 1), kEdgeBelow | 15);
        EXPECT_EQ(h.flag(0, 2), kEdgeAbove | 15);
        EXPECT_EQ(h.flag(1, 1), kEdgeBelow | 15);
        EXPECT_EQ(h.flag(1, 3), 0);  // last row compares left and right only
    }
    {
        // A single active row, a single column: nothing beyond the grid is touched.
        HandField h(1, 1);
        h.at(0, 0) = {5, 5};
        ComputeEdgeFlags(*h.f);
        EXPECT_EQ(h.flag(0, 0), 0);
        EXPECT_EQ(h.f->meanMagnitude, 10);
    }
}

TEST(MotionFieldPassesTest, SmoothingRemovesOutliersAndKeepsEdgeCorners) {
    {
        // An outlier in the interior disappears; a uniform field is unchanged.
        HandField h(7, 6);
        for (auto& v : h.f->Vectors(0)) v = {4, -2};
        // The first pass has to remove this value completely. Were it to survive, the averaging in
        // the second pass would spread it: the x of a direct neighbour would become (7 x 4 + 100)
        // >> 3 = 16 instead of 4.
        h.at(3, 3) = {100, 60};
        std::vector<MotionVector> scratch(42);
        SmoothVectors(*h.f, 0, scratch.data());
        for (int r = 0; r < 6; ++r) {
            for (int c = 0; c < 7; ++c) EXPECT_EQ(h.at(c, r), (MotionVector{4, -2})) << c << "," << r;
        }
    }
    {
        // First row 0 0 0 8 8 8 (x only): pass 1 keeps it, pass 2 gives (q[c-1] + 3 q[c]) >> 2 from column 2
        // on, so the step leans right: 0 0 0 6 8 8, and the corners keep their own values.
        HandField h(6, 3);
        for (int r = 0; r < 3; ++r) {
            for (int c = 3; c < 6; ++c) h.at(c, r).x = 8;
        }
        h.at(0, 0).x = -50;  // corner: copied in pass 1 and never written in pass 2
        // The scratch needs one vector per cell, here 6 x 3.
        std::vector<MotionVector> scratch(18);
        SmoothVectors(*h.f, 0, scratch.data());
        const int16_t expected[6] = {-50, 0, 0, 6, 8, 8};
        for (int c = 0; c < 6; ++c) EXPECT_EQ(h.at(c, 0).x, expected[c]) << c;
        // Middle row: (4 q + left + right + above + below) >> 3; column 0 sees the corner above it.
        const int16_t middle[6] = {-13, 0, 1, 7, 8, 8};
        // Column 0 gives -50 >> 2 = -13, the shift rounding down. Column 3 gives (32 + 0 + 8 + 8 +
        // 8) >> 3 = 7. Column 1 stays 0 beside the new -13, so the second pass reads the first
        // pass's values and not its own results.
        for (int c = 0; c < 6; ++c) EXPECT_EQ(h.at(c, 1).x, middle[c]) << c;
    }
}

TEST(MotionEstimatorTest, RescaleByIntervalScalesTheCarriedVectors) {
    std::vector<uint8_t> flat(64 * 48, 90);
    EstimatorParams p{};
    p.rescaleByInterval = 1;
    p.refineOnly = 1;  // refinement on a flat picture keeps what the rescale leaves, bar the zero test
    // On a flat picture every displacement matches equally well, so the choice between candidates
    // rests on the penalties. They are set far above those of the other tests.
    p.penaltyTemporal = 1 << 20;
    p.penaltyUpdate = 1 << 20;
    p.penaltyZero = 1 << 20;
    EstimatorPtr e = MakeEstimator(64, 48, p);
    CImageBuffer a = Picture(flat, 64, 48, 0), b = Picture(flat, 64, 48, 1000);
    FrameList list;
    list.images[0] = &b;
    list.images[1] = &a;
    list.count = 2;
    ASSERT_EQ(e->Begin(list), 0);
    VectorField* f = nullptr;
    ASSERT_EQ(e->GetSideData(kSideRecord, &f, 0), 0);
    // Frame 2: first known interval, factor 1024. Frame 3: interval doubled, vectors double.
    for (auto& v : f->Vectors(0)) v = {10, -6};
    // Reads through the record pointer at each call and returns a copy, so the two results can be
    // compared after both frames.
    const auto cell = [&] { return f->Vectors(0)[0]; };
    ASSERT_EQ(e->Begin(list), 0);
    const MotionVector afterFirst = cell();
    // The interval between the pictures grows from 1000 to 2000. Motion is taken as steady, so the
    // carried vector (10, -6) must become (20, -12).
    b.time = 2000;
    a.time = 0;
    ASSERT_EQ(e->Begin(list), 0);
    const MotionVector afterSecond = cell();
    EXPECT_EQ(afterFirst, (MotionVector{10, -6}));
    EXPECT_EQ(afterSecond, (MotionVector{20, -12}));
}

TEST(MotionEstimatorTest, PoolFailuresAndNoAllocationPerFrame) {
    using platform::kernel::PoolStats;
    // Taken before the estimator exists and compared after the inner block has destroyed it, so
    // memory held by the living object does not count as a leak.
    const PoolStats::Mark mark = PoolStats::mark();
    {
        EstimatorPtr e(CreateMotionEstimator());
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> older(72 * 48), newest(72 * 48);
        for (size_t i = 0; i < older.size(); ++i) {
            older[i] = static_cast<uint8_t>((i * 7919) >> 3);
            // Each sample equals the next one of the older picture, a displacement of one pixel
            // over a rough pattern, so the search has real work to do while allocations are
            // counted.
            newest[i] = static_cast<uint8_t>(((i + 1) * 7919) >> 3);
        }
        CImageBuffer a = Picture(older, 72, 48, 0), b = Picture(newest, 72, 48, 1);
        FrameList list;
        list.images[0] = &b;
        list.images[1] = &a;
        list.count = 2;
        EstimatorParams p = EnhancerParams();
        p.smoothVectors = 1;
        ASSERT_EQ(e->SetProperty(kEstimatorParamsId, &p), 0);

        PoolStats::failNth(1);  // the scratch
        EXPECT_EQ(e->SetFormat(Format(64, 48)), 2);
        PoolStats::clearFailures();
        // A failed SetFormat leaves the estimator as if no format had been set. The pictures are
        // 72 wide, yet the answer is 8 and not the 7 for a wrong stride, so the format is tested
        // first.
        EXPECT_EQ(e->Begin(list), 8);
        VectorField* f = nullptr;
        EXPECT_EQ(e->GetSideData(kSideRecord, &f, 0), 8);
        ASSERT_EQ(e->SetFormat(Format(64, 48)), 0);

        PoolStats::failNth(2);  // a new grid: the scratch succeeds, the record fails
        EXPECT_EQ(e->SetFormat(Format(72, 48)), 2);
        PoolStats::clearFailures();
        // The 64 x 48 format that worked before is gone as well: a failed change to a new grid
        // does not fall back to the old record, so pointers to it must not be used after this.
        EXPECT_EQ(e->Field(), nullptr);
        EXPECT_EQ(e->Begin(list), 8);
        ASSERT_EQ(e->SetFormat(Format(72, 48)), 0);

        ASSERT_EQ(e->Begin(list), 0);
        // Counting starts after one complete Begin. The four that follow must make do with the
        // memory already obtained.
        PoolStats::resetAllocationCounter();
        for (int i = 0; i < 4; ++i) ASSERT_EQ(e->Begin(list), 0);
        EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
        // Same grid again: the record is kept, so pointers handed out stay valid.
        const VectorField* before = e->Field();
        ASSERT_EQ(e->SetFormat(Format(72, 48)), 0);
        EXPECT_EQ(e->Field(), before);
    }
    const auto leaks = PoolStats::leaksSince(mark);
    EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
}

}  // namespace
}  // namespace driver::interp
