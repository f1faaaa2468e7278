// The point tile proc of the table-only tone and colour operations: each byte through its channel's
// table.
#pragma once

#include <cstdint>

#include "imaging/ops/pixtools.h"

namespace imaging::ops {

struct ChannelTables {
    const uint8_t* byte[3];  // 24 bits: byte 0 (blue), 1 (green), 2 (red); 48 bits: bytes 0-1, 2-3, 4-5
    const uint8_t* gray;     // every byte of an 8 or 16-bit layer
};

// parameters: a ChannelTables; takes 8, 16, 24 and 48 bits.
int32_t ChannelTablesTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters);

// The point driver over the layer with the proc and parameters, the mask copied, total = the
// layer's block count.
PixHandle RunPointDriver(PixHandle layer, PointTileProc proc, void* parameters, ProgressRecord* progress);

}  // namespace imaging::ops
