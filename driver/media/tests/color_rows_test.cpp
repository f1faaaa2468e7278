// Colour row conversions: worked values, the SIMD rows against the scalar model, and the picture layout.
#include "driver/media/color_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/base/random.h"

namespace driver::core {
namespace {

using Bytes = std::vector<BYTE>;

// One pixel through the 4:2:2 converter (a 16-pixel row of equal samples).
std::array<BYTE, 4> Convert(BYTE y, BYTE u, BYTE v) {
    // Sixteen luma samples, then eight Cr, then eight Cb: the smallest row the converter handles.
    Bytes source(16 + 8 + 8);
    std::fill(source.begin(), source.begin() + 16, y);
    // V is stored before U, so the arguments are swapped on their way into the planes.
    std::fill(source.begin() + 16, source.begin() + 24, v);
    std::fill(source.begin() + 24, source.end(), u);
    // The filler makes the zero in the fourth byte of the result a written one.
    Bytes out(64, 0xEE);
    YuvToBgrx422(16, 1, source.data(), out.data());
    return {out[0], out[1], out[2], out[3]};
}

TEST(ColorRows, WorkedValues) {
    struct Case {
        BYTE y, u, v;
        std::array<BYTE, 4> bgrx;
    };
    // The fixed-point product is cut, not rounded: 219 x 149 = 32631, and 32631 / 128 = 254.9
    // becomes 254. That is why white is not 255 here, as it is with CColorConverter.
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0, 0}},
        {235, 128, 128, {254, 254, 254, 0}},  // 219 x 149 >> 7
        {0, 128, 128, {0, 0, 0, 0}},          // luma clamps to 16
        {235, 128, 240, {254, 163, 255, 0}},  // red saturates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Y" << int(c.y) << " U" << int(c.u) << " V" << int(c.v));
        EXPECT_EQ(Convert(c.y, c.u, c.v), c.bgrx);
    }
    EXPECT_EQ(Convert(120, 255, 40), Convert(120, 240, 40));  // chroma clamps to 240
    // The low side clamps to 16 in the same way.
    EXPECT_EQ(Convert(120, 3, 40), Convert(120, 16, 40));
}

TEST(ColorRows, Sse2RowMatchesTheScalarModel) {
    platform::base::Random15 rng(7);
    // The row functions are given multiples of 16 pixels, from a single group up to a 640-pixel
    // row.
    for (int count : {16, 32, 48, 640}) {
        Bytes y(count), cr(count / 2), cb(count / 2);
        for (auto* plane : {&y, &cr, &cb}) {
            for (auto& b : *plane) b = static_cast<BYTE>(rng.next() & 0xFF);
        }
        // Extremes in every lane position.
        for (int x = 0; x < count / 2; x += 3) {
            // The step of 3 moves the extremes through the lanes. Cr and Cb are 0 and 255 at x =
            // 0, both 0 at x = 6, and 255 and 0 at x = 3.
            cr[x] = x % 2 ? 255 : 0;
            cb[x] = x % 4 ? 0 : 255;
            y[2 * x] = 255;
        }
        // Different fillers make a byte that neither function writes show up as a difference.
        Bytes model(4 * count, 0x11), simd(4 * count, 0x22);
        YuvRowToBgrxScalar(count, y.data(), cr.data(), cb.data(), model.data());
        YuvRowToBgrxSse2(count, y.data(), cr.data(), cb.data(), simd.data());
        EXPECT_EQ(model, simd) << count;
    }
}

TEST(ColorRows, PicturesUseTheirChromaRowsAndLeaveTheRowTail) {
    platform::base::Random15 rng(3);
    struct Case {
        bool is420;
        int width, height;
    };
    for (const Case c :
         {Case{true, 32, 6}, Case{false, 32, 5}, Case{true, 20, 4}, Case{false, 48, 3}, Case{true, 16, 3}}) {
        SCOPED_TRACE(testing::Message() << (c.is420 ? "420 " : "422 ") << c.width << "x" << c.height);
        // An odd 4:2:0 height is cut: 3 rows have 1 chroma row.
        const int chromaRows = c.is420 ? c.height / 2 : c.height;
        const int cw = c.width / 2;
        Bytes source(c.width * c.height + 2 * cw * chromaRows);
        for (auto& b : source) b = static_cast<BYTE>(rng.next() & 0xFF);
        // 1 byte past the natural row start keeps the unaligned store path covered too.
        Bytes storage(4 * c.width * c.height + 16, 0x5A);
        BYTE* out = storage.data() + (c.width == 48 ? 1 : 0);
        if (c.is420) {
            YuvToBgrx420(c.width, c.height, source.data(), out);
        } else {
            YuvToBgrx422(c.width, c.height, source.data(), out);
        }
        const BYTE* cr = source.data() + c.width * c.height;
        const BYTE* cb = cr + cw * chromaRows;
        // Width 20 converts 16 pixels per row; the last 4 keep the filler.
        const int converted = c.width / 16 * 16;
        // With 3 rows of 4:2:0 only 2 have chroma, so the third must stay untouched.
        const int rows = c.is420 ? chromaRows * 2 : c.height;
        for (int row = 0; row < c.height; ++row) {
            Bytes expected(4 * c.width, 0x5A);
            if (row < rows) {
                // Two luma rows share one chroma row in 4:2:0.
                const int crow = c.is420 ? row / 2 : row;
                // The scalar row is the reference for the whole picture, which also proves the row
                // and plane offsets.
                YuvRowToBgrxScalar(converted, source.data() + row * c.width, cr + crow * cw, cb + crow * cw,
                                   expected.data());
            }
            EXPECT_EQ(Bytes(out + 4 * c.width * row, out + 4 * c.width * (row + 1)), expected) << row;
        }
    }
}

}  // namespace
}  // namespace driver::core
