// Median and mosaic: point-driver operations that read the neighbourhood themselves. The median keeps
// a sliding histogram per channel along each row; the mosaic fills cells laid from each block's corner
// with their mean.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ops/band_filters.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

// src holds (width + 2r) x (height + 2r) pixels: the output's windows with the edges repeated. Each
// output byte is the smallest v for which the window's count of values at or below v reaches half.
void MedianPlane(const uint8_t* src, int64_t srcStride, int32_t bytes, int32_t width, int32_t height,
                 int32_t r, uint8_t* dest, int64_t destStride) {
    // For r = 2 the window has 25 values and the target is 13, the middle one. At the largest
    // radius, 32, it has 4225, which still fits the 16-bit counts.
    const int32_t side = 2 * r + 1;
    const int32_t target = (side * side + 1) / 2;
    for (int32_t c = 0; c < bytes; ++c) {
        for (int32_t y = 0; y < height; ++y) {
            // Rebuilt in full at the start of each row and channel; only the steps along the row
            // are incremental.
            uint16_t hist[256] = {};
            for (int32_t j = 0; j < side; ++j) {
                const uint8_t* row = src + (y + j) * srcStride + c;
                for (int32_t i = 0; i < side; ++i) ++hist[row[i * bytes]];
            }
            // From here on atOrBelow equals the sum of hist[0] to hist[m]. The search must end by
            // 255, because the whole window's count is at least the target.
            int32_t m = 0, atOrBelow = hist[0];
            while (atOrBelow < target) atOrBelow += hist[++m];
            uint8_t* d = dest + y * destStride + c;
            d[0] = static_cast<uint8_t>(m);
            for (int32_t x = 1; x < width; ++x) {
                // Source columns are counted from the padded left edge, so output x covers columns
                // x to x + side - 1. Stepping to x = 1 with side 5 drops column 0 and takes in
                // column 5.
                const int64_t leave = int64_t{x - 1} * bytes, enter = int64_t{x - 1 + side} * bytes;
                for (int32_t j = 0; j < side; ++j) {
                    const uint8_t* row = src + (y + j) * srcStride + c;
                    const uint8_t out = row[leave], in = row[enter];
                    --hist[out];
                    ++hist[in];
                    // Keeps the running count true for the current m without a new sum: with m =
                    // 30, replacing 10 by 50 lowers it by 1, and replacing 10 by 20 leaves it
                    // alone.
                    atOrBelow += (in <= m) - (out <= m);
                }
                while (atOrBelow < target) atOrBelow += hist[++m];
                while (atOrBelow - hist[m] >= target) atOrBelow -= hist[m--];
                // The two loops above have moved m up while too few values lay at or below it, or
                // down while fewer bins would do, so it is again the smallest value that reaches
                // the target.
                d[x * bytes] = static_cast<uint8_t>(m);
            }
        }
    }
}

struct MedianParameter {
    PixHandle layer;
    LayerInfo info;
    int32_t r;
};

// Builds a padded copy of the block's surroundings and hands it to MedianPlane. The source block
// is ignored because it lacks the neighbours needed at its borders.
int32_t MedianTile(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    const auto& p = *static_cast<const MedianParameter*>(parameters);
    const int32_t bytes = bits / 8, r = p.r;
    if (bytes != 1 && bytes != 3) return 0;
    const int32_t w = dest->right - dest->left, h = dest->bottom - dest->top;
    // The block grown by r, limited to the layer, then the edges repeated out to the full window.
    const int32_t x0 = std::max(dest->left - r, 0), x1 = std::min(dest->right + r, p.info.width);
    const int32_t y0 = std::max(dest->top - r, 0), y1 = std::min(dest->bottom + r, p.info.height);
    const int64_t readStride = int64_t{x1 - x0} * bytes;
    WorkBuffer read, padded;
    // The padded size is always the full window area, even at the layer's edges where the
    // rectangle read is smaller.
    const int64_t pw = int64_t{w} + 2 * r, ph = int64_t{h} + 2 * r;
    if (!read.Allocate(readStride * (y1 - y0)) || !padded.Allocate(pw * ph * bytes)) return 0;
    if (pixGetLayerBits(read.data(), p.layer, x0, y0, x1, y1, static_cast<int32_t>(readStride)) != 0)
        return 0;
    for (int64_t j = 0; j < ph; ++j) {
        // The row is clamped in layer coordinates first and then made relative to the rectangle
        // read. For a block at top 0 with r = 2, padded rows 0, 1 and 2 all copy layer row 0.
        const int64_t sy = std::clamp<int64_t>(dest->top - r + j, 0, p.info.height - 1) - y0;
        const uint8_t* s = read.data() + sy * readStride;
        uint8_t* d = padded.data() + j * pw * bytes;
        for (int64_t i = 0; i < pw; ++i) {
            const int64_t sx = std::clamp<int64_t>(dest->left - r + i, 0, p.info.width - 1) - x0;
            std::memcpy(d + i * bytes, s + sx * bytes, static_cast<size_t>(bytes));
        }
    }
    MedianPlane(padded.data(), pw * bytes, bytes, w, h, r, dest->data, dest->stride);
    return 1;
}

