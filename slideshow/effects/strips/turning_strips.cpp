// The turning strip transitions: every picture is drawn as a run of one-pixel lines, each a stretched
// copy of a band of its source. Rectangles are (left, top, right, bottom); tr() truncates toward zero.
#include "slideshow/effects/strips/turning_strips.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/win32/strings.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// Tangent of 9 degrees, about 0.158: the inset a tilted picture's edge gains per pixel of depth.
const double kSlope = std::tan(0.1570796325);
// Sine of 45 degrees, the start value that the origami easing subtracts so that it begins at 0.
const double kEaseBase = std::sin(0.7853981625);

// Truncation toward zero of a value that may lie far outside the frame (NaN gives 0).
int tr(double v) {
    // NaN is the one value that differs from itself.
    if (!(v == v)) return 0;
    // Casting a double outside int's range is undefined, so the value is first held to plus or
    // minus 2^30, which also leaves room for adding 1.
    return static_cast<int>(std::clamp(v, -1073741824.0, 1073741824.0));
}

// a * b / c rounded to the nearest integer, halves away from zero, with a 64-bit product; -1 for c = 0.
int64_t mulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return -1;
    const __int128 p = static_cast<__int128>(a) * b;
    __int128 q = p / c;
    const __int128 r = p % c;
    // The remainder takes the sign of the product, so its size is compared. For -7 / 2, q = -3 and
    // r = -1; twice 1 reaches 2, so q moves away from zero to -4.
    const __int128 r2 = (r < 0 ? -r : r) * 2, d = c < 0 ? -static_cast<__int128>(c) : c;
    if (r2 >= d) q += ((p < 0) != (c < 0)) ? -1 : 1;
    return static_cast<int64_t>(q);
}

// One step's surfaces and sizes.
struct Strips {
    IDirectDrawSurface* first;
    IDirectDrawSurface* second;
    IDirectDrawSurface* out;
    int W = 0, H = 0;
    DWORD bits = 0;
    int T = 0, e = 0;  // total and elapsed, e <= T

    void copy(IDirectDrawSurface* from, int sl, int st, int sr, int sb, int dl, int dt, int dr,
              int db) const {
        BltSurfaceRect(out, RECT{dl, dt, dr, db}, from, RECT{sl, st, sr, sb});
    }
    void whole(IDirectDrawSurface* from) const { copy(from, 0, 0, W, H, 0, 0, W, H); }
    void fill(COLORREF colour) const {
        FillSurfaceColor(out, static_cast<DWORD>(W), static_cast<DWORD>(H), bits, colour);
    }
    // The end a total too short for the effect's phases shows: first at 0, second after it.
    bool shortEnd() const {
        whole(e == 0 ? first : second);
        return true;
    }
};

// False when a surface is missing; otherwise the step's sizes and times.
bool begin(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
           IDirectDrawSurface** output, DWORD elapsed, Strips* s) {
    if (!first || !second || !output || !*output) return false;
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(first, &w, &h, &bits);
    s->first = first;
    s->second = second;
    s->out = *output;
    // A quarter of the int range leaves room for sums and doublings such as 2 * L in the fox trot.
    s->W = static_cast<int>(std::min<DWORD>(w, INT32_MAX / 4));
    s->H = static_cast<int>(std::min<DWORD>(h, INT32_MAX / 4));
    s->bits = bits;
    s->T = static_cast<int>(std::min<DWORD>(desc.dwTotal, INT32_MAX));
    // Elapsed is held to the total first, which keeps e <= T for the phase tests of the effects.
    s->e = static_cast<int>(std::min<DWORD>(std::min(elapsed, desc.dwTotal), INT32_MAX));
    return true;
}

int32_t modeOf(const tag_EffectRunDesc& desc) {
    return ParamValue(desc, INT32_MIN, INT32_MAX);
}

}  // namespace

double TurnSlope() {
    return kSlope;
}

double OrigamiEaseBase() {
    return kEaseBase;
}

