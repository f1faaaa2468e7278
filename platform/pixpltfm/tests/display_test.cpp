// Bitmap display into a memory context against a model of the nearest mapping and the four operations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/pixpltfm/pixpltfm.h"

using namespace platform::pixpltfm;
namespace gdi = platform::gdi;

namespace {

constexpr int kW = 48, kH = 40;

// Owns a memory context with a kW by kH bitmap selected into it. Tests draw through dc and read
// the pixels back through surface().
struct Canvas {
    Canvas() {
        HDC screen = gdi::CreateScreenDC();
        dc = gdi::CreateCompatibleDC(screen);
        bitmap = gdi::CreateCompatibleBitmap(screen, kW, kH);
        // The screen context only serves as the pattern for the two compatible objects and is not
        // needed afterwards.
        gdi::DeleteDC(screen);
        old = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // The previous object goes back into the context first, because GDI does not expect a
        // bitmap to be deleted while it is selected.
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
    gdi::Surface& surface() { return *gdi::GetBitmapSurface(bitmap); }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// A block's rows: width × bytes per pixel rounded up to 4 bytes apart.
struct Block {
    int width, height, bytes;
    std::vector<uint8_t> data;
    // Three bytes per pixel at width 5 make 15 bytes, rounded up to 16.
    size_t stride() const { return (static_cast<size_t>(width) * bytes + 3) & ~size_t{3}; }
    uint8_t* row(int memoryRow) { return data.data() + memoryRow * stride(); }
};

// The padding at the end of each row is random as well, so code that took it for pixels or used
// the wrong stride would show up as wrong colours.
Block randomBlock(std::mt19937& rng, int w, int h, int bits) {
    Block b{w, h, bits / 8, {}};
    b.data.resize(b.stride() * h);
    for (auto& v : b.data) v = static_cast<uint8_t>(rng());
    return b;
}

// The colour 0xRRGGBB of a pixel of the block at a memory row.
uint32_t colourAt(Block& b, int x, int memoryRow, const PixDisplayPalette* pal) {
    const uint8_t* p = b.row(memoryRow) + x * b.bytes;
    // Pixels of 24 bits are stored blue first, so the first byte lands in the low bits of
    // 0xRRGGBB.
    if (b.bytes == 3) return p[0] | p[1] << 8 | uint32_t{p[2]} << 16;
    // Without a palette an 8-bit value is a grey level, repeated in all three channels: 0x40
    // becomes 0x404040.
    if (!pal) return *p * 0x010101u;
    // An index past the palette's count is expected to show as black, even though the entry itself
    // holds random bytes.
    if (*p >= pal->count) return 0;
    const uint8_t* e = pal->entries[*p];
    return e[0] | e[1] << 8 | uint32_t{e[2]} << 16;
}

// Maps the centre of destination pixel i to a source pixel in whole numbers. For 3 source and 6
// destination pixels, i = 1 gives 9 / 12 = 0, i = 2 gives 15 / 12 = 1 and i = 5 gives 33 / 12 = 2.
// For i below dstSize the result stays below srcSize.
int nearest(int i, int64_t srcSize, int64_t dstSize) {
    return static_cast<int>((2 * int64_t{i} + 1) * srcSize / (2 * dstSize));
}

}  // namespace

TEST(PixDisplay, RandomStretchesAndOperationsMatchTheModel) {
    // The fixed seed repeats the same rounds on every run, so the round number in a failure
    // message is enough to find the case again.
    std::mt19937 rng(11);
    const uint32_t ops[] = {gdi::SRCCOPY, gdi::SRCAND, gdi::SRCPAINT, gdi::SRCINVERT};
    for (int round = 0; round < 200; ++round) {
        Canvas canvas;
        std::vector<uint32_t> before(kW * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // A random background makes the result of the combining operations depend on the
                // old pixel and reveals writes outside the destination.
                before[y * kW + x] = rng() & 0xFFFFFF;
                canvas.surface().setPixel(x, y, before[y * kW + x]);
            }
        const int bits = rng() % 2 ? 8 : 24;
        const int bw = 1 + static_cast<int>(rng() % 20), bh = 1 + static_cast<int>(rng() % 20);
        Block block = randomBlock(rng, bw, bh, bits);
        // The block's own coordinates start anywhere from -25 to 24, so the source has to be taken
        // relative to blockRect and not to zero.
        const int ox = static_cast<int>(rng() % 50) - 25, oy = static_cast<int>(rng() % 50) - 25;
        const PixRect blockRect{ox, oy, ox + bw, oy + bh};
        const int sl = static_cast<int>(rng() % bw), st = static_cast<int>(rng() % bh);
        // The size is drawn from what is left after the offset: with bw = 20 and sl = 15, sw is 1
        // to 5. The source is therefore non-empty and inside the block, which the call needs in
        // order to succeed.
        const int sw = 1 + static_cast<int>(rng() % (bw - sl)), sh = 1 + static_cast<int>(rng() % (bh - st));
        const PixRect source{ox + sl, oy + st, ox + sl + sw, oy + st + sh};
        // The destination may start before the canvas, run past its far edges or miss it
        // altogether; the call must still return 1 and simply clip.
        const int dl = static_cast<int>(rng() % 60) - 10, dt = static_cast<int>(rng() % 50) - 10;
        const int dw = 1 + static_cast<int>(rng() % 45), dh = 1 + static_cast<int>(rng() % 45);
        const PixRect dest{dl, dt, dl + dw, dt + dh};
        PixDisplayPalette pal{};
        // Between 1 and 256 entries count as valid, so many rounds have pixels whose index lies
        // beyond the palette.
        pal.count = 1 + rng() % 256;
        for (auto& e : pal.entries)
            for (int k = 0; k < 3; ++k) e[k] = static_cast<uint8_t>(rng());
        // Only 8-bit blocks get a palette, and about a third of those go without one to cover the
        // grey case.
        const bool withPalette = bits == 8 && rng() % 3 != 0;
        const bool bottomUp = rng() % 2;
        const uint32_t op = ops[rng() % 4];
        ASSERT_EQ(pixDisplayBitmapEx(canvas.dc, &dest, block.data.data(), &blockRect, &source, bits,
                                     withPalette ? &pal : nullptr, op, bottomUp ? kPixDisplayBottomUp : 0),
                  1);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Outside the destination the background is the expected value, so the comparison
                // also proves that nothing else was touched.
                uint32_t want = before[y * kW + x];
                if (x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom) {
                    // The distance is measured from the unclipped left edge: with dl = -10, canvas
                    // column 0 is destination pixel 10. Clipping must not shift the mapping.
                    const int sx = sl + nearest(x - dl, sw, dw);
                    const int k = nearest(y - dt, sh, dh);
                    // Bottom-up rows: the last selected row in memory is the top one on the display.
                    const int memoryRow = bottomUp ? st + sh - 1 - k : st + k;
                    // For st = 2 and sh = 3, a bottom-up block shows memory row 4 at the top and
                    // row 2 at the bottom, still within the selected rows.
                    const uint32_t s = colourAt(block, sx, memoryRow, withPalette ? &pal : nullptr);
                    want = op == gdi::SRCCOPY    ? s
                           : op == gdi::SRCAND   ? (s & want)
                           : op == gdi::SRCPAINT ? (s | want)
                                                 : (s ^ want);
                }
                // The top byte is masked off because the model only knows the three colour
                // channels.
                ASSERT_EQ(canvas.surface().pixel(x, y) & 0xFFFFFF, want)
                    << "round " << round << " at " << x << "," << y << " bits " << bits << " op " << std::hex
                    << op;
            }
    }
}

// A block stored bottom-up and shown with its source mirrored inside the block looks like the same
// picture stored top-down.
TEST(PixDisplay, BottomUpBlockWithMirroredSourceShowsUpright) {
    std::mt19937 rng(5);
    Block topDown = randomBlock(rng, 32, 32, 24);
    Block bottomUp = topDown;
    // Row y of the picture is stored as row 31 - y, which turns the block over in memory without
    // changing any pixel.
    for (int y = 0; y < 32; ++y) std::copy_n(topDown.row(y), topDown.stride(), bottomUp.row(31 - y));
    const PixRect block{0, 0, 32, 32};
    const PixRect r{0, 10, 25, 20};
    // Rows 10 to 19 of the upright block are stored as rows 21 to 12 of the other, so the mirrored
    // source runs from 0 + 32 - 20 = 12 to 0 + 32 - 10 = 22.
    const PixRect mirrored{r.left, block.top + block.bottom - r.bottom, r.right,
                           block.top + block.bottom - r.top};
    // Stretches 25 by 10 pixels to 40 by 17, uneven in both directions, so a mapping that rounded
    // differently for the two row orders would not match.
    const PixRect dest{3, 4, 3 + 40, 4 + 17};
    Canvas a, b;
    ASSERT_EQ(pixDisplayBitmap(a.dc, &dest, topDown.data.data(), &block, &r, 24, nullptr, 0), 1);
    ASSERT_EQ(pixDisplayBitmap(b.dc, &dest, bottomUp.data.data(), &block, &mirrored, 24, nullptr,
                               kPixDisplayBottomUp | kPixDisplayOneOff),
              1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(a.surface().pixel(x, y), b.surface().pixel(x, y)) << x << "," << y;
}

TEST(PixDisplay, RefusesWhatItCannotShow) {
    Canvas c;
    // Large enough for all four rows at each depth used below: at 24 bits they take 4 × 12 = 48
    // bytes. The refusals thus come from the arguments and not from a short buffer.
    uint8_t rows[64] = {};
    // The rectangle named outside ends at x = 6 while the block ends at 4.
    const PixRect block{0, 0, 4, 4}, inside{0, 0, 4, 4}, outside{2, 2, 6, 4}, dest{0, 0, 8, 8};
    EXPECT_EQ(pixDisplayBitmap(c.dc, &dest, rows, &block, &outside, 24, nullptr, 0), 0)
        << "source beyond the rows";
    EXPECT_EQ(pixDisplayBitmap(c.dc, &dest, rows, &block, &inside, 16, nullptr, 0), 0) << "unsupported depth";
    // Rectangles, rows and depth are acceptable here, which leaves the operation code as the
    // reason for the refusal.
    EXPECT_EQ(pixDisplayBitmapEx(c.dc, &dest, rows, &block, &inside, 8, nullptr, 0x00BB0226, 0), 0);
    EXPECT_EQ(pixDisplayBitmap(nullptr, &dest, rows, &block, &inside, 8, nullptr, 0), 0);
    EXPECT_EQ(pixDisplayBitmap(c.dc, &dest, nullptr, &block, &inside, 8, nullptr, 0), 0);
}
