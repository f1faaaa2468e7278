// Shake, ripple and rain drops, and the shake and ripple transitions.
#include "slideshow/effects/distort/shake_ripple.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Distorts pictures by reading each output pixel from a displaced spot in a source, or by passing
// the surfaces to a CWaveMap. Shake displaces by random walks, ripple by a table of fading sine
// waves. The transitions cross-fade into the output first, then distort from a temporary copy of
// it, because source pixels must not be overwritten before they are read. The ripple transition
// and the rain drops get their wave map from ensureMap, which keeps it between frames while the
// size stays the same.
constexpr int kOut = 0, kIn = 1;

void copyPixel(uint8_t* out, const uint8_t* in) {
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

}  // namespace

// Returns the chance, in thousandths, of a step up: 5 to 500. A transition takes it from the time,
// a filter from its parameter. The clamp also catches odd totals, where PeakedPercent can pass
// 100: 2 of 5 gives 120.
int ShakeProbability(const tag_EffectRunDesc& desc, DWORD elapsed) {
    const int p = desc.effect.type == LUMEFFECT::kTransition ? PeakedPercent(elapsed, desc.dwTotal)
                                                             : ParamValue(desc, 1, 100);
    return 5 * std::clamp(p, 1, 100);
}

bool ApplyShake(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !output || !*output) return false;
    // The list order fixes the indexes: kOut is the output, kIn the source.
    LockedPictures p({*output, first});
    if (!p.ok()) return false;
    const int q = ShakeProbability(desc, elapsed);
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    GlobalInts columns(static_cast<size_t>(w), 10);
    int32_t* column = columns.ints();
    if (!column) return false;
    platform::base::Random15& random = ThreadRandom();
    int32_t c = 0;
    // A random walk: neighbouring columns differ by at most one line, so the picture bends instead
    // of breaking up. With q = 250, r from 0 to 249 steps up, 751 to 999 steps down, and the rest
    // keeps c.
    for (int x = 0; x < w; ++x) {
        const int r = random.next() % 1000;
        if (r < q)
            ++c;
        else if (r > 1000 - q)
            --c;
        column[x] = c;
    }
    // The same kind of walk down the rows, drawn while rendering, gives each row one sideways
    // shift.
    int64_t s = 0;
    for (int y = 0; y < h; ++y) {
        const int r = random.next() % 1000;
        if (r < q)
            ++s;
        else if (r > 1000 - q)
            --s;
        uint8_t* out = p.row(kOut, y);
        for (int x = 0; x < w; ++x, out += bpp) {
            const int64_t sx = x + s, sy = int64_t{y} + column[x];
            // Places outside the source turn black, not the fill colour. As in copyPixel, a fourth
            // byte is not written.
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            copyPixel(out, p.row(kIn, static_cast<int>(sy)) + sx * bpp);
        }
    }
    return true;
}

// The offset is a sine of two periods per a entries, under a triangle that falls from a to 0 at k
// = a and rises again, repeating every 2a. The added 3 keeps a above zero for the division and the
// remainder. Intensity 34 gives a = 20: k = 2 yields 4.28, stored as 4.
std::vector<int> RippleOffsets(int intensity, int count) {
    const int a = std::clamp(intensity, 1, 100) / 2 + 3;
    std::vector<int> d(static_cast<size_t>(std::max(count, 0)));
    for (int k = 0; k < count; ++k) {
        const int t = std::abs(a - k % (2 * a));
        // trunc cuts towards zero, so negative offsets shrink: for a = 20, k = 8 the value -2.85
        // becomes -2.
        d[static_cast<size_t>(k)] =
            static_cast<int>(std::trunc(0.25 * t * std::sin(12.5663706 * k / a) + 0.5));
    }
    return d;
}

