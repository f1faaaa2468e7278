// Random pixel writes, fills and reads of layers against a plain array model: negative strides,
// clipped edges, block sizes 1..300 and every depth; transfers large enough to stream; then
// allocation failures in copies, insertions and writes.
#include <cstring>
#include <random>
#include <vector>

#include "imaging/engine/property_ids.h"
#include "imaging/engine/row_copy.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using BitsModelTest = PixTest;

// The layer as an array of bytes; -1 where no block has been made yet (reads leave those alone).
struct Model {
    // Coordinates count from the layer's top left corner, whatever its place in the picture. bpp
    // is bytes per pixel, bits the layer depth.
    int32_t w, h, bpp, bits;
    std::vector<int> px;  // bytes, -1 unknown
    // Rows are packed without padding: with w 10 and bpp 3, pixel (2, 1) starts at (1 * 10 + 2) *
    // 3 = 36. k picks the byte within the pixel.
    int& at(int32_t x, int32_t y, int32_t k) { return px[(static_cast<size_t>(y) * w + x) * bpp + k]; }
};

// Gives the bytes that a fill with colour `c` leaves in one pixel. Only the first bits / 8 entries
// of `out` count for the depth.
void modelColour(int32_t bits, int32_t c, uint8_t out[6]) {
    const uint8_t c2 = static_cast<uint8_t>(c >> 16), c1 = static_cast<uint8_t>(c >> 8),
                  c0 = static_cast<uint8_t>(c);
    // The high colour byte comes first in memory: 0x102030 is stored as 0x10, 0x20, 0x30.
    if (bits == 24) {
        out[0] = c2, out[1] = c1, out[2] = c0;
    } else if (bits == 48) {
        // The colour byte goes into the first byte of each 16-bit sample. The second byte repeats
        // it only for greys: 0x808080 gives six bytes of 0x80, while 0x102030 gives 10 00 20 00 30
        // 00.
        const bool same = c2 == c1 && c1 == c0;
        out[0] = c2, out[2] = c1, out[4] = c0;
        out[1] = out[3] = out[5] = same ? c0 : 0;
    } else {
        // One-channel depths take the low byte of the colour; at 16 bits both bytes of the sample
        // hold it.
        out[0] = out[1] = c0;
    }
}

