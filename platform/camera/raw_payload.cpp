// Raw band layout of the camera's uncompressed modes.
#include "platform/camera/raw_payload.h"

namespace platform::camera {
namespace {

bool Fits(int w, int h) {
    // A group takes 4 luma samples and a band takes 4 lines, so both sides must divide by 4.
    return w > 0 && h > 0 && w % 4 == 0 && h % 4 == 0;
}

}  // namespace

bool PackRawPayload(const Picture& p, std::span<uint8_t> out) {
    const int w = p.width, h = p.height;
    if (!Fits(w, h) || out.size() < RawPayloadBytes(w, h)) return false;
    const size_t cw = static_cast<size_t>(w) / 2;
    uint8_t* dst = out.data();
    for (int row = 0; row < h; ++row) {
        const uint8_t* y = p.y.data() + static_cast<size_t>(row) * w;
        // Band line 0 and 2: U rows 2b and 2b+1; line 1 and 3: V rows 2b and 2b+1.
        const int line = row & 3;
        const size_t crow = static_cast<size_t>(row / 4) * 2 + static_cast<size_t>(line / 2);
        const uint8_t* c = ((line & 1) ? p.v.data() : p.u.data()) + crow * cw;
        // Each group is 6 bytes, so a line of 640 pixels fills 160 * 6 = 960. Chroma samples 2g
        // and 2g + 1 cover the same width as the four luma samples.
        for (int g = 0; g < w / 4; ++g) {
            *dst++ = y[4 * g];
            *dst++ = y[4 * g + 1];
            *dst++ = y[4 * g + 2];
            *dst++ = y[4 * g + 3];
            *dst++ = c[2 * g];
            *dst++ = c[2 * g + 1];
        }
    }
    return true;
}

bool UnpackRawPayload(std::span<const uint8_t> payload, int w, int h, Picture& p) {
    // Checked before the resize, so a refused payload leaves the picture untouched. Bytes beyond
    // the needed size are ignored.
    if (!Fits(w, h) || payload.size() < RawPayloadBytes(w, h)) return false;
    p.resize(w, h);
    const size_t cw = static_cast<size_t>(w) / 2;
    const uint8_t* src = payload.data();
    for (int row = 0; row < h; ++row) {
        uint8_t* y = p.y.data() + static_cast<size_t>(row) * w;
        const int line = row & 3;
        // The same row mapping as in PackRawPayload(); the two must change together.
        const size_t crow = static_cast<size_t>(row / 4) * 2 + static_cast<size_t>(line / 2);
        uint8_t* c = ((line & 1) ? p.v.data() : p.u.data()) + crow * cw;
        for (int g = 0; g < w / 4; ++g) {
            y[4 * g] = *src++;
            y[4 * g + 1] = *src++;
            y[4 * g + 2] = *src++;
            y[4 * g + 3] = *src++;
            c[2 * g] = *src++;
            c[2 * g + 1] = *src++;
        }
    }
    return true;
}

}  // namespace platform::camera
