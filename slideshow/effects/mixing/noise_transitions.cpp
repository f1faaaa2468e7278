// Brightness plasma, dissolve, and the noise, splash, film-grain and exposure transitions.
#include "slideshow/effects/mixing/noise_transitions.h"

#include <algorithm>

#include "platform/win32/strings.h"
#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/filters/point_filters.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// Renders transitions that either pick each pixel from one of two pictures or disturb a cross-fade
// with a filter kernel. Brightness plasma and dissolve lock all three pictures and compare a
// per-pixel value or mask bit with the progress. The noise and filtered fades first check that the
// pictures match, then blend into the output, then run the kernel over the blend. The filtered
// fades read from a kept copy, so the kernel does not read pixels it has already changed.
constexpr int kFirst = 0, kSecond = 1, kOut = 2;

// Rounds to nearest: 500 of 1000 on a scale of 15 gives 7.5, so 8. For a zero total MulDiv returns
// -1, which the clamp turns into 0.
int progress(DWORD elapsed, int scale, DWORD total) {
    const int e = static_cast<int>(std::min<DWORD>(std::min(elapsed, total), INT32_MAX));
    return std::clamp(MulDiv(e, scale, static_cast<int>(std::min<DWORD>(total, INT32_MAX))), 0, scale);
}

bool present(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output) {
    return first && second && output && *output;
}

// Whether the three pictures can be walked together (checked without keeping the locks).
bool alike(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface* output) {
    // The temporary is destroyed at the end of the statement, so the surfaces are free for the
    // blend that follows.
    return LockedPictures({first, second, output}).ok();
}

}  // namespace

bool CTransitionBrightnessPlasma::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                         IDirectDrawSurface* second, IDirectDrawSurface** output,
                                         DWORD elapsed) {
    if (!present(first, second, output)) return false;
    LockedPictures p({first, second, *output});
    if (!p.ok()) return false;
    const int percent = progress(elapsed, 100, desc.dwTotal);
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t *f = p.row(kFirst, y), *s = p.row(kSecond, y);
        uint8_t* o = p.row(kOut, y);
        for (int x = 0; x < p.width(); ++x, f += bpp, s += bpp, o += bpp) {
            const int hi = std::max({f[0], f[1], f[2]}), lo = std::min({f[0], f[1], f[2]});
            // The sum of the extremes, 0 to 510, times 10 / 51 is the lightness from 0 to 100.
            // Extremes of 200 and 106 give 60: the pixel keeps first at 60 percent and shows
            // second at 61.
            const uint8_t* from = MulDiv(hi + lo, 10, 51) >= percent ? f : s;
            o[0] = from[0], o[1] = from[1], o[2] = from[2];
        }
    }
    return true;
}

bool CTransitionDissolve::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    if (!present(first, second, output)) return false;
    LockedPictures p({first, second, *output});
    if (!p.ok()) return false;
    // progress stays within 0 to 15, so it indexes the 16 masks directly. Level 0 already has one
    // bit set, so one pixel in sixteen shows second from the start.
    const uint16_t mask = kDissolveMasks[progress(elapsed, 15, desc.dwTotal)];
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t *f = p.row(kFirst, y), *s = p.row(kSecond, y);
        uint8_t* o = p.row(kOut, y);
        // The bit of the row's leftmost cell pixel: row 1 starts at bit 11, so column 2 there
        // tests bit 9.
        const int rowBits = 15 - 4 * (y % 4);
        for (int x = 0; x < p.width(); ++x, f += bpp, s += bpp, o += bpp) {
            const uint8_t* from = (mask >> (rowBits - x % 4)) & 1 ? s : f;
            o[0] = from[0], o[1] = from[1], o[2] = from[2];
        }
    }
    return true;
}

bool CTransitionNoise::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    // The match is tested before the blend so that unlike pictures leave the output untouched.
    if (!present(first, second, output) || !alike(first, second, *output)) return false;
    if (!AlphaBlendSurfaces(desc, first, second, output, elapsed)) return false;
    // Set after the blend, which receives the original type; desc is a by-value copy, so the
    // caller's is unaffected.
    desc.effect.type = LUMEFFECT::kTransition;
    NoiseKernel(desc, *output, second, output, elapsed);
    return true;
}

template <EffectRenderFn Kernel>
bool CTransitionFilteredFade<Kernel>::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                             IDirectDrawSurface* second, IDirectDrawSurface** output,
                                             DWORD elapsed) {
    if (!present(first, second, output) || !alike(first, second, *output)) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    DWORD cw = 0, ch = 0, cbits = 0;
    if (copy_) GetSurfaceInfo(copy_, &cw, &ch, &cbits);
    // The copy is reused while size and depth match, and rebuilt otherwise.
    if (!copy_ || cw != w || ch != h || cbits != bits) {
        if (copy_) copy_->Release();
        // Overwriting copy_ right after its release also means a failed creation leaves null, not
        // a dangling pointer for the destructor.
        copy_ = CreateSurfaceWithDirectDraw(GetEffectDirectDraw(), w, h, bits);
        if (!copy_) return false;
    }
    const bool mixed = AlphaBlendSurfaces(desc, first, second, output, elapsed);
    if (mixed) {
        // The copy is the whole mixed frame; the fill colour only stands in where the copy fails.
        const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        if (FAILED(BltSurface(copy_, all, *output, all))) FillSurfaceColor(copy_, w, h, bits, desc.crFill);
        desc.effect.type = LUMEFFECT::kTransition;
        Kernel(desc, copy_, second, output, elapsed);
    }
    // The blend alone decides the result; with no blend the kernel is not run.
    return mixed;
}

template <EffectRenderFn Kernel>
CTransitionFilteredFade<Kernel>::~CTransitionFilteredFade() {
    if (copy_) copy_->Release();
}

// The member bodies live here, so each kernel the header declares extern needs its instantiation
// below.
template class CTransitionFilteredFade<&ApplySplash>;
template class CTransitionFilteredFade<&ApplyFilmGrain>;
template class CTransitionFilteredFade<&ApplyExposure>;

}  // namespace slidora
