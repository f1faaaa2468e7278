// Layers: creation limits, built-in properties and their widths, copies, bitmaps of the caller,
// the slot grid and pixel reads and writes through blocks.
#include <cstring>
#include <vector>

#include "imaging/engine/data_layer.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using LayerTest = PixTest;

// A side has to lie in 1 to 29999, while the position is free: five columns ending at INT32_MAX
// are fine. The widest case is INT32_MIN to INT32_MAX, whose difference does not fit in 32 bits
// (it would wrap to -1), and it must be refused.
TEST_F(LayerTest, CreateChecksTheSides) {
    struct Case {
        PixRect r;
        bool ok;
    };
    const Case cases[] = {
        {{0, 0, 29999, 10}, true},
        {{0, 0, 30000, 10}, false},
        {{5, 0, 5, 10}, false},
        {{0, 0, 1, 1}, true},
        {{10, 0, 0, 10}, false},
        {{INT32_MIN, 0, INT32_MAX, 1}, false},
        {{INT32_MAX - 5, 0, INT32_MAX, 5}, true},
        {{-29999, -5, 0, 0}, true},
    };
    for (const Case& c : cases) {
        // Starts at a value that create would not plausibly write, so a store into the cell shows
        // for accepted and refused sizes alike.
        int32_t error = 77;
        const PixHandle h = pixCreateLayer(c.r.left, c.r.top, c.r.right, c.r.bottom, &error);
        EXPECT_EQ(h != 0, c.ok) << c.r.left << "," << c.r.right;
        EXPECT_EQ(error, 77) << "the error cell is left alone";
        // Runs for the refused cases as well, so destroying handle 0 has to be harmless.
        pixDestroyLayer(h);
    }
}

TEST_F(LayerTest, DefaultsAndBuiltInWidths) {
    // With 256 x 256 blocks, 600 columns need three blocks (256, 256, 88) and 300 rows need two
    // (256, 44), which gives the count of 6 below.
    const PixHandle l = layer(0, 0, 600, 300);
    EXPECT_EQ(getInt(l, PIX_LAYER_BITS), 24);
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_WIDTH), 256);
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_HEIGHT), 256);
    // An untouched opacity reads as -1 and not 255, so code that compares it must mask the low
    // byte first. Once set, it reads back as 0 to 255.
    EXPECT_EQ(getInt(l, PIX_LAYER_OPACITY), -1);
    EXPECT_EQ(getInt(l, PIX_LAYER_OPACITY) & 0xff, 255);
    EXPECT_EQ(getInt(l, PIX_LAYER_VISIBLE), 1);
    EXPECT_EQ(getInt(l, PIX_LAYER_KIND), 0);
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_COUNT), 6);

    EXPECT_EQ(setInt(l, PIX_LAYER_OPACITY, 128), 4);
    EXPECT_EQ(getInt(l, PIX_LAYER_OPACITY), 128);
    // Only the low byte survives the set: 0x1234 keeps 0x34, which is 52.
    setInt(l, PIX_LAYER_OPACITY, 0x1234);
    EXPECT_EQ(getInt(l, PIX_LAYER_OPACITY), 52);

    PixRect r{};
    int32_t result = 0;
    // An oversized buffer is accepted and the return value is the 16 bytes of the rect, not the
    // 100 offered. A buffer too small for the whole rect is refused rather than partly filled.
    EXPECT_EQ(pixGetLayerProperty(l, PIX_LAYER_RECT, &r, 100, &result), 16);
    EXPECT_EQ(result, 16);
    EXPECT_EQ(r.right, 600);
    EXPECT_EQ(pixGetLayerProperty(l, PIX_LAYER_RECT, &r, 8, nullptr), PIX_ERR_BADARG) << "short buffer";

    // Get-only: the set lands in the bag, the get still reports the count.
    EXPECT_EQ(setInt(l, PIX_LAYER_BLOCK_COUNT, 99), 4);
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_COUNT), 6);

    // -112 changes the depth reported, not the blocks.
    setInt(l, PIX_LAYER_BITS, 8);
    EXPECT_EQ(getInt(l, PIX_LAYER_BITS), 8);

    // Block sides below 1 are refused and the old value kept.
    EXPECT_EQ(setInt(l, PIX_LAYER_BLOCK_WIDTH, 0), PIX_ERR_BADARG);
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_WIDTH), 256);

    // Pointer-wide render procedure.
    void* proc = &result;
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_RENDER_PROC, &proc, sizeof(proc), 0), int32_t(sizeof(void*)));
    void* back = nullptr;
    EXPECT_EQ(pixGetLayerProperty(l, PIX_LAYER_RENDER_PROC, &back, sizeof(back), nullptr),
              int32_t(sizeof(void*)));
    EXPECT_EQ(back, proc);

    // The shape matrix is taken (4) and never read back.
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_SHAPE_MATRIX, m, sizeof(m), 0), 4);
    EXPECT_EQ(pixGetLayerProperty(l, PIX_LAYER_SHAPE_MATRIX, m, sizeof(m), nullptr), 0);
}

