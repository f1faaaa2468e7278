// The pixel-mapped transitions. Each keeps the evaluation order of its formulas; terms that depend only on
// the column or only on the row are computed once per column or row.
#include "slideshow/effects/mapped/pixel_mapped.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/win32/strings.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

// Draws one step of five transitions by choosing, for each output pixel, which pixel of the first
// or second picture lands there. Each Render calls begin, which checks the pointers and caps sizes
// and times into a Step, then deals with totals too short to divide, locks the three pictures and
// loops over their pixels. Whole-surface blits and fills go before the locks, pixel copies after
// them. kFirst, kSecond and kOut are positions in the list given to LockedPictures, so they must
// follow its order.
constexpr int kFirst = 0, kSecond = 1, kOut = 2;
constexpr double kPi = 3.14159265;

// Truncation toward zero of a value that may lie far outside the frame (NaN gives 0).
int tr(double v) {
    // NaN is the one value that differs from itself; clamp would pass it on to the cast, which is
    // undefined for it.
    if (!(v == v)) return 0;
    // Limiting to 2^30 either way keeps the cast defined: 1e12 becomes 1073741824, while -2.7
    // simply becomes -2.
    return static_cast<int>(std::clamp(v, -1073741824.0, 1073741824.0));
}

void copyPixel(uint8_t* to, const uint8_t* from) {
    to[0] = from[0], to[1] = from[1], to[2] = from[2];
}

// The first three bytes of `count` pixels.
void copyColours(uint8_t* to, const uint8_t* from, int count, int bpp) {
    // At 32 bits the fourth byte must survive, so each pixel is merged as one word; memcpy avoids
    // any alignment demand on the row pointers.
    if (bpp == 4) {
        for (int i = 0; i < count; ++i) {
            uint32_t d, s;
            std::memcpy(&d, to + 4 * i, 4);
            std::memcpy(&s, from + 4 * i, 4);
            // The top byte stays from the target and the low three come from the source:
            // 0x80112233 with 0xFF445566 gives 0x80445566.
            d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
            std::memcpy(to + 4 * i, &d, 4);
        }
    } else {
        // At 24 bits there is no fourth byte to keep, so the row is copied in one piece.
        std::memcpy(to, from, static_cast<size_t>(count) * 3);
    }
}

// Goes row by row because the pitch may be larger than the visible bytes of a row. The pictures
// must already be locked.
void copyPicture(const LockedPictures& p, int to, int from) {
    for (int y = 0; y < p.height(); ++y)
        copyColours(p.row(to, y), p.row(from, y), p.width(), p.bytesPerPixel());
}

// The surfaces are borrowed, never released here. After begin, e is at most T and both fit a
// signed int, which the casts in the effects rely on.
struct Step {
    IDirectDrawSurface *first, *second, *out;
    int W = 0, H = 0;
    uint32_t T = 0, e = 0;

    void whole(IDirectDrawSurface* from) const {
        const RECT all{0, 0, W, H};
        BltSurfaceRect(out, all, from, all);
    }
    // The end a total too short for the effect shows: first at 0, second after it.
    bool shortEnd() const {
        // Returns true so that a Render can end with this call's result.
        whole(e == 0 ? first : second);
        return true;
    }
};

// Fills s only when all pointers are present; on false the caller must not use it.
bool begin(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
           IDirectDrawSurface** output, DWORD elapsed, Step* s) {
    if (!first || !second || !output || !*output) return false;
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    s->first = first, s->second = second, s->out = *output;
    // A quarter of the int range leaves room for a width times four bytes per pixel.
    s->W = static_cast<int>(std::min<DWORD>(w, INT32_MAX / 4));
    s->H = static_cast<int>(std::min<DWORD>(h, INT32_MAX / 4));
    // T is capped before e, because e is limited by the capped value; a late step therefore counts
    // as the final one.
    s->T = std::min<DWORD>(desc.dwTotal, INT32_MAX);
    s->e = std::min<DWORD>(elapsed, s->T);
    return true;
}

// The bounds span the whole int range, so each Render decides for itself what an unlisted mode
// shows.
int32_t modeOf(const tag_EffectRunDesc& desc) {
    return ParamValue(desc, INT32_MIN, INT32_MAX);
}

}  // namespace