// Applies each random operation to the layer and to the model, and lets the reads in between
// compare them. A mistake in a write is therefore found by a later read that covers the same
// pixels.
TEST_F(BitsModelTest, RandomRectanglesMatchTheModel) {
    // The fixed seed repeats the same cases in each run. An added or moved rng() call changes
    // every case after it.
    std::mt19937 rng(8102);
    const int32_t depths[] = {8, 16, 24, 48};
    for (int round = 0; round < 24; ++round) {
        // 24 rounds over four depths give each depth six layers with their own sizes and block
        // sizes.
        const int32_t bits = depths[round % 4];
        const int32_t w = 1 + static_cast<int32_t>(rng() % 420), h = 1 + static_cast<int32_t>(rng() % 300);
        const int32_t bw = 1 + static_cast<int32_t>(rng() % 300), bh = 1 + static_cast<int32_t>(rng() % 300);
        // The origin is away from zero although the rectangles below are relative to the layer, so
        // mixing up the two coordinate systems would show.
        const PixHandle l = layer(3, -7, 3 + w, -7 + h);
        setInt(l, PIX_LAYER_BITS, bits);
        setInt(l, PIX_LAYER_BLOCK_WIDTH, bw);
        setInt(l, PIX_LAYER_BLOCK_HEIGHT, bh);
        const int32_t bpp = bits / 8;
        Model m{w, h, bpp, bits, std::vector<int>(static_cast<size_t>(w) * h * bpp, -1)};
        // Cells made so far: a partly written new cell reads 0 elsewhere (zeroed memory) or its fill.
        std::vector<int> cellFill(static_cast<size_t>((w + bw - 1) / bw) * ((h + bh - 1) / bh), -2);
        // Blocks are numbered row by row. The column count is rounded up: a width of 420 with
        // blocks of 300 has 2 columns, and x = 350 falls in column 1.
        auto cellOf = [&](int32_t x, int32_t y) {
            return static_cast<size_t>((y / bh) * ((w + bw - 1) / bw) + x / bw);
        };
        for (int op = 0; op < 40; ++op) {
            // Starts from 20 before the layer to 19 past its edge, so rectangles may be clipped on
            // any side or miss the layer altogether.
            const int32_t x0 = static_cast<int32_t>(rng() % (w + 40)) - 20,
                          y0 = static_cast<int32_t>(rng() % (h + 40)) - 20;
            const int32_t rw = 1 + static_cast<int32_t>(rng() % 120),
                          rh = 1 + static_cast<int32_t>(rng() % 90);
            const PixRect r{x0, y0, x0 + rw, y0 + rh};
            const int kind = static_cast<int>(rng() % 3);
            const bool flip = rng() % 2;  // bottom-up rows: negative stride from the last row
            const int32_t pad = static_cast<int32_t>(rng() % 5);
            const int32_t rowBytes = rw * bpp + pad;
            std::vector<uint8_t> buf(static_cast<size_t>(rowBytes) * rh);
            // For bottom-up rows the base is the last row in memory. With rh 3 and rowBytes 10 it
            // is data + 20, and row 2 of the rectangle lies at data + 0.
            uint8_t* base = flip ? buf.data() + static_cast<size_t>(rowBytes) * (rh - 1) : buf.data();
            const int32_t stride = flip ? -rowBytes : rowBytes;
            if (kind == 0) {
                // The padding is random as well, so padding bytes taken for pixels would probably
                // differ from the model.
                for (auto& b : buf) b = static_cast<uint8_t>(rng());
                ASSERT_EQ(pixSetLayerBits(base, l, r.left, r.top, r.right, r.bottom, stride, 0), 0);
                // The model clips the rectangle to the layer by itself, and pixels outside are
                // skipped.
                for (int32_t y = std::max(0, y0); y < std::min(h, y0 + rh); ++y)
                    for (int32_t x = std::max(0, x0); x < std::min(w, x0 + rw); ++x) {
                        const size_t c = cellOf(x, y);
                        // -2 marks a block not made yet. The first pixel that falls in it sets the
                        // whole block in the model, cut at the layer's edge, before the pixel
                        // itself is stored.
                        if (cellFill[c] == -2) {
                            // A new cell with pixels: zeroed where this write does not reach.
                            for (int32_t yy = (y / bh) * bh; yy < std::min(h, (y / bh + 1) * bh); ++yy)
                                for (int32_t xx = (x / bw) * bw; xx < std::min(w, (x / bw + 1) * bw); ++xx)
                                    for (int k = 0; k < bpp; ++k) m.at(xx, yy, k) = 0;
                            // From now on the block exists; without this mark the next pixel would
                            // zero what was just written.
                            cellFill[c] = -1;
                        }
                        for (int k = 0; k < bpp; ++k)
                            m.at(x, y, k) = base[static_cast<int64_t>(y - y0) * stride + (x - x0) * bpp + k];
                    }
            } else if (kind == 1) {
                // About a third of the colours are greys, such as 0x5a * 0x010101 = 0x5a5a5a.
                // Purely random colours would hardly ever reach the grey case of 48-bit pixels.
                const int32_t colour =
                    static_cast<int32_t>(rng() % 3 == 0 ? (rng() & 0xff) * 0x010101 : rng() & 0xffffff);
                uint8_t bytes[6];
                modelColour(bits, colour, bytes);
                // A null data pointer asks for a fill with `colour`, and the stride is then 0.
                ASSERT_EQ(pixSetLayerBits(nullptr, l, r.left, r.top, r.right, r.bottom, 0, colour), 0);
                for (int32_t y = std::max(0, y0); y < std::min(h, y0 + rh); ++y)
                    for (int32_t x = std::max(0, x0); x < std::min(w, x0 + rw); ++x) {
                        const size_t c = cellOf(x, y);
                        // Unlike a data write, a fill sets a new block to the colour beyond the
                        // rectangle too, so pixels that were never asked for read as the colour
                        // afterwards.
                        if (cellFill[c] == -2) {
                            // A new cell filled without data stands for the colour everywhere.
                            for (int32_t yy = (y / bh) * bh; yy < std::min(h, (y / bh + 1) * bh); ++yy)
                                for (int32_t xx = (x / bw) * bw; xx < std::min(w, (x / bw + 1) * bw); ++xx)
                                    for (int k = 0; k < bpp; ++k) m.at(xx, yy, k) = bytes[k];
                            cellFill[c] = -1;
                        }
                        for (int k = 0; k < bpp; ++k) m.at(x, y, k) = bytes[k];
                    }
            } else {
                // A marker that shows which bytes the read leaves alone.
                std::fill(buf.begin(), buf.end(), 0xC5);
                ASSERT_EQ(pixGetLayerBits(base, l, r.left, r.top, r.right, r.bottom, stride), 0);
                for (int32_t y = 0; y < rh; ++y)
                    for (int32_t x = 0; x < rw; ++x)
                        for (int k = 0; k < bpp; ++k) {
                            const int32_t lx = x0 + x, ly = y0 + y;
                            const bool inside = lx >= 0 && lx < w && ly >= 0 && ly < h;
                            // The marker must survive outside the layer and in blocks that were
                            // never made; elsewhere the model's byte is expected.
                            const int want = inside && m.at(lx, ly, k) >= 0 ? m.at(lx, ly, k) : 0xC5;
                            ASSERT_EQ(base[static_cast<int64_t>(y) * stride + x * bpp + k], want)
                                << "round " << round << " op " << op << " at " << lx << "," << ly << " byte "
                                << k;
                        }
            }
        }
        pixDestroyLayer(l);
    }
}

