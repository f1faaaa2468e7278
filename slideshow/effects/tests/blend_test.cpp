// Overlay blending: every (source, overlay, alpha) in both row routines and both variants, the vector
// rows against the scalar twin over odd widths and strides, and the buffer walk.
#include "slideshow/effects/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "effects_test_support.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Checks the overlay blend at three levels: single values, rows from the scalar and vector
// kernels, and whole buffers with their depths, strides and row orders. Expected values come from
// formula, which moves s towards o by a/256 of the distance and rounds down, also when the
// distance is negative. Both kernels are held against it for all inputs, then on noise the vector
// rows are held against the scalar ones. The buffer tests go through the same kernels and mainly
// catch errors in where a row starts and ends.
int formula(int s, int o, int a) {
    return s + static_cast<int>(std::floor(a * (o - s) / 256.0));
}

// With the source values laid along the row, 65536 calls of each routine cover all 2^24 triples.
// FAIL leaves the test at the first mismatch, so a wrong kernel prints one triple and not
// millions.
TEST(Blend, EveryTripleInBothRoutinesAndVariants) {
    // One row per (o, a): 256 pixels whose source bytes run 0..255.
    for (const kernels::BlendKernels* k : {&kernels::ScalarBlendKernels(), &kernels::VectorBlendKernels()}) {
        SCOPED_TRACE(k->name);
        // The source has 4 bytes per pixel for both routines; only the output differs, so results
        // are read in steps of 3 and 4.
        std::vector<uint8_t> source(256 * 4), overlay(256 * 4), out24(256 * 3), out32(256 * 4);
        for (int s = 0; s < 256; ++s)
            for (int c = 0; c < 4; ++c) source[s * 4 + c] = static_cast<uint8_t>(s);
        for (int o = 0; o < 256; ++o) {
            for (int a = 0; a < 256; ++a) {
                for (int p = 0; p < 256; ++p) {
                    overlay[p * 4] = overlay[p * 4 + 1] = overlay[p * 4 + 2] = static_cast<uint8_t>(o);
                    overlay[p * 4 + 3] = static_cast<uint8_t>(a);
                }
                // The last argument is the source's bytes per pixel; the destination's is fixed by
                // the choice of to24 or to32.
                k->to24(out24.data(), source.data(), overlay.data(), 256, 4);
                k->to32(out32.data(), source.data(), overlay.data(), 256, 4);
                for (int s = 0; s < 256; ++s) {
                    const int want = formula(s, o, a);
                    // All three colour bytes have the same inputs, so bytes 0 and 2 are sampled in
                    // the 24-bit row and byte 1 in the 32-bit row. The fourth output byte must be
                    // 255 whatever the alpha and the source's own fourth byte, which is s here.
                    if (out24[s * 3] != want || out24[s * 3 + 2] != want || out32[s * 4 + 1] != want ||
                        out32[s * 4 + 3] != 255)
                        FAIL() << "s " << s << " o " << o << " a " << a << ": " << int(out24[s * 3]) << " / "
                               << int(out32[s * 4 + 1]) << ", want " << want;
                }
            }
        }
    }
    // The divisor is 256, so alpha 255 stops just short on the way up: 255 * 255 / 256 = 254.004
    // gives 254. On the way down the rounding closes the gap: 255 * -200 / 256 = -199.2 becomes
    // -200, and 200 ends at exactly 0.
    EXPECT_EQ(formula(0, 255, 255), 254);
    EXPECT_EQ(formula(200, 0, 255), 0);
}

// Bytes of exactly the requested size on the heap, so that ASan sees any byte past them.
std::unique_ptr<uint8_t[]> exact(const std::vector<uint8_t>& v) {
    // A vector may own more memory than its size, and an overrun into that slack could go unseen.
    auto p = std::make_unique<uint8_t[]>(v.size());
    std::copy(v.begin(), v.end(), p.get());
    return p;
}

TEST(Blend, VectorRowsEqualTheScalarTwinAndStayInsideTheRow) {
    // 17 and 641 are one more than a multiple of 16, so they leave a single pixel over for groups
    // of 2, 4, 8 or 16; 1 and 7 never fill a group of 8.
    for (int width : {1, 7, 8, 9, 17, 641}) {
        for (int sourceBytes : {3, 4}) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + " px, source " + std::to_string(sourceBytes) +
                             (inPlace ? ", in place" : ""));
                const auto src =
                    Noise(static_cast<size_t>(width) * sourceBytes, static_cast<uint32_t>(width));
                const auto ovl = Noise(static_cast<size_t>(width) * 4, static_cast<uint32_t>(width + 1));
                for (int destinationBytes : {3, 4}) {
                    // In place, the output lies over the source, which only works when both have
                    // the same pixel size.
                    if (inPlace && destinationBytes != sourceBytes) continue;
                    std::vector<uint8_t> results[2];
                    int variant = 0;
                    for (const kernels::BlendKernels* k :
                         {&kernels::ScalarBlendKernels(), &kernels::VectorBlendKernels()}) {
                        // Fresh copies for each kernel: an in-place run overwrites its source, and
                        // the second kernel must start from the same bytes.
                        auto s = exact(src), o = exact(ovl);
                        auto d = inPlace ? nullptr
                                         : exact(std::vector<uint8_t>(
                                               static_cast<size_t>(width) * destinationBytes, 0x3C));
                        uint8_t* dst = inPlace ? s.get() : d.get();
                        (destinationBytes == 3 ? k->to24 : k->to32)(dst, s.get(), o.get(), width,
                                                                    sourceBytes);
                        results[variant++].assign(dst, dst + static_cast<size_t>(width) * destinationBytes);
                    }
                    // This comparison also covers the fourth byte of 32-bit pixels, which the loop
                    // below leaves out.
                    EXPECT_EQ(results[0], results[1]) << "destination " << destinationBytes;
                    // The scalar twin against the formula, pixel by pixel.
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(results[0][x * destinationBytes + c],
                                      formula(src[x * sourceBytes + c], ovl[x * 4 + c], ovl[x * 4 + 3]));
                }
            }
        }
    }
}