struct MosaicParameter {
    int32_t cellWidth, cellHeight;
};

// Cells start afresh at each block's corner, so those at its right and bottom may be cut: a block
// 128 wide with cells of 30 has four full cells and one 8 wide.
int32_t MosaicTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    const auto& p = *static_cast<const MosaicParameter*>(parameters);
    const int32_t bytes = bits / 8;
    TileRows rows;
    if ((bytes != 1 && bytes != 3) || !GetTileRows(dest, src, bytes, rows)) return 0;
    for (int32_t cy = 0; cy < rows.height; cy += p.cellHeight) {
        const int32_t ch = std::min(p.cellHeight, rows.height - cy);
        for (int32_t cx = 0; cx < rows.width; cx += p.cellWidth) {
            const int32_t cw = std::min(p.cellWidth, rows.width - cx);
            // A full 32 by 32 cell of 255s sums to 261120, far below the 32-bit limit.
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t y = cy; y < cy + ch; ++y) {
                const uint8_t* s = rows.src + y * rows.srcStride + int64_t{cx} * bytes;
                for (int32_t x = 0; x < cw; ++x)
                    for (int32_t c = 0; c < bytes; ++c) sum[c] += s[x * bytes + c];
            }
            // Counts the clipped cell, so a cut cell is averaged over its own pixels; it is never
            // zero, as both loops stop at the block's end.
            const uint32_t count = static_cast<uint32_t>(cw * ch);
            uint8_t mean[3];
            for (int32_t c = 0; c < bytes; ++c) mean[c] = static_cast<uint8_t>(sum[c] / count);
            // Writing starts only after the whole cell has been summed, so no replaced value can
            // enter its own mean.
            for (int32_t y = cy; y < cy + ch; ++y) {
                uint8_t* d = rows.dest + y * rows.destStride + int64_t{cx} * bytes;
                for (int32_t x = 0; x < cw; ++x)
                    for (int32_t c = 0; c < bytes; ++c) d[x * bytes + c] = mean[c];
            }
        }
    }
    return 1;
}

// The unguarded checks: 2 for a null layer or record, 3 for a depth other than gray or 24 bits.
bool Check(PixHandle layer, const void* record, int32_t* out) {
    // The code is written only on a refusal; a passing check leaves out as it was.
    int32_t code = 0;
    if (!layer || !record)
        code = PXT_THROW_BADARG;
    else if (!IsGrayLayer(layer) && LayerBits(layer) != 24)
        code = PXT_THROW_DEPTH;
    if (code && out) *out = code;
    return code == 0;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtMedian(PixHandle layer, const int32_t* radius, ProgressRecord* progress, int32_t* out) noexcept {
    if (!Check(layer, radius, out)) return 0;
    return SecondGuard(out, [&]() -> PixHandle {
        // The radius is held to 2 to 32, which MedianPlane's 16-bit counts rely on. The layer info
        // starts empty and is filled just below, before any tile runs.
        MedianParameter p{layer, {}, std::clamp(*radius, 2, 32)};
        if (!ReadLayerInfo(layer, p.info)) return 0;
        PointOpRecord record{progress, 0, LayerBlockCount(layer), &p};
        return PxtProc_PixelUnCorrelation_Layer(layer, MedianTile, &record, 0);
    });
}

PixHandle pxtMosaic(PixHandle layer, const int32_t* cells, ProgressRecord* progress, int32_t* out) noexcept {
    if (!Check(layer, cells, out)) return 0;
    try {
        // The driver record and the cell sizes live in heap blocks for the run.
        WorkBuffer recordBlock, parameterBlock;
        if (!recordBlock.Allocate(sizeof(PointOpRecord)) ||
            !parameterBlock.Allocate(sizeof(MosaicParameter))) {
            if (out) *out = 1;
            return 0;
        }
        // The caller's array must hold two values, the cell width and then the cell height. The
        // lower limit of 2 also keeps MosaicTile's loops advancing.
        auto* p = new (parameterBlock.data())
            MosaicParameter{std::clamp(cells[0], 2, 32), std::clamp(cells[1], 2, 32)};
        // The record points into parameterBlock, so both blocks have to outlive the driver call;
        // they are freed when the try block is left.
        auto* record = new (recordBlock.data()) PointOpRecord{progress, 0, LayerBlockCount(layer), p};
        return PxtProc_PixelUnCorrelation_Layer(layer, MosaicTile, record, 0);
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}
