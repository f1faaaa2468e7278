// Sweep hands, diamond and concertina fold.
#include "slideshow/effects/wipes/sweeps.h"

#include <algorithm>
#include <cmath>

#include "platform/win32/strings.h"
#include "slideshow/effects/wipes/wipe_steps.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// k / t by truncation (t > 0 wherever a line is drawn).
LONG along(LONG k, double t) {
    // A hand at slope t has moved k / t pixels sideways after k lines, so this gives the offset at
    // which line k meets the hand.
    return t > 0 ? TruncClamped(k / t) : 0;
}

// Lines the hand spans before it leaves a side of the given length, cut to the frame. As k stays
// below length * t, the offset k / t stays below length.
LONG lineCount(LONG length, double t, LONG limit) {
    return std::clamp<LONG>(TruncClamped(length * t), 0, limit);
}

}  // namespace

// Paints first whole and lays second over the swept part. The first phase starts with a horizontal
// hand and adds rows, the second starts with a vertical hand and adds columns, so the angle
// restarts at zero in each and its tangent stays finite.
bool DrawEdgeSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                   IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1;
    const bool top = s.mode == emTop;
    s.Whole(first);
    const DWORD half = s.total >> 1;
    // Must come before the divisions by half below.
    if (half == 0) {
        if (s.elapsed > 0) s.Whole(second);
        return true;
    }
    // q is the phase and r the time within it. An odd total can reach q = 2 before its end: with
    // total 7, half is 3 and elapsed 6 already shows second whole.
    const DWORD q = s.elapsed / half, r = s.elapsed % half;
    if (q >= 2) {
        s.Whole(second);
        return true;
    }
    const RECT uncovered = top ? RECT{W2, 0, W, H} : RECT{0, 0, W2, H};
    if (q == 1) s.Put(second, uncovered);
    if (r == 0) return true;
    const double t = std::tan(kSweepHalfTurn * r / s.total);
    if (q == 0) {
        const LONG n = lineCount(W2, t, H);
        // For a 640 x 480 frame at 125 of 1000, t is about 0.414 and n is 132; in the top mode k =
        // 100 gives v = 241, so row 99 shows second from x = 561 to 640.
        for (LONG k = 0; k < n; ++k) {
            const LONG v = along(k, t);
            if (top)
                s.Put(second, {W2 + v, k - 1, W, k});
            else
                s.Put(second, {0, H - 1 - k, W2 - v, H - k});
        }
        return true;
    }
    const LONG n = lineCount(H, t, W2);
    for (LONG k = 0; k < n; ++k) {
        const LONG v = along(k, t);
        if (top) {
            s.Put(second, {W2 - 1 - k, v, W2 - k, H});
        } else {
            // Columns to the right start at W2 - 1, one left of the middle, so the last would stop
            // short of the edge. With W = 640 and n = 320 it starts at 638 and would end at 639;
            // it is widened to 640.
            const LONG right = (n + W2 + 2 > W && k == n - 1) ? W : W2 + k;
            s.Put(second, {W2 - 1 + k, 0, right, H - v});
        }
    }
    return true;
}

// Lays rows of second from the hand to the far side, starting at the edge that holds the corner;
// the hand begins along that edge and turns towards the vertical.
bool DrawCornerSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                     IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    // Also catches a total of 0, which would otherwise be a divisor below.
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    // Halving elapsed turns the half-turn constant into a quarter turn. The shift drops an odd
    // unit, so 400 and 401 of 1000 draw the same frame.
    const double t = std::tan(kSweepHalfTurn * (s.elapsed >> 1) / s.total);
    const LONG n = lineCount(W, t, H);
    for (LONG k = 0; k < n; ++k) {
        const LONG v = along(k, t);
        if (s.mode == emLeftTop)
            s.Put(second, {v, k, W, k + 1});
        else
            s.Put(second, {0, H - 1 - k, W - v, H - k});
    }
    return true;
}

