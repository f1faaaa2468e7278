// Mask regions: 8 x 8-block motion decisions between two frames and connected regions of set blocks.
#pragma once

#include <cstdint>

#include "driver/media/frame_list.h"
#include "driver/media/result_codes.h"
#include "platform/base/types.h"

namespace driver::effects {

using driver::core::ComponentResult;
using driver::core::FrameList;

inline constexpr int32_t kBlockSize = 8;
inline constexpr int32_t kMaxMotionRegions = 5;
inline constexpr int32_t kMinRegionBlocks = 5;

// In blocks, inclusive.
struct MotionRegion {
    int32_t firstRow;
    int32_t lastRow;
    int32_t firstColumn;
    int32_t lastColumn;
    int32_t blockCount;
};
static_assert(sizeof(MotionRegion) == 20);

// One byte per block in three maps (the map proper, a work copy, a visited map), owned by the caller.
// rowTable holds 3 x rows pointers into `blocks`: rows 0..rows-1 of the map proper, then the work copy,
// then the visited map.
struct BlockMap {
    int32_t columns;
    int32_t rows;
    BYTE** rowTable;
    BYTE* blocks;
};

// Does nothing when the map has its row table; else makes a zeroed map of (width + 7) / 8 x
// (height + 7) / 8 blocks. 2 when the pool fails (the map stays empty), 10 for a size of 0 or less.
ComponentResult AllocateBlockMap(BlockMap* map, int32_t width, int32_t height);
// Frees both allocations and zeroes the record.
void FreeBlockMap(BlockMap* map);
// Zeroes the map proper.
void ClearBlockMap(BlockMap* map);

// Maxima of absolute differences over one block of frame 0 (now) at (x0, y0): T against frame 1, Gh
// against the right neighbour (the left one in the rightmost column), Gv against the row below (the
// bottom row of the picture against itself); only pixels inside the picture count.
struct BlockStats {
    int32_t temporal;
    int32_t horizontal;
    int32_t vertical;
};
BlockStats MeasureBlockScalar(const BYTE* now, int32_t nowStride, const BYTE* before, int32_t beforeStride,
                              int32_t width, int32_t height, int32_t x0, int32_t y0, bool rightmost);
// The same with 8-byte SSE2 rows for whole blocks; partial and rightmost blocks take the scalar form.
BlockStats MeasureBlockSse2(const BYTE* now, int32_t nowStride, const BYTE* before, int32_t beforeStride,
                            int32_t width, int32_t height, int32_t x0, int32_t y0, bool rightmost);

// Owns only its block list (one entry per block of the grid, so growing a region never allocates).
class CMaskRegions {
  public:
    CMaskRegions() = default;
    CMaskRegions(const CMaskRegions&) = delete;
    CMaskRegions& operator=(const CMaskRegions&) = delete;
    virtual ~CMaskRegions();

    // 10 for a size of 0 or less, stride < width, or a type whose chroma is not halved horizontally;
    // 2 when the block list cannot be made. The list is remade only when width or height changed.
    ComponentResult Allocate(int32_t width, int32_t height, int32_t stride, int32_t pixelType);
    // Fills the map proper with 1 for each moving block of frame 0 (newest) against frame 1 (luma planes,
    // each with its own pitch). 6 with fewer than two frames; 10 when the map has no row table, is smaller
    // than the grid or nothing was allocated.
    ComponentResult DetectMotionBlocks(const FrameList& frames, BlockMap* map, int32_t threshold);
    // Up to five regions of at least five blocks, in the order they are found; the rest zero.
    // 10 when the map or the output is missing.
    ComponentResult FindRegions(BlockMap* map, MotionRegion* regions);

    int32_t GridColumns() const { return (width_ + kBlockSize - 1) / kBlockSize; }
    int32_t GridRows() const { return (height_ + kBlockSize - 1) / kBlockSize; }
    int32_t Stride() const { return stride_; }
    int32_t VerticalFactor() const { return verticalFactor_; }

  private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    int32_t verticalFactor_ = 1;
    int32_t count_ = 0;
    int32_t* blockList_ = nullptr;
};

}  // namespace driver::effects
