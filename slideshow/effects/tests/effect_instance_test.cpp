// Effect objects and instances: the base class, the factory and its test hook, Apply's checks and output
// preparation, and the two guards (no duration, elapsed past the total).
#include "slideshow/effects/effect_instance.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "effects_test_support.h"
#include "platform/gdi/gdi.h"
#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// What the recording effect saw at its last Render.
struct Seen {
    int calls = 0;
    DWORD elapsed = 0;
    // The caller's slot itself, not a copy of it. Comparing it with the address of the test's own
    // pointer shows that Apply hands that slot through to the effect, so an effect may put its own
    // surface there.
    IDirectDrawSurface** output = nullptr;
    IDirectDrawSurface* outputSurface = nullptr;
    // Copied before the marker byte is written, so it holds what Apply prepared and not what the
    // effect left behind.
    std::vector<uint8_t> outputPixels;
    // Counted outside the object because the object is gone by the time a test looks; a double
    // delete or a leak would show as a count other than 1.
    int destroyed = 0;
};
// makeRecording takes no arguments, so the objects it makes can report to a test only through a
// global. SetUp clears it for each test, and tests that loop over cases clear it again for each
// case.
Seen gSeen;

// Records its call and writes 0x5A into the first byte of the output.
class RecordingEffect : public CEffect {
  public:
    ~RecordingEffect() override { ++gSeen.destroyed; }
    bool Render(tag_EffectRunDesc, IDirectDrawSurface*, IDirectDrawSurface*, IDirectDrawSurface** output,
                DWORD elapsed) override {
        ++gSeen.calls;
        gSeen.elapsed = elapsed;
        gSeen.output = output;
        gSeen.outputSurface = output ? *output : nullptr;
        // The slot may hold null, as in the pan/crop test. The effect then still returns true, so
        // Apply's success there does not depend on a surface having been made.
        if (output && *output) {
            gSeen.outputPixels = SurfacePixels(*output);
            std::vector<uint8_t> p = gSeen.outputPixels;
            // One changed byte is enough to tell the effect's own write from the bytes it left
            // alone, which the reuse case compares one by one.
            p[0] = 0x5A;
            SetSurfacePixels(*output, p);
        }
        return true;
    }
};
// The caller takes ownership of the raw pointer. Inside an EffectInstance that means Free or the
// destructor deletes it, which the destroyed counter records.
CEffect* makeRecording() {
    return new RecordingEffect();
}

