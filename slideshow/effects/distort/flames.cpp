// The flame filter and transition: heat grid, seeding, spreading and the palette blend.
#include "slideshow/effects/distort/flames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

// Paints fire over a picture from a grid of 16-bit heat cells that the filter object keeps from
// frame to frame. DrawFlames runs each frame in a fixed order: get the grid, seed its first rows,
// spread the heat three times, blend it through the palette. Grid row 0 lies on the bottom line of
// the picture. Both Render methods must fill the output first, because the blend works in place.
// The strength here reaches 22 at progress 100 without fade; with fade it peaks at 11 for 50 and
// is back to 5 at 75.
int FlameStrength(int progress, bool fade) {
    const int p = std::clamp(progress, 0, 100);
    return fade && p > 50 ? 45 * (100 - p) / 200 : 45 * p / 200;
}

// The packed 5-6-5 value is used as a plain number, so red, in the top bits, dominates. The
// brightest entry, 64453, at strength 22 gives about 440 and is limited to 255; black gives 0 and
// leaves the pixel as it was.
int FlameOpacity(uint32_t colour, int strength) {
    constexpr float kFactor = 0.00031030364f;
    const double a = static_cast<double>(colour) * strength * static_cast<double>(kFactor);
    return static_cast<int>(std::clamp(a, 0.0, 255.0));
}

CFilterFlames::~CFilterFlames() {
    FreeHeatBuffer();
}

// The grid only grows: a smaller picture reuses the larger block, with rows laid out by the
// current width.
void CFilterFlames::EnsureHeatBuffer(int width, int height) {
    const uint64_t needed = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 2;
    if (m_pHeat && needed > m_nHeatBytes) FreeHeatBuffer();
    if (m_pHeat || needed == 0 || needed > UINT32_MAX) return;
    // Zeroed cells matter when the first frame drawn is not progress 0, since DrawFlames clears
    // the grid only there.
    m_pHeat = static_cast<int16_t*>(std::calloc(needed / 2, sizeof(int16_t)));
    m_nHeatBytes = m_pHeat ? static_cast<uint32_t>(needed) : 0;
}

void CFilterFlames::FreeHeatBuffer() {
    std::free(m_pHeat);
    m_pHeat = nullptr;
    m_nHeatBytes = 0;
}

void CFilterFlames::SeedHeat(int width, int height) {
    if (!m_pHeat) return;
    const ptrdiff_t w = width;
    auto cell = [this, w](int row, int x) -> int16_t& { return m_pHeat[row * w + x]; };
    auto heat = [] { return static_cast<int16_t>(rand() & 1 ? kFlameHeat : 0); };
    bool toggle = false;
    const int rows = std::min(height, 5);
    for (int x = 0; x < width; ++x) {
        for (int j = 0; j < rows; ++j) {
            if (!toggle) {
                cell(j, x) = heat();
                if (j >= 1) cell(j - 1, x) = heat();
                if (j >= 2) cell(j - 2, x) = heat();
            }
            // The toggle runs on across columns. Five rows are an odd count, so neighbouring
            // columns alternate: x = 0 seeds at j = 0, 2, 4 and x = 1 at j = 1, 3, leaving row 4
            // of that column alone.
            toggle = !toggle;
        }
    }
}

void CFilterFlames::SpreadHeat(int width, int height) {
    if (!m_pHeat || width <= 0) return;
    const ptrdiff_t w = width;
    int16_t* heat = m_pHeat;
    // Works in place with rising r, so each row sees the new values of the two before it and heat
    // can cross many rows in one pass. Starting at 2 keeps up2, and up1[-1] at x = 0, inside the
    // grid. The mean of four cells cannot exceed the hottest: 330, 330, 0, 0 gives 165.
    for (ptrdiff_t r = 2; r < height; ++r) {
        int16_t* row = heat + r * w;
        const int16_t* up1 = row - w;
        const int16_t* up2 = row - 2 * w;
        // Cells 0 .. w - 2 read only rows already done; the last also reads this row's first cell.
        for (ptrdiff_t x = 0; x + 1 < w; ++x)
            row[x] = static_cast<int16_t>((int32_t{up2[x]} + up1[x - 1] + up1[x + 1] + row[x]) >> 2);
        const ptrdiff_t k = r * w + w - 1;
        heat[k] = static_cast<int16_t>(
            (int32_t{heat[k - 2 * w]} + heat[k - w - 1] + heat[k - w + 1] + heat[k]) >> 2);
    }
    // The loop leaves rows 0 and 1 alone; this gives row 1 the seeds of row 0 for the next pass.
    if (height >= 2) std::memcpy(heat + w, heat, static_cast<size_t>(w) * sizeof(int16_t));
}

