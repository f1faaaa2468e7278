// Split, roll-out, slither, rift, expand-merge, zoom, zoom in/out, blinds and cross.
#include "slideshow/effects/wipes/split_zoom.h"

#include <cmath>
#include <vector>

#include "slideshow/effects/wipes/wipe_steps.h"

namespace slidora {

namespace {

// The split movements on the rows [y0, y1) (horizontal) or the columns [x0, x1) (vertical), d from
// the centre line hw (hh): out slides first's halves apart over second's middle band, in slides
// second's halves in from the edges over first's middle.
void horizontalOut(const WipeStep& s, LONG y0, LONG y1, LONG hw, LONG d) {
    // With a width of 800, hw = 400 and d = 100, first's columns 100-400 land on 0-300 and 400-700
    // on 500-800; second shows in place at 300-500. The outer d columns of each half leave the
    // frame.
    s.Put(s.first, {d, y0, hw, y1}, {0, y0, hw - d, y1});
    s.Put(s.first, {hw, y0, s.w - d, y1}, {hw + d, y0, s.w, y1});
    s.Put(s.second, {hw - d, y0, hw + d, y1});
}

void horizontalIn(const WipeStep& s, LONG y0, LONG y1, LONG hw, LONG d) {
    // The inner part of each half of second leads the way in: with a width of 800, hw = 400 and d
    // = 100, its columns 300-400 land on 0-100 and 400-500 on 700-800. At d = hw the halves meet
    // at the centre line, in their own places.
    s.Put(s.second, {hw - d, y0, hw, y1}, {0, y0, d, y1});
    s.Put(s.second, {hw, y0, hw + d, y1}, {s.w - d, y0, s.w, y1});
    s.Put(s.first, {d, y0, s.w - d, y1});
}

void verticalOut(const WipeStep& s, LONG x0, LONG x1, LONG hh, LONG d) {
    // The same movement as horizontalOut with the axes exchanged; x0 and x1 limit it to a band of
    // columns, so a caller can run another movement beside it.
    s.Put(s.first, {x0, d, x1, hh}, {x0, 0, x1, hh - d});
    s.Put(s.first, {x0, hh, x1, s.h - d}, {x0, hh + d, x1, s.h});
    s.Put(s.second, {x0, hh - d, x1, hh + d});
}

void verticalIn(const WipeStep& s, LONG x0, LONG x1, LONG hh, LONG d) {
    // The rows next to the centre line enter first, as the columns do in horizontalIn.
    s.Put(s.second, {x0, hh - d, x1, hh}, {x0, 0, x1, d});
    s.Put(s.second, {x0, hh, x1, hh + d}, {x0, s.h - d, x1, s.h});
    s.Put(s.first, {x0, d, x1, s.h - d});
}

// The borders of `picture` in place round the centre rectangle (dx, dy, W - dx, H - dy).
void borders(const WipeStep& s, IDirectDrawSurface* picture, LONG dx, LONG dy) {
    const LONG W = s.w, H = s.h;
    // The top and bottom strips take the full width and the side strips just the height between
    // them, so the corners are not drawn twice.
    s.Put(picture, {0, 0, W, dy});
    s.Put(picture, {0, dy, dx, H - dy});
    s.Put(picture, {0, H - dy, W, H});
    s.Put(picture, {W - dx, dy, W, H - dy});
}

}  // namespace

// Runs one helper over the full frame. The distance is taken from half the width or height, since
// both halves move at once and each has just that far to go.
bool CTransitionSplit::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG hw = s.w >> 1, hh = s.h >> 1;
    switch (s.mode) {
        case emHorizIn:
            horizontalIn(s, 0, s.h, hw, s.P(hw));
            return true;
        case emHorizOut:
            horizontalOut(s, 0, s.h, hw, s.P(hw));
            return true;
        case emVertIn:
            verticalIn(s, 0, s.w, hh, s.P(hh));
            return true;
        case emVertOut:
            verticalOut(s, 0, s.w, hh, s.P(hh));
            return true;
        default:
            return false;
    }
}

bool CTransitionRollOut::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    if (s.mode == emHorizOut) {
        const LONG d = s.P(hw);
        // Second's outer edges come first: with W = 800, hw = 400 and d = 100, its columns 0-100
        // land on 300-400 and 700-800 on 400-500. First stays in place outside them, unlike the
        // split, where first moves and second stays.
        s.Put(second, {0, 0, d, H}, {hw - d, 0, hw, H});
        s.Put(second, {W - d, 0, W, H}, {hw, 0, hw + d, H});
        s.Put(first, {0, 0, hw - d, H});
        s.Put(first, {hw + d, 0, W, H});
        return true;
    }
    if (s.mode == emVertOut) {
        const LONG d = s.P(hh);
        s.Put(second, {0, 0, W, d}, {0, hh - d, W, hh});
        s.Put(second, {0, H - d, W, H}, {0, hh, W, hh + d});
        s.Put(first, {0, 0, W, hh - d});
        s.Put(first, {0, hh + d, W, H});
        return true;
    }
    return false;
}

