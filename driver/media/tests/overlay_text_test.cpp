// 8x8 text, outlined lines and the data-file checksum.
#include "driver/media/overlay_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/media/crc32.h"
#include "driver/media/font8x8.h"
#include "platform/base/random.h"

using namespace driver::core;

namespace {

// A planar picture over memory the test owns.
struct TestPicture {
    // The vectors own the pixels and img only borrows their addresses. A copied TestPicture would
    // carry an img that still points into the planes of the picture it was copied from, so the
    // tests build each one in place.
    std::vector<BYTE> y, u, v;
    CImageBuffer img;
    TestPicture(int32_t type, int32_t w, int32_t h, BYTE luma = 100, BYTE chroma = 90) {
        // Chroma is half as wide as luma, and half as high only for 4:2:0. A 640x480 picture gets
        // 320x240 samples per chroma plane in 4:2:0, and 320x480 for a type other than
        // PixelPlanar420.
        int32_t ch = type == PixelPlanar420 ? h / 2 : h;
        y.assign(static_cast<size_t>(w) * h, luma);
        u.assign(static_cast<size_t>(w / 2) * ch, chroma);
        v.assign(static_cast<size_t>(w / 2) * ch, chroma);
        img.pixelType = type;
        img.width = w;
        img.height = h;
        img.stride = w;
        img.planeY = y.data();
        img.planeU = u.data();
        img.planeV = v.data();
    }
    BYTE Y(int x, int yy) const { return y[static_cast<size_t>(yy) * img.stride + x]; }
    // Scans the whole luma plane. A count of width * height for the fill value therefore proves
    // that no luma sample was changed to another value.
    int countLuma(BYTE value) const {
        int n = 0;
        for (BYTE b : y) n += b == value;
        return n;
    }
};

}  // namespace

// The third argument is the running value: 0 starts a checksum, and passing an earlier result
// continues it. Feeding "1234" and then "56789" must give the one-pass result. This is not the
// common zlib CRC-32, which gives 0xCBF43926 for the same nine digits, so that routine cannot be
// swapped in.
TEST(Crc32, KnownValuesAndContinuation) {
    EXPECT_EQ(Crc32Update("123456789", 9, 0), 0x89A1897Fu);
    EXPECT_EQ(Crc32Update("abc", 3, 0), 0x2C17398Cu);
    EXPECT_EQ(Crc32Update("", 0, 0), 0u);
    uint32_t part = Crc32Update("1234", 4, 0);
    EXPECT_EQ(Crc32Update("56789", 5, part), 0x89A1897Fu);
}