// Owns one reference and gives it back at the end of the scope. Copying is forbidden because two
// holders would release the same reference twice. The pointer is public so that its address can
// serve as Apply's output slot; a surface that Apply stores there is then released like the
// others.
struct Surface {
    explicit Surface(IDirectDrawSurface* s = nullptr) : p(s) {}
    ~Surface() {
        if (p) p->Release();
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    IDirectDrawSurface* p;
};

IDirectDrawSurface* Filled(int w, int h, int bits, uint32_t seed) {
    IDirectDrawSurface* s = NewSurface(w, h, bits);
    // The pixel bytes are passed without row padding: 6 x 3 at 24 bits is 6 * 3 * 24 / 8 = 54
    // bytes. The cast comes first so that the whole product is computed in size_t.
    SetSurfacePixels(s, Noise(static_cast<size_t>(w) * h * bits / 8, seed));
    return s;
}

tag_EffectRunDesc Desc(const char16_t* name, LUMEFFECT::tag_EFFECTTYPE kind, void* param, int w, int h,
                       DWORD total, COLORREF fill = RGB(10, 20, 30)) {
    // The name is copied without its terminator; the zeros from this initialisation supply it, so
    // the name must be shorter than the szName array. The parameter is kept as an address only, so
    // what it points to has to outlive each use of the record.
    tag_EffectRunDesc d{};
    d.rcTarget = {0, 0, w, h};
    std::char_traits<char16_t>::copy(d.effect.szName, name, std::char_traits<char16_t>::length(name));
    d.effect.type = kind;
    d.effect.pParam = param;
    d.crFill = fill;
    d.dwTotal = total;
    return d;
}

class EffectInstanceTest : public EngineTest {
  protected:
    void SetUp() override { gSeen = Seen{}; }
    // The parameter value behind most records here. As a fixture member it outlives the instances
    // made inside the test bodies.
    int mode_ = 0;
};

TEST_F(EffectInstanceTest, BaseObjectState) {
    CEffectPending e;
    EXPECT_EQ(e.stepState(), -1);
    EXPECT_FALSE(e.modeFlag());
    EXPECT_TRUE(e.SetMode(true));
    EXPECT_TRUE(e.modeFlag());
    // RenderIncremental and Prepare succeed without touching their null arguments, while Render
    // fails. An effect that overrides only Render therefore passes the other two steps, and one
    // without a renderer reports that nothing was drawn.
    EXPECT_TRUE(e.RenderIncremental({}, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(e.Prepare({}, nullptr, nullptr, nullptr, 0));
    EXPECT_FALSE(e.Render({}, nullptr, nullptr, nullptr, 0));
    // The six numbers are three corners, (0,0), (10,0) and (0,10). The point (1,1) lies inside
    // that triangle because 1 + 1 is below 10, and (9,9) lies beyond the slanted edge; a full 10 x
    // 10 square would contain both. The region belongs to the caller, hence the DeleteObject.
    HRGN r = e.MakeQuadRegion(0, 0, 10, 0, 0, 10);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(platform::gdi::PtInRegion(r, 1, 1));
    EXPECT_FALSE(platform::gdi::PtInRegion(r, 9, 9));
    platform::gdi::DeleteObject(r);
}

TEST_F(EffectInstanceTest, EveryNameIsCreatableAndTheBuiltOnesAreKnown) {
    // The cross-fade, the filters, the mixing and cell transitions, pan and crop, and the distorted
    // cross-fades.
    const std::set<std::u16string> built = {u"TSTFade",          u"TSTBrightnessPlasma",
                                            u"TSTDissolve",      u"TSTNoise",
                                            u"TSTSplash",        u"TSTFilm Grain",
                                            u"TSTExposure",      u"TSTCrossHatch",
                                            u"TSTPixelate",      u"TSTSpots",
                                            u"TSTAlphaArtist",   u"FTMosaic",
                                            u"FTNoise",          u"FTSplash",
                                            u"FTFilmGrain",      u"FTExposure",
                                            u"FTEmboss",         u"FTSketch",
                                            u"FTNeon",           u"FTSharpen",
                                            u"FTBlur",           u"FTRedChannel",
                                            u"FTGreenChannel",   u"FTBlueChannel",
                                            u"FTGrayScale",      u"FTNegative",
                                            u"FTSolarize",       u"FTLake",
                                            u"FTTableMirror",    u"FTWallMirror",
                                            u"FTFlipHorzVert",   u"FTFlipVert",
                                            u"FTFlipHorz",       u"FTRotateRight",
                                            u"FTRotateLeft",     u"FTCube Repeat",
                                            u"FTMultiply",       u"FTVertHoldTop",
                                            u"FTVertHoldBottom", u"FTHorzHoldLeft",
                                            u"FTHorzHoldRight",  u"PCPanCrop",
                                            u"TSTWave",          u"TSTStretch",
                                            u"TSTShake",         u"TSTRipple",
                                            u"TSTFlames",        u"FTShake",
                                            u"FTRipple",         u"FTRain Drops",
                                            u"FTFlames",         u"TSTPageTurn",
                                            u"TSTPeel",          u"TSTOil Drop",
                                            u"TSTRoll"};
    // The rectangle wipes.
    const std::set<std::u16string> rectangleWipes = {
        u"TSTPush",    u"TSTWipe",   u"TSTSwap",        u"TSTDigonal",   u"TSTUnCover",     u"TSTCover",
        u"TSTBoxOut",  u"TSTSweep",  u"TSTDiamond",     u"TSTFoldPaper", u"TSTSplit",       u"TSTRoll Out",
        u"TSTSlither", u"TSTRift",   u"TSTExpandMerge", u"TSTZoom",      u"TSTZoom In/Out", u"TSTBlinds",
        u"TSTCross",   u"TSTSquash", u"TSTExpand",      u"TSTSqueeze",   u"TSTShrink",      u"TSTStretchIn"};
    // The region and shape wipes, splash and swarm.
    const std::set<std::u16string> shapeWipes = {
        u"TSTX",    u"TSTAxis",       u"TSTWindmill",   u"TSTFangs",     u"TSTBlockBar",
        u"TSTOval", u"TSTCircle",     u"TSTSemiCircle", u"TSTStar",      u"TSTParabola",
        u"TSTJaws", u"TSTSplashZoom", u"TSTSplashMove", u"TSTSplashBar", u"TSTSwarm"};
    // The turning strip transitions.
    const std::set<std::u16string> strips = {u"TSTCurtain",  u"TSTOrigami", u"TSTFox Trot",  u"TSTDoor",
                                             u"TSTWingOver", u"TSTFlip",    u"TSTCube Spin", u"TSTVortex"};
    // The pixel-mapped transitions.
    const std::set<std::u16string> mapped = {u"TSTRotateIn", u"TSTSpiral", u"TSTBowl", u"TSTTwist",
                                             u"TSTMultiply"};
    // The three-dimensional transitions.
    const std::set<std::u16string> threeD = {u"TSTFlip3D",    u"TSTFlipHorz3D",    u"TSTSolidFlip3D",
                                             u"TSTFlyOff",    u"TSTWarp",          u"TSTNewFlash",
                                             u"TSTDomino3D",  u"TSTChain3D",       u"TSTSixBar",
                                             u"TSTShowily3D", u"TSTSplitRotate3D", u"TSTPerspect3D"};
    for (int i = 0; i < kEffectCount; ++i) {
        EffectInstance instance(Desc(EffectCatalog[i].szName, EffectKindOf(i), &mode_, 4, 4, 10));
        // The index is found again from the name, so this also proves that the catalogue names are
        // unique: of two equal names, one would come back with the other's index.
        EXPECT_EQ(instance.m_nIndex, i);
        EXPECT_NE(instance.m_pEffect, nullptr);
        const std::u16string name = EffectCatalog[i].szName;
        // Each count is 0 or 1, so a sum of 1 means the name stands in exactly one set. A built
        // effect that is in no set fails with 0, and one entered in two sets fails with 2. Whoever
        // adds a renderer must add its name to one set.
        EXPECT_EQ(IsEffectBuilt(i), built.count(name) + rectangleWipes.count(name) + shapeWipes.count(name) +
                                            strips.count(name) + mapped.count(name) + threeD.count(name) ==
                                        1)
            << i;
    }
}

TEST_F(EffectInstanceTest, UnknownNameHasNoObjectAndNeverApplies) {
    Surface a(Filled(4, 4, 32, 1)), b(Filled(4, 4, 32, 2));
    Surface out;
    // A trailing space, a different case and an empty name all miss, so the lookup is an exact
    // comparison. Index -1 and a null object go together, and Apply must cope with that null.
    for (const char16_t* name : {u"TSTPush ", u"tstfade", u""}) {
        EffectInstance instance(Desc(name, LUMEFFECT::kTransition, &mode_, 4, 4, 10));
        EXPECT_EQ(instance.m_nIndex, -1);
        EXPECT_EQ(instance.m_pEffect, nullptr);
        EXPECT_FALSE(instance.Apply(a.p, b.p, &out.p, 5));
        EXPECT_EQ(out.p, nullptr);
    }
}

TEST_F(EffectInstanceTest, FadeNeedsBothPicturesOfOneSize) {
    // The third picture is one pixel narrower, 5 against 6, with equal height and depth, so only
    // the width can cause its refusal.
    Surface a(Filled(6, 3, 24, 1)), b(Filled(6, 3, 24, 2)), narrow(Filled(5, 3, 24, 3));
    Surface out;
    EffectInstance fade(Desc(u"TSTFade", LUMEFFECT::kTransition, &mode_, 6, 3, 100));
    // The three refusals share one output slot. It is still null after them, so the checks on the
    // pictures come before an output is made.
    EXPECT_FALSE(fade.Apply(a.p, nullptr, &out.p, 50));
    EXPECT_FALSE(fade.Apply(nullptr, b.p, &out.p, 50));
    EXPECT_FALSE(fade.Apply(a.p, narrow.p, &out.p, 50));
    EXPECT_EQ(out.p, nullptr);  // untouched
    ASSERT_TRUE(fade.Apply(a.p, b.p, &out.p, 50));
    Surface expected(NewSurface(6, 3, 24));
    // The comparison blends with the instance's own record at the same 50 of 100, so a difference
    // can come only from what Apply adds around the blend.
    tag_EffectRunDesc d = fade.m_desc;
    ASSERT_TRUE(AlphaBlendSurfaces(d, a.p, b.p, &expected.p, 50));
    EXPECT_EQ(SurfacePixels(out.p), SurfacePixels(expected.p));
}

TEST_F(EffectInstanceTest, OutputPreparation) {
    // The returned object keeps the replacement in force and puts the old creator back when it is
    // destroyed. It has to be held in a variable; an unnamed temporary would undo the hook at the
    // end of this statement.
    auto scope = setEffectCreatorForTest(u"FTBlur", &makeRecording);
    const COLORREF fill = RGB(0x11, 0x22, 0x33);
    struct Case {
        const char* what;
        int outWidth, outHeight, outBits;  // 0: no output yet
        bool reused;
    } cases[] = {
        {"no output: created and filled", 0, 0, 0, false},
        {"right size and depth: reused without refill", 5, 4, 32, true},
        {"right size, other depth: recreated and filled", 5, 4, 24, false},
        {"other size: recreated and filled", 4, 4, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gSeen = Seen{};
        // The picture is 7 x 6 while the target is 5 x 4. The output is expected at 5 x 4 and 32
        // bits, so its size comes from the target rectangle and its depth matches the picture.
        Surface first(Filled(7, 6, 32, 9));
        Surface out(c.outBits ? Filled(c.outWidth, c.outHeight, c.outBits, 4) : nullptr);
        IDirectDrawSurface* before = out.p;
        // Without this reference, an output that was released and made anew could land on the same
        // address and pass for a reused one.
        if (before) before->AddRef();  // keep it alive to compare
        const std::vector<uint8_t> old = before ? SurfacePixels(before) : std::vector<uint8_t>{};
        EffectInstance filter(Desc(u"FTBlur", LUMEFFECT::kFilter, &mode_, 5, 4, 100, fill));
        ASSERT_TRUE(filter.Apply(first.p, nullptr, &out.p, 30));
        ASSERT_EQ(gSeen.calls, 1);
        EXPECT_EQ(gSeen.output, &out.p);
        DWORD w = 0, h = 0, bits = 0;
        GetSurfaceInfo(out.p, &w, &h, &bits);
        EXPECT_EQ(w, 5u);
        EXPECT_EQ(h, 4u);
        EXPECT_EQ(bits, 32u);
        if (c.reused) {
            EXPECT_EQ(out.p, before);
            // The effect saw the old bytes, so no fill ran in between. An effect that draws only
            // what changed since the last step depends on this.
            EXPECT_EQ(gSeen.outputPixels, old);
            std::vector<uint8_t> after = old;
            after[0] = 0x5A;
            EXPECT_EQ(SurfacePixels(out.p), after);  // the rest kept what the last step left
        } else {
            // 5 * 4 pixels of 4 bytes give 80 bytes. A COLORREF keeps red in its low byte, but the
            // surface stores blue first, so RGB(0x11, 0x22, 0x33) appears as 33 22 11, followed by
            // a fourth byte of 0.
            std::vector<uint8_t> filled(5 * 4 * 4);
            for (size_t i = 0; i < filled.size(); i += 4) {
                filled[i] = 0x33;
                filled[i + 1] = 0x22;
                filled[i + 2] = 0x11;
            }
            EXPECT_EQ(gSeen.outputPixels, filled);
        }
        if (before) before->Release();
    }
}

TEST_F(EffectInstanceTest, PanCropLeavesTheOutputToTheEffect) {
    auto scope = setEffectCreatorForTest(u"PCPanCrop", &makeRecording);
    SLIDESHOW::PanCropParams block{};
    Surface first(Filled(8, 8, 24, 1));
    IDirectDrawSurface* out = nullptr;
    EffectInstance pan(Desc(u"PCPanCrop", LUMEFFECT::kPanCrop, &block, 4, 4, 100));
    // The output is still null when the effect runs and afterwards: for this kind Apply neither
    // creates nor fills one, and the effect itself must provide it.
    EXPECT_TRUE(pan.Apply(first.p, nullptr, &out, 40));
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.output, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(gSeen.elapsed, 40u);
}

TEST_F(EffectInstanceTest, Guards) {
    auto transition = setEffectCreatorForTest(u"TSTPush", &makeRecording);
    auto filter = setEffectCreatorForTest(u"FTNegative", &makeRecording);
    Surface a(Filled(4, 3, 32, 1)), b(Filled(4, 3, 32, 2));
    // With a total of 0 the effect is not called at all: a transition shows the second picture, a
    // filter the first. Otherwise elapsed is cut to the total, so 11 of 10 arrives as 10 while 9
    // of 10 stays 9. The value 0xFFFFFFFF catches a signed comparison, in which it would be -1 and
    // slip under the limit.
    struct Case {
        const char16_t* name;
        LUMEFFECT::tag_EFFECTTYPE kind;
        DWORD elapsed, total;
        int calls;
        DWORD seenElapsed;
        IDirectDrawSurface* shown;  // the copy a zero total gives
    } cases[] = {
        {u"TSTPush", LUMEFFECT::kTransition, 0, 0, 0, 0, b.p},
        {u"TSTPush", LUMEFFECT::kTransition, 7, 0, 0, 0, b.p},
        {u"FTNegative", LUMEFFECT::kFilter, 0, 0, 0, 0, a.p},
        {u"TSTPush", LUMEFFECT::kTransition, 11, 10, 1, 10, nullptr},
        {u"TSTPush", LUMEFFECT::kTransition, 0xFFFFFFFF, 10, 1, 10, nullptr},
        {u"FTNegative", LUMEFFECT::kFilter, 10, 10, 1, 10, nullptr},
        {u"FTNegative", LUMEFFECT::kFilter, 9, 10, 1, 9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.elapsed << "/" << c.total);
        gSeen = Seen{};
        Surface out;
        EffectInstance instance(Desc(c.name, c.kind, &mode_, 4, 3, c.total));
        EXPECT_TRUE(instance.Apply(a.p, c.kind == LUMEFFECT::kTransition ? b.p : nullptr, &out.p, c.elapsed));
        EXPECT_EQ(gSeen.calls, c.calls);
        if (c.calls) {
            EXPECT_EQ(gSeen.elapsed, c.seenElapsed);
        }
        if (c.shown) {
            EXPECT_EQ(SurfacePixels(out.p), SurfacePixels(c.shown));
        }
    }
}

TEST_F(EffectInstanceTest, FreeTwiceAndTheHookRestores) {
    {
        auto scope = setEffectCreatorForTest(u"TSTWipe", &makeRecording);
        // Declared after the hook and so destroyed before it: the recording object is gone before
        // the old creator returns.
        EffectInstance instance(Desc(u"TSTWipe", LUMEFFECT::kTransition, &mode_, 2, 2, 10));
        ASSERT_NE(instance.m_pEffect, nullptr);
        instance.Free();
        EXPECT_EQ(instance.m_pEffect, nullptr);
        // The first Free deleted the object and cleared the pointer, so this call and the
        // destructor find null and the count stays at 1.
        instance.Free();
        EXPECT_EQ(gSeen.destroyed, 1);
    }  // the destructor frees again: nothing
    EXPECT_EQ(gSeen.destroyed, 1);
    EffectInstance restored(Desc(u"TSTWipe", LUMEFFECT::kTransition, &mode_, 2, 2, 10));
    Surface a(Filled(2, 2, 24, 1)), b(Filled(2, 2, 24, 2));
    Surface out;
    EXPECT_FALSE(restored.Apply(a.p, b.p, &out.p, 5));  // the pending object again
    // The recorder was not reached, which shows that the replacement creator ended with its scope.
    EXPECT_EQ(gSeen.calls, 0);
    // A name outside the catalogue has no entry to replace, and the returned object must also be
    // destroyed without restoring anything.
    auto none = setEffectCreatorForTest(u"TSTNoSuch", &makeRecording);  // changes nothing
}

}  // namespace
