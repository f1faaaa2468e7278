// The oil drop: the inner picture inside the circle, the outer one mapped from the ring onto the disc.
#include "slideshow/effects/curl/oil_drop.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

constexpr int kContract = 18;

}  // namespace

double CEffectOilDrop::Radius(int mode, int height, DWORD elapsed, DWORD total) {
    if (total == 0) return 0;
    const double e = static_cast<double>(std::min(elapsed, total)), t = static_cast<double>(total);
    const double a = mode == kContract ? t - e : e;
    return height * std::sqrt(a) * a / (std::sqrt(t) * t);
}

bool CEffectOilDrop::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                            IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !second || !output || !*output) return false;
    LockedPictures p({*output, first, second});
    if (!p.ok()) return false;
    const int W = p.width(), H = p.height(), bpp = p.bytesPerPixel();
    const int mode = ParamValue(desc, INT32_MIN, INT32_MAX);
    const bool contract = mode == kContract;
    const int inner = elapsed >= desc.dwTotal || !contract ? 2 : 1;
    const int outer = contract ? 2 : 1;
    if (elapsed >= desc.dwTotal) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t* o = p.row(0, y) + static_cast<ptrdiff_t>(x) * bpp;
                const uint8_t* s = p.row(2, y) + static_cast<ptrdiff_t>(x) * bpp;
                o[0] = s[0], o[1] = s[1], o[2] = s[2];
            }
        return true;
    }
    const double cx = W / 2.0, cy = H / 2.0;
    const double R = std::sqrt(cx * cx + cy * cy);
    const double r = Radius(mode, H, elapsed, desc.dwTotal);
    const double r2 = r * r;
    double k = R - r;
    if (k == 0) k = 1.0;
    // The scale depends on the distance alone: rows y and H - y, and columns x and W - x, share it.
    constexpr double kInside = -1.0;
    std::vector<double> scale(static_cast<size_t>(W));
    auto drawRow = [&](int y) {
        uint8_t* o = p.row(0, y);
        const double dy = y - cy;
        for (int x = 0; x < W; ++x, o += bpp) {
            const double g = scale[static_cast<size_t>(x)];
            const uint8_t* s = nullptr;
            if (g == kInside) {
                s = p.row(inner, y) + static_cast<ptrdiff_t>(x) * bpp;
            } else {
                const double sx = std::trunc(cx + (x - cx) * g), sy = std::trunc(cy + dy * g);
                const int ix = static_cast<int>(std::clamp(sx, 0.0, W - 1.0));
                const int iy = static_cast<int>(std::clamp(sy, 0.0, H - 1.0));
                s = p.row(outer, iy) + static_cast<ptrdiff_t>(ix) * bpp;
            }
            o[0] = s[0], o[1] = s[1], o[2] = s[2];
        }
    };
    for (int y = 0; y <= H / 2; ++y) {
        const double dy = y - cy;
        for (int x = 0; x < W; ++x) {
            if (x > W / 2) {
                scale[static_cast<size_t>(x)] = scale[static_cast<size_t>(W - x)];
                continue;
            }
            const double dx = x - cx;
            const double d2 = dx * dx + dy * dy;
            // rho / dist = R (dist - r) / ((R - r) dist), both products formed alike, so that a drop of
            // radius 0 maps every pixel onto itself exactly. Pixels on the rim belong inside.
            const double dist = std::sqrt(d2 > 0 ? d2 : 1.0);
            scale[static_cast<size_t>(x)] = d2 <= r2 ? kInside : R * (dist - r) / (k * dist);
        }
        drawRow(y);
        if (H - y < H && H - y != y) drawRow(H - y);
    }
    return true;
}

}  // namespace slidora