// Transfers of many megabytes stream their rows past the caches: every alignment of the caller's
// rows and of the blocks' rows, data blocks and uniform ones side by side.
TEST_F(BitsModelTest, TransfersOfManyMegabytesMatchTheModel) {
    std::mt19937 rng(81);
    // The layer holds 2100 * 1500 * 3 = 9450000 bytes, above kStreamedTransferBytes of 8388608. A
    // smaller layer would not reach the streamed rows when it is read whole.
    const int32_t w = 2100, h = 1500, bpp = 3;
    const PixHandle l = layer(0, 0, w, h);
    // A block row is 750 bytes, not a multiple of 16, so neighbouring blocks start at different
    // alignments in the caller's row.
    setInt(l, PIX_LAYER_BLOCK_WIDTH, 250);
    setInt(l, PIX_LAYER_BLOCK_HEIGHT, 130);
    std::vector<uint8_t> model(static_cast<size_t>(w) * h * bpp);
    const int32_t colour = 0x102030;
    // The fill first makes uniform blocks everywhere. The data written next starts at x = 260, so
    // the first column of blocks stays uniform beside blocks with data.
    ASSERT_EQ(pixSetLayerBits(nullptr, l, 0, 0, w, h, 0, colour), 0);
    for (size_t i = 0; i < model.size(); i += 3) model[i] = 0x10, model[i + 1] = 0x20, model[i + 2] = 0x30;
    // Bottom-up rows with padding over all but the first column of blocks, past the right and bottom.
    const PixRect in{260, -5, w + 10, h + 3};
    // 1850 pixels and 7 bytes of padding make 5557 bytes, an odd size, so the alignment changes
    // from row to row.
    const int32_t inRow = (in.right - in.left) * bpp + 7;
    std::vector<uint8_t> source(static_cast<size_t>(inRow) * (in.bottom - in.top));
    for (auto& b : source) b = static_cast<uint8_t>(rng());
    // The top row of the rectangle, y = -5, is the last one in the buffer; the stride passed below
    // is negative to match.
    const uint8_t* last = source.data() + static_cast<size_t>(inRow) * (in.bottom - in.top - 1);
    ASSERT_EQ(pixSetLayerBits(last, l, in.left, in.top, in.right, in.bottom, -inRow, 0), 0);
    // Only the part inside the layer reaches the model. Row y = 0 is the sixth of the rectangle
    // and is found at last - 5 * inRow.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = in.left; x < w; ++x)
            std::memcpy(&model[(static_cast<size_t>(y) * w + x) * bpp],
                        last - int64_t{y - in.top} * inRow + (x - in.left) * bpp, bpp);
    // The whole layer and a margin, read at an odd offset in the buffer.
    const PixRect out{-1, -2, w + 1, h + 1};
    const int32_t outRow = (out.right - out.left) * bpp + 5;
    // One byte more than the rows need: the read starts at byte 1, and byte 0 stays as a guard in
    // front of it.
    std::vector<uint8_t> back(static_cast<size_t>(outRow) * (out.bottom - out.top) + 1, 0xC5);
    ASSERT_EQ(pixGetLayerBits(back.data() + 1, l, out.left, out.top, out.right, out.bottom, outRow), 0);
    for (int32_t y = out.top; y < out.bottom; ++y)
        for (int32_t x = out.left; x < out.right; ++x) {
            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
            const uint8_t* got = back.data() + 1 + int64_t{y - out.top} * outRow + (x - out.left) * bpp;
            for (int32_t k = 0; k < bpp; ++k) {
                // The margin around the layer must keep the marker, so a row copied too far on
                // either side is caught.
                const int want = inside ? model[(static_cast<size_t>(y) * w + x) * bpp + k] : 0xC5;
                ASSERT_EQ(got[k], want) << x << "," << y << " byte " << k;
            }
        }
    EXPECT_EQ(back[0], 0xC5);
    pixDestroyLayer(l);
}

