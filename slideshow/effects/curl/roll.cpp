// The roll: the flat first picture, the wound-up band with its highlight, the uncovered second picture.
#include "slideshow/effects/curl/roll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "slideshow/effects/distort/faded_copy.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Draws one step of a cylinder rolling across the picture in three layers. Render copies the whole
// first picture, repaints the band within one radius of the axis with wound-up source pixels, then
// blits the second picture over the part the roll has passed. Radius and Axis fix the geometry and
// are shared by the four directions. The blit has to follow the locked drawing, since it needs the
// surfaces unlocked.
constexpr double kHalfPi = 1.570796325;
constexpr int kLeft = 1, kRight = 2, kTop = 3, kBottom = 4;

}  // namespace

int CEffectRoll::Radius(int mode, int width, int height) {
    const int s = mode == kLeft || mode == kRight ? width : height;
    // A sixteenth of the side the roll travels along, and at least 1 because Render divides by it.
    return std::max(s / 16, 1);
}

int64_t CEffectRoll::Axis(int mode, int width, int height, DWORD elapsed, DWORD total) {
    const int rho = Radius(mode, width, height);
    // A zero duration counts as 1, and elapsed is capped so the axis stops at its end position.
    const uint64_t t = total ? total : 1, e = std::min<uint64_t>(elapsed, t);
    switch (mode) {
        case kLeft:
            // The path is one radius longer than the side so that the band leaves the picture: at
            // width 800 the radius is 50, the axis ends at 850 and its trailing rim at 800.
            return ScaledElapsed(e, uint64_t(width) + rho, t);
        case kRight:
            return width - ScaledElapsed(e, uint64_t(width) + rho, t);
        case kTop:
            return ScaledElapsed(e, uint64_t(height) + rho, t);
        default:
            return height - ScaledElapsed(e, uint64_t(height) + rho, t);
    }
}

bool CEffectRoll::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                         IDirectDrawSurface** output, DWORD elapsed) {
    const int mode = ParamValue(desc, INT32_MIN, INT32_MAX);
    if (mode < kLeft || mode > kBottom) return false;
    if (!DistortablePictures(first, second, output)) return false;
    int W = 0, H = 0;
    int64_t p = 0;
    int rho = 1;
    {
        LockedPictures pic({*output, first});
        if (!pic.ok()) return false;
        W = pic.width(), H = pic.height();
        const int bpp = pic.bytesPerPixel();
        rho = Radius(mode, W, H);
        p = Axis(mode, W, H, elapsed, desc.dwTotal);
        const size_t rowBytes = static_cast<size_t>(W) * bpp;
        for (int y = 0; y < H; ++y) std::memcpy(pic.row(0, y), pic.row(1, y), rowBytes);
        const bool across = mode == kLeft || mode == kRight;
        const int size = across ? W : H;
        // Per band position: the wound-up source (or -1 when it is not used) and the highlight.
        const int64_t lo = std::max<int64_t>(p - rho, 0), hi = std::min<int64_t>(p + rho, size - 1);
        std::vector<int> source, light;
        for (int64_t i = lo; i <= hi; ++i) {
            // Positive on the side already uncovered and within -rho..rho, as acos needs.
            const int64_t delta = mode == kLeft || mode == kTop ? p - i : i - p;
            // Arc length back to the source: with rho = 50 it is 78 at the trailing rim, 157 above
            // the axis and 235 at the leading rim.
            const int64_t wound = static_cast<int64_t>(
                std::trunc((std::acos(static_cast<double>(delta) / rho) + kHalfPi) * rho));
            const int64_t s = mode == kLeft || mode == kTop ? p - wound : p + wound;
            // Near the start the arc reaches back past the picture's edge; those positions get -1
            // and keep the flat first picture.
            const bool used = mode == kLeft || mode == kTop ? s > 0 && s < size : s < size && s >= 0;
            source.push_back(used ? static_cast<int>(s) : -1);
            // Brightest above the axis and 0 at the rims: rho = 50 at distance 25 gives 25 * 80 /
            // 50 = 40.
            light.push_back(static_cast<int>((rho - std::abs(i - p)) * 80 / rho));
        }
        auto lighten = [](uint8_t* o, const uint8_t* in, int h) {
            for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(std::min(255, in[c] + h));
        };
        // Source pixels come from the first picture, not the output, so positions already painted
        // do not affect later ones.
        for (int64_t i = lo; i <= hi; ++i) {
            const int s = source[static_cast<size_t>(i - lo)], h = light[static_cast<size_t>(i - lo)];
            if (s < 0) continue;
            if (across) {
                for (int y = 0; y < H; ++y)
                    lighten(pic.row(0, y) + i * bpp, pic.row(1, y) + static_cast<ptrdiff_t>(s) * bpp, h);
            } else {
                uint8_t* o = pic.row(0, static_cast<int>(i));
                const uint8_t* in = pic.row(1, s);
                for (int x = 0; x < W; ++x) lighten(o + x * bpp, in + x * bpp, h);
            }
        }
    }
    auto clampL = [](int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The same rectangle serves as source and target, so the second picture appears in place.
    // While the axis is within one radius of its starting edge, the rectangle has no area inside
    // the picture.
    RECT r{};
    switch (mode) {
        case kLeft:
            r = {0, 0, clampL(p - rho), H};
            break;
        case kRight:
            r = {clampL(p + rho), 0, W, H};
            break;
        case kTop:
            r = {0, 0, W, clampL(p - rho)};
            break;
        default:
            r = {0, clampL(p + rho), W, H};
            break;
    }
    BltSurfaceRect(*output, r, second, r);
    return true;
}

}  // namespace slidora