// Draws one picture as two mirrored curtain halves over the other. Each half is split along a
// diagonal from its outer top corner, with columns below it and rows above. Mode 18 draws second
// closing over first; any other mode opens first onto second.
bool CEffectCurtain::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    if (T == 0) return s.shortEnd();
    if (e >= T) {
        s.whole(second);
        return true;
    }
    const int hx = W / 2, hy = H / 2;
    const bool contract = modeOf(desc) == 18;
    // m is how far the inner edge of each half has been drawn aside, from 0 (closed) to hx (open).
    const int m = contract ? MulDiv(T - e, hx, T) : MulDiv(e, hx, T);
    IDirectDrawSurface* curtain = contract ? second : first;
    IDirectDrawSurface* background = contract ? first : second;
    int cw = hx - m;
    // Rounding can bring m up to hx before the last step. cw and ch are divisors below, so both
    // stay at least 1.
    if (cw <= 0) cw = 1;
    const double a = static_cast<double>(H) / W;
    int ch = tr(cw * a);
    if (ch <= 0) ch = 1;
    const int mv = tr(m * a);
    s.whole(background);
    // Column strips: the part of each half below its diagonal.
    const double hxcw = static_cast<double>(hx) / cw, chcw = static_cast<double>(ch) / cw;
    const double mvcw = static_cast<double>(mv) / cw, hych = static_cast<double>(hy) / ch;
    for (int i = 0; i < cw; ++i) {
        // Source rows start on the source diagonal. With W = 800, H = 600 and m = 200, cw = 200
        // and ch = 150: column 100 takes source rows from 100 * 2 * 0.75 = 150 down and lands on
        // rows 75 to 525.
        const int st = tr(i * hych * chcw);
        const int dt = tr(i * chcw), db = tr(H - i * mvcw);
        s.copy(curtain, tr(i * hxcw), st, tr((i + 1) * hxcw), H, i, dt, i + 1, db);
        s.copy(curtain, tr(W - (i + 1) * hxcw), st, tr(W - i * hxcw), H, W - i - 1, dt, W - i, db);
    }
    // Row strips: the part above it.
    const double cwch = static_cast<double>(cw) / ch, mch = static_cast<double>(m) / ch;
    for (int j = 0; j < ch; ++j) {
        const int st = tr(j * hych), sb = tr((j + 1) * hych);
        // Meets the columns on the same diagonal: in that example row 75 starts at column 100,
        // reads from source column 200, and ends at 400 - 100 = 300.
        s.copy(curtain, tr(j * hxcw * cwch), st, hx, sb, tr(j * cwch), j, tr(hx - j * mch), j + 1);
        s.copy(curtain, hx, st, tr(W - j * hxcw * cwch), sb, tr(hx + j * mch), j, tr(W - j * cwch), j + 1);
    }
    return true;
}

