// Blend tables and the checkerboard tile against their formulas; the run heap is named once.
#include "imaging/engine/blend_tables.h"

#include <gtest/gtest.h>

namespace imaging::engine {
namespace {

// Entries sit at a * 256 + b, so a picks the row and b the column. A few literal values come
// first, then a coarse grid is compared with the formulas.
TEST(BlendTables, WorkedValues) {
    const BlendTables& t = Blend();
    struct Case {
        const uint8_t* table;
        int a, b, want;
    };
    const Case cases[] = {
        {t.mul, 255, 255, 255},  {t.mul, 128, 128, 64},   {t.mul, 1, 1, 0},          {t.invMul, 0, 200, 200},
        {t.invMul, 255, 200, 0}, {t.screen, 255, 0, 255}, {t.screen, 100, 100, 161},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[c.a * 256 + c.b], c.want) << c.a << "," << c.b;
    }
    EXPECT_EQ(t.div[10 * 256 + 20], 128);
    EXPECT_EQ(t.div[7 * 256 + 0], 0);
    // 255 * 256 / 1 is the largest quotient, so a div entry needs more than a byte; a zero divisor
    // reads 0.
    EXPECT_EQ(t.div[255 * 256 + 1], 65280);
    for (int a = 0; a < 256; a += 17) {
        for (int b = 0; b < 256; b += 13) {
            ASSERT_EQ(t.mul[a * 256 + b], (a * b + 127) / 255);
            ASSERT_EQ(t.screen[a * 256 + b], a + b - (a * b + 127) / 255);
        }
    }
}

TEST(BlendTables, CheckerTile) {
    const BlockRecord* tile = CheckerTile();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->stride, 384);
    EXPECT_EQ(tile->right, 128);
    // Checks that the three channels agree, so the one byte returned stands for the whole pixel.
    auto px = [&](int x, int y) {
        const uint8_t* p = tile->data + y * tile->stride + x * 3;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
        return p[0];
    };
    EXPECT_EQ(px(0, 0), 255);
    EXPECT_EQ(px(8, 0), 198);
    EXPECT_EQ(px(9, 0), 206);
    EXPECT_EQ(px(0, 8), 198);
    EXPECT_EQ(px(8, 8), 255);
    // Squares are 8 pixels wide: 127 / 8 is 15 both ways, and an even sum of square indices is
    // white.
    EXPECT_EQ(px(127, 127), 255);
}

TEST(BlendTables, RunHeapIsNamedOnce) {
    const auto heap = platform::pixpltfm::pixHeapCreate();
    ASSERT_NE(heap, 0u);
    EXPECT_EQ(pixInitRunHeap(heap), 1);
    // A different handle is refused with 0 and the first one stays in force.
    EXPECT_EQ(pixInitRunHeap(heap + 1), 0);
    EXPECT_EQ(RunHeap(), heap);
    int32_t error = 0;
    BlockRecord* b = pixCreateBlock(64, 1, &error);
    ASSERT_NE(b, nullptr);
    // The heap is new, so this one live allocation is the block.
    EXPECT_EQ(platform::pixpltfm::pixHeapLiveCount(heap).blocks, 1u);
    pixDestroyBlock(b);
    EXPECT_EQ(platform::pixpltfm::pixHeapLiveCount(heap).blocks, 0u);
}

}  // namespace
}  // namespace imaging::engine