void CFilterFlames::BlendFlames(IDirectDrawSurface* surface, int progress, bool fade) {
    if (!m_pHeat) return;
    LockedPictures p({surface});
    if (!p.ok()) return;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    // The grid was sized from the caller's width and height, but the loops below use the locked
    // surface's.
    if (uint64_t(w) * uint64_t(h) * 2 > m_nHeatBytes) return;
    const int s = FlameStrength(progress, fade);
    // Per heat: the opacity and the palette colour's components times it.
    struct Paint {
        int a, b, g, r;
    };
    Paint paint[kFlameHeat + 1];
    for (int v = 0; v <= kFlameHeat; ++v) {
        // Heat 330 maps to entry 255. Heat up to 45 maps to entries 0 to 34, which are black and
        // so paint nothing.
        const uint32_t c = FlamePalette[static_cast<size_t>(v * 255 / kFlameHeat)];
        const int a = FlameOpacity(c, s);
        paint[v] = {a, static_cast<int>((c & 0x1F) * 8) * a, static_cast<int>((c >> 3) & 0xFC) * a,
                    static_cast<int>((c >> 8) & 0xF8) * a};
    }
    for (int y = 0; y < h; ++y) {
        const int16_t* cells = m_pHeat + static_cast<ptrdiff_t>(h - 1 - y) * w;
        uint8_t* px = p.row(0, y);
        for (int x = 0; x < w; ++x, px += bpp) {
            const int v = cells[x];
            if (v <= 0) continue;
            const Paint& c = paint[std::min(v, kFlameHeat)];
            const unsigned keep = 255u - static_cast<unsigned>(c.a);
            // For example, red 248 at opacity 200 over 100 gives (49600 + 100 * 55) / 255 = 216.
            px[0] = static_cast<uint8_t>((static_cast<unsigned>(c.b) + px[0] * keep) / 255u);
            px[1] = static_cast<uint8_t>((static_cast<unsigned>(c.g) + px[1] * keep) / 255u);
            px[2] = static_cast<uint8_t>((static_cast<unsigned>(c.r) + px[2] * keep) / 255u);
        }
    }
}

bool CFilterFlames::DrawFlames(IDirectDrawSurface* surface, int progress, int width, int height, bool fade) {
    EnsureHeatBuffer(width, height);
    if (!m_pHeat) return true;
    if (progress == 0) std::memset(m_pHeat, 0, m_nHeatBytes);
    SeedHeat(width, height);
    for (int i = 0; i < 3; ++i) SpreadHeat(width, height);
    BlendFlames(surface, progress, fade);
    if (progress >= 100) FreeHeatBuffer();
    return true;
}

bool CFilterFlames::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                           IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output || !LockedPictures({*output, first}).ok()) return false;
    const int intensity = ParamValue(desc, 0, 100);
    // Staying below 100 keeps DrawFlames from releasing the grid, so the fire carries on from call
    // to call. Intensities up to 5 give strength 0 and show no flames.
    const int progress = intensity >= 100 ? 99 : intensity > 0 ? intensity - 1 : intensity;
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    BltSurfaceRect(*output, all, first, all);
    return DrawFlames(*output, progress, static_cast<int>(w), static_cast<int>(h), false);
}

bool CEffectFlames::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    // A zero total counts as finished: strength 0, and the grid is released.
    const int progress =
        desc.dwTotal ? static_cast<int>(ScaledElapsed(std::min(elapsed, desc.dwTotal), 100, desc.dwTotal))
                     : 100;
    DrawFlames(*output, progress, static_cast<int>(w), static_cast<int>(h), true);
    return true;
}

}  // namespace slidora
