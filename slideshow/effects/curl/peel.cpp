// The peel: the step's curl and fold, the point table of each corner mode, the three-span row table,
// and the curl and flap mapping through the reflection in the fold line.
#include "slideshow/effects/curl/peel.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/curl/page_turn.h"
#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Turns an elapsed time into one frame of a sheet curling off the second picture. Step gives the
// curl radius and fold position, Points turns them into the corner's geometry, and RowTable lets
// RowSpans cut the pixel rows into uncovered, curl and flap spans. drawSheet then fills the spans,
// reflecting curl and flap pixels in the fold line A-B to find their source. The centre peel works
// out one quarter and mirrors it three times. Rows, points and reach table of a frame must come
// from the same PeelStep, or the spans and the sampled pixels drift apart.
constexpr double kPi = 3.14159265;
constexpr double kHalfPi = 1.570796325;
constexpr double kSixty = 1.0471975803375244;
constexpr int kLeftTop = 5, kRightTop = 6, kLeftBottom = 7, kRightBottom = 8, kExpand = 17;

int64_t tr(double v) {
    // Every value here is a coordinate of a frame at most 2^30 wide; the limit keeps the conversion defined.
    return static_cast<int64_t>(std::trunc(std::clamp(v, -1e15, 1e15)));
}

// Column where the line through u and v crosses row y. Multiplying before dividing keeps the
// precision: (0,0)-(10,4) at row 2 gives 2 * 10 / 4 = 5, while dividing first would give 4. The
// heights of u and v must differ; RowSpans ensures this with a half-open row range between them or
// a direct comparison.
int64_t line(const PeelPoint& u, const PeelPoint& v, int64_t y) {
    return u.x + (y - u.y) * (v.x - u.x) / (v.y - u.y);
}

int64_t bezier(const PeelPoints& pt, int64_t y) {
    const double lambda = pt.lambda == 0 ? 1.0 : pt.lambda;
    const double ky = static_cast<double>(pt.K.y - pt.F.y);
    double s2 = ky * ky - static_cast<double>(pt.F.y - y) * pt.lambda;
    // A row the curve does not reach makes s2 negative; a root of 1 then keeps NaN out of the
    // result.
    const double s = std::sqrt(s2 < 0 ? 1.0 : s2);
    const double tp = (static_cast<double>(pt.F.y - pt.K.y) + s) / lambda;
    const double tm = (static_cast<double>(pt.F.y - pt.K.y) - s) / lambda;
    // The plus root wins when it lies on the curve; otherwise the minus root is taken without a
    // range test of its own.
    const double t = tp >= 0 && tp <= 1 ? tp : tm;
    return tr((1 - t) * (1 - t) * static_cast<double>(pt.F.x) +
              2 * t * (1 - t) * static_cast<double>(pt.K.x) + t * t * static_cast<double>(pt.A.x));
}

// The mapping of one curl or flap distance |M.x - x|: source offsets along x and y and the highlight.
struct Reach {
    int64_t curlX, curlY, light, flapX, flapY;
};

// n is the horizontal part of the distance to the fold line. The line's normal is (sin 60, cos
// 60), so dividing by kS gives the true distance d, and multiplying an arc length by kS and kC
// splits it into x and y again.
Reach reachOf(int64_t n, int r) {
    const float d = static_cast<float>(n) / CEffectPeel::kS;
    float k = d / static_cast<float>(r);
    // acos is defined for -1..1 only; a distance beyond the cylinder is treated as lying on the
    // fold line.
    if (k < -1 || k > 1) k = 0;
    // Arc length along the sheet: a quarter turn, pi/2 r, at the curl's outer rim (d = r) and a
    // half turn, pi r, at the fold line (d = 0).
    const double a = (std::acos(static_cast<double>(k)) + kHalfPi) * r;
    const float half = static_cast<float>(r) / 2.0f;
    // The highlight is 0 at d = 0 and d = r and peaks halfway: r = 10 and d = 5 give 180 * 5 / 10
    // = 90.
    const float light = 180.0f * (half - std::fabs(std::trunc(d - half))) / static_cast<float>(r);
    // Past the half turn the sheet is flat again, so the distance simply adds to pi r. At d = 0
    // this equals the curl's arc, which makes curl and flap join without a seam.
    const double flap = d + kPi * r;
    return {tr(a * CEffectPeel::kS), tr(a * CEffectPeel::kC), tr(light), tr(flap * CEffectPeel::kS),
            tr(flap * CEffectPeel::kC)};
}

