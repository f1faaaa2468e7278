// Blocks: creation by kind, uniform blocks made real on lock, fills, copies, insertion into a grid,
// the notices of a modified release and the enumeration.
#include "imaging/engine/block.h"

#include <cstring>
#include <vector>

#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using BlockTest = PixTest;

// Size 0 gives a record with no pixel memory, which still has to be destroyed. Kinds 1 to 7 are
// accepted; 0, 8 and a negative size give null, and destroying null returns 0.
TEST_F(BlockTest, CreateByKind) {
    int32_t error = 0;
    BlockRecord* empty = pixCreateBlock(0, 1, &error);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data, nullptr);
    EXPECT_EQ(empty->kind, 1);
    EXPECT_EQ(pixDestroyBlock(empty), 0);
    EXPECT_EQ(pixCreateBlock(100, 8, &error), nullptr);
    EXPECT_EQ(pixCreateBlock(100, 0, &error), nullptr);
    EXPECT_EQ(pixCreateBlock(-1, 1, &error), nullptr);
    for (int32_t kind = 1; kind <= 7; ++kind) {
        BlockRecord* b = pixCreateBlock(16, kind, &error);
        ASSERT_NE(b, nullptr) << kind;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(b->data[i], 0) << "pixel memory is zeroed";
        pixDestroyBlock(b);
    }
    EXPECT_EQ(pixDestroyBlock(nullptr), 0);
}

// A 10 x 3 block of the layer standing for one colour.
BlockRecord* uniformBlock(PixHandle l, int32_t bits, int32_t colour) {
    int32_t error = 0;
    // The null pixel pointer below makes the write a fill with one colour. The block comes back
    // locked, so the caller has to unlock it.
    pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, 0);
    pixSetLayerBits(nullptr, l, 0, 0, 10, 3, 0, colour);
    return pixLockBlock(l, 0, 0, &error);
}

TEST_F(BlockTest, UniformBlocksGetPixelsOnLock) {
    const PixHandle l = layer(0, 0, 10, 3);
    // The colour is read from its high byte down: 0x00112233 is stored as the bytes 0x11, 0x22,
    // 0x33.
    BlockRecord* b = uniformBlock(l, 24, 0x00112233);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->data, nullptr);
    // Ten 24-bit pixels take 30 bytes, and the row is padded to 32, so the loop below steps rows
    // by the stride and not by the width.
    EXPECT_EQ(b->stride, 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint8_t* p = b->data + y * 32 + x * 3;
            ASSERT_TRUE(p[0] == 0x11 && p[1] == 0x22 && p[2] == 0x33);
        }
    {
        // A colour of -1 marks a block that no longer stands for one colour. The reference from
        // FromRecord is released before the record itself is unlocked.
        Block* o = Block::FromRecord(b);
        EXPECT_EQ(o->colour(), -1);
        o->EngineObject::Release(0);
    }
    pixUnlockBlock(b, 0);
}

TEST_F(BlockTest, FortyEightBitFills) {
    struct Case {
        int32_t colour;
        uint8_t want[6];
    };
    // Each pixel is three 16-bit channels. The grey 0x070707 is expected with 7 in both bytes of a
    // channel, while 0x010203 is expected with the value in the first byte and 0 in the second.
    const Case cases[] = {{0x070707, {7, 7, 7, 7, 7, 7}}, {0x010203, {1, 0, 2, 0, 3, 0}}};
    for (const Case& c : cases) {
        const PixHandle l = layer(0, 0, 5, 1);
        const int32_t bits = 48;
        pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, 0);
        pixSetLayerBits(nullptr, l, 0, 0, 5, 1, 0, c.colour);
        // The read of the uniform block and the pixels made on lock agree.
        uint8_t before[30];
        // The filler differs from the wanted bytes, so a byte the read leaves out shows up as a
        // mismatch.
        std::memset(before, 0xAA, sizeof(before));
        // This read has to come before the lock, because locking gives the uniform block real
        // pixels and the uniform path would no longer be the one tested.
        pixGetLayerBits(before, l, 0, 0, 5, 1, 30);
        int32_t error = 0;
        BlockRecord* b = pixLockBlock(l, 0, 0, &error);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(b->data[i], c.want[i % 6]) << i;
            ASSERT_EQ(before[i], c.want[i % 6]) << i;
        }
        pixUnlockBlock(b, 0);
    }
}

