// Block bars, ellipses, corner circle, star, parabola and jaws.
#include "slideshow/effects/shapes/shape_wipes.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi.h"
#include "slideshow/effects/shapes/region_steps.h"

namespace slidora {

namespace {

// a * b / c rounded half away from zero, for a, b >= 0 and c > 0 of any size.
LONG scaleRound(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return 0;
    // Adding c before dividing by 2c rounds to nearest: 800 * 40 / 9000 = 3.56 becomes 73000 /
    // 18000, which gives 4.
    return static_cast<LONG>((2 * a * b + c) / (2 * c));
}

// The bars of one pass along rows (rows = true: bands of rows, bars along x within [0, extent)) with the
// cross size `across`.
void barPass(BandRegion& region, int x, int extent, int across, int step, int code, bool rows) {
    if (code == 0) return;
    auto add = [&](LONG a0, LONG b0, LONG a1, LONG b1) {
        // a along the bars, b across them
        region.Add(rows ? RECT{a0, b0, a1, b1} : RECT{b0, a0, b1, a1});
    };
    const bool phase1 = x <= extent;
    // A step that would cross the extent is drawn at the extent instead, so the first set of bars
    // is seen complete before the second starts: extent 800, step 4 and x = 798 draw as x = 800.
    if (phase1 && x + step > extent) x = extent;
    const int W = extent;
    // In the second phase r stands on the in-between bars and r - 5 on the finished ones. Running
    // to across + 5 keeps the last finished bar: with across = 603, r = 605 still adds rows 600 to
    // 605.
    for (int r = phase1 ? 0 : 5; r < across + 5; r += 10) {
        if (phase1) {
            if (code == 1 || code == 5) {
                add(W - x, r, W, r + 5);
            } else if (code == 2 || code == 4) {
                add(0, r, x, r + 5);
            } else if (code == 3) {
                add(W - x, r, W, r + 5);
                add(0, r + 5, x, r + 10);
            }
        } else {
            // The first set stays at full length while the in-between set covers the distance
            // beyond the extent. With W = 800 and x = 1000 it has 200 pixels: 600 to 800 for codes
            // 1 and 4, 0 to 200 for codes 2 and 5.
            add(0, r - 5, W, r);
            if (code == 1 || code == 4)
                add(2 * W - x, r, W, r + 5);
            else if (code == 2 || code == 5)
                add(0, r, x - W, r + 5);
        }
    }
    region.EndBand();
}

}  // namespace

HRGN BuildBlockBarRegion(int x, int y, int width, int height, int step, BYTE horizontalCode,
                         BYTE verticalCode) {
    BandRegion region;
    // Rows: bars along x in bands of rows; columns: bars along y in bands of columns.
    barPass(region, x, width, height, step, horizontalCode, true);
    // Extent and cross size change places here. The two passes are united, so a pixel covered by
    // either one shows the revealed picture.
    barPass(region, y, height, width, step, verticalCode, false);
    return region.Take();
}

bool CTransitionBlockBar::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    // py follows px rather than the elapsed time, so both directions advance in the frame's
    // proportion: px = 200 in 800 x 600 goes with py = 150.
    const LONG px = s.P(W), py = WipeStep::Scale(static_cast<DWORD>(px), H, static_cast<DWORD>(W));
    // Used only for the snap to full length in barPass.
    const LONG step = scaleRound(static_cast<uint64_t>(W), 40, 9 * static_cast<uint64_t>(s.total));
    struct Row {
        int32_t mode;
        LONG x, y, step;
        BYTE h, v;
    };
    // Codes 4 and 5 draw their two sets one after the other, so those modes pass twice the
    // distance and finish the first set halfway through. Code 3 grows both sets together, so it
    // takes the single distance and needs no snap, hence step 0.
    const Row rows[] = {
        {emLeft, 2 * px, 0, step, 4, 0},
        {emRight, 2 * px, 0, step, 5, 0},
        {emTop, 0, 2 * py, step, 0, 4},
        {emBottom, 0, 2 * py, step, 0, 5},
        {emLeftTop, 2 * px, 2 * py, step, 4, 4},
        {emRightTop, 2 * px, 2 * py, step, 5, 4},
        {emLeftBottom, 2 * px, 2 * py, step, 4, 5},
        {emRightBottom, 2 * px, 2 * py, step, 5, 5},
        {emHorizIn, px, 0, 0, 3, 0},
        {emVertIn, 0, py, 0, 0, 3},
        {emExpand, px, py, 0, 3, 3},
    };
    for (const Row& r : rows)
        if (r.mode == s.mode)
            return CopyThroughRegion(s, second, BuildBlockBarRegion(r.x, r.y, W, H, r.step, r.h, r.v));
    // A mode missing from the table leaves first on the output and still counts as drawn.
    return true;
}

