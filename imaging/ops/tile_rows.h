// The rows a point tile proc walks: the destination block's rectangle, found in the source block.
#pragma once

#include <cstdint>

#include "imaging/ops/pixtools.h"

namespace imaging::ops {

struct TileRows {
    uint8_t* dest = nullptr;
    const uint8_t* src = nullptr;
    int64_t destStride = 0, srcStride = 0;
    int32_t width = 0, height = 0;
};

// False when the blocks have no pixels or the destination reaches outside the source.
inline bool GetTileRows(const BlockRecord* dest, const BlockRecord* src, int32_t bytesPerPixel,
                        TileRows& rows) {
    if (!dest || !src || !dest->data || !src->data || bytesPerPixel < 1) return false;
    if (dest->left < src->left || dest->top < src->top || dest->right > src->right ||
        dest->bottom > src->bottom)
        return false;
    rows.width = dest->right - dest->left;
    rows.height = dest->bottom - dest->top;
    if (rows.width < 1 || rows.height < 1) return false;
    if (int64_t{dest->stride} < int64_t{rows.width} * bytesPerPixel ||
        int64_t{src->stride} < int64_t{src->right - src->left} * bytesPerPixel)
        return false;
    rows.destStride = dest->stride;
    rows.srcStride = src->stride;
    rows.dest = dest->data;
    rows.src = src->data + (int64_t{dest->top} - src->top) * src->stride +
               (int64_t{dest->left} - src->left) * bytesPerPixel;
    return true;
}

}  // namespace imaging::ops
