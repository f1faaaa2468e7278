// Frame interpolator: copies at the ends, the block loop in between, chroma by display mode, the
// vector views and the side-data contract.
#include "driver/interp/frame_interpolator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "driver/media/frame_list.h"
#include "driver/media/pool_alloc.h"
#include "interp_plane_fixture.h"
#include "platform/kernel/pool.h"

namespace driver::interp {
namespace {

using core::CImageBuffer;
using core::FrameList;
using fixture::TestField;
using fixture::TestInterpolator;
using fixture::TestPicture;

// Drives a whole CFrameInterpolator over small random pictures and checks what lands in the output
// planes. Scene ties two pictures, a vector field and an output to one interpolator, and Run
// stores the settings before calling Process, which reads them. Position 0 yields the second list
// entry p, 100 yields the first entry q, and values between them blend the two. Expected planes
// are copies, rounded averages or the result of calling InterpolatePlane directly with the same
// field and position. The view tests run at position 0, so luma starts from p.
constexpr int32_t kW = 64;
constexpr int32_t kH = 48;

// Components are released through DeleteThis with the flag that also frees their memory, not by a
// plain delete. unique_ptr skips the call for a null pointer.
struct DeleteComponent {
    void operator()(core::CVideoComponent* c) const { c->DeleteThis(core::kDeleteFreeMemory); }
};
using InterpolatorPtr = std::unique_ptr<CFrameInterpolator, DeleteComponent>;

// The width is passed twice, followed by a rate of 30 over 1.
core::VideoFormat Format(int32_t width = kW) {
    return {core::PixelPlanar420, width, kH, width, 30, 1, 0};
}

// The list and the interpolator hold plain pointers into the pictures and the field. Members are
// destroyed in reverse order, so interp, declared last, goes before anything it points to.
struct Scene {
    TestPicture p{core::PixelPlanar420, kW, kH, kW};
    TestPicture q{core::PixelPlanar420, kW, kH, kW};
    TestPicture out{core::PixelPlanar420, kW, kH, kW};
    TestField field{1, kW, kH};
    FrameList list{};
    InterpolatorPtr interp{CreateFrameInterpolator()};

    // Checks here use EXPECT because ASSERT returns from the function and cannot be used in a
    // constructor.
    Scene() {
        std::mt19937 rng(17);
        p.Randomize(rng);
        q.Randomize(rng);
        // Random output contents make a plane that Process leaves alone recognisable afterwards.
        out.Randomize(rng);
        // An arbitrary mark: Process must leave the output's time as it finds it.
        out.image.time = 777;
        field.Fill({0, 0}, 0, 0);
        // The order matters: entry 0 is the picture reached at position 100, entry 1 the one at
        // position 0.
        list.images[0] = &q.image;
        list.images[1] = &p.image;
        list.count = 2;
        EXPECT_EQ(interp->SetFormat(Format()), core::kResultDone);
        EXPECT_EQ(interp->SetSideData(kSideVectorField, field.field, field.field->recordSize),
                  core::kResultDone);
    }

