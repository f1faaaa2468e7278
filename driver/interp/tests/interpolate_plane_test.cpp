// Plane interpolation block loop: checks, the scalar model of the whole plane, temporal-mix and
// shift identities on a real photograph.
#include "driver/interp/interpolate_plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/interp/kernels/interp_kernel_model.h"
#include "driver/interp/select_block_kernel.h"
#include "interp_plane_fixture.h"
#include "platform/camera/still_image.h"

namespace driver::interp {
namespace {

using driver::core::CImageBuffer;
using driver::core::PixelLuma;
using driver::core::PixelPlanar420;
using driver::core::PixelPlanar422;
using fixture::TemporalMix;
using fixture::TestField;
using fixture::TestInterpolator;
using fixture::TestPicture;

// A selector holds the plane number from bit 8 up and a chroma layout code in the low byte. The
// codes used here are 2 for 4:2:0 and 1 for 4:2:2, while luma is plain 0. V in 4:2:0 is therefore
// 258 and U is 514.
constexpr int32_t kLuma = 0;
constexpr int32_t kChromaV420 = (1 << 8) | 2;
constexpr int32_t kChromaU420 = (2 << 8) | 2;

// Drops the layout code and keeps the number that TestPicture::Plane takes: 258 >> 8 is 1, the V
// plane, and 514 >> 8 is 2, the U plane.
int PlaneNumber(int32_t selector) {
    return selector >> 8;
}

// ---- Scalar model: every block into a whole-plane array, smoothing in loop order, then the
// temporal mix outside the active area. No band buffer, no finishing order.

std::vector<uint8_t> ModelPlane(const InterpolatorPlaneState& st, const CImageBuffer* const frames[2],
                                TestPicture& dest, int32_t selector) {
    InterpPlaneContext ctx;
    // The ASSERT macros return without a value, so a function that returns a vector has to use
    // EXPECT.
    EXPECT_TRUE(
        BuildInterpPlaneContext(ctx, selector, *frames[0], *frames[1], dest.image, st.position, *st.field));
    const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    // The model array holds whole 8-sample blocks, so a kernel can write its full block at the
    // right border even when the picture width is not a multiple of 8.
    const int64_t pitch = 8 * static_cast<int64_t>(ctx.cols8);
    std::vector<uint8_t> m(static_cast<size_t>(ctx.H2 * pitch), 0);
    const auto at = [&](int64_t y, int64_t x) -> uint8_t& { return m[static_cast<size_t>(y * pitch + x)]; };

    for (int32_t i = ctx.first; i < ctx.end; ++i) {
        const int32_t F = i * ctx.bh;
        // Clips the block row to the active area. A row of 8 lines starting at F = 8 with the area
        // running from 12 to 136 gives d = 12 and cnt = min(16, 136) - 12 = 4. A row that only
        // touches the end of the area gives cnt = 0 and is skipped.
        const int32_t d = std::max(F, ctx.AT);
        const int32_t cnt = std::min(F + ctx.bh, ctx.AB) - d;
        if (cnt <= 0) continue;
        for (int32_t j = ctx.leftcol; j < ctx.rcend; ++j) {
            // The choice gets the unclipped row i as well as the clipped d and cnt: i finds the
            // block's entry in the field, while d and cnt say which lines are produced. The
            // offsets it returns are added to the co-located source position of line d.
            const BlockKernelChoice c = SelectBlockKernel(ctx, i, j, d, cnt);
            kernels::model::kernelAt(c.slot, ctx.planeP + d * ctx.SP + 8 * j, ctx.planeQ + d * ctx.SQ + 8 * j,
                                     &at(d, 8 * j), c.offP, c.offQ, ctx.SP, static_cast<int32_t>(pitch), c.w,
                                     cnt);
            if (!ctx.luma) continue;
            const uint8_t flag = ctx.flags[i * ctx.bpr + j];
            // Smooths the edge between this block and its left neighbour, four samples to each
            // side. In the leftmost column no neighbour has been built, so there is nothing to
            // smooth against. The edge can only be done now, after both blocks are in the array,
            // and before the top edge, because the two filters overlap at the corner and their
            // order changes the result.
            if ((flag & 0x40) && j > ctx.leftcol) {
                for (int32_t y = d; y < d + cnt; ++y) {
                    // The copy makes every sample see unsmoothed neighbours. The two end samples
                    // stand in for their own missing neighbour. A step 0 0 0 0 100 100 100 100
                    // becomes 25 and 75 at its middle: avg(0, avg(0, 100)) = 25 and avg(100,
                    // avg(0, 100)) = 75.
                    uint8_t u[8];
                    for (int k = 0; k < 8; ++k) u[k] = at(y, 8 * j - 4 + k);
                    for (int k = 0; k < 8; ++k) {
                        const int l = u[k == 0 ? 0 : k - 1];
                        const int r = u[k == 7 ? 7 : k + 1];
                        at(y, 8 * j - 4 + k) = static_cast<uint8_t>(avg(u[k], avg(l, r)));
                    }
                }
            }
            if ((flag & 0x80) && i > ctx.first) {
                const int32_t top = std::max(F - 3, ctx.AT + 1);
                const int32_t bottom = std::min(F + 2, ctx.AB - 2);
                for (int32_t x = 8 * j; x < 8 * j + 8; ++x) {
                    // Holds the column before smoothing, starting one line above top. That is why
                    // line y sits at index y - top + 1 and its neighbours at one less and one
                    // more.
                    std::vector<int> z;
                    for (int32_t y = top - 1; y <= bottom + 1; ++y) z.push_back(at(y, x));
                    for (int32_t y = top; y <= bottom; ++y) {
                        const size_t k = static_cast<size_t>(y - top + 1);
                        at(y, x) = static_cast<uint8_t>(avg(z[k], avg(z[k - 1], z[k + 1])));
                    }
                }
            }
        }
    }

    // Starts from the destination's present content, so bytes between the end of the blocks and
    // the stride stay in the expected plane. The later comparison then also catches writes into
    // that padding.
    std::vector<uint8_t> out = dest.Plane(PlaneNumber(selector));
    for (int64_t y = 0; y < ctx.H2; ++y) {
        for (int64_t x = 0; x < pitch; ++x) {
            // The area is half-open in both directions. Blocks are built whole across, so with a
            // left limit of 3 the first block's samples 0 to 2 are discarded here in favour of the
            // mix. Doing this last matters: the edge smoothing above has to read block output, not
            // mixed samples.
            const bool active = y >= ctx.AT && y < ctx.AB && x >= ctx.AL && x < ctx.AR;
            out[static_cast<size_t>(y * ctx.SD + x)] =
                active ? at(y, x)
                       : static_cast<uint8_t>(
                             TemporalMix(ctx.v, ctx.planeP[y * ctx.SP + x], ctx.planeQ[y * ctx.SQ + x]));
        }
    }
    return out;
}

// Sources, destination and field of one geometry, filled at random.
struct Geometry {
    // Both sources share one stride and the destination has its own. The area is given in luma
    // samples, with right and bottom exclusive.
    int32_t type, width, height, stride, destStride;
    int32_t left, top, right, bottom;
};

// Owns everything one run needs. The frames array points into the object's own pictures, later
// first and earlier second, whereas TemporalMix takes the earlier sample first. Mixing up the two
// orders would mirror the phases.
struct World {
    TestPicture later, earlier, dest;
    TestField field;
    TestInterpolator interp;
    const CImageBuffer* frames[2];

