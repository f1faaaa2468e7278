// The sweep over the whole catalogue: every name with each of its modes (or intensities, or pan/crop
// blocks) and some values no catalogue lists, at tiny and odd sizes and one large one, through the edge
// (elapsed, total) pairs at both depths. Nothing may crash, the pictures stay unchanged and no fourth
// byte is written. Effects add their own cases to the tables here as they land.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effect_steps.h"
#include "effects_test_support.h"
#include "platform/com/ptr.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

struct Size {
    int width, height;
};
// One-pixel sides leave no neighbour to read or blend with, and odd sides cannot be halved evenly.
// At 24 bits a row of 641 pixels takes 1923 bytes, which is no multiple of 4.
constexpr Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 3}, {641, 479}};
constexpr DWORD kTotal = 1000;
struct Step {
    DWORD elapsed, total;
};
// Covers a total of 0, the start and end of a one-unit run, and the last unit, the exact end and
// one past the end of a long run.
constexpr Step kSteps[] = {
    {0, 0}, {0, 1}, {1, 1}, {kTotal - 1, kTotal}, {kTotal, kTotal}, {kTotal + 1, kTotal}};
constexpr int32_t kUnlisted[] = {0, 39, 255};

// Parameter blocks of one entry: its modes and unlisted values, intensities, or pan/crop windows.
std::vector<std::vector<uint8_t>> blocksOf(int index, Size size) {
    std::vector<std::vector<uint8_t>> blocks;
    // Copies the bytes, so the caller's local variables may go out of scope. Blocks of different
    // types can then travel in one list and be handed over as a plain pointer.
    auto add = [&blocks](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        blocks.emplace_back(b, b + n);
    };
    if (EffectKindOf(index) == LUMEFFECT::kPanCrop) {
        const SLIDESHOW::PanCropParams windows[] = {
            {{0, 0, size.width, size.height}, {0, 0, size.width, size.height}, 0, 0, {}, {}, 0, 0},
            {{0, 0, 1, 1}, {0, 0, size.width, size.height}, -900, 3600, {}, {}, 1, 1},
            {{5, 5, 5, 5}, {size.width, size.height, 0, 0}, 0, 0, {}, {}, 1, 0},  // empty and inverted
        };
        for (const auto& w : windows) add(&w, sizeof w);
        return blocks;
    }
    if (std::u16string_view(EffectCatalog[index].szName) == u"TSTAlphaArtist") {
        // The returned blocks hold handles to these masks, and the masks are freed with their
        // owner, so the owner must survive this call. The list grows by one owner per call.
        static std::vector<std::unique_ptr<AlphaArtistBlocks>> masks;  // live for the program
        masks.push_back(std::make_unique<AlphaArtistBlocks>(size.width, size.height));
        return masks.back()->blocks();
    }
    const EffectCatalogEntry& e = EffectCatalog[index];
    for (DWORD m = 0; m < e.dwModeCount; ++m) {
        const int32_t mode = e.modes[m];
        add(&mode, sizeof mode);
    }
    for (int32_t v : kUnlisted) add(&v, sizeof v);
    return blocks;
}

// Noise whose fourth bytes are 0 at 32 bits, like every fill the engine makes.
std::vector<uint8_t> picture(Size s, int bits, uint32_t seed) {
    // The bytes are returned rather than a surface because the tests keep them to compare the
    // inputs afterwards.
    std::vector<uint8_t> p = Noise(static_cast<size_t>(s.width) * s.height * bits / 8, seed);
    if (bits == 32)
        for (size_t i = 3; i < p.size(); i += 4) p[i] = 0;
    return p;
}

class EffectSweep : public EngineTest, public testing::WithParamInterface<int> {};