    // A refused setting is only recorded as a failure and Process still runs; its result goes to
    // the caller to judge.
    core::ComponentResult Run(int32_t mode, int32_t position, int32_t view = 0) {
        InterpolationSettings s{mode, view, 0, position};
        EXPECT_EQ(interp->SetProperty(kInterpolationSettingsId, &s), core::kResultDone);
        return interp->Process(list, out.image);
    }
};

// Rounds a half up, so 3 and 4 give 4. The sum is formed in int and cannot overflow at 255 + 255.
std::vector<uint8_t> Average(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> r(a.size());
    for (size_t i = 0; i < a.size(); ++i) r[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    return r;
}

TEST(FrameInterpolatorTest, PlanesByPositionAndDisplayMode) {
    // Kept stands for the random contents the output had before the run.
    enum class Want { P, Q, Grey, Average, Interpolated, Kept };
    struct Case {
        int32_t mode;
        int32_t position;
        Want luma;
        Want chroma;
    };
    // In mode 1 the chroma average covers positions 30 to 70 inclusive: 29 still copies P and 71
    // already copies Q. Mode 2 gives chroma the same treatment as luma, and mode 5 leaves it
    // alone.
    const Case cases[] = {
        {0, 0, Want::P, Want::Grey},
        {2, 100, Want::Q, Want::Q},
        {2, 0, Want::P, Want::P},
        {3, 100, Want::Q, Want::Grey},
        {1, 30, Want::Interpolated, Want::Average},
        {1, 29, Want::Interpolated, Want::P},
        {1, 70, Want::Interpolated, Want::Average},
        {1, 71, Want::Interpolated, Want::Q},
        {5, 0, Want::P, Want::Kept},
        {5, 50, Want::Interpolated, Want::Kept},
        {2, 50, Want::Interpolated, Want::Interpolated},
        {4, 63, Want::Interpolated, Want::Grey},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << tc.mode << " position " << tc.position);
        // A new scene for each case keeps settings and output contents from carrying over; the
        // fixed seed gives each the same pictures.
        Scene s;
        const std::vector<uint8_t> keptU = s.out.u;
        const std::vector<uint8_t> keptV = s.out.v;
        ASSERT_EQ(s.Run(tc.mode, tc.position), core::kResultDone);
        EXPECT_EQ(s.out.image.time, 777);

        // The block loop on its own, as the oracle of the interpolated planes.
        TestPicture expect(core::PixelPlanar420, kW, kH, kW);
        TestInterpolator oracle(kW);
        // Same order as the scene's list, q first; swapping the two would reverse the meaning of
        // the position.
        const CImageBuffer* const pictures[2] = {&s.q.image, &s.p.image};
        const InterpolatorPlaneState state = oracle.State(tc.position, s.field.field);
        if (tc.luma == Want::Interpolated) {
            ASSERT_EQ(InterpolatePlane(state, pictures, &expect.image, 0), PlaneResult::kBuilt);
        }
        if (tc.chroma == Want::Interpolated) {
            // The last argument carries 1 or 2 above its low byte, that is 258 and 514, where luma
            // passes 0.
            ASSERT_EQ(InterpolatePlane(state, pictures, &expect.image, (1 << 8) + 2), PlaneResult::kBuilt);
            ASSERT_EQ(InterpolatePlane(state, pictures, &expect.image, (2 << 8) + 2), PlaneResult::kBuilt);
        }
        const auto plane = [&](Want w, int32_t n) -> std::vector<uint8_t> {
            switch (w) {
                case Want::P:
                    return s.p.Plane(n);
                case Want::Q:
                    return s.q.Plane(n);
                case Want::Grey:
                    return std::vector<uint8_t>(s.p.Plane(n).size(), 128);
                case Want::Average:
                    return Average(s.q.Plane(n), s.p.Plane(n));
                case Want::Interpolated:
                    return expect.Plane(n);
                case Want::Kept:
                    // Plane 1 is V and plane 2 is U, matching the comparisons below.
                    return n == 1 ? keptV : keptU;
            }
            return {};
        };
        // EXPECT_TRUE on the comparison reports only that the planes differ, without printing
        // samples.
        EXPECT_TRUE(s.out.y == plane(tc.luma, 0));
        EXPECT_TRUE(s.out.v == plane(tc.chroma, 1));
        EXPECT_TRUE(s.out.u == plane(tc.chroma, 2));
    }
}

TEST(FrameInterpolatorTest, ColourViewsOfTheField) {
    struct Case {
        int32_t view;
        MotionVector vector;
        int32_t error;
        uint8_t u, v;
    };
    // The view 1 rows fit 128 plus the vector component, held at 0 from below: 128 - 200 becomes
    // 0, 128 + 10 is 138 and 128 + 20 is 148.
    const Case cases[] = {
        {1, {-200, 10}, 0, 0, 138}, {1, {20, -300}, 0, 148, 0}, {3, {0, 0}, 4080, 0, 255},
        {3, {0, 0}, 408, 140, 128}, {2, {0, 0}, 0, 112, 0},  // no edges anywhere
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "view " << tc.view << " error " << tc.error);
        Scene s;
        s.field.Fill(tc.vector, tc.error, 0);
        // The area starts at luma (8, 8), which is chroma (4, 4) as both axes are halved.
        s.field.SetArea(8, 8, kW, kH);
        ASSERT_EQ(s.Run(kDisplayVectorView, 0, tc.view), core::kResultDone);
        // Block (1, 1) lies inside the area: chroma column 4, row 4; 4 x 4 samples.
        const size_t inside = 4 * (kW / 2) + 4;
        EXPECT_EQ(s.out.u[inside], tc.u);
        EXPECT_EQ(s.out.v[inside], tc.v);
        // The block's last sample, three rows down and three columns right, shows that the whole 4
        // x 4 square is filled.
        EXPECT_EQ(s.out.u[inside + 3 * (kW / 2) + 3], tc.u);
        // Left of and above the area: 192 in both planes.
        EXPECT_EQ(s.out.u[4 * (kW / 2) + 3], 192);
        // Row 3 is the last chroma row above the area; column 10 is within its width.
        EXPECT_EQ(s.out.v[3 * (kW / 2) + 10], 192);
        EXPECT_TRUE(s.out.y == s.p.y);
    }
}

TEST(FrameInterpolatorTest, EdgeViewSumsTheNeighbours) {
    Scene s;
    s.field.Fill({0, 0}, 0, 0);
    // The flagged blocks touch, so the values expected for (2, 2) and (2, 3) depend on their
    // neighbours as well as on their own flags.
    s.field.Flag(2, 2) = 3;
    s.field.Flag(1, 2) = 5;
    s.field.Flag(2, 3) = 15;
    ASSERT_EQ(s.Run(kDisplayVectorView, 0, kViewEdges), core::kResultDone);
    // Reads the first sample of a block's 4 x 4 chroma square; block (2, 2) is at 8 * 32 + 8 =
    // 264.
    const auto at = [&](const std::vector<uint8_t>& plane, int32_t i, int32_t j) {
        return plane[4 * i * (kW / 2) + 4 * j];
    };
    // Block (2, 2): n 3, M = max(3, 5) + max(3, 0) = 8, then max(8, 0) + max(8, 30) = 38: U = 185.
    EXPECT_EQ(at(s.out.u, 2, 2), 185);
    EXPECT_EQ(at(s.out.v, 2, 2), 3);
    EXPECT_EQ(at(s.out.u, 2, 3), 38);
    EXPECT_EQ(at(s.out.v, 2, 3), 218);
    // A block on the picture's first row doubles: (0, 2) has n 0 but its right neighbour 0: U 112.
    EXPECT_EQ(at(s.out.u, 0, 2), 112);
}

TEST(FrameInterpolatorTest, LineViewDrawsOnLumaOnly) {
    Scene s;
    s.field.Fill({12, 0}, 0, 0);
    const std::vector<uint8_t> chromaBefore = s.p.u;
    ASSERT_EQ(s.Run(kDisplayVectorView, 0, kViewLines), core::kResultDone);
    // At position 0 luma would be a plain copy of p, so a difference can only come from the drawn
    // lines.
    EXPECT_FALSE(s.out.y == s.p.y);
    EXPECT_EQ(s.out.y[12 * kW + 16], 255);  // on the line of block (1, 1) from (12, 12) to (24, 12)
}

TEST(FrameInterpolatorTest, SettingsSideDataAndFormat) {
    Scene s;
    InterpolationSettings good{2, 3, 0, 40};
    ASSERT_EQ(s.interp->SetProperty(kInterpolationSettingsId, &good), core::kResultDone);
    // View 4 is refused while view 3 passed. The position differs too, so reading back 40 shows
    // that nothing of the refused block was stored.
    InterpolationSettings bad{2, 4, 0, 60};
    EXPECT_EQ(s.interp->SetProperty(kInterpolationSettingsId, &bad), core::kResultBadArgument);
    EXPECT_EQ(s.interp->Settings().position, 40);
    EXPECT_EQ(s.interp->SetProperty(12345, &bad), core::kResultDone);  // other identifiers: nothing

    // Side data of another kind is declined and leaves the current field in place.
    EXPECT_EQ(s.interp->SetSideData(5, s.field.field, s.field.field->recordSize), core::kResultNothingDone);
    EXPECT_EQ(s.interp->Field(), s.field.field);
    // One byte too few is refused, and the field set earlier is dropped as well, not kept.
    EXPECT_EQ(s.interp->SetSideData(kSideVectorField, s.field.field, s.field.field->recordSize - 1),
              core::kResultTooFewFrames);
    EXPECT_EQ(s.interp->Field(), nullptr);
    EXPECT_EQ(s.interp->SetSideData(kSideVectorField, nullptr, 0), core::kResultTooFewFrames);
    EXPECT_EQ(s.interp->Begin(s.list), core::kResultNotSupported);
    int32_t maxLevel = -1;
    EXPECT_EQ(s.interp->GetMaxLevel(maxLevel), core::kResultDone);
    EXPECT_EQ(maxLevel, 0);
    core::ComponentInfo info{};
    EXPECT_EQ(s.interp->GetInfo(info), core::kResultDone);
    EXPECT_STREQ(info.name, "I");
    EXPECT_STREQ(info.description, "-");

    // Without a field nothing is interpolated: the output keeps its luma.
    const std::vector<uint8_t> before = s.out.y;
    // Position 50 would interpolate luma if the field were still set; the call reports success all
    // the same.
    ASSERT_EQ(s.Run(0, 50), core::kResultDone);
    EXPECT_TRUE(s.out.y == before);

    // A failed work-space allocation refuses the format, and the next SetFormat tries again.
    InterpolatorPtr other(CreateFrameInterpolator());
    ASSERT_NE(other, nullptr);
    // Armed only after the component exists, so the failure hits an allocation made by SetFormat.
    platform::kernel::PoolStats::failNth(1, core::kEffectsPoolTag);
    EXPECT_EQ(other->SetFormat(Format()), core::kResultOutOfMemory);
    platform::kernel::PoolStats::clearFailures();
    EXPECT_FALSE(other->HasScratch());
    EXPECT_EQ(other->SetFormat(Format()), core::kResultDone);
    EXPECT_TRUE(other->HasScratch());
}

}  // namespace
}  // namespace driver::interp
