// Push, wipe, swap, diagonal, uncover, cover and box-out.
#include "slideshow/effects/wipes/rect_wipes.h"

#include <algorithm>

#include "slideshow/effects/wipes/wipe_steps.h"

namespace slidora {

// Draws seven two-picture transitions, one frame per call, by laying rectangles of the two
// pictures side by side on the output. Each Render first lets BeginWipeStep fill a local WipeStep,
// then turns the picture size into the distances for this step and picks the copies by mode. Put
// with two rectangles reads the first from the picture and writes the second on the output; with
// one, the picture stays in place. Paired rectangles have equal sizes, so nothing is stretched.
// These methods keep nothing between calls, so steps don't build on each other. The order of
// copies matters where they overlap, in swap and diagonal.
bool CTransitionPush::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    switch (s.mode) {
        case emLeft:
            // With W = 800 and dx = 200, second's columns 600-800 land on 0-200 and first's
            // columns 0-600 on 200-800. Both targets meet at dx, so no column is left undrawn; the
            // other modes mirror this or turn it to rows.
            s.Put(second, {W - dx, 0, W, H}, {0, 0, dx, H});
            s.Put(first, {0, 0, W - dx, H}, {dx, 0, W, H});
            return true;
        case emRight:
            s.Put(second, {0, 0, dx, H}, {W - dx, 0, W, H});
            s.Put(first, {dx, 0, W, H}, {0, 0, W - dx, H});
            return true;
        case emTop:
            s.Put(second, {0, H - dy, W, H}, {0, 0, W, dy});
            s.Put(first, {0, 0, W, H - dy}, {0, dy, W, H});
            return true;
        case emBottom:
            s.Put(second, {0, 0, W, dy}, {0, H - dy, W, H});
            s.Put(first, {0, dy, W, H}, {0, 0, W, H - dy});
            return true;
        default:
            return false;
    }
}

// Moves second exactly as the push does, but first is copied with the one-rectangle Put, so it
// stays still and just the part beyond second's edge is drawn.
bool CTransitionWipe::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    switch (s.mode) {
        case emLeft:
            s.Put(second, {W - dx, 0, W, H}, {0, 0, dx, H});
            s.Put(first, {dx, 0, W, H});
            return true;
        case emRight:
            s.Put(second, {0, 0, dx, H}, {W - dx, 0, W, H});
            s.Put(first, {0, 0, W - dx, H});
            return true;
        case emTop:
            s.Put(second, {0, H - dy, W, H}, {0, 0, W, dy});
            s.Put(first, {0, dy, W, H});
            return true;
        case emBottom:
            s.Put(second, {0, 0, W, dy}, {0, H - dy, W, H});
            s.Put(first, {0, 0, W, H - dy});
            return true;
        default:
            return false;
    }
}

bool CTransitionSwap::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    // Doubling in 64 bits keeps a long elapsed time from wrapping. With a total of 1000, elapsed
    // 500 already counts as late.
    const bool late = 2 * static_cast<uint64_t>(s.elapsed) >= s.total;
    switch (s.mode) {
        case emToLeft:
            if (!late) {
                // Both pictures move apart here. With W = 800 and dx = 200, first's columns
                // 200-800 land on 0-600, and second's columns 400-600 show in the gap at 600-800,
                // which places second 200 to the right of its final position. The source edge W -
                // 2 * dx stays inside the picture while dx is at most W / 2.
                s.Put(first, {dx, 0, W, H}, {0, 0, W - dx, H});
                s.Put(second, {W - 2 * dx, 0, W - dx, H}, {W - dx, 0, W, H});
            } else {
                // Both pictures now move back together and their targets overlap once dx passes W
                // / 2: at dx = 600 first covers 0-600 and second 200-800. Second has to be copied
                // last to end up on top.
                s.Put(first, {W - dx, 0, W, H}, {0, 0, dx, H});
                s.Put(second, {0, 0, dx, H}, {W - dx, 0, W, H});
            }
            return true;
        case emToRight:
            if (!late) {
                s.Put(first, {0, 0, W - dx, H}, {dx, 0, W, H});
                s.Put(second, {dx, 0, 2 * dx, H}, {0, 0, dx, H});
            } else {
                s.Put(first, {0, 0, dx, H}, {W - dx, 0, W, H});
                s.Put(second, {W - dx, 0, W, H}, {0, 0, dx, H});
            }
            return true;
        case emToTop:
            if (!late) {
                s.Put(first, {0, dy, W, H}, {0, 0, W, H - dy});
                s.Put(second, {0, H - 2 * dy, W, H - dy}, {0, H - dy, W, H});
            } else {
                s.Put(first, {0, H - dy, W, H}, {0, 0, W, dy});
                s.Put(second, {0, 0, W, dy}, {0, H - dy, W, H});
            }
            return true;
        case emToBottom:
            if (!late) {
                s.Put(first, {0, 0, W, H - dy}, {0, dy, W, H});
                s.Put(second, {0, dy, W, 2 * dy}, {0, 0, W, dy});
            } else {
                s.Put(first, {0, 0, W, dy}, {0, H - dy, W, H});
                s.Put(second, {0, H - dy, W, H}, {0, 0, W, dy});
            }
            return true;
        default:
            return false;
    }
}