bool CTransitionSlither::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    // The wave holds the edge back by up to 2 * a pixels, so the line copies below would still
    // leave some of first showing at the end; the last step therefore copies second whole.
    // Returning here also keeps a zero total out of the division for the phase.
    if (s.elapsed >= s.total) {
        s.Whole(second);
        return true;
    }
    const bool vertical = s.mode == emTop || s.mode == emBottom;
    const LONG d = vertical ? s.P(H) : s.P(W);
    const LONG L = vertical ? W : H;
    // One wave spans an eighth of the edge. The minimum of 1 keeps the table from being empty and
    // the division by n valid when L is below 8.
    const LONG n = std::max<LONG>(L / 8, 1);
    // Half the swing of the edge in pixels, rounded: L = 600 gives n = 75, n / 2 = 37 and a = 12.
    const LONG a = static_cast<LONG>((n / 2) * 0.31830988654751274 + 0.5);
    // The phase advances by 8 pi over the run, which is four waves: with a total of 1000, elapsed
    // 250 gives 2 pi, one wave.
    const double phase = static_cast<double>(static_cast<uint32_t>(s.elapsed * 8u)) * 3.14159265 / s.total;
    // One wave is tabulated and then repeated along the edge, so the sine is computed n times
    // rather than once for each line.
    std::vector<LONG> wave(static_cast<size_t>(n));
    for (LONG i = 0; i < n; ++i)
        wave[static_cast<size_t>(i)] = static_cast<LONG>(a * std::sin(2 * i * 3.14159265 / n + phase));
    s.Whole(first);
    // Assumes emLeft to emBottom are consecutive; it also leaves emBottom as the one mode for the
    // default case below.
    if (s.mode < emLeft || s.mode > emBottom) return true;
    LONG at = 0;  // i mod n, stepped
    for (LONG i = 0; i < L; ++i) {
        // Adding a shifts the table's range from -a..a to 0..2a, so the edge can lag behind d but
        // never run ahead of it.
        const LONG off = wave[static_cast<size_t>(at)] + a;
        if (++at == n) at = 0;
        switch (s.mode) {
            case emLeft:
                // The offset trims just the leading edge; the picture itself moves by the same
                // amount in each row. With W = 800, d = 200 and off = 10, columns 600-790 land on
                // 0-190.
                s.Put(second, {W - d, i, W - off, i + 1}, {0, i, d - off, i + 1});
                break;
            case emRight:
                s.Put(second, {off, i, d, i + 1}, {W - d + off, i, W, i + 1});
                break;
            case emTop:
                s.Put(second, {i, H - d, i + 1, H - off}, {i, 0, i + 1, d - off});
                break;
            default:
                s.Put(second, {i, off, i + 1, d}, {i, H - d + off, i + 1, H});
                break;
        }
    }
    return true;
}

// The frame is cut at hw or hh, and each half of first moves the full width or height, because it
// has to leave the frame entirely. For emTopSlidesLeft with W = 800 and d = 200, the top half
// shows first's columns 200-800 at 0-600 and the bottom half shows 0-600 at 200-800; second fills
// both gaps in place.
bool CTransitionRift::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    switch (s.mode) {
        case emTopSlidesLeft: {
            const LONG d = s.P(W);
            s.Put(first, {d, 0, W, hh}, {0, 0, W - d, hh});
            s.Put(second, {W - d, 0, W, hh});
            s.Put(first, {0, hh, W - d, H}, {d, hh, W, H});
            s.Put(second, {0, hh, d, H});
            return true;
        }
        case emTopSlidesRight: {
            const LONG d = s.P(W);
            s.Put(first, {0, 0, W - d, hh}, {d, 0, W, hh});
            s.Put(second, {0, 0, d, hh});
            s.Put(first, {d, hh, W, H}, {0, hh, W - d, H});
            s.Put(second, {W - d, hh, W, H});
            return true;
        }
        case emLeftSlidesDown: {
            const LONG d = s.P(H);
            s.Put(first, {0, 0, hw, H - d}, {0, d, hw, H});
            s.Put(second, {0, 0, hw, d});
            s.Put(first, {hw, d, W, H}, {hw, 0, W, H - d});
            s.Put(second, {hw, H - d, W, H});
            return true;
        }
        case emLeftSlidesUp: {
            const LONG d = s.P(H);
            s.Put(first, {0, d, hw, H}, {0, 0, hw, H - d});
            s.Put(second, {0, H - d, hw, H});
            s.Put(first, {hw, 0, W, H - d}, {hw, d, W, H});
            s.Put(second, {hw, 0, W, d});
            return true;
        }
        default:
            return false;
    }
}