    World(const Geometry& s, int32_t sets)
        : later(s.type, s.width, s.height, s.stride),
          earlier(s.type, s.width, s.height, s.stride),
          dest(s.type, s.width, s.height, s.destStride),
          field(sets, s.width, s.height),
          interp(s.width),
          frames{&later.image, &earlier.image} {
        // Replaces the whole-picture area that the TestField constructor sets.
        field.SetArea(s.left, s.top, s.right, s.bottom);
    }

    void Randomize(std::mt19937& rng, int vectorRange) {
        later.Randomize(rng);
        earlier.Randomize(rng);
        dest.Randomize(rng);
        for (int32_t set = 0; set < field.field->setCount; ++set) {
            for (auto& v : field.field->Vectors(set)) {
                // About one vector in sixteen takes any 16-bit value, which sends its fetch far
                // outside the picture and exercises the clamping. The others lie in -vectorRange
                // to vectorRange. The subtraction is unsigned and wraps, and the cast to int16_t
                // brings the negative value back: with range 12, a remainder of 0 ends as -12.
                const bool extreme = rng() % 16 == 0;
                v.x = static_cast<int16_t>(extreme ? rng() : rng() % (2 * vectorRange + 1) - vectorRange);
                v.y = static_cast<int16_t>(extreme ? rng() : rng() % (2 * vectorRange + 1) - vectorRange);
            }
            for (auto& w : field.field->Errors(set)) w = static_cast<int32_t>(rng() % 7000);
        }
        for (auto& f : field.field->Flags()) f = static_cast<uint8_t>(rng());
        // 1024, the fixture's default, is listed twice so that it comes up in two draws of five.
        // The 0 brings in the case where every block takes the temporal kernel.
        const int32_t strengths[] = {1024, 1024, 0, 600, 2048};
        field.field->blendScale = strengths[rng() % 5];
    }
};

// Runs one plane against the model and checks that the other planes stay as they were.
void ExpectMatchesModel(World& w, int32_t position, int32_t selector, const std::string& what) {
    const InterpolatorPlaneState st = w.interp.State(position, w.field.field);
    // The model has to run before InterpolatePlane, because it copies the destination's old
    // content for the bytes that must not change.
    const std::vector<uint8_t> expected = ModelPlane(st, w.frames, w.dest, selector);
    const std::vector<uint8_t> y = w.dest.y, u = w.dest.u, v = w.dest.v;
    ASSERT_EQ(InterpolatePlane(st, w.frames, &w.dest.image, selector), PlaneResult::kBuilt) << what;
    const int n = PlaneNumber(selector);
    const std::vector<uint8_t>& got = w.dest.Plane(n);
    ASSERT_EQ(got.size(), expected.size());
    size_t mismatches = 0;
    size_t first = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        // The counter goes up at each difference, but first is stored only when the count was
        // still zero, so the message names the earliest mismatch.
        if (got[k] != expected[k] && mismatches++ == 0) first = k;
    }
    EXPECT_EQ(mismatches, 0u) << what << ": first at line " << first / w.dest.image.stride << " byte "
                              << first % w.dest.image.stride;
    // Plane numbers run Y, V, U, so number 1 pairs with v and 2 with u. Each check is skipped for
    // the plane that was just built.
    if (n != 0) {
        EXPECT_EQ(w.dest.y, y) << what;
    }
    if (n != 1) {
        EXPECT_EQ(w.dest.v, v) << what;
    }
    if (n != 2) {
        EXPECT_EQ(w.dest.u, u) << what;
    }
}

// Areas chosen for the block loop's edge cases; every plane of each, random fields.
TEST(InterpolatePlane, MatchesTheScalarModel) {
    const Geometry setups[] = {
        {PixelPlanar420, 640, 480, 640, 640, 0, 0, 640, 480},   // whole picture: no strips
        {PixelPlanar420, 176, 144, 176, 192, 8, 12, 168, 136},  // top inside a block row, bottom on one
        {PixelPlanar420, 64, 48, 64, 64, 3, 5, 61, 41},         // 1 luma line, no chroma line in the last row
        {PixelPlanar420, 48, 40, 64, 48, 5, 0, 43, 34},         // 2 lines in the last row
        {PixelPlanar420, 96, 64, 96, 96, 9, 17, 90, 19},        // a single block row
        {PixelPlanar420, 96, 64, 96, 96, 40, 30, 41, 33},       // an area one sample wide
        {PixelPlanar420, 104, 30, 112, 112, 0, 0, 104, 30},     // chroma columns past the luma grid
        {PixelPlanar422, 80, 24, 80, 80, 2, 1, 77, 23},         // chroma halved across only
        {PixelLuma, 37, 19, 40, 40, 1, 2, 36, 18},              // width not a multiple of 8
    };
    // The fixed seed makes failures repeatable. One generator serves all geometries in turn, so
    // adding or moving an entry changes the random data of those after it.
    std::mt19937 rng(2024);
    for (const Geometry& s : setups) {
        std::vector<int32_t> selectors = {kLuma};
        if (s.type == PixelPlanar420) selectors = {kLuma, kChromaV420, kChromaU420};
        if (s.type == PixelPlanar422) selectors = {kLuma, (1 << 8) | 1, (2 << 8) | 1};
        for (int round = 0; round < 6; ++round) {
            // Even rounds use three vector sets and odd rounds one. The vector range changes after
            // round 2, so both set counts meet both ranges. Round 0 is pinned to the half-way
            // position and the others draw from 1 to 99.
            World w(s, round % 2 == 0 ? 3 : 1);
            w.Randomize(rng, round < 3 ? 12 : 60);
            const int32_t position = round == 0 ? 50 : 1 + static_cast<int32_t>(rng() % 99);
            // The planes of one World are built one after another into the same destination, so
            // the chroma runs also show that the finished luma plane survives.
            for (int32_t selector : selectors) {
                ExpectMatchesModel(w, position, selector,
                                   std::to_string(s.width) + "x" + std::to_string(s.height) + " area " +
                                       std::to_string(s.left) + "," + std::to_string(s.top) + "," +
                                       std::to_string(s.right) + "," + std::to_string(s.bottom) + " pos " +
                                       std::to_string(position) + " selector " + std::to_string(selector));
            }
        }
    }
}

// Strength 0 gives every block the temporal kernel: without flags the plane is the plain mix
// whatever the vectors; the flagged edges are still smoothed.
TEST(InterpolatePlane, StrengthZeroTakesTheTemporalMix) {
    const Geometry s{PixelPlanar420, 160, 96, 160, 160, 0, 0, 160, 96};
    std::mt19937 rng(5);
    World w(s, 1);
    w.Randomize(rng, 40);
    w.field.field->blendScale = 0;
    // Clears both edge bits, 0x40 and 0x80, since smoothing would move samples away from the plain
    // mix. The strength is set above because Randomize picks its own.
    for (auto& f : w.field.field->Flags()) f &= 0x0F;
    const InterpolatorPlaneState st = w.interp.State(40, w.field.field);
    ASSERT_EQ(InterpolatePlane(st, w.frames, &w.dest.image, kLuma), PlaneResult::kBuilt);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 160; ++x) {
            // Position 40 falls in phase 2: (40 * 654) >> 8 is 102, and (102 + 32) >> 6 is 2.
            ASSERT_EQ(w.dest.y[y * 160 + x], TemporalMix(2, w.earlier.y[y * 160 + x], w.later.y[y * 160 + x]))
                << x << "," << y;
        }
    }
    // Sources and position stay the same and only the edge bits matter now, so any change from the
    // saved mix comes from smoothing. The final inequality rules out a pass in which model and
    // code both skip it.
    w.field.Fill({0, 0}, 0, 0xC0);
    w.field.field->blendScale = 0;
    const std::vector<uint8_t> mix = w.dest.y;
    ExpectMatchesModel(w, 40, kLuma, "flagged");
    EXPECT_NE(w.dest.y, mix);
}

