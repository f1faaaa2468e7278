// Colour-space converter: worked values of the record, and agreement with libswscale's BT.601
// limited-range conversion within one level over sweeps of colours.
#include "driver/media/color_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/media/color_rows.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace driver::core {
namespace {

using Bytes = std::vector<BYTE>;

// The two scales are compared by their bits, so a change in the last place of either float fails;
// the derived factors below get the few-units tolerance of EXPECT_FLOAT_EQ instead.
TEST(ColorConverter, DefaultRecordHoldsTheStudioConstants) {
    const CColorConverter c;
    EXPECT_EQ(std::bit_cast<uint32_t>(c.lumaScale), 0x3F5BDBDCu);
    EXPECT_EQ(std::bit_cast<uint32_t>(c.inverseLumaScale), 0x3F950A85u);
    EXPECT_EQ(c.lumaOffset, 16);
    EXPECT_FLOAT_EQ(c.cbScale, std::bit_cast<float>(0x3EE0E0E1u) / (1.0f - 0.114f));
    EXPECT_FLOAT_EQ(c.crToRed, (1.0f - 0.299f) * std::bit_cast<float>(0x4011B6DBu));
    EXPECT_FLOAT_EQ(c.inverseGreenWeight, 1.0f / 0.587f);
    // Setting the default weights by hand must rebuild the default record. The byte comparison
    // also covers the fields that have no check of their own here.
    CColorConverter same;
    ASSERT_EQ(same.SetCoefficients(0.299f, 0.587f, 0.114f, false), 0);
    EXPECT_EQ(std::memcmp(&same, &c, sizeof c), 0);
}

// A refused call answers -1 and leaves the record as it was, so a converter can still be used
// after a bad request.
TEST(ColorConverter, RefusedCoefficientsLeaveTheRecord) {
    const CColorConverter original;
    struct Case {
        float kr, kg, kb;
    };
    // Each case takes one weight to the value where the derivation breaks down: with Kb = 1 the
    // divisor 1 - Kb of cbScale is zero, with Kg = 0 inverseGreenWeight would be 1 / 0, and with
    // Kr = 1 the factor 1 - Kr of crToRed vanishes.
    for (const Case k : {Case{1.0f, 0.5f, 0.1f}, Case{0.2f, 0.0f, 0.1f}, Case{0.2f, 0.5f, 1.0f}}) {
        CColorConverter c;
        EXPECT_EQ(c.SetCoefficients(k.kr, k.kg, k.kb, true), -1);
        EXPECT_EQ(std::memcmp(&c, &original, sizeof c), 0);
    }
    CColorConverter c;
    EXPECT_EQ(c.SelectStandard(2, false), -1);
    EXPECT_EQ(c.SelectStandard(-1, true), -1);
    EXPECT_EQ(std::memcmp(&c, &original, sizeof c), 0);
    // Standard 1 brings the BT.709 weights. The true flag selects the full range: no luma offset,
    // a luma scale of 1, and 0.5 in the place of the smaller studio chroma factor.
    ASSERT_EQ(c.SelectStandard(1, true), 0);
    EXPECT_FLOAT_EQ(c.Kr, 0.2126f);
    EXPECT_EQ(c.lumaOffset, 0);
    EXPECT_FLOAT_EQ(c.lumaScale, 1.0f);
    EXPECT_FLOAT_EQ(c.cbScale, 0.5f / (1.0f - 0.0722f));
}

TEST(ColorConverter, WorkedValues) {
    const CColorConverter c;
    struct Case {
        BYTE b, g, r;
        BYTE y, cb, cr;
    };
    // Grey has no colour difference, so both chroma samples sit at the middle value 128. White
    // lies 219 steps above the offset: 16 + 219 = 235.
    for (const Case k : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128}}) {
        const BYTE packed[3] = {k.b, k.g, k.r};
        BYTE planar[3] = {};
        c.PackedToPlanar(1, 1, 24, packed, planar);
        EXPECT_EQ(planar[0], k.y);
        // The planes lie in the order Y, Cr, Cb. Both chroma values are 128 in these cases, so it
        // is the swscale sweeps below that would show a swap.
        EXPECT_EQ(planar[1], k.cr);
        EXPECT_EQ(planar[2], k.cb);
        // Starting from 1 makes the zeros of black count as written output.
        BYTE back[3] = {1, 1, 1};
        c.PlanarToPacked(1, 1, 24, planar, back);
        EXPECT_EQ(back[0], k.b);
        EXPECT_EQ(back[1], k.g);
        EXPECT_EQ(back[2], k.r);
    }
    const BYTE black[3] = {0, 128, 128};  // Y 0 lies below the studio range and clamps
    BYTE out[3] = {9, 9, 9};
    // Without the clamp each channel would be (0 - 16) x 255 / 219, about -18.6, and a plain cast
    // to a byte could not hold it.
    c.PlanarToPacked(1, 1, 24, black, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
}

