// I420 to packed 24-bit DIB.
#include "platform/grabora/picture.h"

#include <algorithm>
#include <cstring>

#include "platform/qwikit/dib.h"

namespace platform::grabora {

namespace {
// Sizes and fills a device-independent bitmap from planar YUV. The caller first asks for the byte
// count, allocates that much, then has the header and rows written there, one pixel conversion at
// a time.
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;
uint8_t clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}
}  // namespace

size_t packedDibBytes(int width, int height) {
    // The product is widened to 64 bits before the comparison, so large int sizes cannot overflow
    // past the limit.
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxPixels) return 0;
    return sizeof(qwikit::DibHeader) + qwikit::DibStride(width, 24) * static_cast<size_t>(height);
}

// Fixed point scaled by 256, with 128 added to round. Luma 235 with neutral chroma gives 298 * 219
// + 128 = 65390, and 65390 >> 8 is 255.
void yuvToBgr(int y, int u, int v, uint8_t* bgr) {
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    bgr[0] = clamp8((c + 516 * d + 128) >> 8);
    bgr[1] = clamp8((c - 100 * d - 208 * e + 128) >> 8);
    bgr[2] = clamp8((c + 409 * e + 128) >> 8);
}

void writePackedDib(const Frame& frame, uint8_t* out) {
    const int w = frame.width, h = frame.height;
    qwikit::DibHeader hd{};
    hd.biSize = sizeof hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = 24;
    hd.biCompression = qwikit::kBiRgb;
    const size_t stride = qwikit::DibStride(w, 24);
    hd.biSizeImage = static_cast<uint32_t>(stride * h);
    hd.biXPelsPerMeter = hd.biYPelsPerMeter = qwikit::kDefaultPelsPerMeter;
    std::memcpy(out, &hd, sizeof hd);
    const uint8_t* yp = frame.data.data();
    const uint8_t* up = yp + size_t(w) * h;
    const uint8_t* vp = up + size_t(w / 2) * (h / 2);
    for (int row = 0; row < h; ++row) {
        // Picture row 0 lands in the last stored row.
        uint8_t* dst = out + sizeof hd + stride * size_t(h - 1 - row);
        const size_t c = size_t(row / 2) * (w / 2);
        for (int x = 0; x < w; ++x)
            yuvToBgr(yp[size_t(row) * w + x], up[c + x / 2], vp[c + x / 2], dst + 3 * x);
        // Clears the bytes that pad a row to its stride.
        std::memset(dst + 3 * size_t(w), 0, stride - 3 * size_t(w));
    }
}

}  // namespace platform::grabora