TEST(InterpolatePlane, LeavesTheDestinationAloneWhenItCannotBuild) {
    const Geometry s{PixelPlanar420, 64, 48, 64, 64, 0, 0, 64, 48};
    struct Case {
        const char* what;
        // Each entry breaks one condition through its references. The lambdas capture nothing,
        // which lets them convert to this plain function pointer.
        void (*spoil)(World&, InterpolatorPlaneState&, int32_t& selector);
    };
    const Case cases[] = {
        {"sources differ in width",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.later.image.width = 48; }},
        {"sources differ in height",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.earlier.image.height = 40; }},
        {"sources differ in type",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.later.image.pixelType = PixelPlanar422; }},
        {"destination differs", [](World& w, InterpolatorPlaneState&, int32_t&) { w.dest.image.width = 32; }},
        {"destination type differs",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.dest.image.pixelType = PixelLuma; }},
        {"no field", [](World&, InterpolatorPlaneState& st, int32_t&) { st.field = nullptr; }},
        {"field of size 0",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.field.field->recordSize = 0; }},
        {"plane 3", [](World&, InterpolatorPlaneState&, int32_t& sel) { sel = (3 << 8) | 2; }},
        {"negative plane", [](World&, InterpolatorPlaneState&, int32_t& sel) { sel = -256; }},
        {"source strides differ",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.later.image.stride = 56; }},
        {"no band buffer", [](World&, InterpolatorPlaneState& st, int32_t&) { st.workBuffer = nullptr; }},
        {"band buffer too small",
         [](World&, InterpolatorPlaneState& st, int32_t&) { st.workBufferSize = 255; }},
        {"field of another grid",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.field.field->blocksDown = 5; }},
        {"area outside the picture",
         [](World& w, InterpolatorPlaneState&, int32_t&) { w.field.SetArea(0, 0, 65, 48); }},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        for (int32_t base : {kLuma, kChromaV420}) {
            // A spoiled World stays spoiled, so each case and plane gets a new one. The selector
            // is copied from base for the same reason.
            World w(s, 1);
            w.Randomize(rng, 8);
            InterpolatorPlaneState st = w.interp.State(50, w.field.field);
            int32_t selector = base;
            c.spoil(w, st, selector);
            // The spoilers change only descriptions such as width or stride, never the sample
            // vectors, so these copies still cover the full planes.
            const std::vector<uint8_t> y = w.dest.y, u = w.dest.u, v = w.dest.v;
            EXPECT_EQ(InterpolatePlane(st, w.frames, &w.dest.image, selector), PlaneResult::kUntouched)
                << c.what;
            EXPECT_TRUE(w.dest.y == y && w.dest.u == u && w.dest.v == v) << c.what;
        }
    }
    // Everything here is intact except the second frame pointer, so the refusal can only come from
    // the missing picture. The plain mix needs both pictures too.
    World w(s, 1);
    const CImageBuffer* missing[2] = {&w.later.image, nullptr};
    EXPECT_EQ(InterpolatePlane(w.interp.State(50, w.field.field), missing, &w.dest.image, kLuma),
              PlaneResult::kUntouched);
    EXPECT_EQ(TemporalMixPlane(50, missing, &w.dest.image, kLuma), PlaneResult::kUntouched);
}