// Reaches for the distances 0 .. size - 1, the rest computed when met.
class ReachTable {
  public:
    ReachTable(int r, int64_t size) : r_(r) {
        table_.reserve(static_cast<size_t>(size));
        // The index is the whole-pixel distance, so acos runs once a distance instead of once a
        // pixel. r must not be 0, since reachOf divides by it.
        for (int64_t n = 0; n < size; ++n) table_.push_back(reachOf(n, r));
    }
    Reach operator()(int64_t n) const {
        return n >= 0 && n < static_cast<int64_t>(table_.size()) ? table_[static_cast<size_t>(n)]
                                                                 : reachOf(n, r_);
    }

  private:
    int r_;
    std::vector<Reach> table_;
};

struct Box {
    int64_t x0, x1, y0, y1;  // inclusive
};

// One sheet's pixels: columns x0..x1 and rows y0..y1 of the frame, its spans at `spans` + y x stride, the
// source points moved by the signs and clamped to the box, then to the frame.
void drawSheet(const LockedPictures& pic, const std::vector<int64_t>& rows, int stride, int offset,
               const Box& draw, const PeelPoints& pt, int signX, int signY, const Box& box,
               const ReachTable& reach) {
    // These indices follow the order in which Render and PeelFromCentre list the surfaces for
    // LockedPictures.
    constexpr int kOut = 0, kFirst = 1, kSecond = 2;
    const int bpp = pic.bytesPerPixel();
    const int64_t W = pic.width(), H = pic.height();
    auto clampTo = [](int64_t v, int64_t lo, int64_t hi, int64_t frame) {
        // The box limit keeps a quarter from sampling its neighbours; the frame limit after it
        // keeps the read inside the picture whatever the box says.
        v = std::max(lo, std::min(v, hi));
        return std::max<int64_t>(0, std::min(v, frame - 1));
    };
    for (int64_t y = std::max<int64_t>(draw.y0, 0); y <= std::min(draw.y1, H - 1); ++y) {
        const int64_t* s = rows.data() + y * stride + offset;
        uint8_t* out = pic.row(kOut, static_cast<int>(y));
        const uint8_t* first = pic.row(kFirst, static_cast<int>(y));
        const uint8_t* second = pic.row(kSecond, static_cast<int>(y));
        for (int64_t x = std::max<int64_t>(draw.x0, 0); x <= std::min(draw.x1, W - 1); ++x) {
            uint8_t* o = out + x * bpp;
            const uint8_t* from = first + x * bpp;
            // An unset span is -1..-1 and matches no column. The uncovered span is tested first
            // and the curl before the flap, so that order decides where spans overlap; a pixel in
            // none of them keeps the first picture.
            if (x >= s[0] && x < s[1]) {
                from = second + x * bpp;
            } else if ((x >= s[2] && x < s[3]) || (x >= s[4] && x < s[5])) {
                const bool curl = x >= s[2] && x < s[3];
                POINT mirror{};
                ReflectAcrossLine(mirror, static_cast<int>(x), static_cast<int>(y), static_cast<int>(pt.A.x),
                                  static_cast<int>(pt.A.y), static_cast<int>(pt.B.x),
                                  static_cast<int>(pt.B.y));
                // The midpoint between a pixel and its mirror image is the foot of the
                // perpendicular on the fold line, from which the arc length is measured.
                const int64_t mx = (mirror.x + x) / 2, my = (mirror.y + y) / 2;
                const Reach a = reach(std::abs(mx - x));
                // The sheet's source lies on the lifted corner's side of the fold, so the signs
                // point towards that corner: -1, -1 for left top and 1, 1 for right bottom.
                const int64_t sx = clampTo(mx + signX * (curl ? a.curlX : a.flapX), box.x0, box.x1, W);
                const int64_t sy = clampTo(my + signY * (curl ? a.curlY : a.flapY), box.y0, box.y1, H);
                const uint8_t* src = pic.row(kFirst, static_cast<int>(sy)) + sx * bpp;
                if (curl) {
                    for (int c = 0; c < 3; ++c)
                        o[c] = static_cast<uint8_t>(std::clamp<int64_t>(src[c] + a.light, 0, 255));
                    continue;
                }
                from = src;
            }
            // Three colour bytes are written; at 32 bits the output's fourth byte stays as it was.
            o[0] = from[0], o[1] = from[1], o[2] = from[2];
        }
    }
}

