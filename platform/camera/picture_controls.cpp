// Lookup tables of the camera's picture controls.
#include "platform/camera/picture_controls.h"

#include <algorithm>
#include <cmath>

namespace platform::camera {
namespace {

uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void PictureControls::update(const ControlValues& c) {
    const int contrast = std::min<int>(c.contrast, 63);
    const int brightness = std::min<int>(c.brightness, 127);
    const int gamma = std::min<int>(c.gamma, 31);
    for (int i = 0; i < 256; ++i) {
        int y = i;
        // 32 is a gain of 1, with black (16) as the fixed point: contrast 48 takes 116 to 16 + 100
        // * 48 / 32 = 166.
        if (contrast != 32) y = 16 + (y - 16) * contrast / 32;
        // The ends 16 and 235 map to themselves, and pow() must not see the negative base a value
        // below 16 would give.
        if (gamma != 15 && y > 16 && y < 235) {
            // Exponent 16 / (gamma + 1): larger values lift the mid tones.
            const double x = (y - 16) / 219.0;
            // With gamma 31 the exponent is 0.5, so 71 becomes 126.
            y = 16 + static_cast<int>(std::lround(219.0 * std::pow(x, 16.0 / (gamma + 1))));
        }
        // y is still unclamped, so brightness can bring back levels that contrast pushed out of
        // range.
        if (brightness != 36) y += (brightness - 36) * 2;
        luma_[static_cast<size_t>(i)] = Clamp8(y);
        int u = i, v = i;
        if (!c.colourEnable) {
            u = v = 128;
        } else {
            const int sat = std::clamp<int>(c.saturation, -100, 100);
            if (sat != 0) {
                // -100 collapses every sample to 128; +100 doubles the distance from it, so 150
                // becomes 172.
                u = 128 + (u - 128) * (100 + sat) / 100;
                v = 128 + (v - 128) * (100 + sat) / 100;
            }
            // Division truncates toward zero, so gains from 124 to 130 add nothing.
            u += (static_cast<int>(c.blueGain) - 127) / 4;
            v += (static_cast<int>(c.redGain) - 127) / 4;
        }
        cb_[static_cast<size_t>(i)] = Clamp8(u);
        cr_[static_cast<size_t>(i)] = Clamp8(v);
    }
    // Judged from the finished tables, so settings whose effect rounds away also let apply()
    // return early.
    identity_ = true;
    for (int i = 0; i < 256; ++i) {
        const auto k = static_cast<size_t>(i);
        if (luma_[k] != i || cb_[k] != i || cr_[k] != i) identity_ = false;
    }
}

void PictureControls::apply(Picture& p) const {
    if (identity_) return;
    for (auto& s : p.y) s = luma_[s];
    for (auto& s : p.u) s = cb_[s];
    for (auto& s : p.v) s = cr_[s];
}

void MirrorPicture(Picture& p) {
    const auto flip = [](std::vector<uint8_t>& plane, int w, int h) {
        for (int y = 0; y < h; ++y) {
            auto row = plane.begin() + static_cast<ptrdiff_t>(y) * w;
            std::reverse(row, row + w);
        }
    };
    // Each plane is reversed over its own width, which keeps chroma beside its luma.
    flip(p.y, p.width, p.height);
    flip(p.u, p.chromaWidth(), p.chromaHeight());
    flip(p.v, p.chromaWidth(), p.chromaHeight());
}

}  // namespace platform::camera
