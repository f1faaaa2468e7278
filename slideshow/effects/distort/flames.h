// Flames over a picture: a heat grid seeded along the bottom edge, spread upwards and painted through a
// fire palette. The filter burns at constant strength; the transition swells and dies down over the
// cross-fade.
#pragma once

#include <array>
#include <cstdint>

#include "slideshow/effects/effect.h"

namespace slidora {

namespace flame_detail {

struct PaletteRange {
    uint8_t first, last, red, green, blue;  // 5-6-5 components
};
// clang-format off
inline constexpr PaletteRange kPaletteRanges[] = {
    {0, 34, 0, 0, 0}, {35, 43, 1, 0, 0}, {44, 50, 2, 0, 0}, {51, 54, 3, 0, 0}, {55, 55, 3, 1, 0},
    {56, 60, 4, 1, 0}, {61, 64, 5, 1, 0}, {65, 68, 6, 1, 0}, {69, 69, 7, 1, 0}, {70, 72, 7, 2, 0},
    {73, 75, 8, 2, 0}, {76, 78, 9, 2, 0}, {79, 80, 10, 2, 0}, {81, 81, 10, 3, 0}, {82, 85, 11, 3, 0},
    {86, 88, 12, 3, 0}, {89, 91, 13, 4, 0}, {92, 93, 14, 4, 0}, {94, 95, 15, 4, 0}, {96, 96, 14, 4, 0},
    {97, 102, 16, 5, 0}, {103, 105, 18, 6, 0}, {106, 108, 19, 6, 0}, {109, 112, 20, 7, 0},
    {113, 114, 21, 7, 0}, {115, 115, 21, 8, 0}, {116, 118, 22, 8, 0}, {119, 119, 23, 8, 0},
    {120, 122, 23, 9, 0}, {123, 125, 24, 9, 0}, {126, 126, 24, 10, 0}, {127, 130, 25, 10, 0},
    {131, 135, 26, 11, 0}, {136, 138, 27, 12, 0}, {139, 139, 27, 12, 1}, {140, 141, 27, 13, 1},
    {142, 144, 28, 13, 1}, {145, 148, 28, 14, 1}, {149, 149, 29, 14, 1}, {150, 153, 29, 15, 1},
    {154, 157, 29, 16, 1}, {158, 158, 30, 16, 1}, {159, 163, 30, 17, 1}, {164, 168, 30, 18, 1},
    {169, 172, 30, 19, 1}, {173, 174, 30, 20, 1}, {175, 175, 31, 20, 1}, {176, 177, 31, 20, 2},
    {178, 183, 31, 21, 2}, {184, 188, 31, 22, 2}, {189, 194, 31, 23, 2}, {195, 200, 31, 24, 2},
    {201, 201, 31, 25, 2}, {202, 207, 31, 25, 3}, {208, 215, 31, 26, 3}, {216, 223, 31, 27, 3},
    {224, 224, 31, 27, 4}, {225, 235, 31, 28, 4}, {236, 242, 31, 29, 4}, {243, 249, 31, 29, 5},
    {250, 255, 31, 30, 5},
};
// clang-format on
static_assert(std::size(kPaletteRanges) == 61);

constexpr std::array<uint32_t, 256> makePalette() {
    std::array<uint32_t, 256> p{};
    for (const PaletteRange& r : kPaletteRanges)
        for (int i = r.first; i <= r.last; ++i)
            p[static_cast<size_t>(i)] = (uint32_t{r.red} << 11) | (uint32_t{r.green} << 5) | r.blue;
    return p;
}

}  // namespace flame_detail

// 256 colours in 5-6-5 form, indexed by heat x 255 / 330.
inline constexpr std::array<uint32_t, 256> FlamePalette = flame_detail::makePalette();
inline constexpr int kFlameHeat = 330;  // a seeded cell

// The blend strength s of a progress (0..22).
int FlameStrength(int progress, bool fade);
// The opacity of a palette colour at a strength: c s 0.00031030364 in double, limited to 255.
int FlameOpacity(uint32_t colour, int strength);

class CFilterFlames : public CEffect {
  public:
    CFilterFlames() = default;
    ~CFilterFlames() override;
    // The picture with flames of constant strength (progress intensity - 1, at most 99).
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;

    // One frame of fire blended over the surface in place: the grid cleared at p = 0, seeded, spread three
    // times, blended, released after p >= 100. Always true; without a grid the surface is unchanged.
    bool DrawFlames(IDirectDrawSurface* surface, int progress, int width, int height, bool fade);
    void EnsureHeatBuffer(int width, int height);
    void FreeHeatBuffer();
    void SeedHeat(int width, int height);
    void SpreadHeat(int width, int height);
    void BlendFlames(IDirectDrawSurface* surface, int progress, bool fade);

    int16_t* heat() const { return m_pHeat; }
    uint32_t heatBytes() const { return m_nHeatBytes; }

  protected:
    int16_t* m_pHeat = nullptr;
    uint32_t m_nHeatBytes = 0;
};

// The cross-fade with flames that swell to the middle and die down by the end.
class CEffectFlames : public CFilterFlames {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override;
};

}  // namespace slidora