// A glyph is eight bytes, one per row from the top, with the highest bit as the leftmost column.
// The first row of 'A', 0x3C, is 00111100, which puts ink in columns 2 to 5.
TEST(Font8x8, FixedGlyphs) {
    const uint8_t space[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t a[8] = {0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66, 0x00};
    const uint8_t zero[8] = {0x3C, 0x66, 0x6E, 0x76, 0x66, 0x66, 0x3C, 0x00};
    const uint8_t g[8] = {0x00, 0x00, 0x3E, 0x66, 0x66, 0x3E, 0x06, 0x7C};
    const uint8_t del[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    EXPECT_EQ(std::memcmp(GlyphFor(' '), space, 8), 0);
    EXPECT_EQ(std::memcmp(GlyphFor('A'), a, 8), 0);
    EXPECT_EQ(std::memcmp(GlyphFor('0'), zero, 8), 0);
    EXPECT_EQ(std::memcmp(GlyphFor('g'), g, 8), 0);
    EXPECT_EQ(std::memcmp(GlyphFor(0x7F), del, 8), 0);
    // This compares addresses, not bytes: a code with no glyph of its own must return the very
    // same glyph as the space.
    EXPECT_EQ(GlyphFor(0xE9), GlyphFor(' '));
    EXPECT_EQ(GlyphFor('\t'), GlyphFor(' '));
    // Every printable glyph but the space has ink.
    for (int c = 0x21; c < 0x80; ++c) {
        int ink = 0;
        // Adds one for each row that is not blank, so ink is a count of rows from 0 to 8, not of
        // pixels.
        for (int r = 0; r < 8; ++r) ink += GlyphFor(static_cast<unsigned char>(c))[r] != 0;
        EXPECT_GT(ink, 0) << c;
    }
}

TEST(DrawText8x8, PositionsAndRefusals) {
    // A result of 0 means accepted and 1 refused. Positions snap down to multiples of 8, so (13,
    // 21) draws at (8, 16) and x = 639 draws at 632. The height is checked before snapping: y =
    // 472 just fits since 472 + 8 = 480, while 473 is refused even though it would snap to 472.
    struct Case {
        int32_t type, x, y;
        const char* text;
        int32_t result;
        int32_t firstCellX, firstCellY;  // -1: nothing drawn
    } cases[] = {
        {PixelPlanar420, 13, 21, "A", 0, 8, 16},  {PixelPlanar420, 0, 473, "A", 1, -1, -1},
        {PixelPlanar420, 0, 472, "A", 0, 0, 472}, {PixelPlanar420, -1, 0, "A", 1, -1, -1},
        {PixelPlanar420, 0, -8, "A", 1, -1, -1},  {PixelPlanar420, 0, 0, "", 1, -1, -1},
        {PixelPlanar420, 639, 0, "A", 0, 632, 0}, {PixelPlanar422, 16, 8, "A", 0, 16, 8},
        {PixelPlanar444, 0, 0, "A", 1, -1, -1},   {PixelYuy2, 0, 0, "A", 1, -1, -1},
        {PixelLuma, 0, 0, "A", 1, -1, -1},
    };
    for (const Case& c : cases) {
        TestPicture pic(c.type == PixelPlanar422 ? PixelPlanar422 : PixelPlanar420, 640, 480);
        // The buffers are laid out as 4:2:0 unless the case is 4:2:2, and only then is the type
        // under test written in. For 4:4:4, YUY2 and luma-only the label does not match the
        // memory, which is fine as long as the call refuses them before touching a plane.
        pic.img.pixelType = c.type;
        EXPECT_EQ(DrawText8x8(&pic.img, c.x, c.y, false, "%s", c.text), c.result) << c.x << "," << c.y;
        if (c.firstCellX < 0) {
            EXPECT_EQ(pic.countLuma(100), 640 * 480) << "picture touched at " << c.x << "," << c.y;
        } else {
            // Opaque "A": row 0 is 3C, so columns 2..5 are ink, 0..1 black.
            EXPECT_EQ(pic.Y(c.firstCellX + 2, c.firstCellY), 255);
            EXPECT_EQ(pic.Y(c.firstCellX + 0, c.firstCellY), 0);
            // The row just under the cell must keep its old value. The case at y = 472 ends on the
            // last row, 479, so there is no row below it to read.
            if (c.firstCellY + 8 < 480) {
                EXPECT_EQ(pic.Y(c.firstCellX + 0, c.firstCellY + 8), 100);
            }
        }
    }
    EXPECT_EQ(DrawText8x8(nullptr, 0, 0, false, "A"), 1);
    TestPicture narrow(PixelPlanar420, 20, 16);  // no whole character fits right of x = 16
    // x = 17 snaps to 16, and a cell there would need columns 16 to 23 of a 20-wide picture.
    // Running out of width is not a refusal: the call returns 0 and draws nothing, whereas a
    // negative x returns 1.
    EXPECT_EQ(DrawText8x8(&narrow.img, 17, 0, false, "A"), 0);
    EXPECT_EQ(narrow.countLuma(100), 20 * 16);
}

TEST(DrawText8x8, CutsAtTheRightEdge) {
    TestPicture pic(PixelPlanar420, 640, 480);
    std::string text(100, 'H');
    // x = 600 is the start of cell 75, so of the 100 characters only those for cells 75 to 79 fit,
    // which gives the 5 expected below.
    ASSERT_EQ(DrawText8x8(&pic.img, 600, 0, false, "%s", text.c_str()), 0);
    int touchedCells = 0;
    // In opaque mode a drawn cell turns each pixel to 0 or 255. Probing a single pixel per cell is
    // therefore enough, whether or not the glyph has ink there.
    for (int cell = 0; cell < 80; ++cell) touchedCells += pic.Y(cell * 8 + 1, 0) != 100;
    EXPECT_EQ(touchedCells, 5);
    // Long text is cut to 255 characters, never overruns.
    std::string longText(1000, 'x');
    EXPECT_EQ(DrawText8x8(&pic.img, 0, 8, true, "%s", longText.c_str()), 0);
}

TEST(DrawText8x8, OpaqueAndTransparentCells) {
    TestPicture opaque(PixelPlanar420, 64, 32), clear(PixelPlanar420, 64, 32), wide(PixelPlanar422, 64, 32);
    ASSERT_EQ(DrawText8x8(&opaque.img, 8, 8, false, "A"), 0);
    ASSERT_EQ(DrawText8x8(&clear.img, 8, 8, true, "A"), 0);
    ASSERT_EQ(DrawText8x8(&wide.img, 8, 8, false, "A"), 0);
    const uint8_t* glyph = GlyphFor('A');
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // Column c is tested from the top bit down: 0x80 >> 0 is the left edge and 0x80 >> 7
            // the right edge.
            bool ink = glyph[r] & (0x80 >> c);
            EXPECT_EQ(opaque.Y(8 + c, 8 + r), ink ? 255 : 0);
            EXPECT_EQ(clear.Y(8 + c, 8 + r), ink ? 255 : 100);
        }
    }
    // 4:2:0: 4x4 chroma block at (4, 4) of the 32-wide chroma planes; 4:2:2: 4x8 at (4, 8).
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 32; ++c) {
            // The luma cell at (8, 8) halves to chroma (4, 4) in 4:2:0, but in 4:2:2 only the
            // column halves, giving (4, 8). An opaque cell resets its chroma to the neutral 128 so
            // that the text is grey; a transparent one leaves the chroma at 90.
            bool in420 = r >= 4 && r < 8 && c >= 4 && c < 8;
            bool in422 = r >= 8 && r < 16 && c >= 4 && c < 8;
            EXPECT_EQ(opaque.u[r * 32 + c], in420 ? 128 : 90);
            EXPECT_EQ(opaque.v[r * 32 + c], in420 ? 128 : 90);
            EXPECT_EQ(clear.u[r * 32 + c], 90);
            EXPECT_EQ(wide.u[r * 32 + c], in422 ? 128 : 90);
        }
    }
}