// Mirrors one hand about the centre column. In the first half of the run columns fill one half of
// the frame outwards from the middle; in the second, rows from both sides close the wedge left in
// the other half.
bool DrawCentreSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                     IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1, H2 = H >> 1;
    const bool up = s.mode == emCenterUp;
    if (s.elapsed >= s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    // Doubled in 64 bits so that a large elapsed cannot wrap; the test also keeps the angle below
    // a quarter turn, where the tangent is positive.
    if (2 * static_cast<uint64_t>(s.elapsed) < s.total) {
        const double t = std::tan(kSweepHalfTurn * s.elapsed / s.total);
        const LONG n = lineCount(H2, t, W2);
        const bool reach = n + W2 + 2 > W;
        for (LONG k = 0; k < n; ++k) {
            const LONG v = along(k, t);
            const LONG right = (reach && k == n - 1) ? W : W2 + k;
            if (up) {
                s.Put(second, {W2 - 1 - k, H2 + v, W2 - k, H});
                s.Put(second, {W2 - 1 + k, H2 + v, right, H});
            } else {
                s.Put(second, {W2 - 1 - k, 0, W2 - k, H2 - v});
                s.Put(second, {W2 - 1 + k, 0, right, H2 - v});
            }
        }
        return true;
    }
    s.Put(second, up ? RECT{0, H2, W, H} : RECT{0, 0, W, H2});
    // The angle restarts from the horizontal, measured from the halved total. An odd total
    // therefore enters this half at one unit, not zero: with total 7, elapsed 4 gives 1.
    const double t = std::tan(kSweepHalfTurn * (s.elapsed - (s.total >> 1)) / s.total);
    const LONG n = lineCount(W2, t, H2);
    for (LONG k = 0; k < n; ++k) {
        const LONG v = along(k, t);
        const LONG y = up ? H2 - 1 - k : H2 - 1 + k;
        s.Put(second, {0, y, W2 - v, y + 1});
        s.Put(second, {W2 + v, y, W, y + 1});
    }
    return true;
}

// Copies the finished quadrants as whole rectangles, then draws only the current quadrant line by
// line.
bool DrawClockSweep(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, W2 = W >> 1, H2 = H >> 1;
    const bool cw = s.mode == emClockWise;
    if (s.elapsed >= s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    const DWORD quarter = s.total >> 2;
    if (quarter == 0) {
        if (s.elapsed > 0) s.Whole(second);
        return true;
    }
    const DWORD q = s.elapsed / quarter, r = s.elapsed % quarter;
    switch (q) {
        case 0:
            break;
        case 1:
            s.Put(second, cw ? RECT{W2, 0, W, H2} : RECT{0, 0, W2, H2});
            break;
        case 2:
            s.Put(second, cw ? RECT{W2, 0, W, H} : RECT{0, 0, W2, H});
            break;
        case 3:
            s.Put(second, cw ? RECT{W2, 0, W, H} : RECT{0, 0, W2, H});
            s.Put(second, cw ? RECT{0, H2, W2, H} : RECT{W2, H2, W, H});
            break;
        // Reached when total is not a multiple of four: with total 103, quarter is 25 and elapsed
        // 100 to 102 give q = 4.
        default:
            s.Whole(second);
            return true;
    }
    if (r == 0) return true;
    const double t = std::tan(kSweepFullTurn * r / s.total);
    // Even quadrants start with a vertical hand and advance by columns, odd ones with a horizontal
    // hand and advance by rows. For 640 x 480 at 300 of 1000, q is 1, r is 50, t is about 0.325
    // and n is 103.
    const LONG n = q % 2 == 0 ? lineCount(H2, t, W2) : lineCount(W2, t, H2);
    // Used only by the two cases whose columns run to the right; there the last column is widened
    // to the frame's edge.
    const bool reach = n + W2 + 2 > W;
    for (LONG k = 0; k < n; ++k) {
        const LONG v = along(k, t);
        const bool last = reach && k == n - 1;
        switch (q) {
            case 0:
                if (cw)
                    s.Put(second, {W2 + k, 0, last ? W : W2 + k + 1, H2 - v});
                else
                    s.Put(second, {W2 - 1 - k, 0, W2 - k, H2 - v});
                break;
            case 1:
                if (cw)
                    s.Put(second, {W2 + v, H2 - 1 + k, W, H2 + k});
                else
                    s.Put(second, {0, H2 - 1 + k, W2 - v, H2 + k});
                break;
            case 2:
                if (cw)
                    s.Put(second, {W2 - 1 - k, H2 + v, W2 - k, H});
                else
                    s.Put(second, {W2 - 1 + k, H2 + v, last ? W : W2 + k, H});
                break;
            default:
                if (cw)
                    s.Put(second, {0, H2 - 1 - k, W2 - v, H2 - k});
                else
                    s.Put(second, {W2 + v, H2 - 1 - k, W, H2 - k});
                break;
        }
    }
    return true;
}

bool CTransitionSweep::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    // Needed here for the mode alone; the chosen function fills its own step from the same
    // arguments.
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    switch (s.mode) {
        case emTop:
        case emBottom:
            return DrawEdgeSweep(desc, first, second, output, elapsed);
        case emLeftTop:
        case emRightBottom:
            return DrawCornerSweep(desc, first, second, output, elapsed);
        case emCenterUp:
        case emCenterDown:
            return DrawCentreSweep(desc, first, second, output, elapsed);
        case emClockWise:
        case emAntiClockWise:
            return DrawClockSweep(desc, first, second, output, elapsed);
        default:
            return false;
    }
}