void RotatePixelsAbout(uint8_t* output, ptrdiff_t outputPitch, const uint8_t* source, ptrdiff_t sourcePitch,
                       int width, int height, int bitsPerPixel, int cx, int cy, double angle) {
    const int B = bitsPerPixel / 8;
    // Fewer than three bytes per pixel would make copyPixel run past the pixel.
    if (B < 3 || width <= 0 || height <= 0) return;
    const double sa = std::sin(angle), ca = std::cos(angle);
    for (int y = 0; y < height; ++y) {
        const double dy = static_cast<double>(y) - cy;
        // These two products depend on the row alone and are reused for each column.
        const double rowU = dy * sa, rowV = dy * ca;
        uint8_t* out = output + static_cast<ptrdiff_t>(y) * outputPitch;
        for (int x = 0; x < width; ++x) {
            const double dx = static_cast<double>(x) - cx;
            const double u = NearestHalfUp(dx * ca - rowU), v = NearestHalfUp(dx * sa + rowV);
            // Far outside the picture the sums need not fit an int: compare as doubles first.
            const double sxd = cx + u, syd = cy + v;
            // Written as a negated test so that NaN is skipped too. With pivot (-1, -1) and a
            // quarter turn, output (0, 0) has dx = dy = 1, giving u = -1 and sxd = -2, so it keeps
            // its value.
            if (!(sxd >= 0 && sxd < width && syd >= 0 && syd < height)) continue;
            const int sx = static_cast<int>(sxd), sy = static_cast<int>(syd);
            copyPixel(out + static_cast<ptrdiff_t>(x) * B,
                      source + static_cast<ptrdiff_t>(sy) * sourcePitch + sx * B);
        }
    }
}

bool CEffectRotateIn::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    Step s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    // Lays down the background for pixels the turning picture misses. It has to precede the locks,
    // since a locked surface cannot be blitted to.
    s.whole(first);
    // Avoids dividing by zero below. begin has capped e to 0 as well, so this shows first.
    if (s.T == 0) return s.shortEnd();
    LockedPictures p({first, second, s.out});
    if (!p.ok()) return false;
    // Runs from half a turn at e = 0 to no turn at e = T, where the mapping is the identity and
    // second covers the frame. At 500 of 1000 it is a quarter turn.
    const double a = static_cast<double>(s.T - s.e) * kPi / s.T;
    const int W = p.width(), H = p.height();
    int cx = 0, cy = 0;
    switch (modeOf(desc)) {
        // The pivots lie just outside the top-left, top-right, bottom-left and bottom-right
        // corners. At half a turn about any of them the picture falls wholly outside the frame, so
        // the first step shows only first.
        case 5:
            cx = -1, cy = -1;
            break;
        case 6:
            cx = W, cy = -1;
            break;
        case 7:
            cx = -1, cy = H;
            break;
        case 8:
            cx = W, cy = H;
            break;
        default:
            return true;  // the output stays the first picture
    }
    RotatePixelsAbout(p.row(kOut, 0), p.pitch(), p.row(kSecond, 0), p.pitch(), W, H, p.bytesPerPixel() * 8,
                      cx, cy, a);
    return true;
}

