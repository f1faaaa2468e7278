// Row kernels of the cubic resampler: a scalar twin written from the formula and a vectorised variant,
// chosen once. Both give acc = 32768 + sum(weight x value) per byte and store clamp(acc >> 16, 0, 255),
// which is 0 for acc < 1 and 255 for acc >= 0xFF0000.
#pragma once

#include <cstddef>
#include <cstdint>

namespace slidora::kernels {

// A weight-table entry: count, then count pairs (source index, weight in 1/65536).
//
// Horizontal: for each of outCount output pixels (entry i at table + i x tableStride), the weighted sum
// of source pixels; step bytes per pixel (1, 3 or 4), `channels` colour bytes each (1 or 3). Only the
// colour bytes of the output are written. The source must be readable 4 bytes past its last pixel.
using HorizontalFn = void (*)(const uint8_t* source, uint8_t* output, const int32_t* table, int tableStride,
                              int outCount, int step, int channels);
// Vertical: one output row of `bytes` bytes from the rows base + index x pitch of one table entry; with
// step 4 every fourth byte (a 32-bit pixel's spare byte) is left as it was.
using VerticalFn = void (*)(uint8_t* output, const uint8_t* base, ptrdiff_t pitch, const int32_t* entry,
                            int bytes, int step);

struct ResampleKernels {
    const char* name;
    HorizontalFn horizontal;
    VerticalFn vertical;
};

const ResampleKernels& ScalarResampleKernels();
// The vectorised variant, or null when this processor lacks it.
const ResampleKernels* VectorResampleKernels();
// The variant in use, chosen at first use.
const ResampleKernels& ActiveResampleKernels();

}  // namespace slidora::kernels