// Compares CopyRow with memcpy on whole buffers, including the bytes around the target.
TEST(RowCopy, StreamedRowsEqualMemcpyAtEveryAlignment) {
    std::vector<uint8_t> from(400), to(400), want(400);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a block copied
    // from a wrong offset shows up.
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 7 + 3);
    // Sixteen shifts in a row cover each alignment of the target. Lengths go up one by one to 80,
    // past the threshold of 64 and through the tail sizes, then in steps of 13. The furthest byte
    // stays well within the 400.
    for (size_t shift = 0; shift < 16; ++shift)
        for (size_t bytes = 0; bytes < 300; bytes += bytes < 80 ? 1 : 13) {
            std::fill(to.begin(), to.end(), 0xEE);
            // Starts from the same 0xEE background, so a write before or after the range makes the
            // buffers differ.
            want = to;
            std::memcpy(want.data() + shift, from.data() + 3, bytes);
            CopyRow(to.data() + shift, from.data() + 3, bytes, true);
            StreamedCopiesDone();
            ASSERT_TRUE(to == want) << shift << " " << bytes;
        }
}

// Makes one allocation fail at a time, a later one in each round, in four operations. Each of them
// must either succeed completely or report an error and leave its inputs usable.
TEST_F(BitsModelTest, AllocationFailuresLeakNothingAndLeaveTheSourceAlone) {
    const PixHandle src = layer(0, 0, 300, 300);
    std::vector<uint8_t> data(300 * 300 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(pixSetLayerBits(data.data(), src, 0, 0, 300, 300, 900, 0), 0);
    for (int32_t id : {101, 102}) setInt(src, id, id);
    const PixHandle pic = picture();
    std::vector<uint8_t> back(data.size());
    // A small n hits an early allocation; once n exceeds what an operation needs, it succeeds.
    // Both outcomes are therefore accepted below.
    for (uint32_t n = 1; n < 60; ++n) {
        // Copy of a layer with pixels.
        platform::pixpltfm::pixHeapFailNth(n);
        int32_t error = 0;
        const PixHandle c = pixCloneLayer(src, 1, &error);
        // Turned off before the checks, so that the reads and the clean-up do not fail themselves.
        platform::pixpltfm::pixHeapFailNth(0);
        // A half-filled copy is not an accepted outcome: there is a full copy, or a null handle
        // with a negative error.
        if (c) {
            pixGetLayerBits(back.data(), c, 0, 0, 300, 300, 900);
            EXPECT_EQ(back, data) << "a copy that is reported has all its pixels";
            pixDestroyLayer(c);
        } else {
            EXPECT_LT(error, 0);
        }
        // Insertion into a picture.
        const PixHandle l = layer(0, 0, 4, 4);
        platform::pixpltfm::pixHeapFailNth(n);
        const int32_t at = pixInsertLayer(pic, l, 1);
        platform::pixpltfm::pixHeapFailNth(0);
        // Layer 1 is the first place, so success returns 1. The layer is taken out again because
        // the steps below expect an empty picture.
        if (at == 1) {
            EXPECT_EQ(getInt(l, PIX_LAYER_PICTURE), static_cast<int32_t>(pic));
            pixRemoveLayer(pic, 1, &error);
        } else {
            EXPECT_LT(at, 0);
            // A failed insertion must be undone on both sides: the layer names no picture and the
            // picture counts no layer.
            EXPECT_EQ(getInt(l, PIX_LAYER_PICTURE), 0);
            EXPECT_EQ(getPicInt(pic, PIX_PICTURE_LAYER_COUNT), 0);
        }
        // A write into a new layer.
        const PixHandle target = layer(0, 0, 300, 300);
        platform::pixpltfm::pixHeapFailNth(n);
        const int32_t w = pixSetLayerBits(data.data(), target, 0, 0, 300, 300, 900, 0);
        platform::pixpltfm::pixHeapFailNth(0);
        EXPECT_LE(w, 0);
        // After an error the contents of the target are left unchecked; only a result of 0
        // promises all the pixels.
        if (w == 0) {
            pixGetLayerBits(back.data(), target, 0, 0, 300, 300, 900);
            EXPECT_EQ(back, data);
        }
        // A picture copy with its layers.
        pixInsertLayer(pic, target, 1);
        platform::pixpltfm::pixHeapFailNth(n);
        const PixHandle pc = pixClonePicture(pic, 1, &error);
        platform::pixpltfm::pixHeapFailNth(0);
        if (pc) {
            EXPECT_EQ(getPicInt(pc, PIX_PICTURE_LAYER_COUNT), 1);
            pixDestroyPicture(pc);
        }
        // This also takes the layer out of the picture; the next round counts on finding `pic`
        // empty.
        pixDestroyLayer(target);
        pixDestroyLayer(l);
    }
    pixGetLayerBits(back.data(), src, 0, 0, 300, 300, 900);
    EXPECT_EQ(back, data) << "the source is unchanged";
}

// Checks the property table against itself, then pins ids and sizes that must not shift when the
// table is edited.
TEST(PropertyIds, TableIsConsistent) {
    for (size_t i = 0; i < kPropertyTable.size(); ++i) {
        const PropertyInfo& p = kPropertyTable[i];
        // Comparing each entry with the ones behind it covers every pair once.
        for (size_t j = i + 1; j < kPropertyTable.size(); ++j)
            EXPECT_NE(p.id, kPropertyTable[j].id) << p.name;
        if (p.id < 0) {
            // Negative ids are split by owner: down to -120 for layers, -121 to -217 for pictures,
            // and anything lower for views.
            const PropOwner owner = p.id >= -120   ? PropOwner::Layer
                                    : p.id >= -217 ? PropOwner::Picture
                                                   : PropOwner::View;
            EXPECT_EQ(p.owner, owner) << p.name;
        }
    }
    // These properties hold pointers, so their width follows the platform instead of being a fixed
    // number.
    for (int32_t id : {PIX_LAYER_RENDER_PROC, PIX_VIEW_TARGET, PIX_VIEW_BACKGROUND})
        EXPECT_EQ(FindProperty(id)->width, sizeof(void*));
    EXPECT_EQ(FindProperty(PIX_LAYER_EXTRA_RECORD)->width, 208u);
    EXPECT_EQ(FindProperty(PIX_LAYER_SHAPE_MATRIX)->width, 72u);
    EXPECT_EQ(PIX_LAYER_KEEP_MASK, PIX_LAYER_VALUE_115);
    // Literal values on purpose: a renumbered constant fails here even if the table was changed
    // along with it.
    EXPECT_EQ(PIX_PICTURE_EXTRA_LAYER, -207);
    EXPECT_EQ(PIX_PICTURE_BOTTOM_UP, -216);
    EXPECT_EQ(PIX_VIEW_TARGET, -306);
    // The same id as PIX_VIEW_TARGET: two names for one property, which can have just one entry in
    // the table because ids must be unique.
    EXPECT_EQ(PIX_VIEW_WINDOW, -306);
    EXPECT_EQ(PIX_VIEW_TRANSPARENT, -309);
    // Handles are also stored as int32_t properties, as in the picture check above, so they have
    // to fit in 4 bytes.
    EXPECT_EQ(sizeof(PixHandle), 4u);
}

}  // namespace
}  // namespace imaging::engine::testing