EllipseWipeShape EllipseWipeGeometry(int32_t mode, LONG W, LONG H, DWORD elapsed, DWORD total, bool circle) {
    EllipseWipeShape e{};
    const bool twin = mode != emExpand && mode != emContract;
    // Modes other than the double ones keep the centre at W / 2. If such a mode is also a twin,
    // its two ellipses fall together, at most one pixel apart when W is odd.
    const LONG c = (mode == emDoubleExpand || mode == emDoubleContract) ? 3 : 2;
    e.cx = W / c;
    e.cy = H / 2;
    const double cx = e.cx, cy = e.cy;
    // The full radius has to reach the frame's corners from the centre, with a small margin over
    // the truncated root. In 800 x 600 the single circle gets 500 + 3 = 503. The oval gets 424 + 1
    // = 425, which with rx = 425 * 800 / 600 = 566 just encloses the corners.
    e.R = circle ? static_cast<LONG>(std::sqrt(cx * cx + cy * cy)) + 3
                 : static_cast<LONG>(std::sqrt(2 * cy * cy)) + 1;
    // Capping elapsed at total keeps a late step from passing the full radius.
    const LONG r = WipeStep::Scale(std::min(elapsed, total), e.R > 2 ? e.R : 2, total);
    const bool grow = mode == emExpand || mode == emDoubleExpand;
    e.ry = grow ? r : e.R - r;
    e.rx = circle ? e.ry : static_cast<LONG>((static_cast<int64_t>(e.ry) * W) / H);
    e.twin = twin;
    return e;
}

bool RenderEllipseWipe(tag_EffectRenderDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                       IDirectDrawSurface** output, int elapsed, bool circle) {
    WipeStep s;
    // A negative elapsed is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned time.
    if (!BeginWipeStep(desc, first, second, output, static_cast<DWORD>(std::max(elapsed, 0)), &s))
        return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    const bool secondShape = s.mode == emExpand || s.mode == emDoubleExpand;
    IDirectDrawSurface* shape = secondShape ? second : first;
    // The picture outside the shape goes down first. Growing shapes bring second in and shrinking
    // ones take first away, so both kinds lead to second.
    s.Whole(secondShape ? first : second);
    const EllipseWipeShape e = EllipseWipeGeometry(s.mode, W, H, s.elapsed, s.total, circle);
    const RECT one{e.cx - e.rx, e.cy - e.ry, e.cx + e.rx, e.cy + e.ry};
    HRGN region = nullptr;
    CreateEllipseRegion(&region, one.left, one.top, one.right, one.bottom);
    if (!region) return false;
    // A single ellipse needs only its bounding box copied; the twin union below uses the whole
    // frame.
    if (!e.twin) return CopyThroughRegion(s, shape, region, one);
    HRGN other = nullptr;
    // The mirror image about the vertical midline: with W = 900 the centres are at 300 and 600.
    CreateEllipseRegion(&other, W - e.cx - e.rx, e.cy - e.ry, W - e.cx + e.rx, e.cy + e.ry);
    HRGN both = CreateEmptyRegion();
    // Up to two of the three regions may exist here, and none has been handed on yet, so each one
    // made is deleted.
    if (!other || !both) {
        for (HRGN r : {region, other, both})
            if (r) DeleteRegion(r);
        return false;
    }
    UnionRegion(both, region, other);
    DeleteRegion(region);
    DeleteRegion(other);
    return CopyThroughRegion(s, shape, both);
}