// The record holds a handle to a string, so copying the struct alone would leave two owners of one
// heap block. The test follows the string through set, get and clone, and expects separate
// handles.
TEST_F(LayerTest, ExtraRecordRoundTripsWithItsString) {
    const PixHandle l = layer(0, 0, 10, 10);
    LayerExtraRecord in{};
    for (size_t i = 0; i < sizeof(in.head); ++i) in.head[i] = static_cast<uint8_t>(i);
    // Eight bytes hold three UTF-16 units and the terminator; stringLength counts the three
    // without it.
    const PixHandle s = platform::pixpltfm::pixHeapAlloc(0, 8, 0);
    std::memcpy(platform::pixpltfm::pixHeapLock(0, s, 0), u"abc", 8);
    platform::pixpltfm::pixHeapUnlock(0, s, 1);
    in.stringHandle = s;
    in.stringLength = 3;
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_EXTRA_RECORD, &in, sizeof(in), 0), 4);
    // Freed right after the set, so the get below can deliver "abc" only from a copy that the
    // layer took.
    platform::pixpltfm::pixHeapFree(0, s);
    LayerExtraRecord out{};
    EXPECT_EQ(pixGetLayerProperty(l, PIX_LAYER_EXTRA_RECORD, &out, sizeof(out), nullptr), 4);
    EXPECT_EQ(std::memcmp(out.head, in.head, sizeof(in.head)), 0);
    ASSERT_NE(out.stringHandle, 0u);
    EXPECT_NE(out.stringHandle, s);
    EXPECT_EQ(std::memcmp(platform::pixpltfm::pixHeapLock(0, out.stringHandle, 0), u"abc", 8), 0);
    platform::pixpltfm::pixHeapUnlock(0, out.stringHandle, 0);

    // A clone carries its own copy.
    int32_t error = 0;
    // Cloned without pixels: the extra record travels with the properties, whatever the pixel
    // argument says.
    const PixHandle c = keepLayer(pixCloneLayer(l, 0, &error));
    LayerExtraRecord copied{};
    EXPECT_EQ(pixGetLayerProperty(c, PIX_LAYER_EXTRA_RECORD, &copied, sizeof(copied), nullptr), 4);
    EXPECT_NE(copied.stringHandle, out.stringHandle);
}

// The callback is a plain function and cannot capture, so it reaches the test's vector through
// this pointer. It must be set before the enumeration starts.
std::vector<int32_t>* enumSink = nullptr;
int32_t collectId(PixHandle, int32_t id, const void*, uint32_t, uint32_t, uint32_t) {
    enumSink->push_back(id);
    return 1;
}