void copyAll(IDirectDrawSurface* to, IDirectDrawSurface* from) {
    DWORD w = 0, h = 0;
    GetSurfaceInfo(from, &w, &h, nullptr);
    const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    BltSurfaceRect(to, all, from, all);
}

// Reflects in the column hx and the row hy as asked: with hx = 100, x = 30 becomes 170.
PeelPoint mirrored(const PeelPoint& v, bool mx, bool my, int64_t hx, int64_t hy) {
    return {mx ? 2 * hx - v.x : v.x, my ? 2 * hy - v.y : v.y};
}

PeelPoints mirrored(const PeelPoints& pt, bool mx, bool my, int64_t hx, int64_t hy) {
    PeelPoints m{};
    PeelPoint PeelPoints::*const all[] = {&PeelPoints::A, &PeelPoints::B, &PeelPoints::C,
                                          &PeelPoints::D, &PeelPoints::E, &PeelPoints::F,
                                          &PeelPoints::P, &PeelPoints::G, &PeelPoints::K};
    for (auto member : all) m.*member = mirrored(pt.*member, mx, my, hx, hy);
    m.My = my ? 2 * hy - pt.My : pt.My;
    // Recomputed rather than copied, because a vertical mirror flips its sign and bezier would
    // otherwise solve for the wrong curve.
    m.lambda = static_cast<double>(m.F.y + m.A.y) - 2.0 * static_cast<double>(m.K.y);
    return m;
}

}  // namespace

const float CEffectPeel::kS = static_cast<float>(std::sin(kSixty));
const float CEffectPeel::kC = static_cast<float>(std::cos(kSixty));
const float CEffectPeel::kTn = static_cast<float>(std::tan(kSixty));

// The radius grows to an eighth of the shorter side during the first phase, while p, the fold
// line's distance along the horizontal edge, runs to its end value over the whole duration.
PeelStep CEffectPeel::Step(int width, int height, DWORD elapsed, DWORD total, bool centre) {
    const int64_t hx = width / 2, hy = height / 2;
    const int64_t m = std::min(width, height) / 8;
    const uint64_t phase = centre ? total / 3 : total / 5;
    // A phase of 0 (MulDiv would give -1) has no growing curl: r = m.
    int64_t r = elapsed < phase ? ScaledElapsed(uint64_t(m) * elapsed, 1, phase) : m;
    // reachOf divides by r, so the smallest curl has radius 1.
    if (r == 0) r = 1;
    // Distance the fold travels, beyond the sheet so that it can clear it. For 800 x 600 a corner
    // peel gets 800 + max(400, 400) = 1200. A centre quarter gets 400 + 66 + max(200, 200) = 666;
    // with r = 75 its inner line ends at 579, past the 400 + 300 / tan 60 = 573 needed to uncover
    // the quarter.
    const int64_t L = centre ? hx + hx / 6 + std::max(hx / 2, 2 * hy / 3)
                             : width + std::max<int64_t>(width / 2, 2 * int64_t{height} / 3);
    const double e = total ? static_cast<double>(elapsed) : 1.0, t = total ? static_cast<double>(total) : 1.0;
    // Starts at pi r, not 0, and reaches about L at the end. With r = 1 at time 0, p is 3 and q is
    // 3 * 0.866 - 3.14 = -0.54, which the callers take as nothing to draw yet.
    const int64_t p = tr((static_cast<double>(L) - kPi * static_cast<double>(r)) * e / t) +
                      tr(kPi * static_cast<double>(r));
    // Length of sheet left over after the half turn, which lies flat as the flap. Negative while
    // the corner is still within the curl.
    const float q =
        static_cast<float>(static_cast<double>(static_cast<float>(p) * kS) - kPi * static_cast<double>(r));
    return {static_cast<int>(r), p, q};
}