// Draws the folding picture as four triangles meeting at the centre, over the other picture whole.
// Mode 17 unfolds second over first, with t running down; any other mode folds first away, with t
// running up.
bool CEffectOrigami::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    if (T == 0) return s.shortEnd();
    const bool expand = modeOf(desc) == 17;
    const int t = expand ? T - e : e;
    IDirectDrawSurface* fold = expand ? second : first;
    IDirectDrawSurface* background = expand ? first : second;
    const int hx = W / 2, hy = H / 2;
    // Half sizes rounded up, so that an odd width or height still gets its middle line.
    const int hxc = hx + (W & 1), hyc = hy + (H & 1);
    const int Lx = MulDiv(t, hx, T), Ly = MulDiv(t, hy, T);
    // The sum of two ints near the limit overflows int but fits uint32_t.
    const double sum = static_cast<double>(static_cast<uint32_t>(T) + static_cast<uint32_t>(t));
    // Eases from 0 at t = 0 to 1 at t = T, ahead of the linear Lx and Ly. At t = T / 2 it is
    // (0.924 - 0.707) / 0.293, about 0.74, so with W = 800 Lx = 200 but Ex = 296.
    const double g = (std::sin(0.7853981625 * sum / T) - kEaseBase) / (1 - kEaseBase);
    const int Ex = tr(hx * g), Ey = tr(hy * g);
    s.whole(background);
    // With an even width Lx reaches hxc at t = T; skipping the triangles then also keeps n from
    // being 0.
    if (Lx < hxc) {
        // Top and bottom triangles, column by column.
        const int n = hxc - Lx;
        // a1 is the slope of the edge running to the centre and a2 that of the outer edge, which
        // dips to Ey at the middle column.
        const double a1 = static_cast<double>(hy - Ly) / n, a2 = static_cast<double>(Ey - Ly) / n;
        const double a3 = static_cast<double>(hxc) / n, q = static_cast<double>(H) / W;
        for (int k = Lx; k < hxc; ++k) {
            const int j = k - Lx;
            const int sl = tr(j * a3), sr = tr((j + 1) * a3);
            const int rl = tr(W - (j + 1) * a3), rr = tr(W - j * a3);
            const int depth = tr(q * a3 * (j + 1)), rise = tr(H - q * a3 * (j + 1));
            // The extra pixel makes the triangles overlap along their shared slanted edges, so
            // that truncation leaves no gap for the background.
            const int tt = tr(Ly + j * a2), tb = tr(Ly + (j + 1) * a1 + 1);
            const int bt = tr(H - Ly - (j + 1) * a1 - 1), bb = tr(H - Ly - j * a2);
            s.copy(fold, sl, 0, sr, depth, k, tt, k + 1, tb);
            s.copy(fold, sl, rise, sr, H, k, bt, k + 1, bb);
            s.copy(fold, rl, 0, rr, depth, W - k - 1, tt, W - k, tb);
            s.copy(fold, rl, rise, rr, H, W - k - 1, bt, W - k, bb);
        }
    }
    if (Ly < hyc) {
        // Left and right triangles, row by row.
        const int n = hyc - Ly;
        // The same construction turned by a quarter: b1 slopes the outer edge toward Ex, b2 the
        // edge toward the centre.
        const double b1 = static_cast<double>(Ex - Lx) / n, b2 = static_cast<double>(hx - Lx) / n;
        const double b3 = static_cast<double>(hyc) / n, q = static_cast<double>(W) / H;
        for (int k = Ly; k < hyc; ++k) {
            const int j = k - Ly;
            const int st = tr(j * b3), sb = tr((j + 1) * b3);
            const int lt = tr(H - (j + 1) * b3), lb = tr(H - j * b3);
            const int reach = tr(q * b3 * (j + 1)), back = tr(W - q * b3 * (j + 1));
            const int ll = tr(Lx + j * b1), lr = tr(Lx + (j + 1) * b2 + 1);
            const int rl = tr(W - Lx - (j + 1) * b2 - 1), rr = tr(W - Lx - j * b1);
            s.copy(fold, 0, st, reach, sb, ll, k, lr, k + 1);
            s.copy(fold, back, st, W, sb, rl, k, rr, k + 1);
            s.copy(fold, 0, lt, reach, lb, ll, H - k - 1, lr, H - k);
            s.copy(fold, back, lt, W, lb, rl, H - k - 1, rr, H - k);
        }
    }
    return true;
}

