// The wave and stretch transitions.
#include "slideshow/effects/distort/wave_stretch.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

constexpr double kPi = 3.14159265;

}  // namespace

// Adding 0.5 before truncating rounds to the nearest integer for widths of 0 and more: 640 gives
// 33.95 + 0.5, so 34.
int CEffectWave::Amplitude(int width) {
    return static_cast<int>(std::trunc(width * 0.05305164775791879 + 0.5));
}

// One sine period spans the width, and the phase moves on by two periods over the run. At elapsed
// 0 and width 640, column 160 gets +34 and column 480 gets -34. A total of 0 gives zero offsets
// instead of a division by zero.
std::vector<int> CEffectWave::ColumnOffsets(int width, DWORD elapsed, DWORD total) {
    std::vector<int> off(static_cast<size_t>(std::max(width, 0)));
    if (width <= 0 || total == 0) return off;
    const int a = Amplitude(width);
    // The 64-bit product keeps four times a large elapsed time from wrapping.
    const double phase = static_cast<double>(4 * uint64_t{elapsed}) * kPi / total;
    for (int i = 0; i < width; ++i)
        off[static_cast<size_t>(i)] =
            static_cast<int>(std::trunc(a * std::sin(2.0 * i * kPi / width + phase)));
    return off;
}

bool CEffectWave::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    // The cross-fade is drawn into the output first because it is both the source of the columns
    // and the picture left behind if a later allocation fails.
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    const LONG width = static_cast<LONG>(w), height = static_cast<LONG>(h);
    if (elapsed >= desc.dwTotal) {
        BltSurfaceRect(*output, {0, 0, width, height}, second, {0, 0, width, height});
        return true;
    }
    // The copy must be taken before the fill below wipes the output.
    TemporaryCopy blend(*output, desc.crFill);
    GlobalInts offsets(w, 0);
    if (!blend.surface() || !offsets.ints()) return false;  // the plain cross-fade stays
    // Filling waits until both allocations have succeeded; done earlier, a failure would leave a
    // blank picture instead of the cross-fade.
    FillSurfaceColor(*output, w, h, bits, desc.crFill);
    const LONG a = Amplitude(width);
    const std::vector<int> off = ColumnOffsets(width, elapsed, desc.dwTotal);
    std::copy(off.begin(), off.end(), offsets.ints());
    for (LONG i = 0; i < width; ++i) {
        // With A = 34 and a height of 480 each strip has 412 rows: offset 34 puts it at rows 0 to
        // 411, offset -34 at rows 68 to 479.
        const LONG top = std::max<LONG>(a - offsets.ints()[i], 0);
        const LONG bottom = std::min<LONG>(top + height - 2 * a, height);
        BltSurfaceRect(*output, {i, top, i + 1, bottom}, blend.surface(), {i, 0, i + 1, height});
    }
    return true;
}

// The position mixes the plain column with an arcsine curve in the share w, which runs from 0 to
// 2. Width 100, strength 50 and column 25 give 33.83, so column 33 with weight 213. Strength 0
// gives i + 0.5, an even mix of a column and its right neighbour.
void CEffectStretch::ColumnMap(int width, int strength, Tap* taps) {
    const double w = 0.02 * strength;
    for (int i = 0; i < width; ++i) {
        double x = 0;
        if (width >= 2)
            x = (1 - w) * i + w * width * (std::asin(2.0 * i / width - 1) * 0.31830988654751274 + 0.5) + 0.5;
        const int n = static_cast<int>(std::clamp(std::trunc(x), 0.0, static_cast<double>(width - 1)));
        // Once n has been limited, x - n may lie outside 0..1; the clamp keeps both blending
        // weights from going negative.
        const int f = static_cast<int>(std::clamp(std::trunc((x - n) * 256.0), 0.0, 256.0));
        taps[i] = {n, f};
    }
}

bool CEffectStretch::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    // The rows are resampled from a copy, since writing into the picture being read would feed
    // changed pixels into later columns.
    TemporaryCopy blend(*output, desc.crFill);
    if (!blend.surface()) return false;  // the plain cross-fade stays
    LockedPictures p({*output, blend.surface()});
    if (!p.ok()) return false;
    const int width = p.width(), bpp = p.bytesPerPixel();
    // Source byte offsets and weights, two integers a column.
    GlobalInts map(2 * static_cast<size_t>(width), 0);
    if (!map.ints()) return false;
    std::vector<Tap> taps(static_cast<size_t>(width));
    ColumnMap(width, PeakedPercent(elapsed, desc.dwTotal), taps.data());
    // One block holds both tables: the first width integers are offsets, the rest weights.
    int32_t* offset = map.ints();
    int32_t* weight = offset + width;
    for (int i = 0; i < width; ++i)
        offset[i] = taps[static_cast<size_t>(i)].column * bpp,
        weight[i] = taps[static_cast<size_t>(i)].weight;
    const int32_t last = (width - 1) * bpp;
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* in = p.row(1, y);
        uint8_t* out = p.row(0, y);
        for (int i = 0; i < width; ++i, out += bpp) {
            const uint8_t* v1 = in + offset[i];
            // The last column has no right neighbour and is blended with itself, which keeps the
            // read inside the row.
            const uint8_t* v2 = in + std::min(offset[i] + bpp, last);
            // The weights add up to 256, so the shift by 8 restores the scale: 100 and 200 with f
            // = 64 give 32000 >> 8 = 125.
            const int f = weight[i], g = 256 - f;
            for (int c = 2; c >= 0; --c)
                out[c] = static_cast<uint8_t>(std::min(255, (v1[c] * g + v2[c] * f) >> 8));
        }
    }
    return true;
}

}  // namespace slidora