TEST(TemporalMixPlane, MixesEveryPlaneAtEveryPhase) {
    const Geometry s{PixelPlanar420, 80, 48, 96, 88, 0, 0, 80, 48};
    std::mt19937 rng(3);
    // One position for each phase. The scaled values (position * 654) >> 8 are 12, 51, 127, 178
    // and 242, which round to phases 0, 1, 2, 3 and 4.
    for (int32_t position : {5, 20, 50, 70, 95}) {
        World w(s, 1);
        w.Randomize(rng, 0);
        const int phase = fixture::PhaseOfPosition(position);
        for (int32_t selector : {kLuma, kChromaV420, kChromaU420}) {
            const int n = PlaneNumber(selector);
            // Widths, heights and strides all halve for 4:2:0 chroma: 40 samples per line, 48
            // bytes between source lines and 44 between destination lines. The source and
            // destination strides differ so that using one for the other shows up.
            const int shift = n == 0 ? 0 : 1;
            std::vector<uint8_t> expected = w.dest.Plane(n);
            for (int y = 0; y < (48 >> shift); ++y) {
                for (int x = 0; x < (80 >> shift); ++x) {
                    expected[y * (88 >> shift) + x] =
                        static_cast<uint8_t>(TemporalMix(phase, w.earlier.Plane(n)[y * (96 >> shift) + x],
                                                         w.later.Plane(n)[y * (96 >> shift) + x]));
                }
            }
            ASSERT_EQ(TemporalMixPlane(position, w.frames, &w.dest.image, selector), PlaneResult::kBuilt);
            EXPECT_EQ(w.dest.Plane(n), expected) << position << " plane " << n;
        }
    }
}