TEST(ColorConverter, AlphaTravelsInTheFourthPlaneAndEmptyPicturesWriteNothing) {
    const CColorConverter c;
    const BYTE packed[8] = {10, 20, 30, 77, 200, 100, 50, 201};
    BYTE planar[8] = {};
    c.PackedToPlanar(2, 1, 32, packed, planar);
    // Two pixels give the planar bytes Y Y, Cr Cr, Cb Cb, A A, so alpha starts at offset 6. It is
    // copied as it is, not scaled to the studio range.
    EXPECT_EQ(planar[6], 77);
    EXPECT_EQ(planar[7], 201);
    BYTE back[8] = {};
    c.PlanarToPacked(2, 1, 32, planar, back);
    EXPECT_EQ(back[3], 77);
    EXPECT_EQ(back[7], 201);
    // Offsets 3 and 7 are alpha and were checked exactly. The colours may be off by one, because
    // rounding to the coarser studio levels loses a little.
    for (int i : {0, 1, 2, 4, 5, 6}) {
        EXPECT_LE(std::abs(back[i] - packed[i]), 1) << i;
    }
    // Zero width, zero height and an unsupported depth of 16 bits must each return before the
    // first write, which leaves four fives with the sum 20.
    BYTE untouched[4] = {5, 5, 5, 5};
    c.PackedToPlanar(0, 1, 24, packed, untouched);
    c.PlanarToPacked(1, 0, 32, planar, untouched);
    c.PackedToPlanar(1, 1, 16, packed, untouched);
    EXPECT_EQ(untouched[0] + untouched[1] + untouched[2] + untouched[3], 20);
}

// libswscale with its default BT.601 limited-range matrices, accurate rounding, no scaling.
void Swscale(AVPixelFormat from, AVPixelFormat to, int w, int h, const uint8_t* const src[4],
             const int srcStride[4], uint8_t* const dst[4], const int dstStride[4]) {
    // Equal sizes on both sides mean no scaling. The full-chroma flags keep one chroma sample per
    // pixel, and the accurate and bit-exact flags keep the reference from depending on the CPU's
    // fast paths.
    SwsContext* ctx =
        sws_getContext(w, h, from, w, h, to,
                       SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT,
                       nullptr, nullptr, nullptr);
    // A fatal assertion returns from this helper alone, not from the calling test, and it needs a
    // function returning void; the output therefore goes through dst.
    ASSERT_NE(ctx, nullptr);
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(ctx);
}

TEST(ColorConverter, PackedToPlanarAgreesWithSwscale) {
    // Every 8-bit colour.
    constexpr int kW = 4096;
    // 4096 x 4096 is 16777216, or 256 cubed: one pixel for each colour.
    constexpr int kH = 4096;
    Bytes packed(static_cast<size_t>(kW) * kH * 3);
    for (int i = 0; i < kW * kH; ++i) {
        // The index is cut into three bytes, blue highest: i = 66051 gives B 1, G 2, R 3.
        packed[3 * i] = static_cast<BYTE>(i / 65536);
        packed[3 * i + 1] = static_cast<BYTE>(i / 256 % 256);
        packed[3 * i + 2] = static_cast<BYTE>(i % 256);
    }
    const CColorConverter c;
    const size_t n = static_cast<size_t>(kW) * kH;
    Bytes ours(n * 3);
    c.PackedToPlanar(kW, kH, 24, packed.data(), ours.data());
    Bytes y(n), u(n), v(n);
    const uint8_t* src[4] = {packed.data()};
    const int srcStride[4] = {kW * 3};
    // The reference writes U (Cb) before V (Cr), the reverse of our plane order.
    uint8_t* dst[4] = {y.data(), u.data(), v.data()};
    const int dstStride[4] = {kW, kW, kW};
    Swscale(AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV444P, kW, kH, src, srcStride, dst, dstStride);
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
        // Our second plane is Cr and is held against v; the third, at 2 * n, is Cb and is held
        // against u.
        worst = std::max({worst, std::abs(ours[i] - y[i]), std::abs(ours[n + i] - v[i]),
                          std::abs(ours[2 * n + i] - u[i])});
        // Stopping at the first bad colour keeps a broken converter from printing millions of
        // failures.
        if (worst > 1) {
            FAIL() << "colour B" << int(packed[3 * i]) << " G" << int(packed[3 * i + 1]) << " R"
                   << int(packed[3 * i + 2]) << ": ours " << int(ours[i]) << "," << int(ours[2 * n + i])
                   << "," << int(ours[n + i]) << " swscale " << int(y[i]) << "," << int(u[i]) << ","
                   << int(v[i]);
        }
    }
}

