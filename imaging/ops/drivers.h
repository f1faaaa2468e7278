// The library's internal drivers and row filters, shared by the band filters, warps and geometry
// operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/ops/pixtools.h"

namespace imaging::ops {

// (band with margins in packed rows, work buffer, width, height, bits, *resultInSource, the band's
// share of the progress or 0, parameter) -> nonzero to go on.
typedef int32_t (*NeighbourhoodTileProc)(uint8_t* source, uint8_t* work, int32_t width, int32_t height,
                                         int32_t bits, int32_t* resultInSource, ProgressRecord* bandProgress,
                                         intptr_t parameter);

struct NeighbourhoodOpRecord {
    ProgressRecord* progress;
    int32_t keepMask;
    int32_t lead;
    int32_t trail;
    NeighbourhoodTileProc proc;
    intptr_t parameter;
};
static_assert(offsetof(NeighbourhoodOpRecord, keepMask) == 8 && offsetof(NeighbourhoodOpRecord, lead) == 12);
static_assert(offsetof(NeighbourhoodOpRecord, trail) == 16 && offsetof(NeighbourhoodOpRecord, proc) == 24);
static_assert(offsetof(NeighbourhoodOpRecord, parameter) == 32 && sizeof(NeighbourhoodOpRecord) == 40);

// (destination block with its rectangle set, source layer, bits, parameter) -> nonzero to go on.
typedef int32_t (*SampleTileProc)(BlockRecord* destination, PixHandle source, int32_t bits,
                                  intptr_t parameter);

struct SampleOpRecord {
    ProgressRecord* progress;
    int32_t done;
    int32_t total;
    int32_t keepMask;
    SampleTileProc proc;
    intptr_t parameter;
};
static_assert(offsetof(SampleOpRecord, done) == 8 && offsetof(SampleOpRecord, total) == 12);
static_assert(offsetof(SampleOpRecord, keepMask) == 16 && offsetof(SampleOpRecord, proc) == 24);
static_assert(offsetof(SampleOpRecord, parameter) == 32 && sizeof(SampleOpRecord) == 40);

// The band sides tried in turn when memory is short.
inline constexpr int32_t kBandSides[] = {1600, 800, 400, 200, 100, 50, 25, 12, 6, 3, 1};

// A neighbourhood filter over bands of up to 1600 x 1600 pixels plus margins.
PixHandle ProcessNeighbourhoodLayer(PixHandle layer, NeighbourhoodOpRecord* record);
// Each destination block filled by a proc that may read any part of the source layer; cells the
// source holds no block for stay empty.
PixHandle ProcessSampledLayer(PixHandle layer, SampleOpRecord* record);
// A copy of the layer over newRect (picture coordinates) with a mask that is 255 exactly where the
// source lay (or the source's own mask). heldOnly: cells whose area the source holds no block for
// stay empty, pixels and mask.
PixHandle ReframeLayer(PixHandle layer, const PixRect* newRect, ProgressRecord* progress,
                       bool heldOnly = false);
// Kind 2 becomes 0 with a zeroed extra record; other kinds stay.
void ResetLayerKind(PixHandle layer);

// Sliding box sums of count pixels along each row, through the table (the edge pixels repeated
// outside the row); one byte a pixel or three. 1 done, 0 cancelled.
int32_t BoxRows(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                uint8_t* destination, int32_t sourceStride, int32_t oneChannel, int32_t count,
                const uint8_t* table);
int32_t BoxRows8(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                 uint8_t* destination, int32_t sourceStride, int32_t count, const uint8_t* table);
int32_t BoxRows24(ProgressRecord* progress, int32_t width, int32_t height, const uint8_t* source,
                  uint8_t* destination, int32_t sourceStride, int32_t count, const uint8_t* table);

// The layer made by a whole-band driver cut back to the cells the source holds blocks for (its own
// handle when the source holds every cell); takes made over, 0 on failure.
PixHandle KeepHeldCells(PixHandle made, PixHandle source);

}  // namespace imaging::ops
