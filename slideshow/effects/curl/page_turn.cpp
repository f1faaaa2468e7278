// The page turn: uncovered rows, the grey turned-over strip and the shadow lens.
#include "slideshow/effects/curl/page_turn.h"

#include <algorithm>
#include <cmath>

#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// From the literal angles in extended precision, kept as doubles.
const double kSinPi8 = static_cast<double>(std::sin(0.39269908125L));
const double kTan3Pi8 = static_cast<double>(std::tan(1.17809724375L));

// The coordinates are 64-bit so that squared distances between far-off circle centres and pixels
// do not overflow.
struct IPoint {
    int64_t x, y;
};

// Rounds toward zero, so -20.7 becomes -20, not -21; centres and arc points can lie outside the
// picture and be negative.
int64_t trunc64(double v) {
    return static_cast<int64_t>(std::trunc(v));
}

int32_t modeOf(const tag_EffectRunDesc& desc) {
    return ParamValue(desc, INT32_MIN, INT32_MAX);
}

}  // namespace

void ReflectAcrossLine(POINT& out, int px, int py, int x1, int y1, int x2, int y2) {
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    int64_t n = dx * dx + dy * dy;
    if (n == 0) n = 1;
    // For the point (3, 1) and the line (0, 0)-(4, 4), n = 32 and both foot coordinates are 64 /
    // 32 = 2, so the image is (1, 3). If the two line points coincide, the foot comes out as (0,
    // 0) and the result is (-px, -py).
    const int64_t fx = ((int64_t{py} - y1) * dy * dx + int64_t{px} * dx * dx + int64_t{x1} * dy * dy) / n;
    const int64_t fy = ((int64_t{px} - x1) * dx * dy + int64_t{py} * dy * dy + int64_t{y1} * dx * dx) / n;
    out.x = static_cast<LONG>(2 * fx - px);
    out.y = static_cast<LONG>(2 * fy - py);
}

