// The effects module and its plane temporal filter: the enhancement setting switches the filter, the
// module's strength identifier reaches it, and the camera's frame values arrive level first.
#include <gtest/gtest.h>

#include "driver/effects/webcam_module.h"
#include "driver/interp/plane_temporal_filter.h"
#include "driver/media/effect_properties.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using driver::interp::CPlaneTemporalFilter;
using platform::kernel::PoolStats;

// Runs the effects module with one real child, the plane temporal filter, and reads back from that
// child what the module handed on. A factory hook creates the filter while the module is being
// built and keeps its address here, so a test sets properties on the module and queries the filter
// directly. The factory therefore has to be registered before the module is created, and the
// pointer is dropped once teardown has destroyed the module.
CPlaneTemporalFilter* gFilter = nullptr;

CVideoComponent* MakeFilter(CFileStore*) {
    gFilter = driver::interp::CreatePlaneTemporalFilter();
    return gFilter;
}

class PlaneFilterWiringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before the module exists, so that whatever it and the filter take from the pool
        // counts as a leak if still held after teardown.
        mark_ = PoolStats::mark();
        SetWebcamChildFactory(WebcamChild::PlaneFilter, MakeFilter);
        module_ = CreateWebcamModule(2);
        ASSERT_NE(module_, nullptr);
        ASSERT_NE(gFilter, nullptr);
    }
    void TearDown() override {
        DestroyWebcamModule(module_);
        SetWebcamChildFactory(WebcamChild::PlaneFilter, nullptr);
        gFilter = nullptr;
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    PlaneFilterSwitch FilterSwitch() const {
        PlaneFilterSwitch s{};
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the read fails, the caller gets the zeroed record.
        EXPECT_EQ(gFilter->GetProperty(kIdPlaneFilterSwitch, &s), kResultDone);
        return s;
    }

    CWebcamModule* module_ = nullptr;
    PoolStats::Mark mark_{};
};

TEST_F(PlaneFilterWiringTest, EnhancementSwitchesTheFilterWithAutomaticStrength) {
    EnhancementSettings e{1, 0, 0, 0, 0, {}};
    ASSERT_EQ(module_->SetProperty(kIdEnhancement, &e), kResultDone);
    EXPECT_EQ(FilterSwitch().on, 1);
    EXPECT_EQ(FilterSwitch().strength, kPlaneFilterStrengthAuto);
    e.enabled = 0;
    ASSERT_EQ(module_->SetProperty(kIdEnhancement, &e), kResultDone);
    EXPECT_EQ(FilterSwitch().on, 0);
}

TEST_F(PlaneFilterWiringTest, StrengthIdentifierReachesTheFilterWithinItsRange) {
    for (const int32_t value : {0, 55, 100, -1}) {
        int32_t v = value;
        ASSERT_EQ(module_->SetProperty(kIdPlaneFilterStrength, &v), kResultDone);
        EXPECT_EQ(FilterSwitch().strength, value);
        // A value outside the accepted range, so a read that writes nothing cannot pass.
        int32_t back = 12345;
        ASSERT_EQ(module_->GetProperty(kIdPlaneFilterStrength, &back), kResultDone);
        EXPECT_EQ(back, value);
    }
    for (const int32_t value : {-2, 101}) {
        int32_t v = value;
        EXPECT_EQ(module_->SetProperty(kIdPlaneFilterStrength, &v), kResultBadArgument);
        // The accepted loop ends with -1, so -1 must still stand after each refused value.
        // Reordering that list breaks this check.
        EXPECT_EQ(FilterSwitch().strength, -1);
    }
}

TEST_F(PlaneFilterWiringTest, FrameValuesArriveLevelFirst) {
    CameraFrameInfo info{310, 19};  // load, level
    ASSERT_EQ(module_->SetProperty(kIdFrameInfo, &info), kResultDone);
    int32_t got[2] = {};
    ASSERT_EQ(gFilter->GetProperty(kIdPlaneFilterFrameInfo, got), kResultDone);
    EXPECT_EQ(got[0], 19);
    EXPECT_EQ(got[1], 310);
    int32_t auto_ = -1;
    ASSERT_EQ(module_->SetProperty(kIdPlaneFilterStrength, &auto_), kResultDone);
    gFilter->UpdateStrength();
    EXPECT_TRUE(gFilter->AutoOff());  // a level below 20 switches the automatic strength off
}

}  // namespace
}  // namespace driver::core
