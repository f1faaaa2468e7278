// Two-to-one reduction: box means, seams and odd edges, the replicated fringe, 16-bit samples and
// uniform blocks.
#include "imaging/engine/reduce_half.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/layer.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Fixture for the reduction tests. Made builds a layer with a chosen depth and block size, Reduce
// runs the reduction on two locked layers, and Read fetches the whole result as tightly packed
// bytes for comparison.
class ReduceHalf : public PixTest {
  protected:
    // With null pixels the layer is filled with the colour instead, which is how the tests get
    // uniform blocks and blank destinations. The block size is used for both width and height.
    PixHandle Made(PixRect r, int32_t bits, int32_t block, const Bytes* pixels, int32_t colour = 0) {
        const PixHandle h = layer(r.left, r.top, r.right, r.bottom);
        setInt(h, PIX_LAYER_BITS, bits);
        setInt(h, PIX_LAYER_BLOCK_WIDTH, block);
        setInt(h, PIX_LAYER_BLOCK_HEIGHT, block);
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        // The position passed is 0, 0 whatever the rectangle's corner is, and the rows are packed
        // without padding, so the stride follows from the width and the depth.
        pixSetLayerBits(pixels ? pixels->data() : nullptr, h, 0, 0, w, hgt, w * Block::BytesPerPixel(bits),
                        colour);
        return h;
    }
    static Bytes Read(PixHandle h) {
        PixRect r{};
        pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        const int32_t bpp = Block::BytesPerPixel(getInt(h, PIX_LAYER_BITS));
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        // Filled with 0xee first, so bytes that the read does not deliver stand out in a
        // comparison.
        Bytes out(static_cast<size_t>(w) * hgt * bpp, 0xee);
        pixGetLayerBits(out.data(), h, 0, 0, w, hgt, w * bpp);
        return out;
    }
    static int32_t Reduce(PixHandle d, PixHandle s, const PixRect* r) {
        // The destination is locked with 1 and the source with 0. Both locks last until the
        // reduction has returned, so Read can be called straight afterwards.
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        return ReduceLayerByHalf(*dl.get(), *sl.get(), r);
    }
    // 8-bit pixels (x * 3 + y * 5) & 255 over a w x h layer.
    static Bytes Ramp(int32_t w, int32_t h) {
        Bytes b(static_cast<size_t>(w) * h);
        // The values wrap at 256: x = 100 in row 0 gives 300, stored as 44. Expected means must be
        // computed from the stored bytes and not from the formula.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                b[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 3 + y * 5);
        return b;
    }
};

TEST_F(ReduceHalf, BoxMeansTruncate) {
    Bytes px(512 * 512, 0);
    // Index 512 starts the second row, so these are the four pixels of the top left 2 x 2 box.
    // Their mean is 11.5, and the result drops the half.
    px[0] = 10, px[1] = 11, px[512] = 12, px[513] = 13;
    const PixHandle s = Made({0, 0, 512, 512}, 8, 256, &px);
    const PixHandle d = Made({0, 0, 256, 256}, 8, 256, nullptr, 0);
    EXPECT_EQ(Reduce(d, s, nullptr), 1);
    EXPECT_EQ(Read(d)[0], 11);  // 46 / 4
    // Even blocks everywhere: the plain 2 x 2 means of the whole layer.
    const Bytes ramp = Ramp(96, 64);
    // Source blocks of 16 reduce to exactly one destination block of 8, so no 2 x 2 box crosses a
    // block seam here.
    const PixHandle s2 = Made({0, 0, 96, 64}, 8, 16, &ramp);
    const PixHandle d2 = Made({0, 0, 48, 32}, 8, 8, nullptr, 0);
    EXPECT_EQ(Reduce(d2, s2, nullptr), 1);
    const Bytes got = Read(d2);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) {
            const int32_t sum = ramp[static_cast<size_t>(2 * y) * 96 + 2 * x] +
                                ramp[static_cast<size_t>(2 * y) * 96 + 2 * x + 1] +
                                ramp[static_cast<size_t>(2 * y + 1) * 96 + 2 * x] +
                                ramp[static_cast<size_t>(2 * y + 1) * 96 + 2 * x + 1];
            ASSERT_EQ(got[static_cast<size_t>(y) * 48 + x], sum / 4) << x << "," << y;
        }
}

