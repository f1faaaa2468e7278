// The tile drivers: order, progress, cancel, narrow edge tiles, sparse sources, masks, bands, the
// reframe and the kind reset, the box rows and the gray-layer test.
#include <algorithm>
#include <numeric>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

using DriverTest = OpsTest;

// The drivers hand their proc an opaque pointer, so this log travels as the last field of
// PointOpRecord and CopyTile casts it back. A record used with CopyTile must therefore point at a
// live TileLog whenever a tile can be reached.
struct TileLog {
    std::vector<PixRect> tiles;
    int32_t failAt = -1;  // the proc answers 0 on this call
};

// Copies the source and logs the tile.
int32_t CopyTile(BlockRecord* d, BlockRecord* s, int32_t bits, void* p) {
    auto* log = static_cast<TileLog*>(p);
    log->tiles.push_back({d->left, d->top, d->right, d->bottom});
    // The tile is logged before this check, so failAt counts from zero and the failing call is in
    // the log too: with failAt 2 the first two calls copy, the third answers 0 and the log holds
    // three tiles.
    if (log->failAt >= 0 && static_cast<int32_t>(log->tiles.size()) > log->failAt) return 0;
    const int32_t B = bits / 8, w = d->right - d->left;
    // A row of three 24-bit pixels has 9 bytes and takes a stride of (9 + 3) / 4 * 4 = 12. Rows
    // must be stepped by the stride, not by the pixel bytes.
    EXPECT_EQ(d->stride, ((B * w + 3) / 4) * 4) << "stride rounded to 4";
    // Destination and source blocks may differ in origin and stride, so the tile's position is
    // translated into the source block, and each row is copied without its padding.
    for (int32_t y = 0; y < d->bottom - d->top; ++y)
        std::memcpy(d->data + int64_t{y} * d->stride,
                    s->data + int64_t{y + d->top - s->top} * s->stride + (d->left - s->left) * B,
                    static_cast<size_t>(w) * B);
    return 1;
}

TEST_F(DriverTest, PointDriverWalksRowsThenColumnsWithANarrowerLastColumn) {
    const PixHandle l = Noise(300, 270, 24);
    TileLog log;
    // The fields are the progress record, the tiles done so far, the tiles expected and the proc's
    // parameter. The total is the caller's to work out: 300 x 270 in cells of 256 is 2 columns by
    // 2 rows, 4 tiles.
    PointOpRecord record{nullptr, 0, 4, &log};
    const PixHandle made = Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0));
    ASSERT_NE(made, 0u);
    ASSERT_EQ(log.tiles.size(), 4u);
    const PixRect expected[] = {
        {0, 0, 256, 256}, {256, 0, 300, 256}, {0, 256, 256, 270}, {256, 256, 300, 270}};
    // PixRect is compared as raw bytes, which checks all four edges at once. The index matters as
    // well, because the order of the tiles is part of the check.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&log.tiles[i], &expected[i], sizeof(PixRect)), 0) << i;
    EXPECT_EQ(Pixels(made), Pixels(l));
    EXPECT_EQ(record.done, 0) << "no progress callback: done stays";
}

// Both sides are exact multiples of 256, so there are four full tiles and no narrow ones. Each
// finished tile reports done x 100 / 4, while cancel is polled only twice, once for each of the
// two rows.
TEST_F(DriverTest, PointDriverProgressOverFourTiles) {
    const PixHandle l = Noise(512, 512, 8);
    CallbackLog cb;
    ProgressRecord progress = cb.Record(0, 100);
    TileLog log;
    PointOpRecord record{&progress, 0, 4, &log};
    ASSERT_NE(Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0)), 0u);
    EXPECT_EQ(cb.positions, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(record.done, 4);
    EXPECT_EQ(cb.cancelCalls, 2) << "cancel polled at column 0 of each row";
}

// After the second tile the product is 2 x 2000000000 = 4000000000, above the 32-bit signed limit
// of 2147483647, although the reported position itself fits. The multiplication has to be widened
// before the division.
TEST_F(DriverTest, ProgressIn64BitsWhereThirtyTwoWouldOverflow) {
    const PixHandle l = Noise(512, 256, 8);
    CallbackLog cb;
    ProgressRecord progress = cb.Record(0, 2000000000);
    TileLog log;
    PointOpRecord record{&progress, 0, 2, &log};
    ASSERT_NE(Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0)), 0u);
    EXPECT_EQ(cb.positions, (std::vector<int32_t>{1000000000, 2000000000}));
}