// Both directions cover the four corners of a base picture with triangles of the other one,
// leaving a diamond of the base in the middle. Opening shrinks the triangles, closing grows them.
bool CTransitionDiamond::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    const double r = static_cast<double>(W) / H;
    const bool expand = s.mode == emExpand;
    IDirectDrawSurface* base = expand ? second : first;
    IDirectDrawSurface* strips = expand ? first : second;
    // n is the triangles' height. In an 800 x 400 frame halfway through, n is 200 and r is 2, so
    // the top row has 400 pixels from each side and the triangles just meet.
    const LONG n = expand ? s.Q(H) : s.P(H);
    s.Whole(base);
    for (LONG i = 0; i < n; ++i) {
        // The upper triangles narrow going down and the lower ones widen, so one loop draws both
        // pairs.
        const LONG c = n - i, low = H - n + i;
        s.Put(strips, {0, i, TruncClamped(c * r), i + 1});
        s.Put(strips, {TruncClamped(W - c * r), i, W, i + 1});
        s.Put(strips, {0, low, TruncClamped(i * r), low + 1});
        s.Put(strips, {TruncClamped(W - i * r), low, W, low + 1});
    }
    return true;
}

// Each line of first keeps its position and is only squeezed across its length, by an inset that
// zigzags from fold to fold.
bool CTransitionFoldPaper::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                  IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    s.Whole(second);
    if (s.mode < emToLeft || s.mode > emToBottom) return false;
    const bool columns = s.mode == emToLeft || s.mode == emToRight;
    const LONG S = columns ? W : H;
    // Lines left in each fold; it reaches 0 at the end, when only second remains.
    const LONG f = (S - s.P(S)) / 8;
    // Deepest inset of a fold. A total of 0 makes the quotient NaN, which TruncClamped turns into
    // 0, so first lies flat.
    const LONG a = TruncClamped(std::sin(kSweepQuarterTurn * s.elapsed / s.total) * (S / 8));
    for (LONG j = 0; j < 8; ++j)
        for (LONG k = 0; k < f; ++k) {
            // Even folds deepen and odd ones flatten, so neighbours meet at the same inset. With S
            // = 640 at 500 of 1000, f is 40 and a is 56: fold 0 runs from 1 to 56, fold 1 back
            // from 56 to 1.
            const LONG o = j % 2 == 0 ? MulDiv(a, k + 1, f) : MulDiv(a, f - k, f);
            const LONG m = j * f + k;
            switch (s.mode) {
                case emToLeft:
                    s.Put(first, {m - 1, 0, m, H}, {m - 1, o, m, H - o});
                    break;
                case emToRight:
                    s.Put(first, {W - 1 - m, 0, W - m, H}, {W - 1 - m, o, W - m, H - o});
                    break;
                case emToTop:
                    s.Put(first, {0, m - 1, W, m}, {o, m - 1, W - o, m});
                    break;
                default:
                    s.Put(first, {0, H - 1 - m, W, H - m}, {o, H - 1 - m, W - o, H - m});
                    break;
            }
        }
    return true;
}

}  // namespace slidora
