// Camera state: rate and size tables, the driver-wide record's life and its initialisation.
#include "driver/core/camera_state.h"

#include <gtest/gtest.h>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/kernel.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// Both lookups fall back to the lowest entry instead of failing: an index outside 0 to 8 gives 5,
// and a rate that is not in the table gives index 0.
TEST(RateTables, MapIndicesAndRates) {
    const int32_t rates[] = {5, 10, 15, 20, 25, 30, 60, 75, 90};
    for (int32_t i = 0; i < kRateCount; ++i) {
        EXPECT_EQ(RateFromIndex(i), rates[i]);
        EXPECT_EQ(IndexFromRate(rates[i]), i);
    }
    for (int32_t bad : {-1, 9, 100}) {
        EXPECT_EQ(RateFromIndex(bad), 5) << bad;
    }
    for (int32_t odd : {0, 7, 29, 120}) {
        EXPECT_EQ(IndexFromRate(odd), 0) << odd;
    }
    // Durations are in units of 100 ns and rounded to nearest: 10,000,000 / 15 = 666,666.7 becomes
    // 666667, and 10,000,000 / 90 = 111,111.1 becomes 111111.
    EXPECT_EQ(kRates[2].streamDuration, 666667);
    EXPECT_EQ(kRates[8].streamDuration, 111111);
    EXPECT_EQ(CameraSizeFromIndex(2).width, 320);
    EXPECT_EQ(CameraSizeFromIndex(3).width, 0);
}

class CountingModule final : public CVideoComponent {
  public:
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "m", "-", 1, 0); }
};

int gRestores = 0;
// Counts its calls and reports 0 through the comma expression, so a test can tell whether
// initialisation got as far as the settings.
int32_t CountRestore(CameraState*) {
    return ++gRestores, 0;
}
// Answers only model 2, so a module in the state proves that initialisation asked for that model.
// It comes from the pool, which puts its release under the fixture's leak check.
CVideoComponent* MakeModule(int32_t model) {
    return model == 2 ? PoolNew<CountingModule>() : nullptr;
}
CVideoComponent* NoModule(int32_t) {
    return nullptr;
}

class CameraStateTest : public ::testing::Test {
  protected:
    // The record is driver-wide and could outlast a test, so it is freed before the mark is taken;
    // the mark then covers only what this test allocates.
    void SetUp() override {
        platform::kernel::reset();
        FreeCameraState();
        mark_ = PoolStats::mark();
        gRestores = 0;
    }
    // The record must go before the leaks are counted, or it would be reported itself. Clearing
    // the failures keeps a test that stopped early from passing its forced failure on.
    void TearDown() override {
        FreeCameraState();
        PoolStats::clearFailures();
        EXPECT_TRUE(PoolStats::leaksSince(mark_).empty())
            << PoolStats::describe(PoolStats::leaksSince(mark_));
    }
    PoolStats::Mark mark_{};
};

TEST_F(CameraStateTest, OneRecordMadeOnFirstUseAndAgainAfterAFailure) {
    PoolStats::failTag(kDevicePoolTag);
    EXPECT_EQ(GetCameraState(), nullptr);
    PoolStats::clearFailures();
    CameraState* state = GetCameraState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(GetCameraState(), state);
    EXPECT_EQ(state->reconfiguring, 0);
    EXPECT_EQ(state->module, nullptr);
    // A value to look for later: reading 0 after the free shows a cleared record, even if the
    // allocator hands out the same address again.
    state->rateIndex = 7;
    FreeCameraState();
    CameraState* fresh = GetCameraState();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->rateIndex, 0);
}

TEST_F(CameraStateTest, InitialisationSetsDefaultsModuleImagesAndRestoresSettings) {
    CameraState* state = GetCameraState();
    ASSERT_NE(state, nullptr);
    UNICODE_STRING path{};
    // Only a value to compare: initialisation must store the pointer without reading through it.
    auto* device = reinterpret_cast<DeviceContext*>(0x1000);
    InitCameraState(state, &path, device, MakeModule, CountRestore);
    EXPECT_EQ(state->device, device);
    EXPECT_EQ(state->registryPath, &path);
    EXPECT_EQ(state->width, 640);
    EXPECT_EQ(state->height, 480);
    EXPECT_EQ(state->sizeIndex, 0);
    EXPECT_EQ(state->rateIndex, 2);
    EXPECT_EQ(state->subtypeCode, kSubtypeYv12);
    EXPECT_EQ(state->alternateSetting, 9);
    EXPECT_EQ(state->alternateCount, 9);
    EXPECT_EQ(state->outputPixelType, PixelPlanar420);
    EXPECT_EQ(state->levelThresholds[4], 144);
    EXPECT_EQ(KeReadStateSemaphore(&state->cameraLock), 1);
    ASSERT_NE(state->module, nullptr);
    ASSERT_EQ(state->inputFrames.count, 2);
    for (int i = 0; i < 2; ++i) {
        const CImageBuffer* image = state->inputFrames[i];
        EXPECT_EQ(image->pixelType, PixelPlanar420);
        EXPECT_EQ(image->width, 640);
        EXPECT_EQ(image->stride, 640);
        EXPECT_NE(image->planeY, nullptr);
    }
    EXPECT_EQ(state->outputImage.width, 640);
    EXPECT_NE(state->outputImage.planeY, nullptr);
    EXPECT_EQ(gRestores, 1);
    AcquireCameraLock(state);
    EXPECT_EQ(KeReadStateSemaphore(&state->cameraLock), 0);
    ReleaseCameraLock(state);
}

// Pins the order of the steps: defaults, module, images, restored settings. A null module ends the
// sequence there, so the restore callback is not reached either.
TEST_F(CameraStateTest, WithoutAModuleInitialisationStopsBeforeTheImages) {
    CameraState* state = GetCameraState();
    ASSERT_NE(state, nullptr);
    InitCameraState(state, nullptr, nullptr, NoModule, CountRestore);
    EXPECT_EQ(state->module, nullptr);
    EXPECT_EQ(state->inputFrames.count, 0);
    EXPECT_EQ(state->outputImage.planeY, nullptr);
    EXPECT_EQ(gRestores, 0);
    EXPECT_EQ(state->rateIndex, 2);  // the defaults are set before the module
}

}  // namespace
}  // namespace driver::core