// With cancelAfter 0 the very first poll asks to stop. The poll must come before the proc and
// before any progress report, hence both logs stay empty.
TEST_F(DriverTest, CancelAtOnceStopsBeforeTheFirstTile) {
    const PixHandle l = Noise(300, 300, 24);
    const auto before = Pixels(l);
    CallbackLog cb;
    cb.cancelAfter = 0;
    ProgressRecord progress = cb.Record();
    TileLog log;
    PointOpRecord record{&progress, 0, 4, &log};
    EXPECT_EQ(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0), 0u);
    EXPECT_TRUE(log.tiles.empty());
    EXPECT_TRUE(cb.positions.empty());
    EXPECT_EQ(Pixels(l), before);
}

// A progress record is present here but its two callbacks are null. The layer is still made, and
// done stays 0 just as it does without a record.
TEST_F(DriverTest, BothCallbacksZeroReportNothing) {
    const PixHandle l = Noise(300, 300, 24);
    ProgressRecord progress{0, 100, 0, nullptr, nullptr};
    TileLog log;
    PointOpRecord record{&progress, 0, 4, &log};
    EXPECT_NE(Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0)), 0u);
    EXPECT_EQ(record.done, 0);
}

// 600 x 300 gives 3 columns by 2 rows. The third call fails, and a log of exactly three tiles
// shows that the driver stops there instead of trying the other three.
TEST_F(DriverTest, AProcFailureLeavesNothingBehind) {
    const PixHandle l = Noise(600, 300, 24);
    TileLog log;
    log.failAt = 2;
    PointOpRecord record{nullptr, 0, 6, &log};
    EXPECT_EQ(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0), 0u);
    EXPECT_EQ(log.tiles.size(), 3u);  // the heap check of the fixture finds what was left
}

// Each call has one required argument missing and must be refused before a tile is processed. The
// record's own parameter is null too, so CopyTile would dereference a null log if it were ever
// called.
TEST_F(DriverTest, NullArgumentsGiveNoLayer) {
    const PixHandle l = Noise(10, 10, 8);
    PointOpRecord record{nullptr, 0, 1, nullptr};
    EXPECT_EQ(PxtProc_PixelUnCorrelation_Layer(0, CopyTile, &record, 0), 0u);
    EXPECT_EQ(PxtProc_PixelUnCorrelation_Layer(l, nullptr, &record, 0), 0u);
    EXPECT_EQ(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, nullptr, 0), 0u);
    EXPECT_EQ(PxtProc_PixelCorrelation_Layer(0, nullptr), 0u);
    EXPECT_EQ(PxtProc_PixelCorrelation_Layer(l, nullptr), 0u);
}

TEST_F(DriverTest, SparseSourceCellsStayEmptyAndStillCount) {
    // Only the first and last cell of a 3 x 1 grid hold blocks.
    const PixHandle l = Keep(pixCreateLayer(0, 0, 700, 100, nullptr));
    std::vector<uint8_t> row(256 * 3 * 100, 77);
    ASSERT_EQ(pixSetLayerBits(row.data(), l, 0, 0, 256, 100, 256 * 3, -1), 0);
    // The last cell is only 188 pixels wide, from 512 to 700, but the stride stays 256 x 3 because
    // the same buffer is used for both cells.
    ASSERT_EQ(pixSetLayerBits(row.data(), l, 512, 0, 700, 100, 256 * 3, -1), 0);
    ASSERT_EQ(HeldBlocks(l), 2);
    CallbackLog cb;
    ProgressRecord progress = cb.Record();
    TileLog log;
    PointOpRecord record{&progress, 0, 3, &log};
    const PixHandle made = Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0));
    ASSERT_NE(made, 0u);
    // The proc runs for the two held cells only, yet progress moves three times: 100 / 3 = 33, 200
    // / 3 = 66, 300 / 3 = 100. A skipped cell must count as done, or the end position would not be
    // reached.
    EXPECT_EQ(log.tiles.size(), 2u);
    EXPECT_EQ(HeldBlocks(made), 2);
    EXPECT_EQ(cb.positions, (std::vector<int32_t>{33, 66, 100}));
}