bool CEffectPageTurn::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                             IDirectDrawSurface** output, DWORD elapsed) {
    if (!DistortablePictures(first, second, output)) return false;
    DWORD w32 = 0, h32 = 0;
    GetSurfaceInfo(first, &w32, &h32, nullptr);
    const LONG W = static_cast<LONG>(w32), H = static_cast<LONG>(h32);
    const uint64_t total = desc.dwTotal ? desc.dwTotal : 1;
    const int64_t D = ScaledElapsed(std::min<uint64_t>(elapsed, total), uint64_t(W) + uint64_t(H), total);
    // The whole first picture goes down before anything else, so later steps draw only what the
    // turn changes, and an unknown mode can simply stop here.
    BltSurfaceRect(*output, {0, 0, W, H}, first, {0, 0, W, H});
    const int mode = modeOf(desc);
    if (mode < 5 || mode > 8) return true;
    // Each row further from the starting corner uncovers one pixel less. In mode 5 with D = 100,
    // row 10 has k = 90 and shows columns 0 to 90 of second, if the picture is that wide.
    for (int64_t i = 0; i < std::min<int64_t>(H, D); ++i) {
        const int64_t k = D - i;
        const LONG row = static_cast<LONG>(i);
        RECT r{};
        switch (mode) {
            case 5:
                r = {0, row, static_cast<LONG>(std::min<int64_t>(k + 1, W)), row + 1};
                break;
            case 6:
                r = {static_cast<LONG>(std::max<int64_t>(W - k, 0)), row, W, row + 1};
                break;
            case 7:
                r = {0, H - row - 1, static_cast<LONG>(std::min<int64_t>(k, W)), H - row};
                break;
            default:
                r = {static_cast<LONG>(std::max<int64_t>(W - k, 0)), H - row - 1, W, H - row};
                break;
        }
        BltSurfaceRect(*output, r, second, r);
    }
    const int64_t r = D / 2;
    const double R = r / kSinPi8;
    // t is the distance from a circle's centre to a chord of length D, so a circle of radius R
    // passes through the chord's ends, up to truncation. For D = 100, r = 50, t = 120 and R is
    // about 130.7.
    const int64_t t = trunc64(r * kTan3Pi8);
    const int64_t L = trunc64(D / std::sqrt(2.0));
    IPoint c1{}, c2{}, c4{}, pa{}, pb{};
    // For D = 100 in mode 5, c1 = (50, 220), c2 = (-20, 50) and c4 = (50, -20). pa = (50, 89) and
    // pb = (110, 50) are the points where the arcs about c1 and c2 bulge furthest; the line
    // through them sets the shading of the strip.
    switch (mode) {
        case 5:
            c1 = {r, D + t}, c2 = {D - t, r}, c4 = {r, D - t};
            pa = {r, trunc64(D + t - R)}, pb = {trunc64(D - t + R), r};
            break;
        case 6:
            c1 = {W - r, D + t}, c2 = {W - D + t, r}, c4 = {W - r, D - t};
            pa = {W - r, trunc64(D + t - R)}, pb = {trunc64(W - D + t - R), r};
            break;
        case 7:
            c1 = {D + t, H - r}, c2 = {r, H - D + t}, c4 = {D - t, H - r};
            pa = {trunc64(D + t - R), H - r}, pb = {r, trunc64(H - D + t - R)};
            break;
        default:
            c1 = {W - D - t, H - r}, c2 = {W - r, H - D + t}, c4 = {W - D + t, H - r};
            pa = {trunc64(W - D - t + R), H - r}, pb = {W - r, trunc64(H - D + t - R)};
            break;
    }
    // A vertical or degenerate crease has no slope: no strip and no shadow are drawn.
    if (R <= 0 || pa.x == pb.x) return true;
    const double m = static_cast<double>(pa.y - pb.y) / static_cast<double>(pa.x - pb.x);
    const double c = static_cast<double>(pb.x * pa.y - pb.y * pa.x) / static_cast<double>(pb.x - pa.x);
    const double norm = std::sqrt(1 + m * m);
    const double R2 = R * R;
    // The surfaces are locked only after the blits, since DirectDraw refuses to blit to or from a
    // locked surface.
    LockedPictures p({*output, first});
    if (!p.ok()) return true;
    const int bpp = p.bytesPerPixel();
    auto q = [](int64_t x, int64_t y, const IPoint& k) {
        return static_cast<double>((x - k.x) * (x - k.x) + (y - k.y) * (y - k.y));
    };
    for (int64_t y = 0; y < H; ++y) {
        uint8_t* out = p.row(0, static_cast<int>(y));
        const uint8_t* in = p.row(1, static_cast<int>(y));
        for (int64_t x = 0; x < W; ++x) {
            // True on the side of the diagonal that still shows the first picture. In mode 5 with
            // D = 100, row 10 turns true at x = 91, just past the uncovered columns, so the strip
            // does not paint over them.
            bool beyond = false;
            switch (mode) {
                case 5:
                    beyond = x > D - y;
                    break;
                case 6:
                    beyond = W - x > D - y;
                    break;
                case 7:
                    beyond = x > y - (H - D);
                    break;
                default:
                    beyond = W - x > y - (H - D);
                    break;
            }
            uint8_t* o = out + x * bpp;
            const double q1 = q(x, y, c1);
            if (beyond && q1 > R2 && q(x, y, c2) < R2) {
                // s is the signed distance from the line through pa and pb. With L = 70, s = 20
                // gives 255 - 6200 / 70 = 167, while the negative side stays between 250 and 255.
                // L is at least 1 here, because D below 2 makes R zero and returns earlier.
                const int64_t s = trunc64((y - m * x - c) / norm);
                int64_t g = 0;
                if (s >= 0) {
                    g = 255 - (310 * s) / L;
                    if (g <= 100) g = 100;
                } else {
                    g = 255 + (110 * s) / L;
                    if (g <= 250) g = 250;
                }
                o[0] = o[1] = o[2] = static_cast<uint8_t>(std::clamp<int64_t>(g, 0, 255));
            } else if (q1 < R2 && q(x, y, c4) < R2) {
                // The shadow falls where the circles about c1 and c4 overlap. It darkens the first
                // picture's colour bytes by 100, stopping at 0, so 150 becomes 50 and 60 becomes
                // 0.
                const uint8_t* f = in + x * bpp;
                for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<uint8_t>(std::max(f[ch] - 100, 0));
            }
        }
    }
    return true;
}

}  // namespace slidora
