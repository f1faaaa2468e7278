// Mask regions: block motion decisions with their neighbour votes, and regions grown from a block map.
#include "driver/effects/mask_regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/media/image_buffer.h"
#include "driver/media/pool_alloc.h"
#include "platform/base/random.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

// Checks how CMaskRegions turns two luma pictures into a map of moving blocks and groups such
// blocks into regions. The tests paint pictures through Frame or write the map as text through
// SetMap, run DetectMotionBlocks or FindRegions, and compare the map or the region records.
// Detection reads map_ as well as writing it: marks left by an earlier run can vote on the next
// one, so several tests set or clear it first. Two tests do without the fixture: one compares the
// SSE2 block statistics with the scalar ones, the other offers more regions than the list can
// take.
struct Frame {
    Frame(int32_t w, int32_t h, BYTE level) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, PixelPlanar420, w, h, w), 0);
        std::memset(image.planeY, level, static_cast<size_t>(w) * h);
    }
    ~Frame() { CImageBuffer::Release(&image); }
    // Sets the luma of block (row, column).
    void block(int32_t row, int32_t column, BYTE level) {
        for (int32_t y = 0; y < kBlockSize; ++y) {
            std::memset(image.planeY + (row * kBlockSize + y) * image.stride + column * kBlockSize, level,
                        kBlockSize);
        }
    }
    CImageBuffer image{};
};

class MaskRegionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mark_ = PoolStats::mark();
        ASSERT_EQ(regions_.Allocate(kW, kH, kW, PixelPlanar420), 0);
        ASSERT_EQ(AllocateBlockMap(&map_, kW, kH), 0);
    }
    void TearDown() override {
        FreeBlockMap(&map_);
        // The pool memory of regions_ must be gone before the leak check, but the member is
        // destroyed only with the fixture. So it is destroyed by hand here and a fresh object is
        // built in its place, which leaves the fixture's own destructor a live object to destroy.
        regions_.~CMaskRegions();
        new (&regions_) CMaskRegions();
        EXPECT_TRUE(PoolStats::leaksSince(mark_).empty());
    }
    ComponentResult Detect(Frame& now, Frame& before, int32_t threshold = 50) {
        // Slot 0 takes the newer picture and slot 1 the one it is compared with.
        FrameList list;
        list.images[0] = &now.image;
        list.images[1] = &before.image;
        list.count = 2;
        return regions_.DetectMotionBlocks(list, &map_, threshold);
    }
    // The map proper as text, one line per block row.
    std::string MapText() const {
        std::string s;
        for (int32_t r = 0; r < map_.rows; ++r) {
            for (int32_t c = 0; c < map_.columns; ++c) s += map_.rowTable[r][c] ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    void SetMap(const std::vector<std::string>& rows) {
        // Clearing first lets the strings be shorter than the grid: blocks they do not reach stay
        // 0. They must not be larger than the 8 x 6 grid.
        ClearBlockMap(&map_);
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) map_.rowTable[r][c] = rows[r][c] == '#';
        }
    }
    static constexpr int32_t kW = 64;  // 8 x 6 blocks
    static constexpr int32_t kH = 48;
    CMaskRegions regions_;
    BlockMap map_{};
    PoolStats::Mark mark_ = 0;
};