TEST(DrawText8x8, BlankGlyphsAndVerbatimText) {
    TestPicture pic(PixelPlanar420, 64, 16);
    // Neither byte has a glyph, yet each still takes up a cell. Two opaque blanks make a black
    // area 16 pixels wide and 8 high.
    ASSERT_EQ(DrawText8x8(&pic.img, 0, 0, false, "\xE9\t"), 0);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 8; ++y) EXPECT_EQ(pic.Y(x, y), 0);
    TestPicture a(PixelPlanar420, 64, 16), b(PixelPlanar420, 64, 16);
    ASSERT_EQ(DrawTextF(&a.img, 0, 0, "%s", "100%d"), 0);  // the text is not a second format
    // The comparison also pins down DrawTextF: for the same position it must produce the same luma
    // as the transparent form of DrawText8x8.
    ASSERT_EQ(DrawText8x8(&b.img, 0, 0, true, "%s", "100%d"), 0);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.Y(3 * 8 + 1, 0), 255);  // '%' row 0 is 0x62: column 1 is ink
}

TEST(DrawLine, ClampsOrdersAndEndsOnTheEndPoints) {
    TestPicture pic(PixelPlanar420, 640, 480, 100);
    // End points are clamped to one pixel inside the border, so this line runs from (1, 1) to
    // (638, 10). The margin leaves room for the black outline around the ink without writing
    // outside the planes.
    DrawLine(&pic.img, 0, 0, 700, 10);
    EXPECT_EQ(pic.Y(1, 1), 255);
    EXPECT_EQ(pic.Y(638, 10), 255);
    EXPECT_EQ(pic.Y(639, 10), 0);  // outline inside the picture
    for (int x = 0; x < 640; ++x) EXPECT_NE(pic.Y(x, 0), 255);

    TestPicture steep(PixelPlanar420, 64, 64, 100);
    // The end points go upwards: dx is 1 and dy is -5. Rows are the major axis, so rows 15 to 20
    // hold one ink pixel each, six in total.
    DrawLine(&steep.img, 10, 20, 11, 15);
    EXPECT_EQ(steep.Y(10, 20), 255);
    EXPECT_EQ(steep.Y(11, 15), 255);
    EXPECT_EQ(steep.countLuma(255), 6);  // one pixel per row of the major axis
}

