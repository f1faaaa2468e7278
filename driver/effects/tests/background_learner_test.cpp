// Background learner and segmenter: the learnt picture, the mode procedure and the foreground mask.
#include "driver/effects/background_learner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "component_test.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

// A flat scene (luma `level`, neutral chroma) with a rectangle of luma 200 at even full-resolution
// coordinates.
struct Scene {
    // The width is passed a second time as the last argument, so rows carry no padding and the
    // tests can index planes as y * width + x.
    Scene(int32_t type, int32_t w, int32_t h) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w), 0);
    }
    ~Scene() { CImageBuffer::Release(&image); }
    // The destructor releases the planes by hand, so a copied Scene would release the same buffer
    // twice. Copying is therefore ruled out.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // With the default zero width and height the row loop never runs and the scene stays flat. The
    // rectangle is not clipped, so callers must keep x + w and y + h within the image. Only luma
    // gets the rectangle. Chroma stays at 128 throughout, so an object differs from the background
    // in brightness alone.
    void Paint(BYTE level, int32_t x = 0, int32_t y = 0, int32_t w = 0, int32_t h = 0) {
        std::memset(image.planeY, level, static_cast<size_t>(image.sizeY));
        std::memset(image.planeU, 128, static_cast<size_t>(image.sizeU));
        std::memset(image.planeV, 128, static_cast<size_t>(image.sizeV));
        for (int32_t r = y; r < y + h; ++r) std::memset(image.planeY + r * image.stride + x, 200, w);
    }
    CImageBuffer image{};
};

class BackgroundLearnerTest : public ComponentTest<CBackgroundLearner, CreateBackgroundLearner> {
  protected:
    // The sensitivity is only stored here. An out-of-range value is still accepted with 0 and
    // shows up later, when a frame is stepped.
    ComponentResult Mode(int32_t mode, int32_t sensitivity = 30) {
        BackgroundSettings s{mode, 0, sensitivity};
        return component_->SetProperty(kIdBackground, &s);
    }
    ComponentResult Format(int32_t type, int32_t w, int32_t h) {
        return component_->SetFormat(VideoFormat{type, w, h, w, 30, 1, 0});
    }
    // The procedure up to replacing, learning `empty` as the background.
    void Learn(Scene& empty, int32_t sensitivity = 30) {
        // The modes must be walked as 1, 2, 3, because the change from 2 to 3 is what arms the
        // capture. The single Step afterwards then hands over the scene to be learnt. Fatal
        // assertions need a function returning void, which is why this helper gives no result.
        ASSERT_EQ(Mode(1, sensitivity), 0);
        ASSERT_EQ(Mode(2, sensitivity), 0);
        ASSERT_EQ(Mode(3, sensitivity), 0);
        ASSERT_EQ(Step(empty), 0);
    }
    // Runs one frame through Begin and then Process. The current picture goes in slot 0 and the
    // optional previous one in slot 1, with count telling how many are set. An answer other than
    // kResultDone from Begin is returned at once and Process is skipped, so a test sees refusals
    // from either call.
    ComponentResult Step(Scene& now, Scene* before = nullptr) {
        FrameList list;
        list.images[0] = &now.image;
        list.images[1] = before != nullptr ? &before->image : nullptr;
        list.count = before != nullptr ? 2 : 1;
        const ComponentResult r = component_->Begin(list);
        if (r != kResultDone) return r;
        // This copies the buffer descriptor and never releases it. The per-frame allocation test
        // also runs through this line, so the copy must not take pool memory.
        CImageBuffer out = now.image;
        return component_->Process(list, out);
    }
    const CImageBuffer* MaskPicture() {
        // The pointer starts at a value that is neither null nor a usable address. A null result
        // therefore proves that GetData wrote it, rather than leaving the variable alone.
        CImageBuffer* mask = reinterpret_cast<CImageBuffer*>(1);
        EXPECT_EQ(component_->GetData(kIdMaskPicture, &mask, sizeof mask), 0);
        return mask;
    }
    // Adds up all mask bytes, so 0 means that not one pixel is foreground. A null mask also gives
    // 0, so tests that depend on a mask being there check MaskPicture for null themselves.
    int64_t MaskSum() {
        const CImageBuffer* m = MaskPicture();
        int64_t sum = 0;
        for (int32_t i = 0; m != nullptr && i < m->width * m->height; ++i) sum += m->planeY[i];
        return sum;
    }
};