TEST_P(EffectSweep, EdgeCasesLeaveInputsAndFourthBytesAlone) {
    const int index = GetParam();
    const EffectCatalogEntry& entry = EffectCatalog[index];
    const LUMEFFECT::tag_EFFECTTYPE kind = EffectKindOf(index);
    for (int bits : {24, 32}) {
        for (Size size : kSizes) {
            auto first =
                platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(size.width, size.height, bits));
            auto second =
                platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(size.width, size.height, bits));
            const std::vector<uint8_t> f = picture(size, bits, 1), s = picture(size, bits, 2);
            SetSurfacePixels(first.get(), f);
            SetSurfacePixels(second.get(), s);
            // Taken by value so that data() is writable, as pParam requires. The copy stays alive
            // through all steps of the block, longer than each instance that points to it.
            for (std::vector<uint8_t> block : blocksOf(index, size)) {
                SCOPED_TRACE(testing::Message()
                             << bits << " bits, " << size.width << "x" << size.height << ", block of "
                             << block.size() << " bytes starting " << int(block[0]));
                tag_EffectRunDesc d{};
                d.rcTarget = {0, 0, size.width, size.height};
                std::char_traits<char16_t>::copy(d.effect.szName, entry.szName,
                                                 std::char_traits<char16_t>::length(entry.szName));
                d.effect.type = kind;
                d.effect.pParam = block.data();
                d.crFill = RGB(0x40, 0x80, 0xC0);
                for (Step step : kSteps) {
                    SCOPED_TRACE(testing::Message() << "elapsed " << step.elapsed << " of " << step.total);
                    d.dwTotal = step.total;
                    // A new instance per step makes the effect meet each edge time with no earlier
                    // steps behind it. The second Apply then runs on the same object and finds
                    // both its kept state and a finished output. The results are not checked,
                    // since a refused step is acceptable here.
                    EffectInstance instance(d);
                    platform::com::Ptr<IDirectDrawSurface> output;
                    instance.Apply(first.get(), kind == LUMEFFECT::kTransition ? second.get() : nullptr,
                                   output.put(), step.elapsed);
                    // The same step again into the output it left.
                    instance.Apply(first.get(), kind == LUMEFFECT::kTransition ? second.get() : nullptr,
                                   output.put(), step.elapsed);
                    // A step that was refused may have left no output, and at 24 bits there is no
                    // fourth byte to look at.
                    if (output.get() && bits == 32) {
                        const std::vector<uint8_t> o = SurfacePixels(output.get());
                        for (size_t i = 3; i < o.size(); i += 4) ASSERT_EQ(o[i], 0) << "pixel " << i / 4;
                    }
                    output.reset();
                }
            }
            // Compared once after all blocks and steps of a size, so a failure names the depth and
            // size by its values only; narrow it down by repeating the check inside the step loop.
            EXPECT_EQ(SurfacePixels(first.get()), f);
            EXPECT_EQ(SurfacePixels(second.get()), s);
        }
    }
}

// The built effects at the smallest sizes through every elapsed time of short totals, one instance a run:
// besides the checks above, the pictures' row padding (set to a pattern) and the output's stay as they were.
constexpr Size kSmallSizes[] = {{1, 1}, {1, 2}, {2, 1}, {3, 3}, {5, 3}, {7, 1}, {1, 7}, {17, 9}, {33, 31}};
// Each total runs from 0 to one past itself, which makes 2 + 3 + 4 + 5 + 7 + 1002 = 1023 steps per
// block.
constexpr DWORD kShortTotals[] = {0, 1, 2, 3, 5, 1000};
// Takes in both sides of 0, the values 100 and 101, and the two ends of the integer range, where a
// product or a negation can overflow.
constexpr int32_t kIntensities[] = {INT_MIN, -1, 0, 50, 100, 101, INT_MAX};
// Differs from 0, the value expected in the output's padding, so bytes carried over from an
// input's padding would be noticed there.
constexpr uint8_t kPadding = 0xA5;

// Calls fn(row, rowBytes, pitch) for each row of the locked surface.
template <class Fn>
void forEachRow(IDirectDrawSurface* s, Fn fn) {
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(s, &w, &h, &bits);
    DDSURFACEDESC d;
    // A failed ASSERT leaves only this function, and it compiles only in one that returns void.
    // Callers therefore get their results through what the callback captures.
    ASSERT_TRUE(LockSurface(s, &d));
    // The callback gets the used bytes and the whole pitch: 5 pixels at 24 bits use 15 bytes, and
    // whatever lies between that and the pitch is padding. Converting the pitch to size_t requires
    // it to be positive.
    for (DWORD y = 0; y < h; ++y)
        fn(static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch,
           static_cast<size_t>(w) * bits / 8, static_cast<size_t>(d.lPitch));
    UnlockSurface(s);
}

void setPadding(IDirectDrawSurface* s, uint8_t value) {
    forEachRow(s, [value](uint8_t* row, size_t bytes, size_t pitch) {
        // Writes nothing when the row fills the pitch exactly.
        std::memset(row + bytes, value, pitch - bytes);
    });
}

bool paddingIs(IDirectDrawSurface* s, uint8_t value) {
    // Stays true when no row has padding, so the check then passes without having compared
    // anything.
    bool same = true;
    forEachRow(s, [&](uint8_t* row, size_t bytes, size_t pitch) {
        for (size_t i = bytes; i < pitch; ++i) same = same && row[i] == value;
    });
    return same;
}

class EffectShortSweep : public EngineTest, public testing::WithParamInterface<int> {};

