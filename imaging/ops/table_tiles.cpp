/*
 * Passes the bytes of a layer through lookup tables tile by tile, and starts the layer-wide run
 * that takes such a tile proc. The proc picks the shortest path the depth and the tables allow,
 * and gives 1 when the tile is done or 0 when it cannot take it.
 */
#include "imaging/ops/table_tiles.h"

#include "imaging/ops/frame.h"
#include "imaging/ops/point_kernels.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {

int32_t ChannelTablesTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 48) || !GetTileRows(dest, src, bits / 8, rows))
        return 0;
    const auto* t = static_cast<const ChannelTables*>(parameters);
    const auto& k = ActivePointKernels();
    const size_t n = static_cast<size_t>(rows.width) * (bits / 8);
    for (int32_t y = 0; y < rows.height; ++y) {
        uint8_t* d = rows.dest + y * rows.destStride;
        const uint8_t* s = rows.src + y * rows.srcStride;
        if (bits <= 16) {
            k.map(d, s, n, t->gray);
            continue;
        }
        // Pointers are compared, not contents: equal tables held in separate arrays take the
        // per-channel loops below and give the same bytes.
        if (t->byte[0] == t->byte[1] && t->byte[1] == t->byte[2]) {
            k.map(d, s, n, t->byte[0]);
            continue;
        }
        const uint8_t *t0 = t->byte[0], *t1 = t->byte[1], *t2 = t->byte[2];
        if (bits == 24) {
            for (int32_t x = 0; x < rows.width; ++x, s += 3, d += 3) {
                d[0] = t0[s[0]];
                d[1] = t1[s[1]];
                d[2] = t2[s[2]];
            }
            continue;
        }
        // Both bytes of a 16-bit channel go separately through that channel's one table, so a
        // pixel advances six bytes.
        for (int32_t x = 0; x < rows.width; ++x, s += 6, d += 6) {
            d[0] = t0[s[0]];
            d[1] = t0[s[1]];
            d[2] = t1[s[2]];
            d[3] = t1[s[3]];
            d[4] = t2[s[4]];
            d[5] = t2[s[5]];
        }
    }
    return 1;
}

PixHandle RunPointDriver(PixHandle layer, PointTileProc proc, void* parameters, ProgressRecord* progress) {
    // The record lives on this stack frame, so its address holds only until the driver call
    // returns.
    PointOpRecord record{progress, 0, LayerBlockCount(layer), parameters};
    return PxtProc_PixelUnCorrelation_Layer(layer, proc, &record, 0);
}

}  // namespace imaging::ops
