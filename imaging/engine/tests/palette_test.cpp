// Palette quantisation: the median-cut cases, the fixed palettes, the nearest map against a brute
// search, the black-and-white methods and the grey reduction.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/palette_reduce.h"
#include "imaging/engine/pixengin.h"

namespace imaging::engine::testing {
namespace {

// A 24-bit picture of one layer whose pixels come from fn(x, y) -> 0xRRGGBB.
template <class Fn>
PixHandle Picture24(int32_t w, int32_t h, Fn fn) {
    // The rows are packed without padding, so pixel (x, y) starts at 3 * (y * w + x). The checks
    // are EXPECT because ASSERT needs a void function, and this one returns a handle that the
    // caller must destroy.
    const PixHandle p = pixCreatePicture(nullptr);
    const PixHandle l = pixCreateLayer(0, 0, w, h, nullptr);
    std::vector<uint8_t> rows(static_cast<size_t>(3 * w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = fn(x, y);
            uint8_t* px = &rows[static_cast<size_t>(3 * (y * w + x))];
            // Memory order is blue, green, red: 0x0000ff is stored as ff 00 00 and is pure blue.
            px[0] = static_cast<uint8_t>(c);
            px[1] = static_cast<uint8_t>(c >> 8);
            px[2] = static_cast<uint8_t>(c >> 16);
        }
    EXPECT_EQ(pixSetLayerBits(rows.data(), l, 0, 0, w, h, 3 * w, -1), 0);
    EXPECT_GT(pixInsertLayer(p, l, 1), 0);
    int32_t v = w;
    pixSetPictureProperty(p, PIX_PICTURE_WIDTH, &v, 4, 0);
    v = h;
    pixSetPictureProperty(p, PIX_PICTURE_HEIGHT, &v, 4, 0);
    v = 24;
    pixSetPictureProperty(p, PIX_PICTURE_BITS, &v, 4, 0);
    return p;
}

// Reads layer 1 back with a stride of w * bytes, so there is no row padding and two pictures of
// one size compare with ==. bytes is 1 for palette indices, 2 for 16-bit grey and 3 for a colour
// source.
std::vector<uint8_t> Indices(PixHandle reduced, int32_t w, int32_t h, int32_t bytes = 1) {
    std::vector<uint8_t> out(static_cast<size_t>(w * h * bytes));
    const PixHandle l = pixGetLayer(reduced, 1, nullptr);
    EXPECT_EQ(pixGetLayerBits(out.data(), l, 0, 0, w, h, w * bytes), 0);
    return out;
}

// Copies the block out, so the lock ends here and the caller may destroy the picture. A zero
// handle or a failed lock gives a zeroed block with count 0. The copy takes sizeof(PaletteBlock)
// bytes whatever the count, so the heap block must be that large.
PaletteBlock PaletteOf(PixHandle reduced) {
    PaletteBlock p{};
    PixHandle h = 0;
    pixGetPictureProperty(reduced, PIX_PICTURE_PALETTE, &h, sizeof(h), nullptr);
    if (const void* b = h ? platform::pixpltfm::pixHeapLock(0, h, 0) : nullptr) {
        std::memcpy(&p, b, sizeof(p));
        platform::pixpltfm::pixHeapUnlock(0, h, 0);
    }
    return p;
}

// Five bits a channel with red on top, so cells run from 0 to 32767: Cell(20, 7, 31) is 20480 +
// 224 + 31 = 20735.
int32_t Cell(int r5, int g5, int b5) {
    return (r5 << 10) | (g5 << 5) | b5;
}

using PaletteTest = EngineTest;

TEST_F(PaletteTest, FlatPictureGivesOneBoxAtItsCell) {
    std::vector<uint32_t> histogram(kColourCells, 0);
    histogram[Cell(20, 7, 31)] = 1000;
    PaletteBlock p{};
    p.count = 256;
    // 0xee is no valid index in a one-entry palette, so a skipped cell would show in the checks on
    // the map's two ends.
    std::vector<uint8_t> map(kColourCells, 0xee);
    ASSERT_EQ(BuildPalette(histogram.data(), &p, map.data()), 1);
    EXPECT_EQ(p.count, 1);  // the entries written, so none unwritten takes part in the search
    // A 5-bit value v widens to v * 8 + (v >> 2), which spreads 0..31 over 0..255: 20 gives 165, 7
    // gives 57.
    EXPECT_EQ(p.entries[0][2], 20 * 8 + (20 >> 2));
    EXPECT_EQ(p.entries[0][1], 7 * 8 + (7 >> 2));
    EXPECT_EQ(p.entries[0][0], 255);  // cell 31
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[kColourCells - 1], 0);
}

// The colour count picks the grid that the first boxes come from, and a grid cell without pixels
// gives no box. High bounds are exclusive, hence 32 for a 5-bit channel.
TEST_F(PaletteTest, FirstBoxesFollowTheColourCount) {
    std::vector<uint32_t> histogram(kColourCells, 0);
    histogram[Cell(1, 1, 1)] = 5;    // grid cells (0,0,0) at 2x2x2 and 4x4x4
    histogram[Cell(30, 2, 20)] = 7;  // (1,0,1) and (3,0,2)
    histogram[Cell(12, 9, 3)] = 11;  // (0,0,0) and (1,1,0)
    struct Case {
        int32_t colours;
        std::vector<std::vector<int>> boxes;  // low r, g, b, high r, g, b, count
    };
    // With 8 colours one box holds all 5 + 7 + 11 = 23 pixels. At 16 the grid cells are 16 wide,
    // so (1, 1, 1) and (12, 9, 3) share a box of 16 pixels. At 64 they are 8 wide, and (12, 9, 3)
    // moves to the box that starts at (8, 8, 0).
    const Case cases[] = {
        {8, {{0, 0, 0, 32, 32, 32, 23}}},
        {16, {{0, 0, 0, 16, 16, 16, 16}, {16, 0, 16, 32, 16, 32, 7}}},
        {64, {{0, 0, 0, 8, 8, 8, 5}, {8, 8, 0, 16, 16, 8, 11}, {24, 0, 16, 32, 8, 24, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colours);
        std::vector<ColourBox> boxes(64);
        ASSERT_EQ(InitialBoxes(histogram.data(), c.colours, boxes.data()),
                  static_cast<int32_t>(c.boxes.size()));
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            const ColourBox& b = boxes[i];
            EXPECT_EQ((std::vector<int>{b.low[0], b.low[1], b.low[2], b.high[0], b.high[1], b.high[2],
                                        static_cast<int>(b.count)}),
                      c.boxes[i]);
        }
    }
}

// One pixel sits in each of the 64 cells of the 4x4x4 grid. Starting there would give 64 boxes for
// 40 colours, so the start is the 2x2x2 grid with 8 boxes, and splitting then brings the palette
// to exactly 40.
TEST_F(PaletteTest, MoreOccupiedCellsThanColoursStartFromTheCoarseGrid) {
    std::vector<uint32_t> histogram(kColourCells, 0);
    for (int r = 0; r < 4; ++r)
        for (int g = 0; g < 4; ++g)
            for (int b = 0; b < 4; ++b) histogram[Cell(r * 8 + 1, g * 8 + 1, b * 8 + 1)] = 1;
    std::vector<ColourBox> boxes(64);
    EXPECT_EQ(InitialBoxes(histogram.data(), 40, boxes.data()), 8);
    PaletteBlock p{};
    p.count = 40;
    std::vector<uint8_t> map(kColourCells);
    ASSERT_EQ(BuildPalette(histogram.data(), &p, map.data()), 1);
    EXPECT_EQ(p.count, 40);
}

TEST_F(PaletteTest, PixelsInTheLastSliceNarrowTheBox) {
    std::vector<uint32_t> histogram(kColourCells, 0);
    histogram[Cell(7, 0, 0)] = 4;
    histogram[Cell(7, 3, 0)] = 4;
    // The box is 8 x 4 x 1, so red is the side to cut, but all 8 pixels have red 7 and a cut would
    // leave one half empty. The box shrinks to red 7..8 instead. The second element is room for
    // the box that the next split adds.
    ColourBox boxes[2] = {{{0, 0, 0}, {8, 4, 1}, 0, 8}, {}};
    EXPECT_EQ(SplitBox(histogram.data(), boxes, 1), 1);  // no new box
    EXPECT_EQ(boxes[0].low[0], 7);
    EXPECT_EQ(boxes[0].high[0], 8);
    EXPECT_EQ(boxes[0].count, 8u);
    // Now green is the longest side: the split gives two boxes.
    EXPECT_EQ(SplitBox(histogram.data(), boxes, 1), 2);
    EXPECT_EQ(boxes[0].count + boxes[1].count, 8u);
}

TEST_F(PaletteTest, FixedPalettesMapTheirCorners) {
    struct Case {
        int32_t kind;
        uint8_t blue, green, red;
        int expected;
    };
    // White lands on the last entry: 15 of 16, 215 = 6 * 6 * 6 - 1 in the cube, 251 of 252.
    const Case cases[] = {
        {kPaletteStandard16, 0, 0, 255, 9}, {kPaletteStandard16, 255, 255, 255, 15},
        {kPaletteCube, 255, 255, 255, 215}, {kPaletteCube, 0, 0, 0, 0},
        {kPalette252, 255, 255, 255, 251},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PaletteBlock p{};
        std::vector<uint8_t> map(kColourCells);
        ASSERT_EQ(MakePalette(0, &p, map.data(), c.kind, 256), 1);
        EXPECT_EQ(map[CellOf(c.blue, c.green, c.red)], c.expected);
    }
}

TEST_F(PaletteTest, NearestMapEqualsABruteSearch) {
    std::mt19937 rng(7);
    for (int32_t count : {1, 2, 17, 256}) {
        PaletteBlock p{};
        p.count = count;
        for (int32_t i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) p.entries[i][c] = static_cast<uint8_t>(rng() % 256);
        std::vector<uint8_t> map(kColourCells);
        BuildNearestMap(p, map.data());
        int wrong = 0;
        for (int32_t cell = 0; cell < kColourCells; ++cell) {
            // Distance is measured from the low corner of the cell, so channel value 31 counts as
            // 248, not 255.
            const int R = 8 * (cell >> 10), G = 8 * ((cell >> 5) & 31), B = 8 * (cell & 31);
            int best = 0;
            long bestD = -1;
            for (int32_t i = 0; i < count; ++i) {
                const long d = long(R - p.entries[i][2]) * (R - p.entries[i][2]) +
                               long(G - p.entries[i][1]) * (G - p.entries[i][1]) +
                               long(B - p.entries[i][0]) * (B - p.entries[i][0]);
                // The strict comparison keeps the lowest index on a tie. BuildNearestMap must
                // break ties the same way, or equally near entries would count as wrong.
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            wrong += map[static_cast<size_t>(cell)] != best;
        }
        EXPECT_EQ(wrong, 0) << count << " entries";
    }
}

TEST_F(PaletteTest, BlackAndWhiteMethods) {
    const PixHandle blue = Picture24(8, 8, [](int, int) { return 0x0000ffu; });
    const PixHandle green = Picture24(8, 8, [](int, int) { return 0x00ff00u; });
    const PixHandle grey = Picture24(8, 8, [](int, int) { return 0x808080u; });
    int32_t e = 0;
    const PixHandle b = ReduceToPalette(blue, kDitherNone, kPaletteBlackWhite, 2, &e);
    const PixHandle g = ReduceToPalette(green, kDitherNone, kPaletteBlackWhite, 2, &e);
    // This mode overrides the palette arguments: kPaletteOptimal with 256 colours still gives two
    // entries, as checked below.
    const PixHandle m = ReduceToPalette(grey, kDitherBwOrdered, kPaletteOptimal, 256, &e);
    ASSERT_TRUE(b && g && m);
    // Entry 0 is white and entry 1 is black, so a dark picture is all ones.
    EXPECT_EQ(Indices(b, 8, 8), std::vector<uint8_t>(64, 1));  // lum 29: black
    EXPECT_EQ(Indices(g, 8, 8), std::vector<uint8_t>(64, 0));  // lum 150: white
    const std::vector<uint8_t> ordered = Indices(m, 8, 8);
    // Grey 0x80 turns black where the matrix holds 33 or more and white elsewhere, so the result
    // can be told from kBayer alone, with y as the row.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(ordered[y * 8 + x], kBayer[y][x] >= 33 ? 1 : 0) << x << "," << y;
    const PaletteBlock bw = PaletteOf(m);  // modes 3 to 5 write the two-entry palette
    EXPECT_EQ(bw.count, 2);
    EXPECT_EQ(bw.entries[0][0], 255);
    EXPECT_EQ(bw.entries[1][0], 0);
    for (PixHandle p : {blue, green, grey, b, g, m}) pixDestroyPicture(p);
}

TEST_F(PaletteTest, ImpossibleKindsAndModesAreRefused) {
    const PixHandle p = Picture24(4, 4, [](int x, int) { return 0x10u * x; });
    // Each pair is a mode and a kind. The black-and-white palette is accepted with kDitherNone, as
    // the test above shows, but not with ordered or diffused colour. The last two pairs have a
    // kind, then a mode, that is refused.
    const int32_t cases[][2] = {{kDitherOrdered, kPaletteBlackWhite},
                                {kDitherDiffuse, kPaletteBlackWhite},
                                {kDitherNone, 5},
                                {6, kPaletteOptimal}};
    for (const auto& c : cases) {
        // Reset for each case, so an error left by the one before cannot pass for this one.
        int32_t e = 0;
        EXPECT_EQ(ReduceToPalette(p, c[0], c[1], 16, &e), 0u);
        EXPECT_EQ(e, PIX_ERR_BADARG);
    }
    pixDestroyPicture(p);
}

TEST_F(PaletteTest, DiffusionLeavesThePictureAndKeepsItsColours) {
    // The largest values are 36 * 7 = 252 and 20 * 12 = 240, so no channel spills into the next.
    const PixHandle p =
        Picture24(37, 21, [](int x, int y) { return uint32_t(x * 7) << 16 | uint32_t(y * 12) << 8 | 0x40u; });
    const std::vector<uint8_t> before = Indices(p, 37, 21, 3);
    int32_t e = 0;
    const PixHandle r = ReduceToPalette(p, kDitherDiffuse, kPaletteOptimal, 16, &e);
    ASSERT_TRUE(r);
    // Diffusion adds each pixel's error to its neighbours; doing that in the source rows would
    // change the picture passed in.
    EXPECT_EQ(Indices(p, 37, 21, 3), before);
    const PaletteBlock pal = PaletteOf(r);
    EXPECT_LE(pal.count, 16);
    for (uint8_t i : Indices(r, 37, 21)) EXPECT_LT(i, pal.count);
    pixDestroyPicture(r);
    pixDestroyPicture(p);
}

TEST_F(PaletteTest, GreyKeepsWhiteAtBothDepths) {
    const PixHandle p = Picture24(9, 9, [](int x, int) { return x == 0 ? 0xffffffu : 0x000000u; });
    for (int32_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const PixHandle g = ReduceToGray(p, bits);
        ASSERT_TRUE(g);
        const std::vector<uint8_t> px = Indices(g, 9, 9, bits / 8);
        // Pixel 0 is white and pixel 1 black. At 16 bits both bytes of white must be 255, so a
        // value of 0xff00 would fail.
        for (int b = 0; b < bits / 8; ++b) {
            EXPECT_EQ(px[static_cast<size_t>(b)], 255);
            EXPECT_EQ(px[static_cast<size_t>(bits / 8 + b)], 0);
        }
        pixDestroyPicture(g);
    }
    EXPECT_EQ(ReduceToGray(p, 24), 0u);
    pixDestroyPicture(p);
}

}  // namespace
}  // namespace imaging::engine::testing

namespace imaging::engine::testing {
namespace {

// The six mappings of one picture against checked-in PNGs (KV_UPDATE_GOLDEN=1 writes them anew).
TEST_F(PaletteTest, MappingModesMatchTheirGoldenFiles) {
    const PixHandle p = Picture24(61, 43, [](int x, int y) {
        return uint32_t((x * 4 + y) % 256) << 16 | uint32_t((y * 6) % 256) << 8 | uint32_t((x * y) % 256);
    });
    struct Case {
        int32_t mode, kind, colours;
    };
    // The golden file is named after the mode alone, so a mode may appear just once here.
    const Case cases[] = {
        {kDitherNone, kPaletteOptimal, 16},        {kDitherOrdered, kPaletteCube, 256},
        {kDitherDiffuse, kPaletteOptimal, 8},      {kDitherBwOrdered, kPaletteBlackWhite, 2},
        {kDitherBwDiffuse, kPaletteBlackWhite, 2}, {kDitherBwDot, kPaletteBlackWhite, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t e = 0;
        const PixHandle r = ReduceToPalette(p, c.mode, c.kind, c.colours, &e);
        ASSERT_TRUE(r);
        const std::string golden =
            std::string(KV_TEST_DATA) + "/palette_modes/mode" + std::to_string(c.mode) + ".png";
        const std::u16string name(golden.begin(), golden.end());
        // An update run goes on after writing: the file is read back and compared below, which
        // also checks the export.
        if (std::getenv("KV_UPDATE_GOLDEN")) {
            ExportRequest out{};
            out.formatId = 7;
            ASSERT_EQ(pixExportImage(nullptr, name.c_str(), r, &out), 0);
        }
        ImportRequest in{};
        // The palette must come in as stored, since indices and entries are compared directly.
        in.depths = PIX_IMPORT_8 | PIX_IMPORT_KEEP_PALETTE;
        in.mode = PIX_IMPORT_COMPOSITE;
        const PixHandle g = pixCreatePicture(nullptr);
        ASSERT_EQ(pixImportToPicture(nullptr, g, name.c_str(), &in), 0) << golden;
        EXPECT_EQ(Indices(r, 61, 43), Indices(g, 61, 43));
        const PaletteBlock a = PaletteOf(r), b = PaletteOf(g);
        ASSERT_EQ(a.count, b.count);
        EXPECT_EQ(std::memcmp(a.entries, b.entries, 4 * static_cast<size_t>(a.count)), 0);
        pixDestroyPicture(g);
        pixDestroyPicture(r);
    }
    pixDestroyPicture(p);
}

}  // namespace
}  // namespace imaging::engine::testing