TEST_P(EffectShortSweep, EveryElapsedOfShortTotals) {
    const int index = GetParam();
    if (!IsEffectBuilt(index)) GTEST_SKIP() << "not built yet";
    const EffectCatalogEntry& entry = EffectCatalog[index];
    const LUMEFFECT::tag_EFFECTTYPE kind = EffectKindOf(index);
    // Filters read an intensity and transitions a mode. For the mask wipe and for pan and crop
    // this list goes unused, because their blocks are built further down.
    std::vector<int32_t> params;
    if (kind == LUMEFFECT::kFilter) {
        params.assign(std::begin(kIntensities), std::end(kIntensities));
    } else {
        for (DWORD m = 0; m < entry.dwModeCount; ++m) params.push_back(entry.modes[m]);
        params.push_back(0);
        params.push_back(39);
    }
    const bool maskWipe = std::u16string_view(entry.szName) == u"TSTAlphaArtist";
    for (int bits : {24, 32}) {
        for (Size size : kSmallSizes) {
            IDirectDrawSurface* first = NewSurface(size.width, size.height, bits);
            IDirectDrawSurface* second = NewSurface(size.width, size.height, bits);
            const std::vector<uint8_t> f = picture(size, bits, 3), s = picture(size, bits, 4);
            SetSurfacePixels(first, f);
            SetSurfacePixels(second, s);
            // SurfacePixels returns only the pixel bytes, so an effect that writes past a row's
            // end would go unnoticed in the comparison with f and s. The pattern makes such a
            // write visible.
            setPadding(first, kPadding);
            setPadding(second, kPadding);
            // Has to outlive the blocks, which hold its handles; it is freed at the end of each
            // size.
            const AlphaArtistBlocks masks(size.width, size.height);
            std::vector<std::vector<uint8_t>> blocks;
            if (maskWipe) {
                blocks = masks.blocks();
            } else if (kind == LUMEFFECT::kPanCrop) {
                blocks = blocksOf(index, size);
            } else {
                for (int32_t v : params) {
                    const auto* b = reinterpret_cast<const uint8_t*>(&v);
                    blocks.emplace_back(b, b + sizeof v);
                }
            }
            for (std::vector<uint8_t>& param : blocks) {
                for (DWORD total : kShortTotals) {
                    SCOPED_TRACE(testing::Message()
                                 << bits << " bits, " << size.width << "x" << size.height
                                 << ", block starting " << int(param[0]) << ", total " << total);
                    tag_EffectRunDesc d{};
                    d.rcTarget = {0, 0, size.width, size.height};
                    std::char_traits<char16_t>::copy(d.effect.szName, entry.szName,
                                                     std::char_traits<char16_t>::length(entry.szName));
                    d.effect.type = kind;
                    d.effect.pParam = param.data();
                    d.crFill = RGB(0x40, 0x80, 0xC0);
                    d.dwTotal = total;
                    // One instance runs through all times in order and draws into the same output,
                    // as in playback. Effects that build on their previous step are exercised
                    // here, whereas the other sweep starts anew at each time.
                    EffectInstance instance(d);
                    IDirectDrawSurface* output = nullptr;
                    // The last round is one past the total, which the instance cuts back to the
                    // total. For a total of 0 the rounds are 0 and 1.
                    for (DWORD elapsed = 0; elapsed <= total + 1; ++elapsed) {
                        instance.Apply(first, kind == LUMEFFECT::kTransition ? second : nullptr, &output,
                                       elapsed);
                        if (!output) continue;
                        // Only the ends are read back: 0, the total and one past it, which is 3 of
                        // the 1002 steps when the total is 1000.
                        if (bits == 32 && (elapsed == 0 || elapsed >= total)) {
                            const std::vector<uint8_t> o = SurfacePixels(output);
                            for (size_t i = 3; i < o.size(); i += 4) ASSERT_EQ(o[i], 0) << "pixel " << i / 4;
                        }
                    }
                    if (output) {
                        // Checked once after the run, since the same surface normally serves all
                        // steps and a stray write beyond a row stays visible until then.
                        EXPECT_TRUE(paddingIs(output, 0));
                        output->Release();
                    }
                }
            }
            EXPECT_EQ(SurfacePixels(first), f);
            EXPECT_EQ(SurfacePixels(second), s);
            // The pattern was set once per size, so this covers every block and total run at that
            // size.
            EXPECT_TRUE(paddingIs(first, kPadding));
            EXPECT_TRUE(paddingIs(second, kPadding));
            first->Release();
            second->Release();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EffectSweep, testing::Range(0, kEffectCount),
                         [](const testing::TestParamInfo<int>& test) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so spaces and slashes are dropped: "TSTZoom In/Out" becomes
                             // TSTZoomInOut. Names must still differ afterwards, or the
                             // registration fails.
                             std::string name;
                             for (const char16_t* c = EffectCatalog[test.param].szName; *c; ++c)
                                 if ((*c >= u'A' && *c <= u'Z') || (*c >= u'a' && *c <= u'z') ||
                                     (*c >= u'0' && *c <= u'9'))
                                     name += static_cast<char>(*c);
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Catalogue, EffectShortSweep, testing::Range(0, kEffectCount),
                         [](const testing::TestParamInfo<int>& test) {
                             // The same reduction as for the other suite. The shared prefix causes
                             // no clash because the suite's own name is part of the full test
                             // name.
                             std::string name;
                             for (const char16_t* c = EffectCatalog[test.param].szName; *c; ++c)
                                 if ((*c >= u'A' && *c <= u'Z') || (*c >= u'a' && *c <= u'z') ||
                                     (*c >= u'0' && *c <= u'9'))
                                     name += static_cast<char>(*c);
                             return name;
                         });

// Effects that keep state between steps, run through one object on pictures whose size changes from step
// to step (the instance makes its output at one size, so the object is driven directly).
const char16_t* const kSizeChanging[] = {u"FTRain Drops", u"FTFlames", u"TSTRipple",
                                         u"TSTFlames",    u"TSTShake", u"TSTWave",
                                         u"TSTStretch",   u"FTShake",  u"FTRipple"};

class EffectSizeSweep : public EngineTest {};

TEST_F(EffectSizeSweep, SizeChangesBetweenSteps) {
    // The sizes shrink, grow and fall to a single pixel. The step from 2 x 40 to 40 x 2 keeps 80
    // pixels but changes the row length, so an effect that rebuilds its buffers only when the
    // pixel count changes would be caught.
    constexpr Size kSequence[] = {{33, 31}, {17, 9}, {33, 31}, {1, 1}, {2, 40}, {40, 2}, {64, 48}, {3, 3}};
    for (const char16_t* name : kSizeChanging) {
        const int index = FindEffectIndex(name);
        ASSERT_TRUE(IsEffectBuilt(index));
        const LUMEFFECT::tag_EFFECTTYPE kind = EffectKindOf(index);
        for (int bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << index << ", " << bits << " bits");
            // One object serves all 24 steps of a depth, so whatever it stored for one size is
            // still there when the next arrives. It is made straight from the creator, and the
            // pointer here owns it.
            std::unique_ptr<CEffect> effect(EffectCreatorAt(index)());
            ASSERT_NE(effect, nullptr);
            // Declared outside the rounds so that time runs on across size changes instead of
            // restarting with each round.
            DWORD elapsed = 0;
            for (int round = 0; round < 3; ++round)
                for (Size size : kSequence) {
                    auto first = platform::com::Ptr<IDirectDrawSurface>::adopt(
                        NewSurface(size.width, size.height, bits));
                    auto second = platform::com::Ptr<IDirectDrawSurface>::adopt(
                        NewSurface(size.width, size.height, bits));
                    const std::vector<uint8_t> f = picture(size, bits, 5), s = picture(size, bits, 6);
                    SetSurfacePixels(first.get(), f);
                    SetSurfacePixels(second.get(), s);
                    // Made by hand at the current size because Apply, which otherwise prepares the
                    // output, is bypassed.
                    IDirectDrawSurface* output = NewSurface(size.width, size.height, bits);
                    // Read as the intensity by filters and as the mode by transitions, so the
                    // transitions run here with mode 100.
                    const int32_t intensity = 100;
                    tag_EffectRunDesc d{};
                    d.rcTarget = {0, 0, size.width, size.height};
                    std::char_traits<char16_t>::copy(d.effect.szName, name,
                                                     std::char_traits<char16_t>::length(name));
                    d.effect.type = kind;
                    d.effect.pParam = const_cast<int32_t*>(&intensity);
                    d.crFill = RGB(0x40, 0x80, 0xC0);
                    d.dwTotal = 400;
                    EXPECT_TRUE(effect->Render(d, first.get(),
                                               kind == LUMEFFECT::kTransition ? second.get() : nullptr,
                                               &output, elapsed));
                    // Goes through the 11 values 0, 40, up to 400 and starts again. Against 8
                    // sizes a round the two drift apart, so time 0 falls on 33 x 31, then 1 x 1,
                    // then 64 x 48.
                    elapsed = elapsed >= 400 ? 0 : elapsed + 40;
                    if (bits == 32) {
                        const std::vector<uint8_t> o = SurfacePixels(output);
                        for (size_t i = 3; i < o.size(); i += 4) ASSERT_EQ(o[i], 0) << "pixel " << i / 4;
                    }
                    EXPECT_EQ(SurfacePixels(first.get()), f);
                    EXPECT_EQ(SurfacePixels(second.get()), s);
                    ReleaseSurface(&output);
                }
        }
    }
}

}  // namespace
