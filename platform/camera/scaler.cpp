// Bilinear plane scaler in 16.16 fixed point with pixel centres aligned, edges clamped.
#include "platform/camera/scaler.h"

#include <algorithm>
#include <cstdint>

namespace platform::camera {
namespace {

void ScalePlane(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    // Keeps equal sizes bit-exact and skips the arithmetic.
    if (sw == dw && sh == dh) {
        std::copy(src, src + static_cast<size_t>(sw) * sh, dst);
        return;
    }
    // Source position of output sample i: (i + 0.5) * s / d - 0.5, in 1/65536.
    const auto pos = [](int i, int s, int d) {
        // Halving 640 to 320 puts output 0 at 65536 - 32768 = 32768, midway between samples 0 and
        // 1. Enlarging 2 to 4 puts it at -16384, a quarter sample before the edge, hence the
        // clamps below.
        return static_cast<int64_t>((2 * i + 1) * static_cast<int64_t>(s) * 32768 / d) - 32768;
    };
    for (int y = 0; y < dh; ++y) {
        const int64_t fy = std::clamp<int64_t>(pos(y, sh, dh), 0, static_cast<int64_t>(sh - 1) << 16);
        const int y0 = static_cast<int>(fy >> 16);
        // On the last row both indices coincide, so the blend never reads past the plane.
        const int y1 = std::min(y0 + 1, sh - 1);
        const int wy = static_cast<int>(fy & 0xFFFF);
        for (int x = 0; x < dw; ++x) {
            const int64_t fx = std::clamp<int64_t>(pos(x, sw, dw), 0, static_cast<int64_t>(sw - 1) << 16);
            const int x0 = static_cast<int>(fx >> 16);
            const int x1 = std::min(x0 + 1, sw - 1);
            const int wx = static_cast<int>(fx & 0xFFFF);
            const int64_t a = src[static_cast<size_t>(y0) * sw + x0],
                          b = src[static_cast<size_t>(y0) * sw + x1];
            const int64_t c = src[static_cast<size_t>(y1) * sw + x0],
                          d = src[static_cast<size_t>(y1) * sw + x1];
            // Each pair of weights adds up to 65536, so a flat area keeps its value.
            const int64_t top = a * (65536 - wx) + b * wx;
            const int64_t bottom = c * (65536 - wx) + d * wx;
            // Two weightings scale the sum by 2^32, which needs 64 bits; adding 2^31 rounds to
            // nearest instead of down.
            const int64_t v = (top * (65536 - wy) + bottom * wy + (int64_t{1} << 31)) >> 32;
            dst[static_cast<size_t>(y) * dw + x] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
        }
    }
}

}  // namespace

void ScalePicture(const Picture& in, int width, int height, Picture& out) {
    out.resize(width, height);
    if (out.empty()) return;
    if (in.empty()) {
        // No input picture gives video black: luma 16 with neutral chroma 128.
        std::fill(out.y.begin(), out.y.end(), 16);
        std::fill(out.u.begin(), out.u.end(), 128);
        std::fill(out.v.begin(), out.v.end(), 128);
        return;
    }
    ScalePlane(in.y.data(), in.width, in.height, out.y.data(), width, height);
    // Chroma goes by its own rounded-up sizes, not by half the luma scale, so odd sizes stay
    // within the planes.
    ScalePlane(in.u.data(), in.chromaWidth(), in.chromaHeight(), out.u.data(), out.chromaWidth(),
               out.chromaHeight());
    ScalePlane(in.v.data(), in.chromaWidth(), in.chromaHeight(), out.v.data(), out.chromaWidth(),
               out.chromaHeight());
}

}  // namespace platform::camera