TEST(Blend, VectorBuffersEqualScalarOnesOverStridesAndRowOrders) {
    // Whole buffers, padding included: the walk and the rows touch nothing outside the common part.
    for (int width : {1, 7, 8, 9, 17, 641}) {
        // The sign of a depth gives the row order: positive is top-down, negative bottom-up.
        for (int dd : {24, -24, 32, -32}) {
            for (int sd : {24, -32}) {
                for (int od : {32, -32}) {
                    SCOPED_TRACE(std::to_string(width) + " px, depths " + std::to_string(dd) + " " +
                                 std::to_string(sd) + " " + std::to_string(od));
                    // A source row holds width + 2 pixels, so its 11 extra bytes cover the 6 or 8
                    // those two need and leave 5 or 3 as padding. The odd extras also move
                    // successive rows to different alignments.
                    const int h = 5, dp = width * std::abs(dd) / 8 + 5, sp = width * std::abs(sd) / 8 + 11,
                              op = width * 4 + 7;
                    const auto src =
                        Noise(static_cast<size_t>(sp) * (h + 1), static_cast<uint32_t>(width + sd));
                    const auto ovl =
                        Noise(static_cast<size_t>(op) * (h + 2), static_cast<uint32_t>(width + od));
                    // The destination starts as noise, so a padding byte written by just one
                    // kernel shows up when the whole buffers are compared.
                    const auto start = Noise(static_cast<size_t>(dp) * h, static_cast<uint32_t>(width + dd));
                    std::vector<uint8_t> out[2];
                    int variant = 0;
                    for (const kernels::BlendKernels* k :
                         {&kernels::ScalarBlendKernels(), &kernels::VectorBlendKernels()}) {
                        auto d = exact(start), s = exact(src), o = exact(ovl);
                        // Source and overlay are larger than the destination or equal to it, so
                        // the common part is width x 5.
                        ASSERT_EQ(kernels::MaskedBlendWith(*k, d.get(), width, h, dp, dd, s.get(), width + 2,
                                                           h + 1, sp, sd, o.get(), width, h + 2, op, od),
                                  1);
                        out[variant++].assign(d.get(), d.get() + start.size());
                    }
                    EXPECT_EQ(out[0], out[1]);
                }
            }
        }
    }
}

TEST(Blend, BuffersBlendTheirCommonTopLeftPartInEitherRowOrder) {
    // Overlay 3 x 2 top-down, opaque-ish; source 4 x 3 bottom-up 24-bit; destination 5 x 2 top-down 32-bit.
    const int dp = 5 * 4 + 4, sp = 12, op = 3 * 4 + 8;
    for (int depthSign : {1, -1}) {
        std::vector<uint8_t> dst(dp * 2, 0x11), src(sp * 3), ovl(op * 2, 0);
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < sp; ++i)
                src[row * sp + i] = static_cast<uint8_t>(10 * row);  // stored row 2 is the top
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                uint8_t* p = ovl.data() + y * op + x * 4;
                p[0] = p[1] = p[2] = 200;
                p[3] = 128;
            }
        ASSERT_EQ(MaskedBlendBuffers(dst.data(), 5, 2, dp, 32, src.data(), 4, 3, sp, -24 * depthSign,
                                     ovl.data(), 3, 2, op, 32),
                  1);
        // Picture row 0 of the source is its stored row 2 when bottom-up, stored row 0 otherwise.
        const int top = depthSign == 1 ? 20 : 0;
        // Bottom-up, 20 + 128 * 180 / 256 = 110; top-down, 128 * 200 / 256 = 100. The bottom-up
        // start must come from the source's own height of 3: counting from the common height of 2
        // would begin at stored row 1 and give 105.
        EXPECT_EQ(dst[0], formula(top, 200, 128));
        EXPECT_EQ(dst[3], 255);
        EXPECT_EQ(dst[3 * 4], 0x11);  // column 3 is outside the overlay
        // Row 1 is the middle of three source rows, so both orders must give 10 + 95 = 105.
        EXPECT_EQ(dst[dp], formula(10, 200, 128));
    }
    std::vector<uint8_t> b(64, 7);
    const auto before = b;
    // Refusals return 0 and leave the buffer as it was: an overlay that is not 32-bit, a 16-bit
    // destination, an 8-bit source.
    EXPECT_EQ(MaskedBlendBuffers(b.data(), 2, 2, 8, 32, b.data(), 2, 2, 8, 32, b.data(), 2, 2, 8, 24), 0);
    EXPECT_EQ(MaskedBlendBuffers(b.data(), 2, 2, 8, 16, b.data(), 2, 2, 8, 32, b.data(), 2, 2, 8, 32), 0);
    EXPECT_EQ(MaskedBlendBuffers(b.data(), 2, 2, 8, 32, b.data(), 2, 2, 8, 8, b.data(), 2, 2, 8, 32), 0);
    EXPECT_EQ(b, before);
    // An empty common part counts as success, even with depths that were refused above, so the
    // size has to be looked at before the depths.
    EXPECT_EQ(MaskedBlendBuffers(b.data(), 0, 2, 8, 16, b.data(), 2, 2, 8, 32, b.data(), 2, 2, 8, 24), 1);
}

}  // namespace