// Turns first edge-on toward the middle in the first half of the time, then opens second from the
// middle in the second half, over the fill colour. Mode 2 moves along the width, mode 3 along the
// height; any other mode leaves the fill alone.
bool CEffectFoxTrot::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    s.fill(desc.crFill);
    const uint32_t uT = static_cast<uint32_t>(T), ue = static_cast<uint32_t>(e);
    const uint32_t quarter = uT >> 2, half = uT >> 1;
    // Three times a large total overflows 32 bits, so the product is formed in 64.
    const uint32_t threeQuarters = static_cast<uint32_t>((static_cast<uint64_t>(uT) * 3) >> 2);
    // A total below 4 has no quarter phases; the whole picture then covers the fill.
    if (quarter == 0) return s.shortEnd();
    const int32_t mode = modeOf(desc);
    if (mode != 2 && mode != 3) return true;
    const bool columns = mode == 2;
    // L along the motion, the lines' length across it.
    const int L = columns ? W : H, across = columns ? H : W, hl = L / 2;
    // Distance covered: L / 2 after a quarter of the time, L at half and 2 * L at the end.
    const int DL = MulDiv(e, 2 * L, T);
    // Line i of the step: source band [from, to) of the picture into output line `at`, inset at each end.
    auto line = [&](IDirectDrawSurface* p, int from, int to, int at, int inset, int outEnd) {
        if (columns)
            s.copy(p, from, 0, to, H, at, inset, at + 1, outEnd);
        else
            s.copy(p, 0, from, W, to, inset, at, outEnd, at + 1);
    };
    if (ue < quarter) {
        const int count = L - DL;
        const int n = count == 0 ? 1 : count;
        const double a = DL * kSlope / n, st = static_cast<double>(L) / n;
        for (int i = 0; i < count; ++i)
            line(first, tr(i * st), tr((i + 1) * st), i, tr(i * a), tr(across - i * a));
    } else if (ue < half) {
        const int D = DL - hl, count = hl - D;
        const int n = count == 0 ? 1 : count;
        const double a = hl * kSlope / n, st = static_cast<double>(L) / n;
        for (int j = 0; j < count; ++j)
            line(first, tr(j * st), tr((j + 1) * st), D + j, tr(j * a), tr(across - j * a));
    } else if (ue == half) {
        return true;  // edge-on: the fill alone
    } else {
        int D = DL - L;
        // Just past half way DL can still round to L, and D is a divisor.
        if (D == 0) D = 1;
        const bool opening = ue < threeQuarters;
        // The inset depth is fixed while opening, then falls with L - D, so that at e = T second
        // fills the frame unslanted.
        const double a = (opening ? hl : L - D) * kSlope / D, st = static_cast<double>(L) / D;
        for (int i = 0; i < D; ++i) {
            // Lines are laid from the outer edge back toward the middle. While opening, the outer
            // edge moves away from hl; afterwards it stays at the frame's end and the inner edge
            // moves back to 0.
            const int at = opening ? hl + D - 1 - i : L - 1 - i;
            line(second, tr(L - (i + 1) * st), tr(L - i * st), at, tr(i * a), tr(across - i * a));
        }
    }
    return true;
}

// Draws a door picture hinged at a frame side over the background. Modes 33, 34 and 37 swing first
// open onto second; the others swing second shut over first. Modes 37 and 38 use two leaves, one
// at each side.
bool CEffectDoor::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    if (T == 0) return s.shortEnd();
    const int halfW = (W + 1) / 2;
    const int32_t mode = modeOf(desc);
    const bool opening = mode == 33 || mode == 34 || mode == 37;
    const bool leaves = mode == 37 || mode == 38;
    const int p = opening ? T - e : e, basis = leaves ? halfW : W;
    IDirectDrawSurface* door = opening ? first : second;
    IDirectDrawSurface* background = opening ? second : first;
    // d is the door's visible width in columns and dh the height of its free edge; both reach full
    // size when the door is flat.
    const int d = MulDiv(p, basis, T), dh = MulDiv(p, H, T);
    // d can be 0, in which case no column is drawn, but the slopes below still divide by it.
    const int span = std::max(d, 1);
    // For leaves this is an inset taken at both top and bottom, hence the half; for a single door
    // it is the loss of the full height per column.
    const double kH = leaves ? 0.5 * (H - dh) / span : static_cast<double>(H - dh) / span;
    const double kW = static_cast<double>(leaves ? halfW : W) / span;
    s.whole(background);
    for (int i = 0; i < d; ++i) {
        const int j = d - i;
        if (mode == 2 || mode == 34) {
            // Hinged at the right: with H = 600, d = 400 and dh = 300, the outermost column has j
            // = 400 and height 600, the innermost j = 1 and height 300.
            const int h = tr(j * kH + dh);
            s.copy(door, tr((j - 1) * kW), 0, tr(j * kW), H, W - i - 1, (H - h) / 2, W - i, (H + h) / 2);
        } else if (mode == 1 || mode == 33) {
            const int h = tr(H - i * kH);
            s.copy(door, tr(i * kW), 0, tr((i + 1) * kW), H, i, (H - h) / 2, i + 1, (H + h) / 2);
        } else if (leaves) {
            const int y = tr(i * kH);
            s.copy(door, tr(i * kW), 0, tr((i + 1) * kW), H, i, y, i + 1, H - y);
            s.copy(door, tr(W - (i + 1) * kW), 0, tr(W - i * kW), H, W - i - 1, y, W - i, H - y);
        } else {
            break;  // an unlisted mode draws no column
        }
    }
    return true;
}