TEST_F(DriverTest, TheSourceIsReadCleanSoItsPictureStaysUnmodified) {
    const PixHandle l = Noise(300, 300, 24);
    // The modified flag belongs to the picture, so the layer has to be placed in one before the
    // driver runs.
    const PixHandle picture = IntoPicture(l, false);
    TileLog log;
    PointOpRecord record{nullptr, 0, 4, &log};
    ASSERT_NE(Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, 0)), 0u);
    EXPECT_EQ(PicInt(picture, PIX_PICTURE_MODIFIED), 0);
}

TEST_F(DriverTest, MaskCopiedOrProcessed) {
    const PixHandle l = Noise(300, 300, 24);
    const PixHandle mask = pixCloneLayer(Noise(300, 300, 8), 1, nullptr);
    ASSERT_EQ(pixLayerAttachMask(l, mask), 0);
    for (int32_t processMask : {0, 1}) {
        TileLog log;
        PointOpRecord record{nullptr, 0, 4, &log};
        const PixHandle made = Keep(PxtProc_PixelUnCorrelation_Layer(l, CopyTile, &record, processMask));
        ASSERT_NE(made, 0u);
        // Copying the mask and running CopyTile over it give equal pixels, so only the tile count
        // tells the two modes apart: 4 tiles for the layer, plus 4 for the mask when it is
        // processed.
        EXPECT_EQ(log.tiles.size(), processMask ? 8u : 4u);
        const PixHandle m = pixLayerGetMask(made, nullptr);
        ASSERT_NE(m, 0u);
        // The new layer must own a separate mask with equal pixels, not share the source's handle.
        EXPECT_NE(m, mask);
        EXPECT_EQ(Pixels(m), Pixels(mask));
    }
}

// Area procs: the tile's pixels negated, into work (even tiles) or over the source (odd ones).
int32_t NegateArea(uint8_t* source, uint8_t* work, const PixRect* s, const PixRect* t, int32_t bits,
                   int32_t* inSource, intptr_t parameter) {
    auto* calls = reinterpret_cast<std::vector<PixRect>*>(parameter);
    calls->push_back(*s);
    const int32_t B = bits / 8, sw = s->right - s->left;
    // The call has already been logged, so the size is 1 on the first tile: the first and third
    // calls write to work, the second and fourth to source. Overwriting source works because each
    // byte depends on itself alone.
    const bool toWork = calls->size() % 2 == 1;
    for (int32_t y = t->top; y < t->bottom; ++y)
        for (int32_t x = t->left; x < t->right; ++x)
            for (int32_t b = 0; b < B; ++b) {
                // Both buffers cover the widened rectangle s with rows packed without padding, so
                // the index is taken from the corner of s although only the inner tile t is
                // written.
                const size_t i = (static_cast<size_t>(y - s->top) * sw + (x - s->left)) * B + b;
                (toWork ? work : source)[i] = static_cast<uint8_t>(255 - source[i]);
            }
    // This answer tells the driver which buffer holds the result: 0 for work, 1 for source. A
    // wrong answer would bring back pixels that were never negated.
    if (toWork)
        *inSource = 0;
    else
        *inSource = 1;
    return 1;
}

TEST_F(DriverTest, AreaDriverMarginsClipAtTheLayerAndPixelsFollowTheirBuffer) {
    const PixHandle l = Noise(300, 270, 24);
    std::vector<PixRect> calls;
    CallbackLog cb;
    ProgressRecord progress = cb.Record();
    AreaOpRecord record{&progress, 1, 3, 5, NegateArea, reinterpret_cast<intptr_t>(&calls)};
    const PixHandle made = Keep(PxtProc_PixelCorrelation_Layer(l, &record));
    ASSERT_NE(made, 0u);
    ASSERT_EQ(calls.size(), 4u);
    // The margins are 3 before and 5 after, clipped to the layer. The second tile starts at 256 -
    // 3 = 253 and ends at 300, and its bottom is 256 + 5 = 261.
    const PixRect expected[] = {
        {0, 0, 261, 261}, {253, 0, 300, 261}, {0, 253, 261, 270}, {253, 253, 300, 270}};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&calls[i], &expected[i], sizeof(PixRect)), 0) << i;
    std::vector<uint8_t> want = Pixels(l);
    for (uint8_t& v : want) v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(Pixels(made), want);
    EXPECT_EQ(cb.cancelCalls, 4) << "cancel polled on every tile";
    EXPECT_EQ(cb.positions, (std::vector<int32_t>{25, 50, 75, 100}));
}