TEST(DrawLine, EveryDirectionIsConnectedAndStaysInside) {
    // A fixed seed makes the 300 lines the same in each run, so a failure can be repeated.
    platform::base::Random15 rng(3);
    for (int n = 0; n < 300; ++n) {
        TestPicture pic(PixelPlanar420, 48, 32, 100);
        // The ranges reach past every side of the 48x32 picture: x goes from -16 to 63 and y from
        // -14 to 45. Many lines therefore need clamping at one or both ends.
        int x0 = rng.next() % 80 - 16, y0 = rng.next() % 60 - 14, x1 = rng.next() % 80 - 16,
            y1 = rng.next() % 60 - 14;
        DrawLine(&pic.img, x0, y0, x1, y1);
        auto clampv = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
        // These are the end points the line must really have, limited to columns 1 to 46 and rows
        // 1 to 30.
        int cx0 = clampv(x0, 1, 46), cy0 = clampv(y0, 1, 30), cx1 = clampv(x1, 1, 46),
            cy1 = clampv(y1, 1, 30);
        ASSERT_EQ(pic.Y(cx0, cy0), 255);
        ASSERT_EQ(pic.Y(cx1, cy1), 255);
        int dx = std::abs(cx1 - cx0), dy = std::abs(cy1 - cy0);
        // One ink pixel per step along the longer axis, both ends included. Two points that clamp
        // to the same place still give one pixel.
        ASSERT_EQ(pic.countLuma(255), std::max(dx, dy) + 1) << x0 << "," << y0 << " " << x1 << "," << y1;
        for (int x = 0; x < 48; ++x) {
            ASSERT_NE(pic.Y(x, 0), 255);
            ASSERT_NE(pic.Y(x, 31), 255);
        }
    }
}

TEST(DrawLine, OutlinesNeverDarkenInk) {
    TestPicture pic(PixelPlanar420, 64, 64, 100);
    DrawLine(&pic.img, 5, 30, 60, 30);
    // The second line crosses the first at (30, 30). Its outline falls on (29, 30) and (31, 30),
    // which are already ink, and must leave them at 255. The loops below check both lines in full.
    DrawLine(&pic.img, 30, 5, 30, 60);
    for (int x = 5; x <= 60; ++x) EXPECT_EQ(pic.Y(x, 30), 255);
    for (int y = 5; y <= 60; ++y) EXPECT_EQ(pic.Y(30, y), 255);
    TestPicture tiny(PixelPlanar420, 2, 2, 100);
    DrawLine(&tiny.img, 0, 0, 1, 1);  // no interior: nothing drawn
    EXPECT_EQ(tiny.countLuma(100), 4);
}

TEST(TextBlock, RingOfLines) {
    TextBlock block;
    // A negative count is taken as zero lines. Adding to such a block and freeing it must both be
    // harmless.
    TextBlockInit(&block, -3);
    EXPECT_EQ(block.lineCount, 0);
    TextBlockAddLine(&block, "ignored");
    TextBlockFree(&block);

    TextBlockInit(&block, 3);
    ASSERT_EQ(block.lineCount, 3);
    for (int i = 0; i < 4; ++i) TextBlockAddLine(&block, "L%d", i);  // the fourth wraps onto line 0
    EXPECT_EQ(block.nextLine, 1);
    EXPECT_STREQ(block.lines, "L3");
    // Lines sit 256 bytes apart in one buffer, so slot 1 starts at offset 256. After four
    // additions to three slots, slot 0 holds "L3" and nextLine points at slot 1, the oldest text.
    EXPECT_STREQ(block.lines + 256, "L1");
    TestPicture drawn(PixelPlanar420, 64, 32), expect(PixelPlanar420, 64, 32);
    // Drawing goes by slot, not by age: "L3" appears at the top although it is the newest. Slots
    // are 8 pixels apart.
    TextBlockDraw(&block, 0, 0, false, &drawn.img);
    DrawText8x8(&expect.img, 0, 0, false, "L3");
    DrawText8x8(&expect.img, 0, 8, false, "L1");
    DrawText8x8(&expect.img, 0, 16, false, "L2");
    EXPECT_EQ(drawn.y, expect.y);
    TextBlockFree(&block);
    EXPECT_EQ(block.lines, nullptr);
}
