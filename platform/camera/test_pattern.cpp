// Test pattern: the top half holds eight colour bars (tell U from V), the bottom half a horizontal
// luma ramp, and a white box with a black core travels across both so motion is visible.
#include "platform/camera/test_pattern.h"

#include <array>

namespace platform::camera {
namespace {

// Paints one picture of a synthetic scene from nothing but the frame number, the size and the
// options, so equal arguments give equal bytes. render first fixes where the box stands, then
// fills luma pixel by pixel, then the half-size chroma planes. The chroma loop repeats the bar and
// box tests of the luma loop, and the two must change together or colour and brightness drift
// apart. Brightness acts on luma alone.
struct Yuv {
    uint8_t y, u, v;
};
// 75% bars: white, yellow, cyan, green, magenta, red, blue, black (BT.601 studio range).
constexpr std::array<Yuv, 8> kBars = {{{180, 128, 128},
                                       {162, 44, 142},
                                       {131, 156, 44},
                                       {112, 72, 58},
                                       {84, 184, 198},
                                       {65, 100, 212},
                                       {35, 212, 114},
                                       {16, 128, 128}}};

// The percentage acts on the distance from black, so 16 stays 16 at any setting: 180 at 10 percent
// gives 16 + 16 = 32. The clamp matters for large percentages: 235 at 200 gives 454, held at 255.
uint8_t Scale(int y, int percent) {
    const int v = 16 + (y - 16) * percent / 100;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void TestPattern::render(uint32_t frame, int width, int height, Picture& out) const {
    out.resize(width, height);
    if (out.empty()) return;
    const int half = height / 2;
    const int box = height / 6 > 2 ? height / 6 : 2;
    const int travel = width + box;
    // The remainder runs from 0 to travel - 1, so the box slides in from the left edge and out at
    // the right. At 160 x 120 and speed 4 the box is 20 wide and travel 180; frame 45 puts it back
    // at -20, fully hidden. The 64-bit product keeps large frame numbers from overflowing before
    // the remainder.
    const int boxX = static_cast<int>((static_cast<int64_t>(frame) * options_.speed) % travel) - box;
    const int boxY = (height - box) / 2 + static_cast<int>((frame / 8) % 3) - 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = out.y.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            int value;
            if (y < half) {
                value = kBars[static_cast<size_t>(x) * 8 / width].y;
            } else {
                // Column 0 gives 16 and the last column 235; the inner test avoids dividing by
                // zero at width 1.
                value = 16 + x * 219 / (width > 1 ? width - 1 : 1);
            }
            if (x >= boxX && x < boxX + box && y >= boxY && y < boxY + box) {
                const bool core = x >= boxX + box / 4 && x < boxX + box - box / 4 && y >= boxY + box / 4 &&
                                  y < boxY + box - box / 4;
                value = core ? 16 : 235;
            }
            row[x] = Scale(value, options_.brightness);
        }
    }
    const int cw = out.chromaWidth(), ch = out.chromaHeight();
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            const int x = cx * 2, y = cy * 2;
            uint8_t u = 128, v = 128;
            if (y < half) {
                const Yuv& bar = kBars[static_cast<size_t>(x) * 8 / width];
                u = bar.u;
                v = bar.v;
            }
            // The top left luma position of each 2x2 block decides for the whole chroma sample.
            if (x >= boxX && x < boxX + box && y >= boxY && y < boxY + box) u = v = 128;
            const size_t i = static_cast<size_t>(cy) * cw + cx;
            out.u[i] = u;
            out.v[i] = v;
        }
    }
}

}  // namespace platform::camera