// Checks that no byte of the buffer holds the previous tile's pixels where the source has none.
int32_t ExpectZeroOutsideBlocks(uint8_t* source, uint8_t*, const PixRect* s, const PixRect*, int32_t bits,
                                int32_t*, intptr_t) {
    // Positions are tested in layer coordinates, where columns 256 to 511 are the cell without a
    // block. Answering 0 makes the driver return no layer, and that is how the calling test sees a
    // failure.
    const int32_t B = bits / 8, sw = s->right - s->left;
    for (int32_t y = s->top; y < s->bottom; ++y)
        for (int32_t x = s->left; x < s->right; ++x)
            if (x >= 256 && x < 512)
                for (int32_t b = 0; b < B; ++b)
                    if (source[(static_cast<size_t>(y - s->top) * sw + (x - s->left)) * B + b] != 0) return 0;
    return 1;
}

TEST_F(DriverTest, AreaDriverZeroesWhatTheSourceDoesNotCover) {
    const PixHandle l = Keep(pixCreateLayer(0, 0, 700, 40, nullptr));
    // The held cells are filled with 200, so bytes left over from an earlier tile cannot pass for
    // the zeros expected in the gap.
    std::vector<uint8_t> row(256 * 3 * 40, 200);
    ASSERT_EQ(pixSetLayerBits(row.data(), l, 0, 0, 256, 40, 256 * 3, -1), 0);
    ASSERT_EQ(pixSetLayerBits(row.data(), l, 512, 0, 700, 40, 256 * 3, -1), 0);
    AreaOpRecord record{nullptr, 1, 0, 0, ExpectZeroOutsideBlocks, 0};
    EXPECT_NE(Keep(PxtProc_PixelCorrelation_Layer(l, &record)), 0u);
}

struct BandLog {
    std::vector<std::pair<int32_t, int32_t>> bands;
};

// Neither buffer nor the result flag is touched, so the driver has to give the source pixels back.
// The logged size is that of the whole band, margins included.
int32_t LogBand(uint8_t*, uint8_t*, int32_t w, int32_t h, int32_t, int32_t*, ProgressRecord*, intptr_t p) {
    reinterpret_cast<BandLog*>(p)->bands.push_back({w, h});
    return 1;
}

TEST_F(DriverTest, NeighbourhoodBandsOf1600AndSmallerWhenMemoryIsShort) {
    const PixHandle l = Noise(2000, 1700, 8);
    const auto pixels = Pixels(l);
    BandLog full;
    NeighbourhoodOpRecord record{nullptr, 1, 2, 3, LogBand, reinterpret_cast<intptr_t>(&full)};
    const PixHandle made = Keep(ProcessNeighbourhoodLayer(l, &record));
    ASSERT_NE(made, 0u);
    ASSERT_EQ(full.bands.size(), 4u);
    // The margins are 2 before and 3 after. The first band spans 0 to 1600 + 3, so 1603; the
    // second starts at 1600 - 2 = 1598 and ends at the layer's 2000, so 402.
    EXPECT_EQ(full.bands[0], std::make_pair(1603, 1603));
    EXPECT_EQ(full.bands[1], std::make_pair(402, 1603));
    EXPECT_EQ(Pixels(made), pixels) << "a proc that leaves the band gives the source back";
    // The allocation hook fails one band block: the next smaller band is taken.
    bool smaller = false;
    // Which allocation is the band block is not fixed here, so each one in turn is made to fail
    // until a run shows the fallback. Failures elsewhere may end without a layer, and those runs
    // are passed over.
    for (uint32_t n = 1; n < 40 && !smaller; ++n) {
        BandLog log;
        record.parameter = reinterpret_cast<intptr_t>(&log);
        const uint64_t failuresBefore = platform::pixpltfm::pixHeapInjectedFailures();
        platform::pixpltfm::pixHeapFailNth(n);
        const PixHandle m = ProcessNeighbourhoodLayer(l, &record);
        // The hook is switched off straight after the call, so that the checks below do not run
        // into an injected failure.
        platform::pixpltfm::pixHeapFailNth(0);
        const bool hit = platform::pixpltfm::pixHeapInjectedFailures() > failuresBefore;
        // A band of 800 + 3 = 803 counts only if the hook really fired and a layer still came
        // back.
        if (m && hit && !log.bands.empty() && log.bands[0].first == 803) {
            smaller = true;
            EXPECT_EQ(Pixels(m), pixels);
        }
        if (m) pixDestroyLayer(m);
    }
    EXPECT_TRUE(smaller) << "no run fell back to 800-pixel bands";
    // Band blocks above the 400-pixel band's refused: the 1600 and the 800 band both fail, 400 is taken.
    BandLog narrow;
    record.parameter = reinterpret_cast<intptr_t>(&narrow);
    // The limit of 360000 bytes lies between 403² = 162409 and 803² = 644809. The layer's own 256
    // x 256 blocks, 65536 bytes at 8 bits, stay below it as well.
    platform::pixpltfm::pixHeapFailAbove(600u * 600u);  // square 8-bit blocks: 1603² and 803² fail, 403² not
    const PixHandle m = ProcessNeighbourhoodLayer(l, &record);
    platform::pixpltfm::pixHeapFailAbove(0);
    ASSERT_NE(m, 0u);
    ASSERT_FALSE(narrow.bands.empty());
    EXPECT_EQ(narrow.bands[0].first, 403);
    EXPECT_EQ(Pixels(m), pixels);
    pixDestroyLayer(m);
}