TEST_F(MaskRegionsTest, AllocateChecksShapeAndType) {
    CMaskRegions m;
    EXPECT_EQ(m.Allocate(64, 48, 64, PixelPlanar444), kResultBadArgument);
    // A stride of 63 cannot hold a line of 64 pixels.
    EXPECT_EQ(m.Allocate(64, 48, 63, PixelPlanar420), kResultBadArgument);
    EXPECT_EQ(m.Allocate(0, 48, 64, PixelPlanar420), kResultBadArgument);
    EXPECT_EQ(m.Allocate(64, 48, 64, PixelLuma), kResultBadArgument);
    // Sizes round up to whole blocks: 61 pixels need 8 columns and 43 lines need 6 rows.
    EXPECT_EQ(m.Allocate(61, 43, 64, PixelPlanar422), 0);
    EXPECT_EQ(m.GridColumns(), 8);  // partial blocks count
    EXPECT_EQ(m.GridRows(), 6);
    EXPECT_EQ(m.VerticalFactor(), 1);
    EXPECT_EQ(m.Allocate(61, 43, 64, PixelPlanar420), 0);
    EXPECT_EQ(m.VerticalFactor(), 2);
    // While requests with this tag fail, a call that still succeeds shows that it allocated
    // nothing. A stride of 80 leaves the grid at 8 x 6, but 160 x 120 needs 20 x 15 blocks and so
    // new memory.
    PoolStats::failTag(driver::core::kEffectsPoolTag);
    EXPECT_EQ(m.Allocate(61, 43, 80, PixelPlanar420), 0);  // same size: the list is kept
    EXPECT_EQ(m.Allocate(160, 120, 160, PixelPlanar420), kResultOutOfMemory);
    BlockMap map{};
    EXPECT_EQ(AllocateBlockMap(&map, 1600, 1200), kResultOutOfMemory);
    EXPECT_EQ(map.rowTable, nullptr);
    PoolStats::clearFailures();
    ASSERT_EQ(AllocateBlockMap(&map, 1600, 1200), 0);
    EXPECT_EQ(map.columns, 200);
    EXPECT_EQ(map.rows, 150);
    BYTE** table = map.rowTable;
    // The request for 2 x 2 blocks changes nothing: the row table stays, with its row 150 still
    // the first one after the map's own rows 0 to 149.
    EXPECT_EQ(AllocateBlockMap(&map, 16, 16), 0);  // a made map is kept
    EXPECT_EQ(map.rowTable, table);
    EXPECT_EQ(map.rowTable[150], map.blocks + 150 * 200);  // the work copy follows the map proper
    FreeBlockMap(&map);
    EXPECT_EQ(map.blocks, nullptr);
    EXPECT_EQ(map.columns, 0);
}

TEST_F(MaskRegionsTest, RefusesMissingFramesAndMaps) {
    Frame a(kW, kH, 100);
    // Marks in two opposite corners show whether a refused call has touched the map.
    SetMap({"#.......", "", "", "", "", ".......#"});
    FrameList one;
    one.images[0] = &a.image;
    one.count = 1;
    EXPECT_EQ(regions_.DetectMotionBlocks(one, &map_, 50), kResultTooFewFrames);
    one.count = 2;  // frame 1 missing
    EXPECT_EQ(regions_.DetectMotionBlocks(one, &map_, 50), kResultTooFewFrames);
    EXPECT_EQ(MapText(), "#.......\n........\n........\n........\n........\n.......#\n");
    BlockMap empty{};
    one.images[1] = &a.image;
    EXPECT_EQ(regions_.DetectMotionBlocks(one, &empty, 50), kResultBadArgument);
    BlockMap small{};
    // 32 pixels make 4 columns, where the grid of regions_ has 8.
    ASSERT_EQ(AllocateBlockMap(&small, 32, 48), 0);  // narrower than the grid
    EXPECT_EQ(regions_.DetectMotionBlocks(one, &small, 50), kResultBadArgument);
    FreeBlockMap(&small);
    Frame tiny(32, 32, 0);  // smaller than the allocated picture
    one.images[0] = &tiny.image;
    EXPECT_EQ(regions_.DetectMotionBlocks(one, &map_, 50), kResultBadArgument);
    MotionRegion out[kMaxMotionRegions];
    EXPECT_EQ(regions_.FindRegions(&empty, out), kResultBadArgument);
    EXPECT_EQ(regions_.FindRegions(&map_, nullptr), kResultBadArgument);
}

TEST_F(MaskRegionsTest, IdenticalFramesClearTheWholeMap) {
    Frame a(kW, kH, 100), b(kW, kH, 100);
    // Blocks of different levels create gradients, and the full map set below offers votes. With
    // no change between the pictures, neither may leave a block marked.
    for (int c = 0; c < 8; ++c) a.block(c % 6, c, static_cast<BYTE>(30 * c));
    std::memcpy(b.image.planeY, a.image.planeY, kW * kH);
    SetMap({"########", "########", "########", "########", "########", "########"});
    ASSERT_EQ(Detect(a, b), 0);
    EXPECT_EQ(MapText(), "........\n........\n........\n........\n........\n........\n");
}

