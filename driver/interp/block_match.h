// Half-sample block-matching kernels of the motion estimator and their selection.
#pragma once

#include <cstdint>

namespace driver::interp {

// The estimator fields that the kernels and their selection read.
struct BlockMatchSetup {
    int32_t stride = 0;         // bytes between rows of both planes
    int32_t firstMatchRow = 0;  // first block row compared
    int32_t blockHeight = 8;    // rows compared lie below it
    int32_t rowStep = 1;        // 1, 2, 4 or 8: every rowStep-th row is compared
    int32_t blockWidth = 8;     // 8 or 16
};

// SAD of the candidate block (at a half-sample phase fixed by the kernel) against the block,
// over columns 0..blockWidth-2 of rows firstMatchRow, +rowStep, ... below blockHeight.
// Reads columns 0..W-1 of each compared row (and the row below it for the half-y phases).
using BlockMatchKernel = uint32_t (*)(const BlockMatchSetup* estimator, const uint8_t* candidate,
                                      const uint8_t* block);

// Phase index of a half-sample displacement: (vx & 1) + 2 * (vy & 1).
enum BlockMatchPhase : int { kMatchInteger = 0, kMatchHalfX = 1, kMatchHalfY = 2, kMatchHalfXY = 3 };

// Stores the four kernels of setup's rowStep and blockWidth in the order integer, half-x, half-y,
// half-xy. Row step not 1/2/4/8: returns 1, stores nothing. Width not 8/16: stores nothing.
// Otherwise returns 1 when blockHeight / rowStep is not a multiple of 4, else 0.
int32_t SelectMatchKernels(const BlockMatchSetup& setup, BlockMatchKernel (&matchKernels)[4]);

}  // namespace driver::interp
