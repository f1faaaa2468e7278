// Interpolation kernel table: the row-kernel signature, the 15 x 256 slot layout and its fill.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace driver::interp::kernels {

// One interpolation kernel: writes one column, 8 samples wide, of `rows` rows at D.
//
//   owner      the frame interpolator that holds the table; no kernel reads it
//   P, Q       co-located top-left sample of the column in the earlier (P) and later (Q) plane
//   D          top-left destination byte; only written, never read
//   offP/offQ  byte offset from P / Q to the top-left integer sample of that source's fetch;
//              may point into the other picture (pointer-wide so that two planes any distance
//              apart can be reached; an int32 offset converts implicitly)
//   srcStride  row stride of both source planes (signed)
//   dstStride  row stride of D (signed)
//   w          weight of the temporal mix in 1/256; only blend kernels read it (low 16 bits)
//   rows       rows to produce; rows <= 0 reads and writes nothing
//
// Row r (0..rows-1, ascending) is stored with one 8-byte store at D + r * dstStride after all
// of that row's loads. Reads per row: co-located bytes 0..7 of P (phases 0-3) and of Q (phases
// 1-4); in median and blend kernels each fetch's bytes 0..7, byte 8 when its fx != 0, and the
// same bytes one srcStride further on when its fy != 0. Nothing else is touched; the caller
// keeps all of it inside the planes.
using InterpKernel = void (*)(const void* owner, const uint8_t* P, const uint8_t* Q, uint8_t* D,
                              ptrdiff_t offP, ptrdiff_t offQ, int32_t srcStride, int32_t dstStride, int32_t w,
                              int32_t rows);

// Samples per kernel row and the most rows the block loop asks for.
constexpr int kKernelColumns = 8;
constexpr int kKernelMaxRows = 8;

// Temporal phase v (0..4): the output position quantised to quarters between P (0) and Q (4).
constexpr int kTemporalPhaseCount = 5;

// Kernel kinds. Median: median of the two fetches and the temporal mix. Temporal: the temporal
// mix alone (one routine per phase, in all 256 slots of its table). Blend: ((256 - w) * median +
// w * mix + 128) >> 8, for 1 <= w <= 254.
constexpr int kKernelKindMedian = 0;
constexpr int kKernelKindTemporal = 1;
constexpr int kKernelKindBlend = 2;
constexpr int kKernelKindCount = 3;

// A fraction code is fx + 4 * fy: fx the horizontal, fy the vertical quarter-sample phase (0..3).
constexpr int kFractionCodeCount = 16;

constexpr int kKernelTableCount = kTemporalPhaseCount * kKernelKindCount;  // 15
constexpr int kKernelSlotCount = kFractionCodeCount * kFractionCodeCount;  // 256
constexpr int kKernelEntryCount = kKernelTableCount * kKernelSlotCount;    // 3840

// Table t = 3 * phase + kind.
constexpr int kernelTableIndex(int phase, int kind) {
    return phase * kKernelKindCount + kind;
}
// Slot s = 16 * fracQ + fracP.
constexpr int kernelSlot(int fracP, int fracQ) {
    return fracQ * kFractionCodeCount + fracP;
}
// Flat index 256 * t + s = ((3 * phase + kind) * 16 + fracQ) * 16 + fracP.
constexpr int kernelEntry(int phase, int kind, int fracP, int fracQ) {
    return kernelTableIndex(phase, kind) * kKernelSlotCount + kernelSlot(fracP, fracQ);
}
// First entry of table t.
constexpr int kernelTableBase(int table) {
    return table * kKernelSlotCount;
}

// Kind for a block weight: median for w <= 0, temporal for w >= 255, blend otherwise.
constexpr int kernelKindForWeight(int32_t w) {
    return w <= 0 ? kKernelKindMedian : (w >= 255 ? kKernelKindTemporal : kKernelKindBlend);
}

// 15 tables of 256 slots, contiguous, held by value in the frame interpolator. Entry
// kernelEntry(v, k, fracP, fracQ) holds the kernel of that phase, kind and fraction pair.
// Any slot of table kernelTableIndex(v, kKernelKindTemporal) writes the plain temporal mix of
// phase v, whatever the offsets and w.
using InterpKernelTable = std::array<InterpKernel, kKernelEntryCount>;

// Stores all 3840 entries, table 0 first, then 1..14, each by its own filler. Cannot fail and
// allocates nothing.
void FillKernelTable(InterpKernelTable& table);

}  // namespace driver::interp::kernels
