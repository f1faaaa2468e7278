// The features the shipped mask leaves off, switched on for a test build: styles and attributes through
// the effects module's identifiers, frames and preview reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/effects/attribute_overlay.h"
#include "driver/effects/effect_style_host.h"
#include "driver/effects/webcam_module.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// Drives a webcam module from settings to output pictures with its feature mask, effect counts and
// two child factories overridden. SetUp installs the overrides before it creates the module, then
// gives the module a mode, a format and a zoom. A test sets a property, calls Frame to push the
// two input pictures through Begin and Process, and checks result_ or a preview read. The
// overrides are set through free functions, not on the module, so TearDown puts them back after
// destroying it and looks for leaked pool memory last.
constexpr int32_t kW = 320;
constexpr int32_t kH = 240;

class FeatureMaskModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Taken before anything is allocated, so that the leak check covers the module as well as
        // the pictures.
        mark_ = PoolStats::mark();
        const EffectCapabilities mask{{1, 1, 1, 1, 1, 0, 1, 1}};
        SetWebcamTestFeatureMask(&mask);
        SetWebcamTestEffectCounts(10, 10);
        SetWebcamChildFactory(WebcamChild::EffectStyleHost, driver::effects::CreateEffectStyleHost);
        SetWebcamChildFactory(WebcamChild::AttributeOverlay, driver::effects::CreateAttributeOverlay);
        module_ = CreateWebcamModule(2);
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(FrameList::Allocate(&input_, 2, kW, kH, kW, PixelPlanar420), kResultDone);
        for (int k = 0; k < 2; ++k) {
            CImageBuffer* p = input_.images[k];
            // The fill runs over totalSize, past the luma and into the chroma. As 7 is odd, 256
            // bytes in a row take 256 different values; byte 40 is 280 - 256 = 24 in picture 0 and
            // 25 in picture 1.
            for (int32_t i = 0; i < p->totalSize; ++i) p->planeY[i] = static_cast<BYTE>(i * 7 + k);
        }
        ASSERT_EQ(CImageBuffer::InitAllocate(&out_, PixelPlanar420, kW, kH, kW), kResultDone);
        CaptureMode mode{30, kW, kH};
        ASSERT_EQ(module_->SetProperty(kIdRequestedMode, &mode), kResultDone);
        VideoFormat format{3, kW, kH, kW, 30, 1, 0};
        ASSERT_EQ(module_->SetFormat(format), kResultDone);
        ZoomSettings zoom{0, 1.0f, 0, 0, 0};
        ASSERT_EQ(module_->SetProperty(kIdZoom, &zoom), kResultDone);
    }
    void TearDown() override {
        DestroyWebcamModule(module_);
        FrameList::Free(&input_);
        CImageBuffer::Release(&out_);
        SetWebcamTestFeatureMask(nullptr);
        SetWebcamTestEffectCounts(0, 0);
        SetWebcamChildFactory(WebcamChild::EffectStyleHost, nullptr);
        SetWebcamChildFactory(WebcamChild::AttributeOverlay, nullptr);
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    // The output record may end up pointing at the input's planes; out_ keeps the owned ones.
    void Frame() {
        // Each run starts from the owned planes again, as an earlier Process may have redirected
        // result_.
        result_ = out_;
        ASSERT_EQ(module_->Begin(input_), kResultDone);
        ASSERT_EQ(module_->Process(input_, result_), kResultDone);
    }
    CWebcamModule* module_ = nullptr;
    FrameList input_{};
    CImageBuffer out_{};
    CImageBuffer result_{};
    PoolStats::Mark mark_ = 0;
};

TEST_F(FeatureMaskModuleTest, StylesRunOnTheVideoAndTheirPreviewReads) {
    StyleDefaults defaults{};
    ASSERT_EQ(module_->GetDefaults(kIdStyleDefaults, &defaults), kResultDone);
    EXPECT_EQ(defaults.styleCount, 10);
    StyleSettings bad{1, 10, 50, 0};
    EXPECT_EQ(module_->SetProperty(kIdStyles, &bad), kResultBadArgument);  // beyond the announced count
    // Style 2 inverts the picture, chroma included: a luma of 24 must come out as 231.
    StyleSettings negative{1, 2, 50, 0};
    ASSERT_EQ(module_->SetProperty(kIdStyles, &negative), kResultDone);
    Frame();
    const CImageBuffer& in = *input_.images[0];
    for (int32_t i : {0, 1, 5000, kW * kH - 1}) {
        EXPECT_EQ(result_.planeY[i], 255 - in.planeY[i]) << i;
    }
    EXPECT_EQ(result_.planeU[7], 255 - in.planeU[7]);

    std::vector<BYTE> preview(kPreviewBytes, 0);
    LogoDataRecord read{0, 0, 0, 0, 0, 0, 0, preview.data()};
    ASSERT_EQ(module_->GetData(kIdStylePreview, &read, sizeof(read)), kResultDone);
    EXPECT_EQ(read.chunkCount, 1);
    EXPECT_EQ(read.width, 64);
    int32_t nonZero = 0;
    // Each comparison adds 0 or 1. A buffer still at its initial zeros would count 0 and fail the
    // check for more than half.
    for (BYTE b : preview) nonZero += b != 0;
    EXPECT_GT(nonZero, kPreviewBytes / 2);
}

TEST_F(FeatureMaskModuleTest, AMissingAttributeFileShowsItsErrorText) {
    AttributeSettings on{1, 3};
    ASSERT_EQ(module_->SetProperty(kIdAttributes, &on), kResultDone);
    // Copied before the run because result_ may share the input's planes; compared afterwards, a
    // buffer could be held against itself.
    std::vector<BYTE> before(input_.images[0]->planeY, input_.images[0]->planeY + kW * kH);
    Frame();
    // Without a data store the attribute cannot load: the line of text goes into the picture.
    int32_t changedInLine = 0;
    int32_t changedElsewhere = 0;
    // Rows 8 to 15 hold 8 x 320 = 2560 pixels, where the text may change the luma; a change in
    // another row fails the test.
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const bool changed = result_.planeY[y * kW + x] != before[y * kW + x];
            (y >= 8 && y < 16 ? changedInLine : changedElsewhere) += changed;
        }
    }
    EXPECT_GT(changedInLine, 100);
    EXPECT_EQ(changedElsewhere, 0);
}

}  // namespace
}  // namespace driver::core