TEST(ColorConverter, PlanarToPackedAgreesWithSwscale) {
    // Every triple of the studio range, in the gamut or not (outside it libswscale's own fixed point
    // overflows).
    constexpr int kW = 220;
    // One row of the 220 luma levels for each chroma pair; 16 to 240 are 225 values.
    constexpr int kH = 225 * 225;
    const size_t n = static_cast<size_t>(kW) * kH;
    Bytes planar(n * 3);
    BYTE* y = planar.data();
    BYTE* cr = y + n;
    BYTE* cb = cr + n;
    for (size_t i = 0; i < n; ++i) {
        // Luma runs fastest, then Cb, then Cr: i = 221 gives Y 17, Cb 17, Cr 16.
        y[i] = static_cast<BYTE>(16 + i % kW);
        cb[i] = static_cast<BYTE>(16 + i / kW % 225);
        cr[i] = static_cast<BYTE>(16 + i / kW / 225);
    }
    const CColorConverter c;
    Bytes ours(n * 3), theirs(n * 3);
    c.PlanarToPacked(kW, kH, 24, planar.data(), ours.data());
    // Cb is passed first although Cr comes first in memory.
    const uint8_t* src[4] = {y, cb, cr};
    const int srcStride[4] = {kW, kW, kW};
    uint8_t* dst[4] = {theirs.data()};
    const int dstStride[4] = {kW * 3};
    Swscale(AV_PIX_FMT_YUV444P, AV_PIX_FMT_BGR24, kW, kH, src, srcStride, dst, dstStride);
    for (size_t i = 0; i < n * 3; ++i) {
        if (std::abs(ours[i] - theirs[i]) > 1) {
            const size_t p = i / 3;
            FAIL() << "Y" << int(y[p]) << " Cb" << int(cb[p]) << " Cr" << int(cr[p]) << " byte " << i % 3
                   << ": ours " << int(ours[i]) << " swscale " << int(theirs[i]);
        }
    }
}

TEST(ColorRows, AgreeWithSwscaleWithinOneLevel) {
    // Every luma level of the studio range against every chroma pair 16, 17, ..., 240 (4:2:2, each chroma
    // sample on two pixels; libswscale gets the same samples as a 4:4:4 picture).
    constexpr int kW = 224;  // luma 16..235 in the first 220 columns, the last 4 repeat 235
    // The width is 14 x 16. The picture converters leave pixels beyond a multiple of 16 untouched,
    // so a width of 220 would leave 12 columns unconverted.
    constexpr int kH = 225 * 225;
    const size_t n = static_cast<size_t>(kW) * kH;
    // Luma takes n bytes and each half-width chroma plane n / 2.
    Bytes planar(n * 2);
    BYTE* y = planar.data();
    BYTE* cr = y + n;
    BYTE* cb = cr + n / 2;
    Bytes u444(n), v444(n);
    for (size_t i = 0; i < n; ++i) {
        y[i] = static_cast<BYTE>(16 + std::min<size_t>(i % kW, 219));
        // Chroma changes every row and stays constant along it, so both sides sample the same values.
        const BYTE u = static_cast<BYTE>(16 + i / kW % 225);
        const BYTE v = static_cast<BYTE>(16 + i / kW / 225);
        u444[i] = u;
        v444[i] = v;
        // The width is even, so a pair of pixels sharing a chroma sample never spans two rows.
        if (i % 2 == 0) {
            cb[i / 2] = u;
            cr[i / 2] = v;
        }
    }
    Bytes ours(n * 4), theirs(n * 4);
    YuvToBgrx422(kW, kH, planar.data(), ours.data());
    const uint8_t* src[4] = {y, u444.data(), v444.data()};
    const int srcStride[4] = {kW, kW, kW};
    uint8_t* dst[4] = {theirs.data()};
    const int dstStride[4] = {kW * 4};
    Swscale(AV_PIX_FMT_YUV444P, AV_PIX_FMT_BGR0, kW, kH, src, srcStride, dst, dstStride);
    for (size_t i = 0; i < n * 4; ++i) {
        // Our fourth byte must be exactly zero; that of the reference is not compared.
        if (i % 4 == 3) {
            ASSERT_EQ(ours[i], 0);
        } else if (std::abs(ours[i] - theirs[i]) > 1) {
            const size_t p = i / 4;
            FAIL() << "Y" << int(y[p]) << " Cb" << int(u444[p]) << " Cr" << int(v444[p]) << " byte " << i % 4
                   << ": ours " << int(ours[i]) << " swscale " << int(theirs[i]);
        }
    }
}

}  // namespace
}  // namespace driver::core
