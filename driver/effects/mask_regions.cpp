// Mask regions: 8 x 8-block motion decisions between two frames and connected regions of set blocks.
#include "driver/effects/mask_regions.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/media/image_buffer.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Marks 8 x 8 blocks that moved between the two newest pictures, then gathers marked blocks into
// rectangles. The caller makes the map with AllocateBlockMap and sizes the grid with Allocate;
// after that DetectMotionBlocks writes the map proper and FindRegions reads it. Each decision
// leans on neighbouring decisions already in the map, some of them left from the previous call, so
// the map carries state from picture to picture until ClearBlockMap wipes it. FindRegions works in
// the other two maps and in the block list, and leaves the map proper as it was.
constexpr int32_t kMapCount = 3;   // map proper, work copy, visited
constexpr int32_t kGrowReach = 2;  // blocks within |row difference| + |column difference| <= 2 join
// Even a block without any gradient needs a scaled difference above 20 to count as moving, so
// small noise in flat areas stays unset.
constexpr int64_t kGradientBias = 20;
constexpr int64_t kVoteScale = 50;

}  // namespace

BlockStats MeasureBlockScalar(const BYTE* now, int32_t nowStride, const BYTE* before, int32_t beforeStride,
                              int32_t width, int32_t height, int32_t x0, int32_t y0, bool rightmost) {
    BlockStats s{0, 0, 0};
    const int32_t x1 = std::min(x0 + kBlockSize, width);
    const int32_t y1 = std::min(y0 + kBlockSize, height);
    // The last column has no right neighbour, so the whole rightmost block compares to the left;
    // its first pixel then reads the block before it.
    const int32_t side = rightmost ? -1 : 1;
    for (int32_t y = y0; y < y1; ++y) {
        const BYTE* row = now + static_cast<int64_t>(y) * nowStride;
        const BYTE* old = before + static_cast<int64_t>(y) * beforeStride;
        const BYTE* below = y + 1 < height ? row + nowStride : row;
        for (int32_t x = x0; x < x1; ++x) {
            int32_t nx = x + side;
            if (nx < 0 || nx >= width) {
                // Reached in a picture one pixel wide: the pixel is compared with itself and adds
                // no gradient.
                nx = x;
            }
            s.temporal = std::max(s.temporal, std::abs(row[x] - old[x]));
            s.horizontal = std::max(s.horizontal, std::abs(row[x] - row[nx]));
            s.vertical = std::max(s.vertical, std::abs(row[x] - below[x]));
        }
    }
    return s;
}