TEST_F(LayerTest, CloneCopiesPropertiesBagReversedAndPixels) {
    const PixHandle l = layer(5, 6, 305, 206);
    setInt(l, PIX_LAYER_USER1, 11);
    setInt(l, PIX_LAYER_OPACITY, 9);
    setInt(l, PIX_LAYER_BLOCK_WIDTH, 100);
    setInt(l, PIX_LAYER_INDEX, 4);
    for (int32_t id : {101, 102, 103}) setInt(l, id, id);
    // Null bits mean a fill with the last argument, high byte first: 0x010203 is stored as 1, 2, 3
    // in each pixel.
    ASSERT_EQ(pixSetLayerBits(nullptr, l, 0, 0, 300, 200, 0, 0x010203), 0);
    const uint8_t row[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // Lands in the middle one of the three 100-wide blocks, so the clone has to carry written
    // pixels as well as plain fills. Pixel 151 starts at row[3], hence the 6 checked below.
    ASSERT_EQ(pixSetLayerBits(row, l, 150, 50, 153, 51, 9, 0), 0);

    int32_t error = 0;
    const PixHandle c = keepLayer(pixCloneLayer(l, 1, &error));
    ASSERT_NE(c, 0u);
    EXPECT_EQ(getInt(c, PIX_LAYER_USER1), 11);
    EXPECT_EQ(getInt(c, PIX_LAYER_OPACITY), 9);
    EXPECT_EQ(getInt(c, PIX_LAYER_BLOCK_WIDTH), 100);
    EXPECT_EQ(getInt(c, PIX_LAYER_INDEX), 0) << "index is not copied";
    std::vector<int32_t> ids;
    enumSink = &ids;
    pixEnumLayerProperties(c, collectId, 0);
    // The ids were set as 101, 102, 103 and the clone lists them the other way round. The built-in
    // properties set above do not show up in this list.
    EXPECT_EQ(ids, (std::vector<int32_t>{103, 102, 101}));

    uint8_t a[300 * 200 * 3], b[300 * 200 * 3];
    // The two buffers start out different, so bytes that a read failed to write would make the
    // comparison fail instead of matching by chance.
    std::memset(a, 0xee, sizeof(a));
    std::memset(b, 0xdd, sizeof(b));
    pixGetLayerBits(a, l, 0, 0, 300, 200, 900);
    pixGetLayerBits(b, c, 0, 0, 300, 200, 900);
    EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    EXPECT_EQ(a[50 * 900 + 151 * 3], 6);

    // The copy's pixels are its own.
    pixSetLayerBits(nullptr, c, 0, 0, 300, 200, 0, 0);
    pixGetLayerBits(a, l, 150, 50, 151, 51, 3);
    EXPECT_EQ(a[0], 9);

    // Without pixels: no block until one is written.
    const PixHandle bare = keepLayer(pixCloneLayer(l, 0, &error));
    uint8_t keep[3] = {1, 2, 3};
    // A read where no block exists leaves the caller's bytes as they were; it does not clear them.
    // Callers must prepare the buffer themselves.
    pixGetLayerBits(keep, bare, 0, 0, 1, 1, 3);
    EXPECT_EQ(keep[0], 1);
    EXPECT_EQ(pixLockBlock(bare, 0, 0, &error), nullptr);
}

// The layer wraps the caller's memory instead of copying it, so changes must show in both
// directions. That also means the pixel array has to outlive the layer's use.
TEST_F(LayerTest, DibLayerUsesTheCallersRows) {
    uint8_t pixels[12 * 2] = {};
    DibLayerRecord rec{};
    rec.x = 4;
    rec.y = 5;
    rec.width = 3;
    rec.height = 2;
    rec.visible = 1;
    rec.opacity = 200;
    rec.bitsPerPixel = 24;
    rec.pixels = pixels;
    const PixHandle l = keepLayer(pixDib2Layer(&rec, 0));
    ASSERT_NE(l, 0u);
    EXPECT_EQ(getInt(l, PIX_LAYER_KIND), 2);
    EXPECT_EQ(getInt(l, PIX_LAYER_OPACITY), 200);
    int32_t error = 0;
    BlockRecord* b = pixLockBlock(l, 0, 0, &error);
    ASSERT_NE(b, nullptr);
    // Three 24-bit pixels take 9 bytes, rounded up to a multiple of four: 12. Row 1 therefore
    // starts at byte 12, with the rows running downwards.
    EXPECT_EQ(b->stride, 12);
    EXPECT_EQ(b->data, pixels);
    pixUnlockBlock(b, 0);
    pixels[12 + 6] = 42;  // row 1, pixel 2
    uint8_t out[3] = {};
    pixGetLayerBits(out, l, 2, 1, 3, 2, 3);
    EXPECT_EQ(out[0], 42);
    // Writes go into the caller's bytes, also a whole-block fill.
    pixSetLayerBits(nullptr, l, 0, 0, 3, 2, 0, 0x070809);
    EXPECT_EQ(pixels[0], 7);
    EXPECT_EQ(pixels[12 + 8], 9);
    EXPECT_EQ(pixDib2Layer(nullptr, 0), 0u);
}

// Slots count from 1, row by row, and 0 means no slot. With three columns, (0, 256) is row 1,
// column 0: 1 * 3 + 0 + 1 = 4. The right edge is exclusive, so x = 600 is already outside.
TEST(SlotGrid, SlotIndexAt) {
    struct Case {
        int32_t x, y, want;
    };
    for (const Case& c :
         {Case{255, 0, 1}, {256, 0, 2}, {0, 256, 4}, {600, 0, 0}, {-1, 0, 0}, {599, 299, 6}}) {
        EXPECT_EQ(SlotIndexAt(600, 300, 256, 256, c.x, c.y), c.want) << c.x << "," << c.y;
    }
    // A zero cell width must answer 0 before it is used as a divisor.
    EXPECT_EQ(SlotIndexAt(600, 300, 0, 256, 1, 1), 0);
}

TEST_F(LayerTest, SlotsOfAGrid) {
    const PixHandle l = layer(0, 0, 600, 300);
    ObjectLock<Layer> lk(l, 0);
    ASSERT_EQ(lk->GetBlockCount(), 6);
    ObjectLock<DataLayer> d(lk->dataLayer(), 0);
    // The last column and row are cut at the layer's edge: slot 3 is 88 wide and slot 6 is 88 x
    // 44, not full cells.
    const PixRect s3 = d->slot(3).grid, s6 = d->slot(6).grid;
    EXPECT_TRUE(s3.left == 512 && s3.top == 0 && s3.right == 600 && s3.bottom == 256);
    EXPECT_TRUE(s6.left == 512 && s6.top == 256 && s6.right == 600 && s6.bottom == 300);
    std::vector<int32_t> in;
    // Rects are half-open, so a right edge of 256 does not touch the column that begins there. The
    // second rect straddles both cell borders and meets four slots.
    d->SlotsIn({0, 0, 256, 256}, in);
    EXPECT_EQ(in, std::vector<int32_t>{1});
    in.clear();
    d->SlotsIn({250, 250, 260, 260}, in);
    EXPECT_EQ(in, (std::vector<int32_t>{1, 2, 4, 5}));
}

TEST_F(LayerTest, UniformFillReadsAsItsBytes) {
    const PixHandle l = layer(0, 0, 600, 300);
    // Asks for 10 x 10 pixels, yet the block in slot 1 takes the value for its whole 256 x 256
    // cell. The read below therefore finds the colour up to x = 255. As bytes, 258 is 0, 1, 2.
    ASSERT_EQ(pixSetLayerBits(nullptr, l, 0, 0, 10, 10, 0, 258), 0);
    int32_t error = 0;
    {
        ObjectLock<Layer> lk(l, 0);
        Block* b = lk->LockBlockAt(0, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->colour(), 258) << "the whole cell stands for the value";
        EXPECT_FALSE(b->hasData());
        EXPECT_EQ(b->rect().right, 256);
        // Pairs with LockBlockAt, while the layer lock of this scope is still held.
        b->Release(0);
    }
    std::vector<uint8_t> out(300 * 10 * 3, 0xAB);
    EXPECT_EQ(pixGetLayerBits(out.data(), l, 0, 0, 300, 10, 900), 0);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 300; ++x) {
            const uint8_t* p = &out[y * 900 + x * 3];
            if (x < 256) {
                ASSERT_TRUE(p[0] == 0 && p[1] == 1 && p[2] == 2) << x;
            } else {
                ASSERT_TRUE(p[0] == 0xAB && p[1] == 0xAB && p[2] == 0xAB) << x;
            }
        }
    }
    EXPECT_EQ(pixLockBlock(l, 300, 0, &error), nullptr) << "no block in slot 2";
}