bool CTransitionDiagonal::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    // The edge has to travel W + H to pass the farthest corner; the sum is formed in 64 bits so
    // that it can't overflow a LONG.
    const LONG W = s.w, H = s.h, d = s.P(static_cast<int64_t>(W) + H);
    // First goes down whole because the rows below add just second's part of each line.
    s.Whole(first);
    // Relies on the four corner modes being consecutive values, and leaves emRightBottom as the
    // one mode that reaches the default case below.
    if (s.mode < emLeftTop || s.mode > emRightBottom) return true;
    for (LONG y = 0; y < H; ++y) {
        // a is second's width in row y for the top corners, b for the bottom ones. With W = 800, H
        // = 600 and d = 700, a falls from 700 in row 0 to 101 in row 599, while b rises from 100
        // to 699. The cap at W matters once d exceeds the width; the tests on d in the cases skip
        // rows where the width would be zero or negative.
        const LONG a = std::min(d - y, W), b = std::min(y - H + d, W);
        switch (s.mode) {
            case emLeftTop:
                if (y < d) s.Put(second, {0, y, a, y + 1});
                break;
            case emRightTop:
                if (y < d) s.Put(second, {W - a, y, W, y + 1});
                break;
            case emLeftBottom:
                if (H - y < d) s.Put(second, {0, y, b, y + 1});
                break;
            default:
                if (H - y < d) s.Put(second, {W - b, y, W, y + 1});
                break;
        }
    }
    return true;
}

// Neither picture moves: second appears in place as an L-shaped border, cut into two rectangles
// that don't overlap, and first fills the rest. For emLeftTop with W = 800, H = 600, dx = 200 and
// dy = 150, second takes rows 0-150 in full and columns 0-200 below them, and first keeps 200-800
// by 150-600.
bool CTransitionUnCover::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    switch (s.mode) {
        case emLeftTop:
            s.Put(second, {0, 0, W, dy});
            s.Put(second, {0, dy, dx, H});
            s.Put(first, {dx, dy, W, H});
            break;
        case emRightTop:
            s.Put(second, {0, 0, W, dy});
            s.Put(second, {W - dx, dy, W, H});
            s.Put(first, {0, dy, W - dx, H});
            break;
        case emLeftBottom:
            s.Put(second, {0, 0, dx, H});
            s.Put(second, {dx, H - dy, W, H});
            s.Put(first, {dx, 0, W, H - dy});
            break;
        case emRightBottom:
            s.Put(second, {W - dx, 0, W, H});
            s.Put(second, {0, H - dy, W - dx, H});
            s.Put(first, {0, 0, W - dx, H - dy});
            break;
        default:
            break;
    }
    return true;
}

// The counterpart of the uncover step: second is the single rectangle and first the L-shaped rest,
// again in place. For emRightTop with W = 800, dx = 200 and dy = 150, second takes 600-800 by
// 0-150, first takes columns 0-600 at full height and then the piece under second.
bool CTransitionCover::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    switch (s.mode) {
        case emLeftTop:
            s.Put(second, {0, 0, dx, dy});
            s.Put(first, {dx, 0, W, H});
            s.Put(first, {0, dy, dx, H});
            return true;
        case emRightTop:
            s.Put(second, {W - dx, 0, W, dy});
            s.Put(first, {0, 0, W - dx, H});
            s.Put(first, {W - dx, dy, W, H});
            return true;
        case emLeftBottom:
            s.Put(second, {0, H - dy, dx, H});
            s.Put(first, {0, 0, W, H - dy});
            s.Put(first, {dx, H - dy, W, H});
            return true;
        case emRightBottom:
            s.Put(second, {W - dx, H - dy, W, H});
            s.Put(first, {0, 0, W, H - dy});
            s.Put(first, {0, H - dy, W - dx, H});
            return true;
        default:
            return false;
    }
}

bool CTransitionBoxOut::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, dx = s.P(W), dy = s.P(H);
    if (s.mode == emExpand) {
        // W - dx and W + dx are both odd or both even, so the two shifts round alike and the box
        // is exactly dx wide: W = 801 and dx = 200 give 300 and 500.
        const LONG x0 = (W - dx) >> 1, y0 = (H - dy) >> 1, x1 = (W + dx) >> 1, y1 = (H + dy) >> 1;
        s.Put(second, {x0, y0, x1, y1});
        // The four pieces go round the box without overlap: the left one includes the bottom-left
        // corner, the bottom one the bottom-right corner, and the right one spans just the height
        // of the box.
        s.Put(first, {0, 0, W, y0});
        s.Put(first, {0, y0, x0, H});
        s.Put(first, {x0, y1, W, H});
        s.Put(first, {x1, y0, W, y1});
        return true;
    }
    if (s.mode == emContract) {
        // Each side gets half the distance because opposite edges close in together: with W = 800
        // and dx = 400, hx is 200 and first keeps columns 200-600.
        const LONG hx = dx >> 1, hy = dy >> 1;
        s.Put(second, {0, 0, W, hy});
        s.Put(second, {0, hy, hx, H});
        s.Put(second, {hx, H - hy, W, H});
        s.Put(second, {W - hx, hy, W, H - hy});
        s.Put(first, {hx, hy, W - hx, H - hy});
        return true;
    }
    return false;
}

}  // namespace slidora