// ---- The photograph: 648x488, decoded to YCbCr and subsampled to 4:2:0 once, so that crops at
// even offsets are exact shifts of each other in every plane.

using Photo420 = platform::camera::Picture;

Photo420 LoadPhoto() {
    Photo420 photo;
    EXPECT_EQ(platform::camera::LoadStillImage(std::string(KV_TEST_DATA) + "/coffee_648x488.jpg", photo),
              platform::camera::ImageStatus::Ok);
    return photo;
}

// A 640x480 crop of the photograph at the even offset (ox, oy).
void Crop(const Photo420& photo, int32_t ox, int32_t oy, TestPicture& pic) {
    // The photograph is only 8 samples larger than the crop each way, so ox and oy must lie in 0
    // to 8. They must be even because chroma starts at half the offset: (8, 8) in luma is exactly
    // (4, 4) in chroma.
    for (int32_t r = 0; r < 480; ++r) {
        std::copy_n(&photo.y[(oy + r) * photo.width + ox], 640, &pic.y[r * 640]);
    }
    const int32_t cw = photo.width / 2;
    for (int32_t r = 0; r < 240; ++r) {
        std::copy_n(&photo.u[(oy / 2 + r) * cw + ox / 2], 320, &pic.u[r * 320]);
        std::copy_n(&photo.v[(oy / 2 + r) * cw + ox / 2], 320, &pic.v[r * 320]);
    }
}