TEST_F(BlockTest, CloneCopiesPixelsAndRecord) {
    int32_t error = 0;
    BlockRecord* b = pixCreateBlock(32, 2, &error);
    b->left = 1;
    b->right = 9;
    b->top = 0;
    b->bottom = 1;
    b->stride = 32;
    b->bitsPerPixel = 24;
    // Each byte holds its own index, so a shifted or shortened copy cannot compare equal.
    for (int i = 0; i < 32; ++i) b->data[i] = static_cast<uint8_t>(i);
    BlockRecord* c = pixCloneBlock(b, &error);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->data, b->data);
    EXPECT_EQ(std::memcmp(c->data, b->data, 32), 0);
    EXPECT_EQ(c->kind, 2);
    EXPECT_EQ(c->right, 9);
    EXPECT_EQ(c->stride, 32);
    EXPECT_EQ(c->bitsPerPixel, 0) << "set again on insertion";
    // The clone has memory of its own, so both records are destroyed separately.
    pixDestroyBlock(b);
    pixDestroyBlock(c);
}

TEST_F(BlockTest, InsertReturnsTheDisplacedBlockOrTheInsertedOne) {
    const PixHandle l = layer(0, 0, 512, 256);
    int32_t error = 0;
    // Makes a top-down sized cell of 256 rows with 768 bytes each, without a depth: insertion
    // fills that in from the layer, as the check for 24 below shows.
    auto make = [&](int32_t left, int32_t right) {
        BlockRecord* b = pixCreateBlock(256 * 3 * 256, 1, &error);
        b->left = left;
        b->right = right;
        b->top = 0;
        b->bottom = 256;
        b->stride = 256 * 3;
        return b;
    };
    BlockRecord* first = make(0, 256);
    // The cell is still empty, so nothing is displaced and the inserted block itself is returned.
    EXPECT_EQ(pixInsertBlock(first, l, &error), first);
    EXPECT_EQ(first->bitsPerPixel, 24);
    pixUnlockBlock(first, 1);
    BlockRecord* second = make(0, 256);
    // The same cell is filled a second time, so the return value is now the block that was there.
    // Callers tell the two outcomes apart by comparing the result with the block they passed in.
    BlockRecord* displaced = pixInsertBlock(second, l, &error);
    ASSERT_NE(displaced, nullptr);
    EXPECT_NE(displaced, second);
    pixUnlockBlock(second, 0);
    pixUnlockBlock(displaced, 0);
    pixDestroyBlock(displaced);  // now the caller's
    // A rect that is no cell of the grid.
    BlockRecord* odd = make(10, 266);
    // Cleared first, so that the code checked below can come from this call alone.
    error = 0;
    EXPECT_EQ(pixInsertBlock(odd, l, &error), nullptr);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    // A block another store holds is refused, not shared.
    BlockRecord* held = pixLockBlock(l, 0, 0, &error);
    const PixHandle other = layer(0, 0, 512, 256);
    error = 0;
    EXPECT_EQ(pixInsertBlock(held, other, &error), nullptr);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    pixUnlockBlock(held, 0);
    EXPECT_EQ(pixDestroyBlock(held), PIX_ERR_BADARG) << "the store owns it";
    // A refused block stays with the caller, who still has to destroy it.
    pixDestroyBlock(odd);
}

TEST_F(BlockTest, ABlockOfAnotherGridIsRefused) {
    const PixHandle l = layer(0, 0, 300, 300);
    // The cells become 100 wide, so a block of 256 x 256 at the origin, which would suit the
    // default grid, matches no cell.
    setInt(l, PIX_LAYER_BLOCK_WIDTH, 100);
    int32_t error = 0;
    BlockRecord* b = pixCreateBlock(0, 1, &error);
    b->right = 256;
    b->bottom = 256;
    error = 0;
    EXPECT_EQ(pixInsertBlock(b, l, &error), nullptr);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    pixDestroyBlock(b);
}

TEST_F(BlockTest, ModifiedReleaseNotifiesEveryLayerOfTheStore) {
    const PixHandle a = layer(10, 20, 310, 220), b = layer(100, 0, 400, 200);
    pixSetLayerBits(nullptr, a, 0, 0, 300, 200, 0, 1);
    {
        ObjectLock<Layer> la(a, 1), lb(b, 1);
        lb->AttachDataLayer(la->dataLayer());
    }
    // Drops what the setup sent, so that the count below covers the release alone.
    notices.clear();
    int32_t error = 0;
    // Pixel (260, 5) lies in the second column, local x 256 to 300. Layer a starts at (10, 20), so
    // its notice runs from 266 to 310 and from 20 to 220; layer b starts at (100, 0), so its
    // notice begins at 356.
    BlockRecord* blk = pixLockBlock(a, 260, 5, &error);
    ASSERT_NE(blk, nullptr);
    pixUnlockBlock(blk, 1);
    const auto n = pixelNotices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].layer, a);
    EXPECT_TRUE(n[0].rect.left == 266 && n[0].rect.top == 20 && n[0].rect.right == 310 &&
                n[0].rect.bottom == 220);
    EXPECT_EQ(n[1].layer, b);
    EXPECT_TRUE(n[1].rect.left == 356 && n[1].rect.top == 0);
    // A clean release and engine reads send nothing.
    notices.clear();
    blk = pixLockBlock(a, 0, 0, &error);
    pixUnlockBlock(blk, 0);
    uint8_t buf[300 * 3];
    pixGetLayerBits(buf, b, 0, 0, 300, 1, 900);
    EXPECT_TRUE(pixelNotices().empty());
}