TEST_F(BackgroundLearnerTest, TheEmptySceneGivesAnEmptyMask) {
    for (int32_t type : {PixelPlanar420, PixelPlanar422}) {
        SCOPED_TRACE(type);
        // The same component serves both pixel types. Going back to mode 0 ends the replacing
        // state left by the previous pass before the format changes.
        ASSERT_EQ(Mode(0), 0);
        ASSERT_EQ(Format(type, 320, 240), 0);
        Scene empty(type, 320, 240);
        empty.Paint(90);
        Learn(empty);
        // The scene is passed as both current and previous frame, so there is neither a difference
        // from the learnt picture nor motion. Any mask pixel or any gain other than 1 would be
        // invented by the segmenter.
        for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Step(empty, &empty), 0);
        EXPECT_EQ(MaskSum(), 0);
        EXPECT_FLOAT_EQ(component_->Segmenter().Gain(), 1.0f);
    }
}

TEST_F(BackgroundLearnerTest, AnObjectIsForegroundWithASoftEdge) {
    ASSERT_EQ(Format(PixelPlanar420, 320, 240), 0);
    Scene empty(PixelPlanar420, 320, 240);
    empty.Paint(60);
    Learn(empty);
    Scene person(PixelPlanar420, 320, 240);
    // The object covers columns 100 to 179 and rows 60 to 179, so (140, 120) below is its centre
    // and (101, 120) lies one pixel inside its left edge.
    person.Paint(60, 100, 60, 80, 120);
    ASSERT_EQ(Step(person, &empty), 0);
    const CImageBuffer* m = MaskPicture();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pixelType, PixelLuma);
    const auto at = [&](int32_t x, int32_t y) { return m->planeY[y * m->width + x]; };
    EXPECT_EQ(at(140, 120), 255);  // inside
    EXPECT_EQ(at(20, 20), 0);      // far outside
    EXPECT_EQ(at(300, 230), 0);
    // Strictly between 0 and 255 is all that is asked here, so the exact shape of the softening
    // may change without breaking the test.
    const BYTE edge = at(101, 120);  // on the soft edge
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    // The video itself passes unchanged.
    Scene copy(PixelPlanar420, 320, 240);
    // A freshly painted twin is the reference, since `person` is the buffer that went through
    // Process. Comparing totalSize bytes from planeY takes in chroma too, which relies on the
    // planes lying one after another.
    copy.Paint(60, 100, 60, 80, 120);
    EXPECT_EQ(std::memcmp(copy.image.planeY, person.image.planeY, person.image.totalSize), 0);
}

TEST_F(BackgroundLearnerTest, RegionsBelowTheLimitAreRemoved) {
    // At 640 x 480 the limit is 400 half-resolution pixels; the erosion takes one pixel off every side.
    struct Case {
        // The first two cases sit on either side of the limit: 23 x 21 erodes to 21 x 19 = 399
        // pixels and goes, while 22 x 22 erodes to 20 x 20 = 400 and stays. A single pixel does
        // not survive the erosion at all.
        int32_t rawW, rawH;  // half-resolution rectangle before the erosion
        bool kept;
    } cases[] = {{23, 21, false}, {22, 22, true}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string((c.rawW - 2) * (c.rawH - 2)) + " pixels after erosion");
        ASSERT_EQ(Mode(0), 0);
        ASSERT_EQ(Format(PixelPlanar420, 640, 480), 0);
        Scene empty(PixelPlanar420, 640, 480);
        empty.Paint(50);
        Learn(empty);
        Scene object(PixelPlanar420, 640, 480);
        // Doubling turns the half-resolution size into full resolution. The even origin (200, 100)
        // keeps the rectangle aligned with the half-resolution pixels, so no partly covered border
        // pixels upset the count.
        object.Paint(50, 200, 100, 2 * c.rawW, 2 * c.rawH);
        ASSERT_EQ(Step(object), 0);
        const CImageBuffer* m = MaskPicture();
        ASSERT_NE(m, nullptr);
        // Samples the middle of the object in the full-resolution mask. For 22 x 22 that is column
        // 222, row 122, well away from the softened edge.
        EXPECT_EQ(m->planeY[(100 + c.rawH) * 640 + 200 + c.rawW] != 0, c.kept);
        if (!c.kept) {
            EXPECT_EQ(MaskSum(), 0);
        }
    }
}