TEST_F(LayerTest, NegativeOriginWriteIsClipped) {
    const PixHandle l = layer(0, 0, 50, 50);
    std::vector<uint8_t> data(30 * 30 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // The rect starts 10 pixels outside on both axes, so clipping must also advance the source.
    // Layer pixel (0, 0) comes from row 10, column 10 of the data, and (19, 19) from row 29,
    // column 29.
    ASSERT_EQ(pixSetLayerBits(data.data(), l, -10, -10, 20, 20, 90, 0), 0);
    uint8_t px[3];
    pixGetLayerBits(px, l, 0, 0, 1, 1, 3);
    EXPECT_EQ(std::memcmp(px, &data[10 * 90 + 10 * 3], 3), 0);
    pixGetLayerBits(px, l, 19, 19, 20, 20, 3);
    EXPECT_EQ(std::memcmp(px, &data[29 * 90 + 29 * 3], 3), 0);
}

TEST_F(LayerTest, RegridAndMoves) {
    const PixHandle l = layer(0, 0, 600, 300);
    pixSetLayerBits(nullptr, l, 0, 0, 600, 300, 0, 5);
    // A pure move keeps the pixels.
    PixRect moved{100, 100, 700, 400};
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0), 16);
    int32_t error = 0;
    // Finding the block at (0, 0) after the move shows that the lock takes coordinates relative to
    // the layer, whose rect now starts at (100, 100).
    BlockRecord* b = pixLockBlock(l, 0, 0, &error);
    ASSERT_NE(b, nullptr);
    pixUnlockBlock(b, 0);
    // -113 set to 128: the pixels go and the grid has 128-wide cells.
    EXPECT_EQ(setInt(l, PIX_LAYER_BLOCK_WIDTH, 128), 4);
    EXPECT_EQ(pixLockBlock(l, 0, 0, &error), nullptr);
    // 600 columns at 128 need five blocks, the last 88 wide; the height stays 256, so there are
    // still two rows.
    EXPECT_EQ(getInt(l, PIX_LAYER_BLOCK_COUNT), 5 * 2);
    // A new size empties the grid too.
    pixSetLayerBits(nullptr, l, 0, 0, 600, 300, 0, 5);
    PixRect resized{0, 0, 10, 10};
    pixSetLayerProperty(l, PIX_LAYER_RECT, &resized, sizeof(resized), 0);
    EXPECT_EQ(pixLockBlock(l, 0, 0, &error), nullptr);
    PixRect hostile{INT32_MIN, 0, INT32_MAX, 10};
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_RECT, &hostile, sizeof(hostile), 0), PIX_ERR_BADARG);
}