// Shows first turning over above second in three phases: it narrows to edge-on, opens again as its
// mirrored back at up to a third of the frame, then shrinks away at the centre.
bool CEffectWingOver::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int64_t W = s.W, H = s.H, T = s.T, e = s.e;
    if (e >= T) {
        s.whole(second);
        return true;
    }
    const int64_t t1 = T / 3, t2 = 2 * T / 3;
    if (t1 == 0) return s.shortEnd();
    auto max1 = [](int64_t v) { return v > 0 ? v : 1; };
    int64_t w = 0, hA = 0, hB = 0;
    const int phase = e <= t1 ? 1 : e <= t2 ? 2 : 3;
    if (phase == 1) {
        // a reaches W / 2 at a third of the time, so w falls to about 0. With W = 900, H = 600, T
        // = 900 and e = 150, a = 225 and b = 100: w = 450, the left edge is 400 high and the right
        // 500.
        const int64_t a = max1(mulDiv64(e * W, 3, 2 * T)), b = max1(e * H / T);
        w = W - 2 * a;
        hA = H - 2 * b;
        hB = H - 2 * (b >> 1);
    } else {
        const int64_t c = e - (phase == 2 ? t1 : t2);
        // c counts from the phase's own start, so u grows to about W / 6 and v to about H / 3
        // within each phase.
        const int64_t u = max1(c * W / (2 * T)), v = max1(c * H / T);
        if (phase == 2) {
            w = (W / 2 + u) - (W / 2 - u);
            hA = (5 * H / 6 - (v >> 1)) - (H / 6 + (v >> 1));
            hB = (H / 2 + (v >> 1)) - (H / 2 - (v >> 1));
        } else {
            w = (2 * W / 3 - u) - (W / 3 + u);
            hA = (2 * H / 3 - (v >> 1)) - (H / 3 + (v >> 1));
            hB = (2 * H / 3 - (v >> 2)) - (H / 3 + (v >> 2));
        }
    }
    s.whole(second);
    // When w is 0 or less nothing is drawn, so the divisions by w below see only positive values.
    for (int64_t i = 0; i < w; ++i) {
        // The height runs linearly from hA at the left to hB at the right.
        const int64_t h = phase == 1 ? hA + (i * (hB - hA)) / w : hA - (i * (hA - hB)) / w;
        const int64_t x = (W - w) / 2 + i;
        const int64_t k = phase == 1 ? i : w - 1 - i;  // the back is the mirror image
        s.copy(first, static_cast<int>(k * W / w), 0, static_cast<int>((k + 1) * W / w), static_cast<int>(H),
               static_cast<int>(x), static_cast<int>((H - h) / 2), static_cast<int>(x + 1),
               static_cast<int>((H + h) / 2));
    }
    return true;
}