TEST_F(BackgroundLearnerTest, SensitivityLimitsTheThreshold) {
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    Scene empty(PixelPlanar420, 160, 120);
    empty.Paint(70);
    struct Case {
        int32_t sensitivity;
        ComponentResult expected;
    } cases[] = {{100, 0}, {101, kResultBadArgument}, {-1, kResultBadArgument}, {0, 0}};
    // Both ends of 0 to 100 are accepted. The refused values come in the middle, so the last case
    // also shows that the component recovers once a valid sensitivity follows a failed frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        ASSERT_EQ(Mode(0), 0);
        ASSERT_EQ(Mode(1, c.sensitivity), 0);
        ASSERT_EQ(Mode(2, c.sensitivity), 0);
        ASSERT_EQ(Mode(3, c.sensitivity), 0);
        // All three mode changes succeed even with 101 or -1. The range is enforced only when a
        // frame is run.
        EXPECT_EQ(Step(empty), c.expected);
    }
}

TEST_F(BackgroundLearnerTest, OnlyTheChangeFromPreparingCapturesTheNextFrame) {
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    Scene first(PixelPlanar420, 160, 120);
    first.Paint(40);
    Scene second(PixelPlanar420, 160, 120);
    second.Paint(80);
    ASSERT_EQ(Mode(1), 0);
    ASSERT_EQ(Mode(2), 0);
    EXPECT_EQ(MaskPicture(), nullptr);  // no mask before replacing
    ASSERT_EQ(Mode(3), 0);
    EXPECT_TRUE(component_->CapturePending());
    ASSERT_EQ(Step(first), 0);
    // The second frame is brighter (80 against 40). If the capture stayed armed after the first
    // frame, the learnt luma would read 80.
    ASSERT_EQ(Step(second), 0);
    EXPECT_EQ(component_->LearntBackground().planeY[0], 40);  // exactly the next frame
    ASSERT_EQ(Mode(1), 0);
    ASSERT_EQ(Mode(3), 0);  // 1 -> 3 captures nothing
    EXPECT_FALSE(component_->CapturePending());
    ASSERT_EQ(Step(second), 0);
    EXPECT_EQ(component_->LearntBackground().planeY[0], 40);
    // Zero-initialised, so the mode 3 and sensitivity 30 read back must come from the component.
    BackgroundSettings back{};
    ASSERT_EQ(component_->GetProperty(kIdBackground, &back), 0);
    EXPECT_EQ(back.mode, 3);
    EXPECT_EQ(back.sensitivity, 30);
    // A new format restarts at the instructions.
    ASSERT_EQ(Format(PixelPlanar420, 320, 240), 0);
    EXPECT_EQ(component_->CurrentMode(), 1);
    EXPECT_EQ(MaskPicture(), nullptr);
    // The size limit is enforced when the format is set, before any frame arrives.
    EXPECT_EQ(Format(PixelPlanar420, 1602, 1200), kResultBadArgument);
}

TEST_F(BackgroundLearnerTest, ReplacingWithoutALearntPictureAnswersOne) {
    ASSERT_EQ(Format(PixelPlanar420, 160, 120), 0);
    ASSERT_EQ(Mode(3), 0);  // from 0: nothing allocated
    Scene frame(PixelPlanar420, 160, 120);
    frame.Paint(40);
    // Going from 0 straight to 3 arms no capture, so this frame is not learnt either and there is
    // nothing to compare it with.
    EXPECT_EQ(Step(frame), kResultNothingDone);
    ComponentInfo info{};
    ASSERT_EQ(component_->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "I");
    EXPECT_STREQ(info.description, "-");
}

TEST_F(BackgroundLearnerTest, NothingIsAllocatedPerFrame) {
    ASSERT_EQ(Format(PixelPlanar420, 320, 240), 0);
    Scene empty(PixelPlanar420, 320, 240);
    empty.Paint(60);
    Learn(empty);
    Scene person(PixelPlanar420, 320, 240);
    person.Paint(60, 100, 60, 80, 120);
    // The counter is reset after learning and after both scenes exist, so only the frame path is
    // measured. The frames contain an object and a predecessor, so the mask work is exercised too.
    PoolStats::resetAllocationCounter();
    for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(Step(person, &empty), 0);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
}

}  // namespace
}  // namespace driver::effects
