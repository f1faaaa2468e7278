// The sweep over the whole catalogue: every name with each of its modes (or intensities, or pan/crop
// blocks) and some values no catalogue lists, at tiny and odd sizes and one large one, through the edge
// (elapsed, total) pairs at both depths. Nothing may crash, the pictures stay unchanged and no fourth
// byte is written. Effects add their own cases to the tables here as they land.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects_test_support.h"
#include "platform/com/ptr.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {3, 3}, {641, 479}};
constexpr DWORD kTotal = 1000;
struct Step {
    DWORD elapsed, total;
};
constexpr Step kSteps[] = {
    {0, 0}, {0, 1}, {1, 1}, {kTotal - 1, kTotal}, {kTotal, kTotal}, {kTotal + 1, kTotal}};
constexpr int32_t kUnlisted[] = {0, 39, 255};

// Parameter blocks of one entry: its modes and unlisted values, intensities, or pan/crop windows.
std::vector<std::vector<uint8_t>> blocksOf(int index, Size size) {
    std::vector<std::vector<uint8_t>> blocks;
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
                    EffectInstance instance(d);
                    platform::com::Ptr<IDirectDrawSurface> output;
                    instance.Apply(first.get(), kind == LUMEFFECT::kTransition ? second.get() : nullptr,
                                   output.put(), step.elapsed);
                    // The same step again into the output it left.
                    instance.Apply(first.get(), kind == LUMEFFECT::kTransition ? second.get() : nullptr,
                                   output.put(), step.elapsed);
                    if (output.get() && bits == 32) {
                        const std::vector<uint8_t> o = SurfacePixels(output.get());
                        for (size_t i = 3; i < o.size(); i += 4) ASSERT_EQ(o[i], 0) << "pixel " << i / 4;
                    }
                    output.reset();
                }
            }
            EXPECT_EQ(SurfacePixels(first.get()), f);
            EXPECT_EQ(SurfacePixels(second.get()), s);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EffectSweep, testing::Range(0, kEffectCount),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name;
                             for (const char16_t* c = EffectCatalog[info.param].szName; *c; ++c)
                                 if ((*c >= u'A' && *c <= u'Z') || (*c >= u'a' && *c <= u'z') ||
                                     (*c >= u'0' && *c <= u'9'))
                                     name += static_cast<char>(*c);
                             return name;
                         });

}  // namespace