TEST_F(BlockTest, EveryWriteReachesEachLayerOfASharedStoreOnce) {
    const PixHandle a = layer(10, 20, 610, 320), b = layer(-5, 7, 595, 307);
    {
        ObjectLock<Layer> la(a, 1), lb(b, 1);
        // Nothing has been written to the layer yet, so its data layer is made here before the
        // other layer can share it.
        ASSERT_EQ(la->EnsureDataLayer(), 0);
        lb->AttachDataLayer(la->dataLayer());
    }
    struct Case {
        bool data;
        PixRect r;
        std::vector<PixRect> cells;  // local block rects met
    };
    // The 600 x 300 store has columns starting at 0, 256 and 512 and rows at 0 and 256. The rect
    // 250 to 260 crosses both first borders and meets four cells; the one reaching to (700, 400)
    // is cut to the last cell.
    const Case cases[] = {
        {false,
         {250, 250, 260, 260},
         {{0, 0, 256, 256}, {256, 0, 512, 256}, {0, 256, 256, 300}, {256, 256, 512, 300}}},
        {true,
         {250, 250, 260, 260},
         {{0, 0, 256, 256}, {256, 0, 512, 256}, {0, 256, 256, 300}, {256, 256, 512, 300}}},
        {true, {590, 290, 700, 400}, {{512, 256, 600, 300}}},
        {false,
         {0, 0, 600, 300},
         {{0, 0, 256, 256},
          {256, 0, 512, 256},
          {512, 0, 600, 256},
          {0, 256, 256, 300},
          {256, 256, 512, 300},
          {512, 256, 600, 300}}},
    };
    // Room for the largest data case, 110 x 110 pixels of three bytes. The source rows cover the
    // rect as passed, before it is cut to the layer.
    std::vector<uint8_t> rows(110 * 110 * 3, 9);
    for (const Case& c : cases) {
        notices.clear();
        ASSERT_EQ(pixSetLayerBits(c.data ? rows.data() : nullptr, b, c.r.left, c.r.top, c.r.right, c.r.bottom,
                                  (c.r.right - c.r.left) * 3, 4),
                  0);
        const auto n = pixelNotices();
        ASSERT_EQ(n.size(), 2 * c.cells.size());
        for (size_t i = 0; i < c.cells.size(); ++i) {
            for (size_t k = 0; k < 2; ++k) {
                // Notices are expected cell by cell, and within a cell first for layer a, then for
                // b.
                const Notice& got = n[2 * i + k];
                const PixHandle who = k == 0 ? a : b;
                PixRect want = c.cells[i];
                // Moves the local cell into the layer's own place: {512, 256, 600, 300} becomes
                // {522, 276, 610, 320} for a and {507, 263, 595, 307} for b.
                platform::pixpltfm::pixRectOffset(&want, who == a ? 10 : -5, who == a ? 20 : 7);
                EXPECT_EQ(got.layer, who);
                EXPECT_TRUE(platform::pixpltfm::pixRectIsEqual(&got.rect, &want)) << i << " " << k;
            }
        }
    }
    notices.clear();
    std::vector<uint8_t> out(600 * 3);
    pixGetLayerBits(out.data(), a, 0, 0, 600, 1, 600 * 3);
    ObjectLock<Layer>(b, 0)->GetBlockCount();
    EXPECT_TRUE(pixelNotices().empty()) << "engine reads send no notice";
}

TEST_F(BlockTest, EnumerationStopsAndMarksModified) {
    const PixHandle l = layer(0, 0, 600, 300);
    pixSetLayerBits(nullptr, l, 300, 0, 600, 300, 0, 3);  // slots 2, 3, 5, 6
    // Static, because a lambda that captures nothing can reach it and still convert to a plain
    // function pointer.
    static int calls;
    calls = 0;
    notices.clear();
    // The callback returns 0 on its second call, which ends the walk with -1. Both blocks visited
    // by then have sent a notice.
    const int32_t r = pixEnumBlocks(
        l, [](BlockRecord*, uintptr_t user) -> int32_t { return ++calls == static_cast<int>(user) ? 0 : 1; },
        2);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(pixelNotices().size(), 2u);
    calls = 0;
    // The incremented count is never 0 here, so the walk runs over all four filled slots and
    // returns 0.
    EXPECT_EQ(pixEnumBlocks(
                  l, [](BlockRecord*, uintptr_t) -> int32_t { return ++calls; }, 0),
              0);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(pixDiscardBlock(1, 2), 0);
}

}  // namespace
}  // namespace imaging::engine::testing