TEST_F(ReduceHalf, OddEdgesSeamsAndTheFringe) {
    const Bytes ramp = Ramp(301, 200);
    auto src = [&](int32_t x, int32_t y) -> int32_t { return ramp[static_cast<size_t>(y) * 301 + x]; };
    {
        // odd width: the last column from the two pixels of source column 300
        const PixHandle s = Made({0, 0, 301, 200}, 8, 256, &ramp);
        const PixHandle d = Made({0, 0, 151, 100}, 8, 256, nullptr, 0);
        Reduce(d, s, nullptr);
        const Bytes got = Read(d);
        // Column 150 would need source columns 300 and 301, but 300 is the last one. Its mean is
        // therefore taken over two rows of one column and divided by 2, not by 4.
        for (int32_t y = 0; y < 100; ++y)
            ASSERT_EQ(got[static_cast<size_t>(y) * 151 + 150], (src(300, 2 * y) + src(300, 2 * y + 1)) / 2)
                << y;
    }
    {
        // odd left side: column 0 keeps the fringe (1, 2y); column 128 the mean of column 256's pair
        Bytes shifted(300 * 200);
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x)
                shifted[static_cast<size_t>(y) * 300 + x] = static_cast<uint8_t>(src(x + 1, y));
        // The layer starts at x = 1 and its bytes are shifted to match, so the pixel at layer
        // coordinate x still equals src(x, y).
        const PixHandle s = Made({1, 0, 301, 200}, 8, 256, &shifted);
        const PixHandle d = Made({0, 0, 151, 100}, 8, 256, nullptr, 0);
        Reduce(d, s, nullptr);
        const Bytes got = Read(d);
        for (int32_t y = 0; y < 100; ++y) {
            // Destination column 0 stands for source columns 0 and 1, and 0 lies outside the
            // layer. It takes the pixel at column 1 in the upper row as it is, without averaging
            // the two rows.
            ASSERT_EQ(got[static_cast<size_t>(y) * 151], src(1, 2 * y)) << y;
            // Blocks of 256 counted from x = 1 end after column 256, so columns 256 and 257 lie in
            // different blocks. Only the pair from column 256 enters the mean.
            ASSERT_EQ(got[static_cast<size_t>(y) * 151 + 128], (src(256, 2 * y) + src(256, 2 * y + 1)) / 2)
                << y;
        }
    }
    {
        // a destination wider and taller than half the source: the source's edge and corner pixels
        const PixHandle s = Made({0, 0, 200, 200}, 8, 64, &ramp);  // the first 200 x 200 bytes, 301 wide
        // The expected values are read back from the layer: 301-wide rows taken as 200-wide ones
        // no longer follow the ramp formula.
        const Bytes sp = Read(s);
        const PixHandle d = Made({0, 0, 101, 101}, 8, 64, nullptr, 0);
        Reduce(d, s, nullptr);
        const Bytes got = Read(d);
        // Column 100 would start at source column 200, one past the end. It repeats column 199
        // from row 2y unaveraged; the extra bottom row does the same with source row 199, where
        // column 7 takes source column 14.
        for (int32_t y = 0; y < 100; ++y)
            ASSERT_EQ(got[static_cast<size_t>(y) * 101 + 100], sp[static_cast<size_t>(2 * y) * 200 + 199]);
        EXPECT_EQ(got[100 * 101 + 100], sp[199 * 200 + 199]);
        EXPECT_EQ(got[100 * 101 + 7], sp[199 * 200 + 14]);
    }
}

TEST_F(ReduceHalf, SixteenBitSamplesUniformBlocksAndAreas) {
    // 16 bits: whole samples averaged (the low bytes too).
    Bytes px(4 * 2 * 2);
    const uint16_t v[4] = {0x01FF, 0x0201, 0x0300, 0x0400};  // (0,0) (1,0) (0,1) (1,1)
    for (int32_t i = 0; i < 2; ++i) {
        // Samples are stored low byte first. A row of four 16-bit pixels is 8 bytes long, so the
        // second row starts at index 8.
        px[2 * i] = static_cast<uint8_t>(v[i]), px[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
        px[8 + 2 * i] = static_cast<uint8_t>(v[2 + i]),
                   px[8 + 2 * i + 1] = static_cast<uint8_t>(v[2 + i] >> 8);
    }
    const PixHandle s = Made({0, 0, 4, 2}, 16, 4, &px);
    const PixHandle d = Made({0, 0, 2, 1}, 16, 4, nullptr, 0x777777);
    EXPECT_EQ(Reduce(d, s, nullptr), 1);
    const Bytes got = Read(d);
    // The whole samples average to 0x02C0. Averaging low and high bytes separately would give 0x40
    // and 0x02, that is 0x0240, so these values tell the two methods apart.
    const uint32_t mean = (0x01FF + 0x0201 + 0x0300 + 0x0400) / 4;
    EXPECT_EQ(got[0] | got[1] << 8, static_cast<int32_t>(mean));
    // A uniform source block fills its area with its colour; a rect limits the work.
    const PixHandle u = Made({0, 0, 40, 40}, 24, 16, nullptr, 0x102030);
    const PixHandle d2 = Made({0, 0, 20, 20}, 24, 16, nullptr, 0);
    // The rectangle is in destination pixels: column 9 is the last one filled and column 10 keeps
    // its 0, as the two checks below show.
    const PixRect part{0, 0, 10, 20};
    EXPECT_EQ(Reduce(d2, u, &part), 1);
    const Bytes g2 = Read(d2);
    EXPECT_EQ(g2[(5 * 20 + 9) * 3], 0x10);
    EXPECT_EQ(g2[(5 * 20 + 10) * 3], 0);
    // Lies wholly outside the 20 x 20 destination, so nothing is reduced and the result is 0.
    const PixRect away{30, 30, 40, 40};
    EXPECT_EQ(Reduce(d2, u, &away), 0);
}

}  // namespace
}  // namespace imaging::engine::testing