bool CTransitionOval::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    // Capped because a larger DWORD would turn negative as an int and be drawn as elapsed 0.
    return RenderEllipseWipe(desc, first, second, output,
                             static_cast<int>(std::min<DWORD>(elapsed, INT32_MAX)), false);
}

bool CTransitionCircle::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    return RenderEllipseWipe(desc, first, second, output,
                             static_cast<int>(std::min<DWORD>(elapsed, INT32_MAX)), true);
}

bool CTransitionSemiCircle::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                   IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    POINT corner;
    switch (s.mode) {
        case emLeftTop:
            corner = {0, 0};
            break;
        case emRightTop:
            corner = {W, 0};
            break;
        case emLeftBottom:
            corner = {0, H};
            break;
        case emRightBottom:
            corner = {W, H};
            break;
        default:
            return true;
    }
    // The full radius is the diagonal, so the circle reaches the opposite corner: 1000 for 800 x
    // 600. Squaring in double avoids overflowing LONG.
    const LONG R = static_cast<LONG>(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H));
    const LONG r = s.P(R);
    // The box is centred on the corner, so only a quarter of the circle falls inside the frame.
    const RECT box{corner.x - r, corner.y - r, corner.x + r, corner.y + r};
    HRGN region = nullptr;
    CreateEllipseRegion(&region, box.left, box.top, box.right, box.bottom);
    return CopyThroughRegion(s, second, region, box);
}

namespace {

const StarConstants kStar = {std::sin(1.25663706), std::cos(1.25663706), std::sin(0.62831853),
                             std::cos(0.62831853)};

}  // namespace

const StarConstants& StarTrig() {
    return kStar;
}

StarShape StarGeometry(LONG W, LONG H, LONG R) {
    const StarConstants& k = kStar;
    StarShape st{};
    // R is the widest diagonal of the inner pentagon, 2 * A * sin 72, and B is the distance from
    // its centre to a side. Each point of the star is an equilateral triangle on a side, whose
    // height tan 60 * (half a side) is added to B to give D. For R = 100: A = 52.6, B = 42.5, D =
    // 96.1.
    st.A = R / (2 * k.s72);
    st.B = R / (4 * k.s36);
    st.D = std::tan(1.04719755) * (k.s36 * st.A) + st.B;
    const LONG cx = W >> 1, cy = H >> 1;
    const double A = st.A, B = st.B, D = st.D;
    auto t = [](double v) { return TruncClamped(v); };
    // Even entries are the points at distance D and odd ones the pentagon's corners at distance A,
    // alternating every 36 degrees; the polygon needs them in this order. With R = 100 in 800 x
    // 600 the top point is (400,204).
    const POINT v[10] = {
        {cx, cy - t(D)},
        {cx + t(k.s36 * A), cy - t(B)},
        {cx + t(k.s72 * D), cy - t(k.c72 * D)},
        {(W + R) / 2, cy + t(k.c72 * A)},
        {cx + t(k.s36 * D), cy + t(k.c36 * D)},
        {cx, cy + t(A)},
        {cx - t(k.s36 * D), cy + t(k.c36 * D)},
        {(W - R) / 2, cy + t(k.c72 * A)},
        {cx - t(k.s72 * D), cy - t(k.c72 * D)},
        {cx - t(k.s36 * A), cy - t(B)},
    };
    for (int i = 0; i < 10; ++i) st.vertices[i] = v[i];
    return st;
}

bool CTransitionStar::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    // The last step copies second whole, because a star of width W need not reach the corners of a
    // tall frame.
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    const bool grow = s.mode == emExpand;
    s.Whole(grow ? first : second);
    const StarShape star = StarGeometry(s.w, s.h, grow ? s.P(s.w) : s.Q(s.w));
    HRGN region = nullptr;
    CreatePolygonRegion(&region, star.vertices, 10);
    return CopyThroughRegion(s, grow ? second : first, region);
}