TEST_F(DriverTest, LayerSmallerThanABandIsOneBandWithoutOutsideMargins) {
    const PixHandle l = Noise(37, 21, 24);
    BandLog log;
    NeighbourhoodOpRecord record{nullptr, 1, 4, 4, LogBand, reinterpret_cast<intptr_t>(&log)};
    ASSERT_NE(Keep(ProcessNeighbourhoodLayer(l, &record)), 0u);
    ASSERT_EQ(log.bands.size(), 1u);
    // Margins of 4 would make 45 x 29, but nothing lies outside the layer, so all four sides are
    // clipped.
    EXPECT_EQ(log.bands[0], std::make_pair(37, 21));
}

int32_t FillFromSource(BlockRecord* d, PixHandle source, int32_t bits, intptr_t) {
    // pixGetLayerBits answers 0 on success while a proc answers 1, so the comparison turns one
    // convention into the other.
    return pixGetLayerBits(d->data, source, d->left, d->top, d->right, d->bottom, d->stride) == 0 && bits > 0;
}

TEST_F(DriverTest, SampledDriverFillsEachHeldCell) {
    const PixHandle l = Noise(300, 260, 24);
    CallbackLog cb;
    ProgressRecord progress = cb.Record();
    // This proc receives the source layer's handle instead of a source block and fetches the
    // pixels itself. 300 x 260 still makes 2 x 2 cells, hence the total of 4.
    SampleOpRecord record{&progress, 0, 4, 1, FillFromSource, 0};
    const PixHandle made = Keep(ProcessSampledLayer(l, &record));
    ASSERT_NE(made, 0u);
    EXPECT_EQ(Pixels(made), Pixels(l));
    EXPECT_EQ(cb.positions, (std::vector<int32_t>{25, 50, 75, 100}));
    EXPECT_EQ(record.done, 4);
}

TEST_F(DriverTest, ReframeMaskIs255ExactlyOverTheOldRectangle) {
    const PixHandle l = Noise(40, 30, 24);
    const PixRect bigger{-10, -5, 300, 50};
    const PixHandle made = Keep(ReframeLayer(l, &bigger, nullptr));
    ASSERT_NE(made, 0u);
    const PixHandle m = pixLayerGetMask(made, nullptr);
    ASSERT_NE(m, 0u);
    const auto mask = Pixels(m);
    for (int32_t y = 0; y < 55; ++y)
        for (int32_t x = 0; x < 310; ++x) {
            // The new frame is 310 x 55 and starts at -10, -5, so the old 40 x 30 rectangle lands
            // at 10, 5 in mask coordinates. The right and bottom edges, 50 and 35, are exclusive.
            const bool inside = x >= 10 && x < 50 && y >= 5 && y < 35;
            ASSERT_EQ(mask[static_cast<size_t>(y) * 310 + x], inside ? 255 : 0) << x << "," << y;
        }
}