// Turns first about its middle axis until edge-on, then second from edge-on to flat, over the fill
// colour. Modes 23 and 24 draw columns, 21 and 22 rows. The two halves are drawn apart, since one
// tilts away from the viewer and the other toward.
bool CEffectFlip::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    s.fill(desc.crFill);
    if (T == 0) return s.shortEnd();
    const uint32_t half = static_cast<uint32_t>(T) >> 1, ue = static_cast<uint32_t>(e);
    if (ue == half) return true;
    const bool firstHalf = ue < half;
    IDirectDrawSurface* p = firstHalf ? first : second;
    const int32_t mode = modeOf(desc);
    const bool columns = mode == 23 || mode == 24;
    const int L = columns ? W : H;
    // Distance each outer edge has moved in: 0 when flat, near L / 2 at half time, and back to 0
    // for second. The unsigned total keeps the difference exact.
    const double sv =
        firstHalf ? static_cast<double>(ue) * L / T : static_cast<double>(uint32_t(T) - ue) * L / T;
    const double pv = kSlope * sv;
    // Output lines in each half: L = 800, T = 1000 and e = 250 give sv = 200 and m = 200, so r = 2
    // source lines go into each output line.
    const double m = (L >> 1) - sv;
    if (m <= 0) return true;
    const double r = (L >> 1) / m, q = pv / m;
    // The first half's geometry of 23 (21) has the far half first; the second half swaps 23 and 24.
    bool farFirst = mode == 23 || mode == 21;
    if (!firstHalf) farFirst = !farFirst;
    if (mode < 21 || mode > 24) return true;
    const int hw = W >> 1, hh = H >> 1;
    for (int i = 0; i < m; ++i) {
        if (columns && farFirst) {
            // The far half is narrowed on the output, by pv at its outer edge and by nothing at
            // the axis.
            s.copy(p, tr(i * r), 0, tr((i + 1) * r), H, tr(sv + i), tr(pv - i * q), tr(sv + i + 1),
                   tr(H - pv + i * q));
            // The near half would grow past the frame, so its output keeps the full height and the
            // source is cropped instead, more toward the outer edge.
            s.copy(p, tr(hw + i * r), tr(i * q), tr(hw + (i + 1) * r), tr(H - i * q), hw + i, 0, hw + i + 1,
                   H);
        } else if (columns) {
            s.copy(p, tr(i * r), tr(pv - i * q), tr((i + 1) * r), tr(H - pv + i * q), tr(sv + i), 0,
                   tr(sv + i + 1), H);
            s.copy(p, tr(hw + i * r), 0, tr(hw + (i + 1) * r), H, hw + i, tr(i * q), hw + i + 1,
                   tr(H - i * q));
        } else if (farFirst) {
            s.copy(p, 0, tr(i * r), W, tr((i + 1) * r), tr(pv - i * q), tr(sv + i), tr(W - pv + i * q),
                   tr(sv + i + 1));
            s.copy(p, tr(i * q), tr(hh + i * r), tr(W - i * q), tr(hh + (i + 1) * r), 0, hh + i, W,
                   hh + i + 1);
        } else {
            s.copy(p, tr(pv - i * q), tr(i * r), tr(W - pv + i * q), tr((i + 1) * r), 0, tr(sv + i), W,
                   tr(sv + i + 1));
            s.copy(p, 0, tr(hh + i * r), W, tr(hh + (i + 1) * r), tr(i * q), hh + i, tr(W - i * q),
                   hh + i + 1);
        }
    }
    return true;
}

// Shows both pictures as neighbouring faces that share one moving edge, with first giving up its b
// lines to second's a. Mode 1 brings second in from the left, 2 from the right, 3 from the top,
// and any other from the bottom.
bool CEffectCubeSpin::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    if (T == 0) return s.shortEnd();
    const int32_t mode = modeOf(desc);
    const int L = mode == 1 || mode == 2 ? W : H;
    const double a = static_cast<double>(static_cast<uint32_t>(e)) * L / static_cast<uint32_t>(T);
    // pb is the source crop of both faces at the shared edge, so they match there; it falls to 0
    // as first vanishes, leaving second uncropped at the end.
    const double b = L - a, pb = kSlope * b;
    if (b > 0) {
        // The whole source is squeezed into b lines: L = 800 and b = 600 give rb = 1.33. The b > 0
        // and a > 0 tests keep these divisions from meeting 0.
        const double rb = L / b, qb = pb / b;
        for (int i = 0; i < b; ++i) {
            if (mode == 3)
                s.copy(first, tr(i * qb), tr(H - (i + 1) * rb), tr(W - i * qb), tr(H - i * rb), 0, H - 1 - i,
                       W, H - i);
            else if (mode == 1)
                s.copy(first, tr(W - (i + 1) * rb), tr(i * qb), tr(W - i * rb), tr(H - i * qb), W - 1 - i, 0,
                       W - i, H);
            else if (mode == 2)
                s.copy(first, tr(i * rb), tr(i * qb), tr((i + 1) * rb), tr(H - i * qb), i, 0, i + 1, H);
            else
                s.copy(first, tr(i * qb), tr(i * rb), tr(W - i * qb), tr((i + 1) * rb), 0, i, W, i + 1);
        }
    }
    if (a > 0) {
        const double ra = L / a, qa = pb / a;
        // A fractional a or b runs one line more, so the faces can overlap by a line at the shared
        // edge; second is drawn later and wins there.
        for (int i = 0; i < a; ++i) {
            if (mode == 3)
                s.copy(second, tr(i * qa), tr(i * ra), tr(W - i * qa), tr((i + 1) * ra), 0, i, W, i + 1);
            else if (mode == 1)
                s.copy(second, tr(i * ra), tr(i * qa), tr((i + 1) * ra), tr(H - i * qa), i, 0, i + 1, H);
            else if (mode == 2)
                s.copy(second, tr(i * ra), tr(pb - i * qa), tr((i + 1) * ra), tr(H - pb + i * qa), tr(b + i),
                       0, tr(b + i + 1), H);
            else
                s.copy(second, tr(pb - i * qa), tr(i * ra), tr(W - pb + i * qa), tr((i + 1) * ra), 0,
                       tr(b + i), W, tr(b + i + 1));
        }
    }
    return true;
}