class PhotoPair : public ::testing::Test {
  protected:
    // The photograph is decoded once for the whole suite and shared read-only, while each test
    // gets fresh crops, field and destination.
    static void SetUpTestSuite() { photo_ = new Photo420(LoadPhoto()); }
    static void TearDownTestSuite() { delete photo_; }

    void SetUp() override {
        // A fatal failure here keeps the test body from running, so Crop never reads from a
        // picture of another size.
        ASSERT_EQ(photo_->width, 648) << "test photograph missing";
        ASSERT_EQ(photo_->height, 488);
        Crop(*photo_, 0, 0, earlier_);
        Crop(*photo_, 8, 8, later_);  // the content moved up and left by 8 samples
    }

    static Photo420* photo_;
    TestPicture earlier_{PixelPlanar420, 640, 480, 640};
    TestPicture later_{PixelPlanar420, 640, 480, 640};
    TestPicture dest_{PixelPlanar420, 640, 480, 640};
    TestField field_{3, 640, 480};
    TestInterpolator interp_{640};
    const CImageBuffer* frames_[2] = {&later_.image, &earlier_.image};
};
Photo420* PhotoPair::photo_ = nullptr;

// Zero vectors: median and blend of the co-located samples and their mix are the mix itself,
// whatever the weights, edge strengths and strength; edges are not flagged.
TEST_F(PhotoPair, ZeroFieldGivesTheTemporalMixInEveryPlane) {
    std::mt19937 rng(9);
    for (int32_t position : {7, 25, 50, 66, 93}) {
        field_.Fill({0, 0}, 0, 0);
        for (int32_t set = 0; set < 3; ++set) {
            for (auto& w : field_.field->Errors(set)) w = static_cast<int32_t>(rng() % 9000);
        }
        // Only the two edge bits are held at zero. The lower six stay random to show that they
        // have no effect on a zero field.
        for (auto& f : field_.field->Flags()) f = static_cast<uint8_t>(rng() & 0x3F);
        field_.field->blendScale = static_cast<int32_t>(rng() % 1500);
        const int phase = fixture::PhaseOfPosition(position);
        const InterpolatorPlaneState st = interp_.State(position, field_.field);
        for (int32_t selector : {kLuma, kChromaV420, kChromaU420}) {
            ASSERT_EQ(InterpolatePlane(st, frames_, &dest_.image, selector), PlaneResult::kBuilt);
            const int n = PlaneNumber(selector);
            const std::vector<uint8_t>& got = dest_.Plane(n);
            const std::vector<uint8_t>& p = earlier_.Plane(n);
            const std::vector<uint8_t>& q = later_.Plane(n);
            size_t wrong = 0;
            for (size_t k = 0; k < got.size(); ++k) wrong += got[k] != TemporalMix(phase, p[k], q[k]);
            EXPECT_EQ(wrong, 0u) << "position " << position << " plane " << n;
        }
    }
}