bool CEffectSpiral::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                           IDirectDrawSurface** output, DWORD elapsed) {
    Step s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    // A total of 0 or 1 would make half zero and the division for f invalid.
    if (s.T <= 1) return s.shortEnd();
    LockedPictures p({first, second, s.out});
    if (!p.ok()) return false;
    const uint32_t half = s.T >> 1, e = s.e;
    // Positive up to the middle, while first is shown; then the turn reverses and second is shown.
    // The 64-bit product keeps 2 * e from wrapping.
    const int sign = 2 * static_cast<uint64_t>(e) < s.T ? 1 : -1;
    const int dir = modeOf(desc) == 1 ? 1 : -1;
    // The picture's scale: it falls from 1 to 0 at the middle and grows back. An odd total can
    // push it above 1 at the end: T = 3 has half = 1, so e = 3 gives f = 2.
    const double f = std::fabs(static_cast<double>(half) - e) / half;
    // Two full turns over the whole total, so the angle is a whole turn both at the middle and at
    // the end. At e = 250 of 1000 it is half a turn with f = 0.5.
    const double a = static_cast<double>(dir * sign * 4) * e * kPi / s.T;
    const int src = sign > 0 ? kFirst : kSecond;
    const int W = p.width(), H = p.height(), B = p.bytesPerPixel();
    const int cx = W >> 1, cy = H >> 1;
    // The shrunken picture is centred by halving the space left over: W = 800 and f = 0.5 give mx
    // = 200 and sw = 400, so columns 200 to 599.
    const int mx = tr((1 - f) * W) >> 1, my = tr((1 - f) * H) >> 1;
    const int sw = tr(f * W), sh = tr(f * H);
    if (sw <= 0 || sh <= 0) return true;  // f = 0: nothing is written, the output keeps its content
    const double ca = std::cos(a), sa = std::sin(a);
    // The tables are members, so their memory is reused from step to step; failing to grow them
    // ends the step before any pixel is written.
    try {
        columnX_.resize(static_cast<size_t>(W));
        columnY_.resize(static_cast<size_t>(W));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int x = 0; x < W; ++x) {
        const double dx = x - cx;
        columnX_[x] = cx + dx * ca;
        columnY_[x] = cy + dx * sa;
    }
    for (int y = 0; y < H; ++y) {
        const double dy = y - cy;
        const double rowX = dy * sa, rowY = dy * ca;
        uint8_t* out = p.row(kOut, y);
        for (int x = 0; x < W; ++x) {
            // Turns the output pixel about the centre back into the frame of the unturned,
            // shrunken picture.
            const int rx = tr(columnX_[x] - rowX), ry = tr(columnY_[x] + rowY);
            if (rx < mx || rx >= mx + sw || ry < my || ry >= my + sh) continue;
            // Dividing by f undoes the shrinking: with mx = 200 and f = 0.5, rx = 300 reads source
            // column 200.
            const int column = tr((rx - mx) / f), row = tr((ry - my) / f);
            // Needed besides the window test, since truncated margins and an f above 1 can lead
            // outside the source.
            if (column < 0 || column >= W || row < 0 || row >= H) continue;
            copyPixel(out + x * B, p.row(src, row) + column * B);
        }
    }
    return true;
}

bool CEffectBowl::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    Step s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    // As in the spiral, half would be 0 and is a divisor in both phases.
    if (s.T <= 1) return s.shortEnd();
    const int32_t mode = modeOf(desc);
    if (mode < 5 || mode > 8) {
        s.whole(first);
        return true;
    }
    LockedPictures p({first, second, s.out});
    if (!p.ok()) return false;
    const int W = p.width(), H = p.height(), B = p.bytesPerPixel();
    // The rolling radius is a fifth of the height; R is the source radius that fills the disc.
    // Both are at least 1 so that tiny frames do not divide by zero.
    const int rb = std::max(H / 5, 1), R = std::max(std::min(W, H) / 2, 1);
    const uint64_t half = s.T >> 1, e = s.e;
    const bool bottom = mode == 7 || mode == 8;
    const float halfW = W * 0.5f, halfH = H * 0.5f;

    // The disc (cxb, cyb, rho); passed: a plain window on second.
    int64_t cxb = 0, cyb = 0, rho = rb;
    // A sample's angle is left - theta where x < cxb and right + theta elsewhere (theta from the acos of
    // dy / d): 180 + phi degrees both while rolling, then 360 and 0 degrees, in radians.
    double left = 0, right = 0;
    // The first half of the total rolls the disc to the middle column, the second half grows it
    // there.
    const bool rolling = e < half;
    bool passed = false;
    if (rolling) {
        // Computed in 64 bits: with W = 800 and T = 1000, e = 250 has travelled 250 * 400 / 500 =
        // 200 pixels.
        const int64_t travel = static_cast<int64_t>(e * static_cast<uint64_t>(W / 2) / half);
        cxb = mode == 5 || mode == 7 ? travel : W - travel;
        cyb = bottom ? H - rb : rb;
        // The turn follows the centre's position, 180 degrees for every rb pixels: cxb = 200 with
        // rb = 120 gives 300 degrees.
        const float phi = static_cast<float>(cxb * 180) / static_cast<float>(rb);
        left = right = (180 + static_cast<double>(phi)) * 0.017453292222222222;
    } else {
        cxb = W / 2;
        const int64_t g = static_cast<int64_t>((e - half) * static_cast<uint64_t>(W / 2) / half);
        rho = g + rb;
        // The centre moves inward as fast as the radius grows, so the disc keeps touching its edge
        // until the centre reaches mid-height.
        cyb = bottom ? H - rho : rho;
        // From here the centre stays at mid-height and only rho grows. In an 800 by 600 frame rho
        // ends at 400 + 120 = 520, beyond the 500 pixels to a corner, so second fills the frame.
        passed = bottom ? !(cyb > H / 2) : !(cyb < H / 2);
        if (passed) cyb = H / 2;
        // With right left at 0, both sides now map without any turn, so the growing disc shows
        // second upright.
        left = 360 * 0.017453292222222222;
    }
    const float rho2 = static_cast<float>(rho) * static_cast<float>(rho);
    // Stretches disc distances to source distances: R = 300 over rho = 120 reads 2.5 source pixels
    // per output pixel.
    const double scale = static_cast<double>(R) / static_cast<double>(rho);
    // sin and cos of (angle -+ theta) from cos theta = dy / d and sin theta = sqrt(1 - cos^2): the
    // rotation that equals the inverse cosine, sine and cosine of each sample.
    const double sl = std::sin(left), cl = std::cos(left), sr = std::sin(right), cr = std::cos(right);
    const int centreX = static_cast<int>(halfW), centreY = static_cast<int>(halfH);
    for (int y = 0; y < H; ++y) {
        uint8_t* out = p.row(kOut, y);
        const uint8_t* f = p.row(kFirst, y);
        const float dy = static_cast<float>(y - cyb);
        // A row that misses the disc is copied whole, without testing its pixels.
        if (dy * dy >= rho2) {
            copyColours(out, f, W, B);
            continue;
        }
        for (int x = 0; x < W; ++x) {
            const float dx = static_cast<float>(x - cxb);
            const float square = dx * dx + dy * dy;
            if (!(square < rho2)) {
                copyPixel(out + x * B, f + x * B);
                continue;
            }
            // Once passed, the window shows second at its own position, with no scaling.
            if (passed) {
                copyPixel(out + x * B, p.row(kSecond, y) + x * B);
                continue;
            }
            const float d = std::sqrt(square);
            int column = centreX, row = centreY;
            // The exact centre has no direction, and dividing by d would give NaN; it takes the
            // middle source pixel.
            if (d != 0) {
                const double c = std::clamp(static_cast<double>(dy / d), -1.0, 1.0);
                // This sine is never negative, so it loses the sign of dx; the test of x against
                // cxb below restores it.
                const double sn = std::sqrt(1 - c * c);
                double sinA, cosA;
                if (x < cxb)
                    sinA = sl * c - cl * sn, cosA = cl * c + sl * sn;
                else
                    sinA = sr * c + cr * sn, cosA = cr * c - sr * sn;
                const double r = d * scale;
                // Keeps rounding at the rim, and frames one pixel wide or high, inside the source.
                column = std::clamp(tr(r * sinA + halfW), 0, W - 1);
                row = std::clamp(tr(r * cosA + halfH), 0, H - 1);
            }
            copyPixel(out + x * B, p.row(kSecond, row) + column * B);
        }
    }
    return true;
}