bool CFilterRipple::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                           IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output) return false;
    LockedPictures p({*output, first});
    if (!p.ok()) return false;
    const int w = p.width(), h = p.height(), bpp = p.bytesPerPixel();
    // The vertical shift is looked up at x + y, at most w + h - 2, so w + h entries cover both
    // lookups.
    const size_t n = static_cast<size_t>(w) + static_cast<size_t>(h);
    // The row-offset table and the byte-offset table, as blocks of global memory.
    GlobalInts rows(n, 40), bytes(n, 40);
    if (!rows.ints() || !bytes.ints()) return false;
    const std::vector<int> d = RippleOffsets(ParamValue(desc, INT32_MIN, INT32_MAX), static_cast<int>(n));
    for (size_t k = 0; k < n; ++k) rows.ints()[k] = d[k], bytes.ints()[k] = d[k] * bpp;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = p.row(kOut, y);
        const int sxShift = rows.ints()[y];
        for (int x = 0; x < w; ++x, out += bpp) {
            // The sideways shift is the same along a row, while the vertical one follows the
            // diagonals. Clamping repeats the edge pixels where ApplyShake would paint black.
            const int sx = std::clamp(x + sxShift, 0, w - 1);
            const int sy = std::clamp(y + rows.ints()[x + y], 0, h - 1);
            copyPixel(out, p.row(kIn, sy) + static_cast<ptrdiff_t>(sx) * bpp);
        }
    }
    return true;
}

bool CEffectShake::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                          IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    // Ends on the undistorted second picture. A zero total always lands here.
    if (elapsed >= desc.dwTotal) {
        BltSurfaceRect(*output, all, second, all);
        return true;
    }
    TemporaryCopy blend(*output, desc.crFill);
    if (!blend.surface()) return false;  // the plain cross-fade stays
    FillSurfaceColor(*output, w, h, bits, desc.crFill);
    // Makes ShakeProbability follow the elapsed time instead of the parameter; desc is this call's
    // own copy.
    desc.effect.type = LUMEFFECT::kTransition;
    if (!ApplyShake(desc, blend.surface(), second, output, elapsed)) {
        // The output was wiped with the fill colour above, so the cross-fade has to be put back.
        BltSurfaceRect(*output, all, blend.surface(), all);  // no column table: the plain cross-fade
        return false;
    }
    return true;
}

CEffectRipple::~CEffectRipple() {
    releaseMap();
}

void CEffectRipple::releaseMap() {
    if (!m_pWaveMap) return;
    m_pWaveMap->FreeArrays();
    delete m_pWaveMap;
    m_pWaveMap = nullptr;
}

bool CEffectRipple::ensureMap(int width, int height, int bits) {
    if (m_pWaveMap && (m_pWaveMap->width() != width || m_pWaveMap->height() != height)) releaseMap();
    if (!m_pWaveMap) {
        m_pWaveMap = new (std::nothrow) CWaveMap(width, height, bits);
        // A map that failed to set itself up is dropped at once, so a later frame tries again.
        if (m_pWaveMap && !m_pWaveMap->ok()) releaseMap();
    }
    return m_pWaveMap != nullptr;
}

// Falls from 10 at the start to 0 at the end: with a total of 1000, 250 gives 7 and 950 already
// gives 0. The first test also covers a zero total and keeps the unsigned subtraction from
// wrapping; 64 bits hold the tenfold values.
int CEffectRipple::DampingShift(DWORD elapsed, DWORD total) {
    if (elapsed >= total) return 0;
    return static_cast<int>((10 * uint64_t{total} - 10 * uint64_t{elapsed}) / total);
}

bool CEffectRipple::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    TemporaryCopy blend(*output, desc.crFill);
    if (!blend.surface()) return false;  // the plain cross-fade stays
    // On failure the output still holds the plain cross-fade, although the result is false.
    if (!ensureMap(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits))) return false;
    const DWORD total = desc.dwTotal;
    m_pWaveMap->Step(*output, blend.surface(), elapsed < (total >> 1), DampingShift(elapsed, total));
    // The waves must live on between frames, so the map goes only at the end, and the next run
    // starts with a new one.
    if (elapsed >= total) releaseMap();
    return true;
}

bool CFilterRainDrops::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                              IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output || !LockedPictures({*output, first}).ok()) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    FillSurfaceColor(*output, w, h, bits, desc.crFill);
    // The fill comes first, so without a map the output shows only the fill colour. Unlike the
    // transition, this filter does not release the map after a last frame.
    if (!ensureMap(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits))) return false;
    m_pWaveMap->RainStep(*output, first, true, ParamValue(desc, 0, 100));
    return true;
}

}  // namespace slidora