// Coordinates are those of the w x h sheet with its origin at the top left; points may fall
// outside it. The modes differ by mirroring: right modes measure x from W, bottom modes y from H.
PeelPoints CEffectPeel::Points(int mode, int w, int h, const PeelStep& step) {
    const int64_t p = step.p, W = w, H = h;
    const int r = step.r;
    const float q = step.q, fp = static_cast<float>(p), fr = static_cast<float>(r);
    // Distance of the tip from its original corner along the normal: p S to the fold line plus q
    // beyond it.
    const float u = fp * kS + q;
    const float pTn = fp * kTn;
    const int64_t t = tr(pTn);
    // Where the fold line leaves the sheet when it is steeper than the side allows. With H = 600,
    // p = 300 meets the side at t = 519; p = 400 gives t = 692, so B moves to the far horizontal
    // edge at (692 - 600) / 1.732 = 53.
    const int64_t b = tr((pTn - static_cast<float>(H)) / kTn);
    // The inner line C-D runs parallel to the fold at distance r, which is r / sin 60 along the
    // horizontal edge.
    const int64_t c = p - tr(fr / kS);
    const float cTn = static_cast<float>(c) * kTn;
    const int64_t t2 = tr(cTn);
    const int64_t d = tr((cTn - static_cast<float>(H)) / kTn);
    const int64_t kx = tr(0.4 * r * static_cast<double>(kS));
    const int64_t ky = tr(-0.4 * r * static_cast<double>(kC));
    const int64_t rC = tr(fr * kC);
    PeelPoints pt{};
    switch (mode) {
        case kLeftTop:
            pt.A = {p, 0};
            pt.B = t < H ? PeelPoint{0, t} : PeelPoint{b, H};
            pt.C = {c, 0};
            pt.D = t2 < H ? PeelPoint{0, t2} : PeelPoint{d, H};
            // E is where the lifted corner lands. F and P are where the flap's two edges from E
            // meet the fold line, so E, F and P enclose the flap.
            pt.E = {tr(u * kS), tr(u * kC)};
            pt.F = {pt.E.x - tr(q / kTn), pt.E.y - tr(q)};
            pt.P = {pt.E.x - tr(q * kTn), pt.E.y + tr(q)};
            // G prolongs the edge E-P beyond the fold by the curl's radius, giving the line that
            // bounds the curl.
            pt.G = {pt.E.x - tr((fr + q) * kTn), pt.E.y + tr(fr + q)};
            pt.K = {2 * pt.F.x - kx - pt.A.x, ky};
            // Row at which the border of the uncovered area changes from the curve to the inner
            // line.
            pt.My = pt.F.y / 2 - rC;
            break;
        case kRightTop:
            pt.A = {W - p, 0};
            pt.B = t < H ? PeelPoint{W, t} : PeelPoint{W - b, H};
            pt.C = {W - c, 0};
            pt.D = t2 < H ? PeelPoint{W, t2} : PeelPoint{W - d, H};
            pt.E = {W - tr(u * kS), tr(u * kC)};
            pt.F = {pt.E.x + tr(q / kTn), pt.E.y - tr(q)};
            pt.P = {pt.E.x + tr(q * kTn), pt.E.y + tr(q)};
            pt.G = {pt.E.x + tr((fr + q) * kTn), pt.E.y + tr(fr + q)};
            pt.K = {2 * pt.F.x + kx - pt.A.x, ky};
            pt.My = pt.F.y / 2 - rC;
            break;
        case kLeftBottom:
            pt.A = {p, H};
            pt.B = t < H ? PeelPoint{0, H - t} : PeelPoint{b, 0};
            pt.C = {c, H};
            // This mode compares the inner line's height unrounded.
            pt.D = cTn < static_cast<float>(H) ? PeelPoint{0, H - t2} : PeelPoint{d, 0};
            pt.E = {tr(u * kS), tr(static_cast<float>(H) - u * kC)};
            pt.F = {pt.E.x - tr(q / kTn), pt.E.y + tr(q)};
            pt.P = {pt.E.x - tr(q * kTn), pt.E.y - tr(q)};
            // Here the edge line E-P is prolonged to the sheet's left side, x = 0, instead of by
            // the radius.
            pt.G = {0, pt.P.y - tr(static_cast<float>(pt.P.x) / kTn)};
            pt.K = {2 * pt.F.x - kx - pt.A.x, H - ky};
            pt.My = rC + (pt.F.y + H) / 2;
            break;
        default:  // kRightBottom
            pt.A = {W - p, H};
            pt.B = t < H ? PeelPoint{W, H - t} : PeelPoint{W - b, 0};
            pt.C = {W - c, H};
            pt.D = t2 < H ? PeelPoint{W, H - t2} : PeelPoint{W - d, 0};
            pt.E = {W - tr(u * kS), tr(static_cast<float>(H) - u * kC)};
            pt.F = {pt.E.x + tr(q / kTn), pt.E.y + tr(q)};
            pt.P = {pt.E.x + tr(q * kTn), pt.E.y - tr(q)};
            pt.G = {pt.E.x + tr((fr + q) * kTn), pt.E.y - tr(fr + q)};
            pt.K = {2 * pt.F.x + kx - pt.A.x, H - ky};
            pt.My = rC + (pt.F.y + H) / 2;
            break;
    }
    // Must come after the switch, as it depends on the final F, A and K; bezier relies on it.
    pt.lambda = static_cast<double>(pt.F.y + pt.A.y) - 2.0 * static_cast<double>(pt.K.y);
    return pt;
}