// Draws one picture pulled into, or released from, an apex at the middle of a frame edge, over the
// other whole. Modes 33 to 36 draw first leaving; the others draw second arriving by the same path
// with time reversed.
bool CEffectVortex::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    Strips s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    const int W = s.W, H = s.H, T = s.T, e = s.e;
    if (T == 0) return s.shortEnd();
    const int32_t mode = modeOf(desc);
    const bool leaving = mode >= 33 && mode <= 36;
    IDirectDrawSurface* background = leaving ? second : first;
    IDirectDrawSurface* moving = leaving ? first : second;
    s.whole(background);
    const bool columns = mode == 1 || mode == 2 || mode == 33 || mode == 34;
    // The apex on the far edge of the lines' run: bottom (36, 4) or right (34, 2).
    const bool apexFar = mode == 36 || mode == 4 || mode == 34 || mode == 2;
    // Along: the length of a line (W for rows); count: the number of lines (H for rows).
    const int along = columns ? H : W, count = columns ? W : H;
    const int d = leaving ? MulDiv(e, along, T) : MulDiv(T - e, along, T);
    const uint32_t half = static_cast<uint32_t>(T) >> 1, ue = static_cast<uint32_t>(e);
    // Selects the stage in which the picture still touches the edge opposite the apex, while d is
    // below about half of along.
    const bool phaseA = leaving ? ue < half : half < ue;
    // Line n of the output (counted from the edge opposite the apex) from source line `src`, its
    // stretch between `from` and `to` along the line and its source cut to [cut, along - cut).
    auto line = [&](int64_t n, int64_t src, int cut, int from, int to) {
        // Both numbers are bounded while still 64-bit, so the casts to int below can't wrap. The
        // bound lies beyond the frame, so a line outside stays outside.
        n = std::clamp<int64_t>(n, -2 * int64_t{count}, 2 * int64_t{count});
        src = std::clamp<int64_t>(src, -2 * int64_t{count}, 2 * int64_t{count});
        const int at = static_cast<int>(apexFar ? n : count - 1 - n);
        const int sl = static_cast<int>(apexFar ? src : count - 1 - src);
        if (columns)
            s.copy(moving, sl, cut, sl + 1, along - cut, at, from, at + 1, to);
        else
            s.copy(moving, cut, sl, along - cut, sl + 1, from, at, to, at + 1);
    };
    if (phaseA) {
        // Only the apex end tightens: the inset grows line by line up to about d. With along = 600
        // and d = 150, the last line spans about 150 to 450.
        const double c = static_cast<double>(d) / count;
        for (int i = 0; i < count; ++i) line(i, i, 0, tr(i * c), tr(along - i * c));
    } else {
        const int m = d - along / 2;
        const int64_t s0 = 2 * static_cast<int64_t>(m) * count / along;
        const double c2 = static_cast<double>(along) / count;
        for (int64_t i = s0; i < count; ++i)  // lines outside the frame are refused
            line(i, i - s0, m, tr(0.5 * i * c2), tr(along - 0.5 * i * c2));
    }
    return true;
}

}  // namespace slidora