TEST_F(MaskRegionsTest, TemporalChangeAgainstGradientsAndThreshold) {
    // On a flat picture a lone block moves when 2 x threshold x T / 50 > 20.
    struct Case {
        int32_t threshold;
        BYTE change;
        bool moves;
    };
    // Equality is not motion: threshold 50 with a change of 10 gives 20 and fails, 11 gives 22 and
    // passes. At threshold 100 a change of 6 gives 24 and 5 gives 20; at threshold 0 the product
    // is 0 whatever the change.
    for (const Case c : {Case{50, 10, false}, Case{50, 11, true}, Case{100, 6, true}, Case{100, 5, false},
                         Case{0, 255, false}}) {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " change " << int(c.change));
        Frame now(kW, kH, 0), before(kW, kH, 0);
        before.block(2, 3, c.change);
        // map_ outlives the pictures of each case, so it is cleared to keep the last case's marks
        // from voting.
        ClearBlockMap(&map_);
        ASSERT_EQ(Detect(now, before, c.threshold), 0);
        EXPECT_EQ(map_.rowTable[2][3], c.moves ? 1 : 0);
        EXPECT_EQ(map_.rowTable[2][4], 0);
    }
    // Texture raises the bar: a vertical step of 30 inside the block adds Gv = 30.
    Frame now(kW, kH, 0), before(kW, kH, 0);
    for (int y = 20; y < 24; ++y) std::memset(now.image.planeY + y * kW, 30, kW);
    std::memcpy(before.image.planeY, now.image.planeY, kW * kH);
    for (int y = 16; y < 20; ++y) std::memset(before.image.planeY + y * kW + 24, 25, 8);  // T = 25
    ASSERT_EQ(Detect(now, before), 0);
    EXPECT_EQ(map_.rowTable[2][3], 0);  // 50 > 30 + 20 is false
    // One level more is enough: 2 x 26 = 52 passes the bar of 50.
    for (int y = 16; y < 20; ++y) std::memset(before.image.planeY + y * kW + 24, 26, 8);
    ASSERT_EQ(Detect(now, before), 0);
    EXPECT_EQ(map_.rowTable[2][3], 1);
}

TEST_F(MaskRegionsTest, TwoMovingNeighboursLowerTheBar) {
    // Block (1, 3) changes by 4: alone 8 > 20 fails; with two votes 32 > 20 holds. Its votes are the block
    // above (this frame) and, row 1 being scanned right to left, the block below and to the right (the
    // previous frame's map).
    Frame now(kW, kH, 0), before(kW, kH, 0);
    // A change of 40 gives 80 > 20, so block (0, 3) moves on its own and can vote for the block
    // below it.
    before.block(0, 3, 40);
    before.block(1, 3, 4);
    SetMap({"", "", "....#"});
    ASSERT_EQ(Detect(now, before), 0);
    EXPECT_EQ(map_.rowTable[0][3], 1);
    EXPECT_EQ(map_.rowTable[1][3], 1);
    // SetMap also wipes the marks of the first run. That leaves only the vote of the block above,
    // and one vote does not lower the bar far enough.
    SetMap({"", "", "..#"});  // below and to the left is ahead of the scan: no vote
    ASSERT_EQ(Detect(now, before), 0);
    EXPECT_EQ(map_.rowTable[1][3], 0);
}

