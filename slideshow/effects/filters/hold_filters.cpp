// The four hold filters, written once along a roll axis (rows for the vertical ones, columns for the
// horizontal ones).
#include "slideshow/effects/filters/hold_filters.h"

#include <algorithm>

#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

// Rolls the picture endlessly along one axis, with a bar at the seam. HoldBarFor derives the bar's
// size and the place of a thin line inside it from the picture's length. Render turns elapsed time
// into a seam position s, fills the output, blits the two parts of the picture on either side of
// the bar, then squeezes the whole picture into the line. Near the start of a round, where the bar
// would not fit, it shows the plain picture.
HoldBar HoldBarFor(int length) {
    if (length <= 100) return {5, 3, 4};
    const int bar = length / 20;
    if (bar <= 5) return {bar, 3, 4};
    // Length 480 gives a bar of 24 with its line from 14 to 16. A bar of 6 gives g = 3 and a line
    // one pixel thick.
    const int g = 3 * bar / 5;
    return {bar, g, g == 3 ? 4 : g + 2};
}

template <HoldRoll Roll>
bool CFilterHold<Roll>::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                               IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !output || !*output) return false;
    DWORD width = 0, height = 0, bits = 0;
    GetSurfaceInfo(first, &width, &height, &bits);
    if (width > INT32_MAX || height > INT32_MAX) return false;
    const LONG w = static_cast<LONG>(width), h = static_cast<LONG>(height);
    constexpr bool vertical = Roll == HoldRoll::Down || Roll == HoldRoll::Up;
    constexpr bool forward = Roll == HoldRoll::Down || Roll == HoldRoll::Right;
    const LONG length = vertical ? h : w;
    // A band [from, to) along the roll axis, across the whole other dimension.
    auto band = [&](LONG from, LONG to) { return vertical ? RECT{0, from, w, to} : RECT{from, 0, to, h}; };
    const RECT all{0, 0, w, h};

    // Time per pixel of movement: 10 at intensity 0 down to 1 at 99, so the division below never
    // meets zero.
    const int64_t perPixel = 10 - ParamValue(desc, 0, 99) / 10;
    const int64_t pixels = std::min(elapsed, desc.dwTotal) / perPixel;
    FillSurfaceColor(*output, width, height, bits, desc.crFill);
    // An empty picture must leave before the remainders by length below.
    if (length == 0) return true;
    const HoldBar bar = HoldBarFor(length);
    const LONG b = bar.size;
    if (forward) {
        const LONG s = static_cast<LONG>((pixels - 1) % length);
        if (s < b) {
            BltSurface(*output, all, first, all);
            return true;
        }
        BltSurface(*output, band(s, length), first, band(b, length - s + b));
        BltSurface(*output, band(0, s - b), first, band(length - s + b, length));
        BltSurface(*output, band(s - bar.lineTo, s - bar.lineFrom), first, all);
    } else {
        // The remainder is zero or negative, so s runs from length down to 1. Pixels = 99 of 480
        // gives s = 380, with the bar from 380 to 404.
        const LONG s = static_cast<LONG>(length + (-1 - pixels) % length);
        if (s > length - b) {
            BltSurface(*output, all, first, all);
            return true;
        }
        BltSurface(*output, band(0, s), first, band(length - s - b, length - b));
        BltSurface(*output, band(s + b, length), first, band(0, length - s - b));
        BltSurface(*output, band(s + bar.lineFrom, s + bar.lineTo), first, all);
    }
    return true;
}

// The template's body is in this source file, so a further direction needs its own line here to
// link.
template class CFilterHold<HoldRoll::Down>;
template class CFilterHold<HoldRoll::Up>;
template class CFilterHold<HoldRoll::Right>;
template class CFilterHold<HoldRoll::Left>;

}  // namespace slidora