// Writes just the values whose row range holds y and leaves the others alone. The caller therefore
// fills the row with -1 first, and two sheets can share one row. The steps must run in this order:
// the curl's near end is copied from the uncovered span set by steps 1 and 2.
void CEffectPeel::RowSpans(const PeelPoints& pt, bool top, bool left, int64_t edge, int64_t y, PeelSpans s) {
    // Rows lo <= y < hi for the top corners' rules, or the bottom corners' mirror-image ranges.
    auto in = [y](int64_t lo, int64_t hi) { return lo <= y && y < hi; };
    const PeelPoint &C = pt.C, &D = pt.D, &E = pt.E, &F = pt.F, &P = pt.P, &G = pt.G;
    const int64_t My = pt.My;
    // 1: the inner line.
    if (C.y != D.y && (top ? My <= y && y <= D.y : in(D.y, My))) {
        if (left)
            s[0] = edge, s[1] = line(D, C, y);
        else
            s[0] = line(D, C, y), s[1] = edge;
    }
    // 2: the curved image of the horizontal edge.
    if (top ? in(C.y, My) : in(My, C.y)) {
        if (left)
            s[0] = edge, s[1] = bezier(pt, y);
        else
            s[0] = bezier(pt, y), s[1] = edge;
    }
    // 3: the curl up to the edge line G-P.
    if (top ? in(P.y, G.y) : in(G.y, P.y)) {
        if (left)
            s[2] = s[1], s[3] = line(G, P, y);
        else
            s[2] = line(G, P, y), s[3] = s[0];
    }
    // 4: the curl up to the fold segment P-F, where the flap begins.
    if (top ? in(F.y, P.y) : in(P.y, F.y)) {
        // Curl and flap share this column, so no pixel falls between them. Steps 6 and 7 supply
        // the flap's other end: their ranges, split at E.y, together cover the rows of this step.
        const int64_t fold = line(P, F, y);
        if (left)
            s[2] = s[1], s[3] = fold, s[4] = fold;
        else
            s[2] = fold, s[3] = s[0], s[5] = fold;
    }
    // 5: the curl up to the curve.
    if (top ? in(My, F.y) : in(F.y, My)) {
        if (left)
            s[2] = s[1], s[3] = bezier(pt, y);
        else
            s[2] = bezier(pt, y), s[3] = s[0];
    }
    // 6 and 7: the flap's far edges P-E and E-F.
    if (top ? in(E.y, P.y) : in(P.y, E.y)) (left ? s[5] : s[4]) = line(P, E, y);
    if (top ? in(F.y, E.y) : in(E.y, F.y)) (left ? s[5] : s[4]) = line(E, F, y);
}

std::vector<int64_t> CEffectPeel::RowTable(int mode, int width, int height, const PeelStep& step) {
    const int64_t H = height;
    if (mode != kExpand) {
        // Starts with all spans empty, since RowSpans sets only some of them.
        std::vector<int64_t> rows(static_cast<size_t>(H) * 6, -1);
        const PeelPoints pt = Points(mode, width, height, step);
        const bool top = mode == kLeftTop || mode == kRightTop,
                   left = mode == kLeftTop || mode == kLeftBottom;
        for (int64_t y = 0; y < H; ++y)
            RowSpans(pt, top, left, left ? 0 : width, y, &rows[static_cast<size_t>(y) * 6]);
        return rows;
    }
    std::vector<int64_t> rows(static_cast<size_t>(H) * 12, -1);
    const int64_t hx = width / 2, hy = height / 2;
    // The top-left quarter is a sheet of half the size whose bottom-right corner, the picture's
    // centre, is lifted.
    const PeelPoints tl = Points(kRightBottom, static_cast<int>(hx), static_cast<int>(hy), step);
    const PeelPoints trq = mirrored(tl, true, false, hx, hy), bl = mirrored(tl, false, true, hx, hy),
                     br = mirrored(tl, true, true, hx, hy);
    // With an odd height the last row belongs to no quarter: for 601 rows hy is 300, row 600 keeps
    // its -1 values and drawSheet copies the first picture there.
    for (int64_t y = 0; y < 2 * hy; ++y) {
        int64_t* row = &rows[static_cast<size_t>(y) * 12];
        // Left quarters write values 0..5 and right ones 6..11. A value set by both the upper and
        // the lower quarter keeps the lower one's result.
        RowSpans(tl, false, false, hx, y, row);
        RowSpans(trq, false, true, hx - 1, y, row + 6);
        RowSpans(bl, true, false, hx + 1, y, row);
        RowSpans(br, true, true, hx - 1, y, row + 6);
    }
    return rows;
}