// Works out which stretch of each line is drawn and from which picture, in three equal phases.
// First narrows from the start of the frame, then a pinch travels through it with second before it
// and first behind, and last second widens to full. Spans are symmetric: right is length minus
// left.
bool CEffectTwist::BuildSpans(uint32_t elapsed, uint32_t total, int length, int count,
                              std::vector<Span>* spans) {
    try {
        // Each line starts as not drawn (-1, -1), which also is the result for a total below 3.
        spans->assign(static_cast<size_t>(std::max(count, 0)), Span{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int64_t t3 = total / 3, e = std::min(elapsed, total);
    if (t3 == 0 || length <= 0 || count <= 0) return true;
    const int L = length, N = count, hl = L / 2;
    const float s45 = static_cast<float>(std::sin(0.7853981625));
    auto full = [&](int y, bool second) { (*spans)[y] = Span{0, L, second}; };
    // Row y on the quadratic curve P0, P1, P2 (y0 < y2); false where den is 0.
    auto curve = [&](int y, bool second, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2,
                     int64_t y2) {
        // Solves den * t^2 + 2 * (y1 - y0) * t + y0 - y = 0, the curve's height set equal to y.
        // With den = 0 it is no longer quadratic, and the line is left to the caller.
        const int64_t den = y0 - 2 * y1 + y2;
        if (den == 0) return false;
        double disc = static_cast<double>((y1 - y0) * (y1 - y0)) - static_cast<double>(den) * (y0 - y);
        // Replaces a negative value so that the square root stays a real number.
        if (disc < 0) disc = 1.0;
        const double root = std::sqrt(disc);
        const float t1 = static_cast<float>((static_cast<double>(y0 - y1) + root) / den);
        const double t2 = (static_cast<double>(y0 - y1) - root) / den;
        // Takes the first root when it lies on the curve's 0 to 1 stretch, otherwise the second.
        const double t = t1 >= 0 && t1 <= 1 ? static_cast<double>(t1) : t2;
        const int left = tr((1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * x1 + t * t * x2);
        (*spans)[y] = Span{left, L - left, second};
        return true;
    };
    auto line = [&](int y, bool second, double left) {
        const int l = tr(left);
        (*spans)[y] = Span{l, L - l, second};
    };
    if (e < t3) {
        const int64_t a = MulDiv(hl, static_cast<int>(e), static_cast<int>(std::min<int64_t>(t3, INT32_MAX)));
        const int64_t yb = tr(N * std::sqrt(static_cast<double>(e)) / std::sqrt(static_cast<double>(t3)));
        const int64_t m =
            yb - tr((N / 3) * std::sqrt(static_cast<double>(e)) / std::sqrt(static_cast<double>(t3)));
        for (int y = 0; y < N; ++y) {
            if (y >= yb)
                full(y, false);
            else
                curve(y, false, a, 0, 0, m, 0, yb);
        }
    } else if (e < 2 * t3) {
        const int64_t c = e - t3;
        const int t3i = static_cast<int>(std::min<int64_t>(t3, INT32_MAX));
        const int64_t b = MulDiv(hl, static_cast<int>(c), t3i);
        const int64_t q = static_cast<int64_t>(static_cast<__int128>(hl) * c * c / t3 / t3);
        const int64_t g = MulDiv(N, static_cast<int>(c), t3i);
        const double r = 25.0 * c / t3;
        // Bow the two curves: k1 grows from 0 to 17 while k2 shrinks from 17 to 0.
        const int64_t k1 = tr(r * s45), k2 = tr((25 - r) * s45);
        for (int y = 0; y < N; ++y) {
            if (y < g) {
                // Without a bow and with an even g the control point sits exactly halfway and den
                // is 0; the straight edge between the same end points is used instead.
                if (!curve(y, true, hl - b, 0, ((hl - b) + hl) / 2 - k1, g / 2 + k1, hl, g) && g != 0)
                    line(y, true, static_cast<double>(y * b) / g + (hl - b));
            } else if (y > g) {  // row g, the pinch, is not drawn
                if (!curve(y, false, hl, g, (q + hl) / 2 - k2, (g + N) / 2 - k2, q, N) && g != N)
                    line(y, false, static_cast<double>((y - g) * (q - hl)) / (N - g) + hl);
            }
        }
    } else {
        const int64_t c = e - 2 * t3;
        const int64_t b3 =
            MulDiv(hl, static_cast<int>(c), static_cast<int>(std::min<int64_t>(t3, INT32_MAX)));
        // Lines before yq are already full. When the total is not a multiple of 3, c can end up to
        // 2 above t3; yq is then at least N and all lines are full.
        const int64_t yq = static_cast<int64_t>(static_cast<__int128>(c) * c * N / t3 / t3);
        const int64_t y1 = N / 3 - tr(static_cast<double>(c * c) * N * 0.3333333333333333 / t3 / t3) + yq;
        for (int y = 0; y < N; ++y) {
            if (y < yq)
                full(y, true);
            else
                curve(y, true, 0, yq, 0, y1, hl - b3, N);
        }
    }
    return true;
}

bool CEffectTwist::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                          IDirectDrawSurface** output, DWORD elapsed) {
    Step s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    DWORD bits = 0;
    GetSurfaceInfo(first, nullptr, nullptr, &bits);
    // The fill shows wherever no span is drawn, and must come before the locks.
    FillSurfaceColor(s.out, static_cast<DWORD>(s.W), static_cast<DWORD>(s.H), bits, desc.crFill);
    if (s.T / 3 == 0) return s.shortEnd();
    LockedPictures p({first, second, s.out});
    if (!p.ok()) return false;
    const bool rows = modeOf(desc) == 15;
    const int W = p.width(), H = p.height(), B = p.bytesPerPixel();
    // L is the length of a line and N the number of lines, so the same loop serves rows and
    // columns.
    const int L = rows ? W : H, N = rows ? H : W;
    std::vector<Span> spans;
    if (!BuildSpans(s.e, s.T, L, N, &spans)) return false;
    // Position i along line n is pixel (i, n) of a row span, (n, i) of a column span.
    const ptrdiff_t along = rows ? B : p.pitch(), across = rows ? p.pitch() : B;
    for (int n = 0; n < N; ++n) {
        const Span& span = spans[n];
        // Skips undrawn lines (-1) and spans that have closed or crossed.
        if (span.left < 0 || span.left >= span.right) continue;
        // The share of its length a line is squeezed to: a span 200 to 600 of 800 gives 0.5, so
        // output 300 reads source 200.
        const double width = static_cast<double>(span.right - span.left) / L;
        const uint8_t* src = p.row(span.second ? kSecond : kFirst, 0) + n * across;
        uint8_t* out = p.row(kOut, 0) + n * across;
        // The span's last pixel (x = right) is drawn too, within the frame.
        const int last = std::min(span.right, L - 1);
        for (int i = std::max(span.left, 0); i <= last; ++i) {
            // The extra pixel at x = right computes source L, one past the end, and is pulled back
            // to L - 1.
            const int si = std::clamp(tr((i - span.left) / width), 0, L - 1);
            copyPixel(out + i * along, src + si * along);
        }
    }
    return true;
}

// Needs total above 0; Render returns earlier when e >= T. At 500 of 1000, X is 10.25 + 15.625 +
// 600 = 625.875, halved and truncated to 312.
int MultiplySpread(uint32_t elapsed, uint32_t total) {
    const double e = elapsed, T = total;
    const double u = 5.0 * e / T;
    const double X = (static_cast<double>(0.000001f) * e + static_cast<double>(0.02f)) * e + u * u * u + 600;
    return tr(X * e / T);
}

void MultiplyGrid(int side, std::vector<int>* starts, std::vector<int>* sizes) {
    starts->clear();
    sizes->clear();
    // Tiles are laid out from half the side, so any remainder is split into two equal edge tiles:
    // 768 gives r = 4, a 4-pixel tile, 38 tiles of 20 and another of 4.
    const int h = side >> 1, n = h / 20, r = h - 20 * n;
    if (r == 0) {
        for (int j = 0; j < 2 * n; ++j) starts->push_back(20 * j), sizes->push_back(20);
        return;
    }
    const int count = 2 * n + 2;
    starts->push_back(0), sizes->push_back(r);
    for (int j = 1; j < count - 1; ++j) starts->push_back(r + 20 * (j - 1)), sizes->push_back(20);
    starts->push_back(r + 20 * (count - 2)), sizes->push_back(r);
}

bool CEffectMultiply::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    Step s;
    if (!begin(desc, first, second, output, elapsed, &s)) return false;
    // Also catches a total of 0, which MultiplySpread could not divide by.
    if (s.e >= s.T) {
        s.whole(second);
        return true;
    }
    LockedPictures p({first, second, s.out});
    if (!p.ok()) return false;
    const int W = p.width(), H = p.height(), B = p.bytesPerPixel();
    const int D = MultiplySpread(s.e, s.T);
    // Second is the base; tiles of first are drawn over it wherever they map inside the picture.
    copyPicture(p, kOut, kSecond);
    // Each output column (row) maps to one source column (row), the same for every tile it crosses.
    auto axis = [D](int side, int limit, std::vector<int32_t>* map) {
        std::vector<int> starts, sizes;
        MultiplyGrid(side, &starts, &sizes);
        // Starts at -1 so that a pixel no tile covers, such as the last one of an odd side, keeps
        // second.
        map->assign(static_cast<size_t>(side), -1);
        const size_t n = starts.size();
        for (size_t j = 0; j < n; ++j) {
            const int x0 = starts[j], w = sizes[j];
            // Each tile views its own width plus 2 * D source pixels. Inner tiles are centred on
            // themselves, while edge tiles extend only inward. With D = 10, the tile at 100 starts
            // at source 90 and its last pixel reads 128.
            const int64_t origin = j == 0 ? x0 : j == n - 1 ? x0 - 2 * int64_t{D} : x0 - int64_t{D};
            const double scale = w == 20 ? D * static_cast<double>(0.1f) + 1 : 1 + 2.0 * D / w;
            for (int x = x0; x < x0 + w && x < side; ++x) {
                const int sx = tr((x - x0) * scale + static_cast<double>(origin));
                (*map)[x] = sx >= 0 && sx < limit ? sx : -1;
            }
        }
    };
    try {
        axis(W, W, &sourceX_);
        axis(H, H, &sourceY_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < H; ++y) {
        // A row that maps outside the source is skipped whole, leaving second visible.
        if (sourceY_[y] < 0) continue;
        const uint8_t* f = p.row(kFirst, sourceY_[y]);
        uint8_t* out = p.row(kOut, y);
        for (int x = 0; x < W; ++x)
            if (sourceX_[x] >= 0) copyPixel(out + x * B, f + sourceX_[x] * B);
    }
    return true;
}

}  // namespace slidora