bool ParabolaShape(int32_t mode, LONG W, LONG H, LONG px, LONG py, RECT* rect, LONG* ew, LONG* eh) {
    switch (mode) {
        // The leading edge moves at twice px, so its curved nose ends a full frame width beyond
        // the far side. The trailing end stays 2W outside the frame, where its rounding is not
        // seen, and the 5 pixels above and below push the curve's ends out of view. With W = 800,
        // H = 600 and px = 200 the rectangle is (-1600,-5) to (400,605).
        case emLeft:
            *rect = {-2 * W, -5, 2 * px, H + 5}, *ew = *eh = 2 * W;
            return true;
        case emRight:
            *rect = {W - 2 * px, -5, 3 * W, H + 5}, *ew = *eh = 2 * W;
            return true;
        case emTop:
            *rect = {-5, -2 * H, W + 5, 2 * py}, *ew = *eh = 2 * H;
            return true;
        case emBottom:
            *rect = {-5, H - 2 * py, W + 5, 3 * H}, *ew = *eh = 2 * H;
            return true;
        default:
            return false;
    }
}

bool CTransitionParabola::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    const LONG px = s.P(W), py = WipeStep::Scale(static_cast<DWORD>(px), H, static_cast<DWORD>(W));
    RECT r;
    LONG ew = 0, eh = 0;
    // A mode without a shape leaves first as already copied.
    if (!ParabolaShape(s.mode, W, H, px, py, &r, &ew, &eh)) return true;
    HRGN region = nullptr;
    CreateRoundRectRegion(&region, r.left, r.top, r.right, r.bottom, ew, eh);
    return CopyThroughRegion(s, second, region);
}

bool CTransitionJaws::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed >= s.total) {
        s.Whole(second);
        return true;
    }
    const bool vertical = s.mode == emVertIn || s.mode == emVertOut;
    const bool open = s.mode == emHorizOut || s.mode == emVertOut;
    const LONG L = vertical ? H : W;
    // L is the frame's length along the movement and d how far each jaw reaches in; d grows when
    // closing and shrinks when opening.
    const LONG d = open ? s.Q(L) : s.P(L);
    IDirectDrawSurface* jaw = open ? first : second;
    s.Whole(open ? second : first);
    // Along the jaws' movement (columns when horizontal) and across it.
    const LONG across = vertical ? W : H;
    // Three teeth share the cross size: t is the pitch, m the 0 to 2 pixels left over, a both the
    // offset of a tooth's tip within its pitch and its half-width at full length, and o moves the
    // other jaw's teeth by half the remainder. For across = 602: t = 200, m = 2, a = 101, o = 1.
    const LONG t = across / 3, m = across - 3 * t, a = (t + m) / 2, o = m / 2;
    const double slope = static_cast<double>(a) / L;
    // A line piece of the jaw picture from line `from` to line `to`, over [b0, b1) across.
    auto line = [&](LONG from, LONG to, LONG b0, LONG b1) {
        if (vertical)
            s.Put(jaw, {b0, from, b1, from + 1}, {b0, to, b1, to + 1});
        else
            s.Put(jaw, {from, b0, from + 1, b1}, {to, b0, to + 1, b1});
    };
    // Each jaw slides in with its picture: the first d lines of it land at the far end, the last d
    // at the near end. x counts from the far jaw's tips and, mirrored, from the near jaw's, so one
    // h serves both.
    for (LONG x = 0; x < d; ++x) {
        const LONG h = static_cast<LONG>(x * slope);
        for (LONG k = 0; k < 3; ++k) {
            // A far tooth, widening by h on both sides of its tip line. With L = 800, across = 600
            // and d = 400 the slope is 0.125, so at x = 399 h is 49 and the first tooth covers 51
            // to 149.
            line(x, L - d + x, k * t + a - h, k * t + a + h);
            const LONG top = k == 0 ? 0 : k * t + o;
            // The near jaw fills the space between the far teeth, in two pieces per pitch that
            // grow from the pitch's borders; in the same example they are 0 to 49 and 151 to 200.
            // The first and last pieces run to the frame's edges, which takes up the leftover
            // pixels.
            line(L - 1 - x, d - 1 - x, top, k * t + o + h);
            const LONG end = k == 2 ? across : (k + 1) * t + o;
            line(L - 1 - x, d - 1 - x, (k + 1) * t + o - h, end);
        }
    }
    return true;
}

}  // namespace slidora