TEST_F(DriverTest, ResetLayerKindTouchesKindTwoOnly) {
    for (int32_t kind : {0, 2, 3}) {
        const PixHandle l = Noise(4, 4, 8);
        pixSetLayerProperty(l, PIX_LAYER_KIND, &kind, sizeof(kind), 0);
        LayerExtraRecord extra{};
        // A nonzero marker shows whether the extra record was cleared along with the kind. For
        // kinds 0 and 3 it must survive.
        extra.head[0] = 9;
        pixSetLayerProperty(l, PIX_LAYER_EXTRA_RECORD, &extra, sizeof(extra), 0);
        ResetLayerKind(l);
        EXPECT_EQ(GetInt(l, PIX_LAYER_KIND), kind == 2 ? 0 : kind);
        LayerExtraRecord after{};
        pixGetLayerProperty(l, PIX_LAYER_EXTRA_RECORD, &after, sizeof(after), nullptr);
        EXPECT_EQ(after.head[0], kind == 2 ? 0 : 9) << kind;
    }
    // A null handle must simply be tolerated; there is no result to check.
    ResetLayerKind(0);
}

TEST_F(DriverTest, BoxRows8CountOneIsACopyAndWiderBoxesRepeatTheEdges) {
    uint8_t identity[256];
    // The table turns a window's sum into the output byte. With a count of 1 the sum is a single
    // byte, so 256 entries are enough.
    std::iota(identity, identity + 256, 0);
    const uint8_t src[2][5] = {{1, 2, 3, 4, 5}, {9, 8, 7, 6, 5}};
    uint8_t dst[10] = {};
    EXPECT_EQ(BoxRows(nullptr, 5, 2, &src[0][0], dst, 5, 1, 1, identity), 1);
    EXPECT_EQ(std::memcmp(dst, src, 10), 0);
    // Count 3 sums (table maps the sum to itself): row 1 2 3 4 5 -> 1+1+2, 1+2+3, 2+3+4, 3+4+5, 4+5+5.
    uint8_t sums[766];
    // Three bytes add up to at most 3 x 255 = 765, which needs 766 entries. Larger counts would
    // need a longer table.
    for (int i = 0; i < 766; ++i) sums[i] = static_cast<uint8_t>(std::min(i, 255));
    EXPECT_EQ(BoxRows8(nullptr, 5, 1, &src[0][0], dst, 5, 3, sums), 1);
    const uint8_t want[5] = {4, 6, 9, 12, 14};
    EXPECT_EQ(std::memcmp(dst, want, 5), 0);
    // Three channels keep their own sums.
    const uint8_t px[6] = {10, 20, 30, 40, 50, 60};
    uint8_t out[6] = {};
    EXPECT_EQ(BoxRows24(nullptr, 2, 1, px, out, 6, 1, identity), 1);
    EXPECT_EQ(std::memcmp(out, px, 6), 0);
    CallbackLog cb;
    cb.cancelAfter = 0;
    ProgressRecord progress = cb.Record();
    // A cancelled run answers 0, where the completed runs above answer 1.
    EXPECT_EQ(BoxRows8(&progress, 5, 2, &src[0][0], dst, 5, 1, identity), 0);
}

// Gray means 8 bits and, for a layer inside a picture, a picture without a palette. The null
// handle is answered with false.
TEST_F(DriverTest, IsGrayLayer) {
    EXPECT_FALSE(IsGrayLayer(0));
    EXPECT_TRUE(IsGrayLayer(Noise(3, 3, 8))) << "a free 8-bit layer";
    EXPECT_FALSE(IsGrayLayer(Noise(3, 3, 24)));
    EXPECT_FALSE(IsGrayLayer(Noise(3, 3, 16)));
    const PixHandle g = Noise(3, 3, 8);
    IntoPicture(g, false);
    EXPECT_TRUE(IsGrayLayer(g));
    const PixHandle p = Noise(3, 3, 8);
    IntoPicture(p, true);
    EXPECT_FALSE(IsGrayLayer(p)) << "the picture has a palette";
}

}  // namespace
}  // namespace imaging::ops::testing