namespace {

__m128i AbsDiff(__m128i a, __m128i b) {
    // Unsigned saturation turns the negative one of the two differences into 0, so the OR yields
    // the other: 10 and 14 give 0 | 4 = 4.
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

__m128i Load8(const BYTE* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Folds the upper half onto the lower three times, by 4, 2 and 1 bytes, until byte 0 holds the
// maximum of bytes 0 to 7. The higher bytes of the result are leftovers, hence the mask.
int32_t MaxOf8(__m128i v) {
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    return _mm_cvtsi128_si32(v) & 0xFF;
}

}  // namespace

BlockStats MeasureBlockSse2(const BYTE* now, int32_t nowStride, const BYTE* before, int32_t beforeStride,
                            int32_t width, int32_t height, int32_t x0, int32_t y0, bool rightmost) {
    // Whole blocks with a right neighbour column; the rest of the grid takes the plain form.
    if (rightmost || x0 + kBlockSize >= width || y0 + kBlockSize > height) {
        // The neighbour load at row + 1 reads up to column x0 + 8, so that column must exist. At
        // width 16 the block at x0 = 8 comes here; at width 17 it can take the vector path.
        return MeasureBlockScalar(now, nowStride, before, beforeStride, width, height, x0, y0, rightmost);
    }
    __m128i t = _mm_setzero_si128();
    __m128i gh = _mm_setzero_si128();
    __m128i gv = _mm_setzero_si128();
    for (int32_t y = y0; y < y0 + kBlockSize; ++y) {
        const BYTE* row = now + static_cast<int64_t>(y) * nowStride + x0;
        const __m128i a = Load8(row);
        const __m128i below = y + 1 < height ? Load8(row + nowStride) : a;
        t = _mm_max_epu8(t, AbsDiff(a, Load8(before + static_cast<int64_t>(y) * beforeStride + x0)));
        gh = _mm_max_epu8(gh, AbsDiff(a, Load8(row + 1)));
        gv = _mm_max_epu8(gv, AbsDiff(a, below));
    }
    return BlockStats{MaxOf8(t), MaxOf8(gh), MaxOf8(gv)};
}

ComponentResult AllocateBlockMap(BlockMap* map, int32_t width, int32_t height) {
    if (map == nullptr) {
        return kResultBadArgument;
    }
    // An existing map is kept whatever size is asked for, so a new picture size needs FreeBlockMap
    // first.
    if (map->rowTable != nullptr) {
        return kResultDone;
    }
    if (width <= 0 || height <= 0) {
        return kResultBadArgument;
    }
    const int32_t columns = (width + kBlockSize - 1) / kBlockSize;
    const int32_t rows = (height + kBlockSize - 1) / kBlockSize;
    // A 100 x 50 picture gives 13 columns and 7 rows: 21 row pointers and 273 block bytes.
    auto** table = static_cast<BYTE**>(PoolAllocZeroed(sizeof(BYTE*) * kMapCount * rows));
    auto* blocks = static_cast<BYTE*>(PoolAllocZeroed(static_cast<size_t>(columns) * rows * kMapCount));
    if (table == nullptr || blocks == nullptr) {
        PoolFree(table);
        PoolFree(blocks);
        return kResultOutOfMemory;
    }
    for (int32_t r = 0; r < kMapCount * rows; ++r) {
        table[r] = blocks + static_cast<size_t>(r) * columns;
    }
    *map = BlockMap{columns, rows, table, blocks};
    return kResultDone;
}

void FreeBlockMap(BlockMap* map) {
    if (map == nullptr) {
        return;
    }
    PoolFree(map->rowTable);
    PoolFree(map->blocks);
    *map = BlockMap{};
}

void ClearBlockMap(BlockMap* map) {
    if (map != nullptr && map->blocks != nullptr) {
        // The work copy and visited map need no clearing, as FindRegions refills both. Wiping the
        // map proper also removes the votes that the next detection would take from the last one.
        std::memset(map->blocks, 0, static_cast<size_t>(map->columns) * map->rows);
    }
}

CMaskRegions::~CMaskRegions() {
    PoolFree(blockList_);
}

ComponentResult CMaskRegions::Allocate(int32_t width, int32_t height, int32_t stride, int32_t pixelType) {
    if (width <= 0 || height <= 0 || stride < width || pixelType < PixelYuy2 || pixelType > PixelPlanar422 ||
        ChromaWidthDivisor(pixelType) != 2) {
        return kResultBadArgument;
    }
    if (width != width_ || height != height_ || blockList_ == nullptr) {
        const int64_t blocks = static_cast<int64_t>((width + kBlockSize - 1) / kBlockSize) *
                               ((height + kBlockSize - 1) / kBlockSize);
        PoolFree(blockList_);
        // The size goes to 0 before the allocation, so a failure leaves an empty grid and the next
        // call tries again instead of trusting the old size.
        count_ = 0;
        width_ = height_ = 0;
        blockList_ = static_cast<int32_t*>(PoolAllocZeroed(sizeof(int32_t) * static_cast<size_t>(blocks)));
        if (blockList_ == nullptr) {
            return kResultOutOfMemory;
        }
        count_ = static_cast<int32_t>(blocks);
    }
    width_ = width;
    height_ = height;
    stride_ = stride;
    verticalFactor_ = ChromaHeightDivisor(pixelType);
    return kResultDone;
}

ComponentResult CMaskRegions::DetectMotionBlocks(const FrameList& frames, BlockMap* map, int32_t threshold) {
    if (frames.count < 2 || frames.images[0] == nullptr || frames.images[1] == nullptr) {
        return kResultTooFewFrames;
    }
    const int32_t columns = GridColumns();
    const int32_t rows = GridRows();
    if (map == nullptr || map->rowTable == nullptr || blockList_ == nullptr || map->columns < columns ||
        map->rows < rows) {
        return kResultBadArgument;
    }
    const CImageBuffer& now = *frames.images[0];
    const CImageBuffer& before = *frames.images[1];
    // The planes must hold the allocated shape; a smaller picture would be read past its end. Each plane
    // is read with its own pitch, which is the allocated stride for every picture of the format.
    for (const CImageBuffer* f : {&now, &before}) {
        if (f->planeY == nullptr || f->width < width_ || f->height < height_ || f->stride < f->width) {
            return kResultBadArgument;
        }
    }
    // 64-bit, so that no threshold can overflow the later products with 4 and with a difference of
    // up to 255.
    const int64_t m = 2 * static_cast<int64_t>(threshold);
    BYTE** table = map->rowTable;
    for (int32_t r = 0; r < rows; ++r) {
        // Even rows run left to right and odd rows right to left, so the previous block of the
        // scan is always a direct neighbour in the same row.
        const bool forward = r % 2 == 0;
        const int32_t back = forward ? -1 : 1;  // one step back along the scan
        BYTE* row = table[r];
        for (int32_t k = 0; k < columns; ++k) {
            const int32_t c = forward ? k : columns - 1 - k;
            const BlockStats s =
                MeasureBlockSse2(now.planeY, now.stride, before.planeY, before.stride, width_, height_,
                                 c * kBlockSize, r * kBlockSize, c == columns - 1);
            const int32_t above = r > 0 ? table[r - 1][c] : 0;
            const int32_t previous = k > 0 ? row[c - back] : 0;
            // Row r + 1 has not been rewritten yet. The block taken is the diagonal one, a step
            // back along the scan.
            const int32_t below =
                r + 1 < rows && k > 0 && k + 1 < columns ? table[r + 1][c + back] : 0;  // last frame's value
            // Two set neighbours out of three make the test four times as sensitive, which fills
            // holes inside moving areas.
            const int64_t e = above + below + previous < 2 ? m : 4 * m;
            // With threshold 25, T = 30 and gradients 8 + 5, a lone block gives 50 * 30 / 50 = 30,
            // not above 33, and stays 0. With two set neighbours it gives 200 * 30 / 50 = 120 and
            // becomes 1. Strong edges raise the bar, since a slight shift there already causes
            // large differences.
            row[c] = e * s.temporal / kVoteScale > s.horizontal + s.vertical + kGradientBias ? 1 : 0;
        }
    }
    return kResultDone;
}

ComponentResult CMaskRegions::FindRegions(BlockMap* map, MotionRegion* regions) {
    if (map == nullptr || map->rowTable == nullptr || regions == nullptr) {
        return kResultBadArgument;
    }
    std::fill(regions, regions + kMaxMotionRegions, MotionRegion{});
    const int32_t columns = std::min(map->columns, GridColumns());
    const int32_t rows = std::min(map->rows, GridRows());
    if (blockList_ == nullptr || columns <= 0 || rows <= 0) {
        return kResultDone;
    }
    BYTE** proper = map->rowTable;
    // Steps by the map's own row count, not the clipped one, because the map may be larger than
    // the grid.
    BYTE** work = proper + map->rows;
    BYTE** visited = work + map->rows;
    for (int32_t r = 0; r < rows; ++r) {
        std::memset(visited[r], 0, static_cast<size_t>(columns));
        std::memcpy(work[r], proper[r], static_cast<size_t>(columns));
    }
    int32_t recorded = 0;
    // Seeds go in raster order, so regions are reported by their topmost block, leftmost first
    // within a row, and not by size.
    for (int32_t seed = 0; seed < rows * columns; ++seed) {
        const int32_t sr = seed / columns;
        const int32_t sc = seed % columns;
        if (work[sr][sc] == 0) {
            continue;
        }
        visited[sr][sc] = 1;
        int32_t size = 0;
        blockList_[size++] = seed;
        // The list is both queue and result: blocks appended here are visited later by the same
        // loop, until none adds a neighbour.
        for (int32_t i = 0; i < size; ++i) {
            const int32_t br = blockList_[i] / columns;
            const int32_t bc = blockList_[i] % columns;
            for (int32_t r = std::max(br - kGrowReach, 0); r <= std::min(br + kGrowReach, rows - 1); ++r) {
                // The reach shrinks with row distance, giving a diamond: from (4, 4), blocks (4,
                // 6) and (5, 5) join but (5, 6) does not. Gaps of one block are thus bridged.
                const int32_t reach = kGrowReach - std::abs(r - br);
                for (int32_t c = std::max(bc - reach, 0); c <= std::min(bc + reach, columns - 1); ++c) {
                    // Marking a block as it is queued keeps it from entering twice, so the list
                    // cannot outgrow one entry per block.
                    if (work[r][c] != 0 && visited[r][c] == 0 && size < count_) {
                        visited[r][c] = 1;
                        blockList_[size++] = r * columns + c;
                    }
                }
            }
        }
        MotionRegion region{sr, sr, sc, sc, size};
        for (int32_t i = 0; i < size; ++i) {
            const int32_t br = blockList_[i] / columns;
            const int32_t bc = blockList_[i] % columns;
            // Taking the finished region out of the work copy stops its other blocks from seeding
            // it again.
            work[br][bc] = 0;
            visited[br][bc] = 0;
            region.firstRow = std::min(region.firstRow, br);
            region.lastRow = std::max(region.lastRow, br);
            region.firstColumn = std::min(region.firstColumn, bc);
            region.lastColumn = std::max(region.lastColumn, bc);
        }
        // Smaller regions are dropped without using a slot. Once all five slots are filled, later
        // regions are still grown but not recorded, even when larger.
        if (size >= kMinRegionBlocks && recorded < kMaxMotionRegions) {
            regions[recorded++] = region;
        }
    }
    return kResultDone;
}

}  // namespace driver::effects
