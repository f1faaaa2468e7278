// The BGR to full-range YUV 4:2:0 conversion against the formula in double precision, over odd widths
// and heights and padded strides.
#include "platform/dshow/rgb_to_yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::dshow {
namespace {

// The expected planes, packed without padding: y has w values a row, while u and v have (w + 1) /
// 2. The comparison must therefore index them differently from the converter's padded output.
struct Planes {
    std::vector<uint8_t> y, u, v;
};

// The model: top-down pixel (x, y) of bottom-up rows; chroma of each 2x2 block's mean, edges repeated.
Planes model(const std::vector<uint8_t>& rows, int stride, int w, int h) {
    auto px = [&](int x, int y, int c) {
        // Channel c is 0 for blue, 1 for green and 2 for red. The row is counted from the end
        // because the bottom row is stored first, and std::min repeats the last column and row: at
        // width 7, x = 7 reads column 6.
        return double(rows[size_t(h - 1 - std::min(y, h - 1)) * stride + std::min(x, w - 1) * 3 + c]);
    };
    // The luma weights add up to 1, so y stays within 0 to 255 and needs no clamp, unlike the
    // chroma below.
    Planes p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.y.push_back(
                uint8_t(std::lround(0.299 * px(x, y, 2) + 0.587 * px(x, y, 1) + 0.114 * px(x, y, 0))));
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
            double r = 0, g = 0, b = 0;
            // k runs over the block as (0,0), (1,0), (0,1), (1,1), and each pixel adds a quarter.
            // At an odd edge px repeats the last pixel, so the mean still has four parts.
            for (int k = 0; k < 4; ++k) {
                r += px(x + k % 2, y + k / 2, 2) / 4;
                g += px(x + k % 2, y + k / 2, 1) / 4;
                b += px(x + k % 2, y + k / 2, 0) / 4;
            }
            // The clamp is needed at the extremes: pure blue gives u = 128 + 127.5, which rounds
            // to 256 and would wrap to 0 in a byte.
            auto clamp = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
            p.u.push_back(clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b));
            p.v.push_back(clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b));
        }
    return p;
}

TEST(BgrToYuvj420, FollowsTheFormulaOverOddSizesAndStrides) {
    // The widths include 8 and its neighbours, and 17 and 641, each one past a multiple of 8, so
    // rows with leftover pixels are covered. Width 1 and height 1 leave only repeated edges.
    for (int w : {1, 7, 8, 9, 17, 641})
        for (int h : {1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const int stride = w * 3 + 5;  // padding of our own beyond the 4-byte rule
            std::vector<uint8_t> rows(size_t(stride) * h);
            // The pattern fills the padding as well, so a converter that read past the end of a
            // row would get values that are not the repeated edge.
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t((i * 37 + i / 7 * 11) & 255);
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            // Each plane has a different amount of padding, 3, 2 and 1 bytes a row, so a stride
            // used for the wrong plane would shift the rows and show up as a difference.
            std::vector<uint8_t> y(size_t(w + 3) * h), u(size_t(cw + 2) * ch), v(size_t(cw + 1) * ch);
            BgrToYuvj420(rows.data(), stride, w, h, y.data(), w + 3, u.data(), cw + 2, v.data(), cw + 1);
            const Planes want = model(rows, stride, w, h);
            int worst = 0;
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                    worst = std::max(worst, std::abs(y[size_t(r) * (w + 3) + x] - want.y[size_t(r) * w + x]));
            for (int r = 0; r < ch; ++r)
                for (int x = 0; x < cw; ++x) {
                    worst =
                        std::max(worst, std::abs(u[size_t(r) * (cw + 2) + x] - want.u[size_t(r) * cw + x]));
                    worst =
                        std::max(worst, std::abs(v[size_t(r) * (cw + 1) + x] - want.v[size_t(r) * cw + x]));
                }
            // One step of difference is allowed for rounding, since the model works in doubles.
            EXPECT_LE(worst, 1);
        }
}

TEST(BgrToYuvj420, GreyStaysGreyAndTheExtremesReachTheEnds) {
    struct Case {
        uint8_t b, g, r, y, u, v;
    } cases[] = {{0, 0, 0, 0, 128, 128},
                 {255, 255, 255, 255, 128, 128},
                 {128, 128, 128, 128, 128, 128},
                 {255, 0, 0, 29, 255, 107},
                 {0, 0, 255, 76, 85, 255}};
    for (const Case& c : cases) {
        // Four equal pixels in two rows of 6 bytes without padding. The block's mean is the colour
        // itself, and a single u and v sample covers it.
        const uint8_t rows[12] = {c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r};
        uint8_t y[4], u, v;
        BgrToYuvj420(rows, 6, 2, 2, y, 2, &u, 1, &v, 1);
        // These must match exactly, with no step of tolerance. For pure blue, y is 0.114 * 255 =
        // 29.07, stored as 29, and v is 128 - 20.73 = 107.27, stored as 107.
        EXPECT_EQ(y[0], c.y);
        EXPECT_EQ(u, c.u);
        EXPECT_EQ(v, c.v);
    }
}

}  // namespace
}  // namespace platform::dshow