TEST_F(LayerTest, HostileArguments) {
    const PixHandle l = layer(0, 0, 64, 64);
    const PixHandle p = picture();
    // One row of 64 pixels at 3 bytes, the most that an accepted case could touch.
    uint8_t buf[64 * 3] = {};
    struct Case {
        PixRect r;
        int32_t stride;
        int32_t want;
    };
    const Case cases[] = {
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, INT32_MIN, PIX_ERR_BADARG},
        {{0, 0, 64, 1}, 3, PIX_ERR_BADARG},  // rows overlap
        {{0, 0, 1, 1}, INT32_MIN, PIX_ERR_BADARG},
        {{INT32_MAX - 1, 0, INT32_MAX, 1}, 3, 0},  // misses the layer
        {{10, 10, 5, 5}, 3, 0},                    // empty
    };
    // Reads and writes must give the same answer for the same rect and stride. A rect that is
    // empty or misses the layer is a successful no-op, while a bad stride is an error.
    for (const Case& c : cases) {
        EXPECT_EQ(pixGetLayerBits(buf, l, c.r.left, c.r.top, c.r.right, c.r.bottom, c.stride), c.want);
        EXPECT_EQ(pixSetLayerBits(buf, l, c.r.left, c.r.top, c.r.right, c.r.bottom, c.stride, 0), c.want);
    }
    EXPECT_EQ(pixGetLayerBits(nullptr, l, 0, 0, 1, 1, 3), PIX_ERR_BADARG);
    // Handles of the wrong kind and stale handles.
    EXPECT_EQ(pixGetLayerBits(buf, p, 0, 0, 1, 1, 3), 0);
    EXPECT_EQ(getInt(p, PIX_LAYER_BITS), 0x5a5a5a5a);
    int32_t error = 0;
    EXPECT_EQ(pixCloneLayer(p, 1, &error), 0u);
    const PixHandle gone = pixCreateLayer(0, 0, 5, 5, &error);
    pixDestroyLayer(gone);
    // A destroyed handle makes the pixel calls do nothing and return 0 or null, whereas inserting
    // it reports a bad argument.
    EXPECT_EQ(pixSetLayerBits(nullptr, gone, 0, 0, 5, 5, 0, 1), 0);
    EXPECT_EQ(pixLockBlock(gone, 0, 0, &error), nullptr);
    EXPECT_EQ(pixInsertLayer(p, gone, 1), PIX_ERR_BADARG);
    EXPECT_EQ(pixInsertLayer(p, p, 1), PIX_ERR_BADARG);
    EXPECT_EQ(pixSetLayerProperty(l, PIX_LAYER_OPACITY, buf, -1, 0), PIX_ERR_BADARG);

    // Blocks stored at 8 bits are not read into rows laid out at 48.
    const PixHandle grey = layer(0, 0, 64, 64);
    // The order matters: the block is written while the depth is 8 and so stores one byte a pixel.
    // Raising the depth to 48 afterwards leaves it that way, while the caller's rows now have six
    // bytes a pixel. Both directions must refuse, and the buffer stays untouched.
    setInt(grey, PIX_LAYER_BITS, 8);
    pixSetLayerBits(buf, grey, 0, 0, 64, 1, 64, 0);
    setInt(grey, PIX_LAYER_BITS, 48);
    std::vector<uint8_t> wide(64 * 6, 0xEE);
    EXPECT_EQ(pixGetLayerBits(wide.data(), grey, 0, 0, 64, 1, 64 * 6), PIX_ERR_BADARG);
    EXPECT_EQ(wide[0], 0xEE);
    EXPECT_EQ(pixSetLayerBits(wide.data(), grey, 0, 0, 64, 1, 64 * 6, 0), PIX_ERR_BADARG);
}

}  // namespace
}  // namespace imaging::engine::testing