TEST_F(MaskRegionsTest, RegionsGrowOverDiamondsOfReachTwo) {
    struct Case {
        const char* name;
        std::vector<std::string> map;
        std::vector<MotionRegion> expected;
    };
    // The expected numbers are first row, last row, first column, last column and block count: the
    // plus spans rows 0 to 2 and columns 1 to 3 with 5 blocks. Blocks join when their row and
    // column distances add up to at most 2, and groups of four or fewer are dropped.
    const Case cases[] = {
        {"plus of five", {"..#", ".###", "..#"}, {{0, 2, 1, 3, 5}}},
        {"four in a row are dropped", {"####"}, {}},
        {"a gap of one column joins", {"###.##"}, {{0, 0, 0, 5, 5}}},
        {"diagonal (1, 1) joins", {"###", "...#", "....#"}, {{0, 2, 0, 4, 5}}},
        {"(2, 1) does not join", {"####", "", ".....#"}, {}},
        {"raster order", {"...#", "...#", "...#", "...#.#", "...#.#"}, {{0, 4, 3, 5, 7}}},
        {"a bar and a dropped pair", {"#......#", "#......#", "#", "#", "#"}, {{0, 4, 0, 0, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMap(c.map);
        const std::string before = MapText();
        MotionRegion out[kMaxMotionRegions];
        // Filled with a pattern so that an entry FindRegions leaves unwritten is noticed: entries
        // past the last region must read as zero.
        std::memset(out, 0x7F, sizeof out);
        ASSERT_EQ(regions_.FindRegions(&map_, out), 0);
        EXPECT_EQ(MapText(), before);  // the map proper is left as it was
        for (int i = 0; i < kMaxMotionRegions; ++i) {
            const MotionRegion want =
                i < static_cast<int>(c.expected.size()) ? c.expected[i] : MotionRegion{};
            EXPECT_EQ(std::memcmp(&out[i], &want, sizeof want), 0)
                << i << ": " << out[i].firstRow << "-" << out[i].lastRow << " x " << out[i].firstColumn << "-"
                << out[i].lastColumn << " n " << out[i].blockCount;
        }
    }
}

TEST(MaskRegions, Sse2BlockStatisticsMatchTheScalarModel) {
    platform::base::Random15 rng(11);
    struct Case {
        int32_t width, height;
    };
    for (const Case c :
         {Case{64, 48}, Case{61, 43}, Case{17, 9}, Case{8, 8}, Case{9, 16}, Case{1, 1}, Case{160, 120}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The two strides differ from the width and from each other, so code that mixes them up or
        // steps by the width gives different sums.
        const int32_t nowStride = c.width + 3, beforeStride = c.width + 11;
        std::vector<BYTE> now(static_cast<size_t>(nowStride) * c.height),
            before(static_cast<size_t>(beforeStride) * c.height);
        for (auto* plane : {&now, &before}) {
            for (auto& b : *plane) {
                const int v = rng.next();
                // About one value in seven becomes an extreme, to strain the byte arithmetic: 21
                // gives 255 and 14 gives 0, while 300 simply keeps its low byte, 44.
                b = static_cast<BYTE>(v % 7 == 0 ? (v & 1 ? 255 : 0) : v & 0xFF);
            }
        }
        for (int32_t y0 = 0; y0 < c.height; y0 += kBlockSize) {
            for (int32_t x0 = 0; x0 < c.width; x0 += kBlockSize) {
                for (bool rightmost : {false, true}) {
                    // A block that reaches the right edge is measured only as rightmost, the
                    // others both ways. At width 61 the block at 56 is such an edge block; the one
                    // at 48 ends at 56 and is not.
                    if (!rightmost && x0 + kBlockSize >= c.width) continue;  // the scan marks the last column
                    const BlockStats a =
                        MeasureBlockScalar(now.data(), nowStride, before.data(), beforeStride, c.width,
                                           c.height, x0, y0, rightmost);
                    const BlockStats b = MeasureBlockSse2(now.data(), nowStride, before.data(), beforeStride,
                                                          c.width, c.height, x0, y0, rightmost);
                    EXPECT_EQ(a.temporal, b.temporal) << x0 << "," << y0;
                    EXPECT_EQ(a.horizontal, b.horizontal) << x0 << "," << y0;
                    EXPECT_EQ(a.vertical, b.vertical) << x0 << "," << y0;
                }
            }
        }
    }
}

TEST(MaskRegions, AtMostFiveRegionsAreRecorded) {
    // Six bars of five blocks, three columns apart, then a bar of four.
    CMaskRegions regions;
    BlockMap map{};
    ASSERT_EQ(regions.Allocate(224, 48, 224, PixelPlanar422), 0);
    ASSERT_EQ(AllocateBlockMap(&map, 224, 48), 0);
    // The bars stand in columns 0, 4, up to 24 of 28. A distance of 4 is beyond the reach of 2, so
    // they stay separate regions.
    for (int32_t bar = 0; bar < 7; ++bar) {
        for (int32_t r = 0; r < (bar == 6 ? 4 : 5); ++r) map.rowTable[r][bar * 4] = 1;
    }
    MotionRegion out[kMaxMotionRegions];
    ASSERT_EQ(regions.FindRegions(&map, out), 0);
    // The first five bars in scan order fill the list. The sixth, in column 20, is large enough
    // but finds no entry left.
    for (int32_t i = 0; i < kMaxMotionRegions; ++i) {
        EXPECT_EQ(out[i].firstColumn, 4 * i) << i;
        EXPECT_EQ(out[i].lastColumn, 4 * i) << i;
        EXPECT_EQ(out[i].lastRow, 4) << i;
        EXPECT_EQ(out[i].blockCount, 5) << i;
    }
    FreeBlockMap(&map);
}

}  // namespace
}  // namespace driver::effects