bool CEffectPeel::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    const int mode = ParamValue(desc, INT32_MIN, INT32_MAX);
    if (mode == kExpand) return PeelFromCentre(desc, first, second, output, elapsed);
    if (!DistortablePictures(first, second, output)) return false;
    // Tested before the mode, so at the end even an unknown mode shows the second picture.
    if (elapsed >= desc.dwTotal) {
        copyAll(*output, second);
        return true;
    }
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const PeelStep step = Step(W, H, elapsed, desc.dwTotal, false);
    if (mode < kLeftTop || mode > kRightBottom || step.q < 0) {
        // The sheet still lies flat (or the mode is not one of the corners).
        copyAll(*output, first);
        return true;
    }
    // The plain copies above are blits and come before this lock, because DirectDraw does not blit
    // a locked surface.
    LockedPictures pic({*output, first, second});
    if (!pic.ok()) return false;
    const std::vector<int64_t> rows = RowTable(mode, W, H, step);
    const PeelPoints pt = Points(mode, W, H, step);
    // Sized by the frame's width plus height; the table computes larger distances on demand.
    const ReachTable reach(step.r, int64_t{W} + H + 2);
    const bool left = mode == kLeftTop || mode == kLeftBottom, top = mode == kLeftTop || mode == kRightTop;
    const Box frame{0, W - 1, 0, H - 1};
    drawSheet(pic, rows, 6, 0, frame, pt, left ? -1 : 1, top ? -1 : 1, frame, reach);
    return true;
}

bool CEffectPeel::PeelFromCentre(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    // Step would treat a zero duration as the last step; copying the second picture gives that end
    // directly.
    if (desc.dwTotal == 0) {  // no duration: where the effect ends
        copyAll(*output, second);
        return true;
    }
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    const PeelStep step = Step(W, H, elapsed, desc.dwTotal, true);
    if (step.q < 0) {
        copyAll(*output, first);
        return true;
    }
    LockedPictures pic({*output, first, second});
    if (!pic.ok()) return false;
    const std::vector<int64_t> rows = RowTable(kExpand, W, H, step);
    const int64_t hx = W / 2, hy = H / 2;
    const PeelPoints tl = Points(kRightBottom, static_cast<int>(hx), static_cast<int>(hy), step);
    const ReachTable reach(step.r, int64_t{W} + H + 2);
    // What drawSheet needs for one quarter. `draw` is the area filled and reaches the frame's last
    // row and column; `box` limits the source and stops at 2 hx - 1 and 2 hy - 1, so they differ
    // for odd sizes.
    struct Quarter {
        PeelPoints points;
        int offset, signX, signY;
        Box draw, box;
    };
    const Quarter quarters[] = {
        {tl, 0, 1, 1, {0, hx, 0, hy}, {0, hx, 0, hy}},
        {mirrored(tl, true, false, hx, hy), 6, -1, 1, {hx, W - 1, 0, hy}, {hx, 2 * hx - 1, 0, hy}},
        {mirrored(tl, true, true, hx, hy),
         6,
         -1,
         -1,
         {hx, W - 1, hy, H - 1},
         {hx, 2 * hx - 1, hy, 2 * hy - 1}},
        {mirrored(tl, false, true, hx, hy), 0, 1, -1, {0, hx, hy, H - 1}, {0, hx, hy, 2 * hy - 1}},
    };
    // Neighbouring quarters both include column hx or row hy, so the later quarter in the list
    // decides those pixels.
    for (const Quarter& q : quarters)
        drawSheet(pic, rows, 12, q.offset, q.draw, q.points, q.signX, q.signY, q.box, reach);
    return true;
}

}  // namespace slidora
