// The temporal enhancer's label: a keyed plate with a double forward arrow.
#include "driver/interp/enhancer_label.h"

#include "driver/media/overlay_blender.h"

namespace driver::interp {

namespace {

constexpr uint32_t kLabelSeed = 0x2C9E4B17u;
constexpr int kW = kLabelWidth;
constexpr int kH = kLabelHeight;

struct LabelPlanes {
    BYTE y[kW * kH];
    BYTE u[kW * kH];
    BYTE v[kW * kH];
};

// Opaque plate (U + V = 256), a half-mixed rim (U + V = 213), transparent outside (U + V = 0).
constexpr LabelPlanes PlainLabel() {
    LabelPlanes p{};
    const auto onPlate = [](int x, int y, int inset) {
        return x >= 2 + inset && x <= kW - 3 - inset && y >= 2 + inset && y <= kH - 3 - inset;
    };
    // Two arrow heads pointing right, side by side in the middle of the plate.
    const auto arrow = [](int x, int y) {
        const int cy = kH / 2;
        const int dy = y < cy ? cy - y : y - cy;
        for (int k = 0; k < 2; ++k) {
            const int x0 = kW / 2 - 28 + 28 * k;
            if (x >= x0 && x < x0 + 24 && x - x0 < 24 - dy && dy < 16) {
                return true;
            }
        }
        return false;
    };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            if (!onPlate(x, y, 0)) {
                continue;
            }
            if (!onPlate(x, y, 1)) {
                p.y[i] = 235;
                p.u[i] = 106;
                p.v[i] = 107;
                continue;
            }
            p.y[i] = arrow(x, y) ? 235 : 40;
            p.u[i] = 128;
            p.v[i] = 128;
        }
    }
    return p;
}

constexpr void ScramblePlane(BYTE (&plane)[kW * kH], uint32_t seed) {
    namespace scramble = core::scramble;
    constexpr int32_t words = kW / 4;
    for (int32_t i = 0; i < kH; ++i) {
        for (int32_t j = 0; j < words; ++j) {
            BYTE* b = plane + i * kW + 4 * j;
            const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                  static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
            const uint32_t s = scramble::ScrambleWord(word, scramble::Counter(i, j, words), j, seed);
            b[0] = static_cast<BYTE>(s);
            b[1] = static_cast<BYTE>(s >> 8);
            b[2] = static_cast<BYTE>(s >> 16);
            b[3] = static_cast<BYTE>(s >> 24);
        }
    }
}

constexpr LabelPlanes StoredLabel() {
    LabelPlanes p = PlainLabel();
    ScramblePlane(p.y, kLabelSeed);
    ScramblePlane(p.u, kLabelSeed);
    ScramblePlane(p.v, kLabelSeed);
    return p;
}

constexpr LabelPlanes kStored = StoredLabel();
// Attach tells stored from plain pictures by their first two bytes.
static_assert(kStored.y[0] != kStored.y[1]);
static_assert(PlainLabel().y[0] == PlainLabel().y[1]);

LabelPlanes label = kStored;

}  // namespace

LabelPicture EnhancerLabel() {
    return {label.y, label.u, label.v, kLabelSeed};
}

}  // namespace driver::interp