// Uniform motion of 8 luma samples (vector 16, 16) at the half-way position: both fetches land
// on the same content, so inside the active area away from the clamp box the picture is the
// earlier one shifted by exactly 4 luma (2 chroma) samples; outside it is the mix.
TEST_F(PhotoPair, HalfMotionGivesTheShiftedPicture) {
    // Sample (x, y) of the later picture equals (x + 8, y + 8) of the earlier one. Half-way, the
    // earlier picture is read 4 samples further on and the later one 4 samples back, and later(x -
    // 4) is earlier(x + 4). Both sources agree, so averaging them changes nothing.
    field_.Fill({16, 16}, 0, 0);
    const InterpolatorPlaneState st = interp_.State(50, field_.field);
    struct PlaneCase {
        int32_t selector, width, height, shift;
        int32_t x0, x1, y0, y1;  // region whose fetches the clamp box leaves alone
        int32_t lastMixColumn;
    };
    const PlaneCase planes[] = {
        {kLuma, 640, 480, 4, 16, 624, 8, 472, 639},
        {kChromaV420, 320, 240, 2, 8, 312, 4, 236, 319},
        {kChromaU420, 320, 240, 2, 8, 312, 4, 236, 319},
    };
    for (const PlaneCase& c : planes) {
        ASSERT_EQ(InterpolatePlane(st, frames_, &dest_.image, c.selector), PlaneResult::kBuilt);
        const int n = PlaneNumber(c.selector);
        const std::vector<uint8_t>& got = dest_.Plane(n);
        const std::vector<uint8_t>& p = earlier_.Plane(n);
        const std::vector<uint8_t>& q = later_.Plane(n);
        size_t wrong = 0;
        for (int32_t y = c.y0; y < c.y1; ++y) {
            for (int32_t x = c.x0; x < c.x1; ++x)
                wrong += got[y * c.width + x] != p[(y + c.shift) * c.width + x + c.shift];
        }
        EXPECT_EQ(wrong, 0u) << "plane " << n;
        // The first luma column and the last column of every plane take the mix (phase 2).
        for (int32_t y = 0; y < c.height; ++y) {
            const int32_t k = y * c.width + c.lastMixColumn;
            ASSERT_EQ(got[k], (p[k] + q[k] + 1) >> 1) << "plane " << n << " line " << y;
            if (n == 0) {
                ASSERT_EQ(got[y * c.width], (p[y * c.width] + q[y * c.width] + 1) >> 1);
            }
        }
    }
}

}  // namespace
}  // namespace driver::interp