// Reuses the split helpers on two bands that meet at hh or hw, with the same distance in both. An
// odd size puts the extra line in the second band: H = 601 gives rows 0-300 and 300-601.
bool CTransitionExpandMerge::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                    IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    switch (s.mode) {
        case emTopSlidesOut:
            horizontalOut(s, 0, hh, hw, s.P(hw));
            horizontalIn(s, hh, H, hw, s.P(hw));
            return true;
        case emTopSlidesIn:
            horizontalIn(s, 0, hh, hw, s.P(hw));
            horizontalOut(s, hh, H, hw, s.P(hw));
            return true;
        case emLeftSlidesOut:
            verticalOut(s, 0, hw, hh, s.P(hh));
            verticalIn(s, hw, W, hh, s.P(hh));
            return true;
        case emLeftSlidesIn:
            verticalIn(s, 0, hw, hh, s.P(hh));
            verticalOut(s, hw, W, hh, s.P(hh));
            return true;
        default:
            return false;
    }
}

bool CTransitionZoom::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    const bool grow = s.mode == emExpand;
    // dx and dy are the margins round the stretched picture: with W = 800, H = 600, dx = 100 and
    // dy = 75 it is squeezed into 100-700 by 75-525, and the other picture fills the margins
    // unscaled.
    const LONG dx = grow ? s.Q(hw) : s.P(hw), dy = grow ? s.Q(hh) : s.P(hh);
    s.Put(grow ? second : first, {0, 0, W, H}, {dx, dy, W - dx, H - dy});
    borders(s, grow ? first : second, dx, dy);
    return true;
}

bool CTransitionZoomInOut::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                  IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    const DWORD half = s.total >> 1;
    // The background has to go down first and over the whole output, since the stretched picture
    // is drawn on top and nothing else fills its margins.
    FillSurfaceColor(s.out, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, desc.crFill);
    if (s.elapsed < half) {
        // Doubling lets the first picture finish shrinking in half the run; as elapsed is below
        // half the total, the product can't wrap.
        const DWORD twice = 2 * s.elapsed;  // below the total
        const LONG dx = WipeStep::Scale(twice, hw, s.total), dy = WipeStep::Scale(twice, hh, s.total);
        s.Put(first, {0, 0, W, H}, {dx, dy, W - dx, H - dy});
    } else if (s.elapsed > half) {
        // Taken from the full width and height, not from hw and hh, because the margins have to go
        // from half the picture to nothing within the remaining half of the run.
        const LONG dx = s.Q(W), dy = s.Q(H);
        s.Put(second, {0, 0, W, H}, {dx, dy, W - dx, H - dy});
    }
    return true;
}

bool CTransitionBlinds::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    // d comes from L / 12 rounded down, so strips can stay one line short: L = 800 gives at most
    // 66, yet some strips are 67 wide. Copying second whole at the end closes those gaps, in any
    // mode.
    if (s.elapsed >= s.total) {
        s.Whole(second);
        return true;
    }
    const bool rows = s.mode == emTop || s.mode == emBottom;
    const LONG L = rows ? H : W;
    const LONG d = s.P(L / 12);
    s.Whole(first);
    if (s.mode < emLeft || s.mode > emBottom) return true;
    for (LONG i = 0; i < 12; ++i) {
        // Multiplying before dividing spreads the remainder over the strips and makes the last one
        // end exactly at L: for L = 800 strip 1 is 66-133 and strip 11 is 733-800.
        const LONG a = i * L / 12, b = (i + 1) * L / 12;
        switch (s.mode) {
            case emTop:
                s.Put(second, {0, a, W, a + d});
                break;
            case emBottom:
                s.Put(second, {0, b - d, W, b});
                break;
            case emLeft:
                s.Put(second, {a, 0, a + d, H});
                break;
            default:
                s.Put(second, {b - d, 0, b, H});
                break;
        }
    }
    return true;
}

bool CTransitionCross::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    const bool open = s.mode == emExpand;
    IDirectDrawSurface* corners = open ? first : second;
    IDirectDrawSurface* cross = open ? second : first;
    const LONG dx = open ? s.P(hw) : s.Q(hw), dy = open ? s.P(hh) : s.Q(hh);
    // Each quadrant shifts diagonally by (dx, dy) towards its own corner and loses what leaves the
    // frame. With W = 800, H = 600, dx = 100 and dy = 75, the top-left one shows its part 100-400
    // by 75-300 at 0-300 by 0-225.
    s.Put(corners, {dx, dy, hw, hh}, {0, 0, hw - dx, hh - dy});
    s.Put(corners, {hw, dy, W - dx, hh}, {hw + dx, 0, W, hh - dy});
    s.Put(corners, {dx, hh, hw, H - dy}, {0, hh + dy, hw - dx, H});
    s.Put(corners, {hw, hh, W - dx, H - dy}, {hw + dx, hh + dy, W, H});
    // The cross stays in place and is cut into three pieces, the upright above and below the
    // full-width bar, so that the crossing is copied once.
    s.Put(cross, {hw - dx, 0, hw + dx, hh - dy});
    s.Put(cross, {hw - dx, hh + dy, hw + dx, H});
    s.Put(cross, {0, hh - dy, W, hh + dy});
    return true;
}

}  // namespace slidora
