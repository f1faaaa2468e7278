// Pixel kernels of the plane temporal filter: quarter-sample block fetch, block differences and the
// recursive blends, each an SSE2 routine beside a plain scalar twin that states the formula.
#pragma once

#include <cstddef>
#include <cstdint>

namespace driver::interp {

// Eight rows of eight samples at quarter-sample fraction frac = fx + 4 fy of src, with the cascaded
// rounding taps of the interpolation kernels: each row horizontally (reading 9 samples when fx != 0),
// then two tapped rows vertically (reading the row below when fy != 0). Strides in bytes.
void QuarterPelBlockScalar(const uint8_t* src, ptrdiff_t srcStride, int32_t frac, uint8_t* dst,
                           ptrdiff_t dstStride);
void QuarterPelBlockSse2(const uint8_t* src, ptrdiff_t srcStride, int32_t frac, uint8_t* dst,
                         ptrdiff_t dstStride);

// Sum of absolute differences of a block of `columns` x `rows` samples.
uint32_t BlockSadScalar(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                        int32_t columns, int32_t rows);
// The 8 x 8 luma block of the weights.
uint32_t BlockSad8x8Sse2(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride);

// One row at fixed strength S (0..256): out = (cur (256 - S) + prev S + 128) >> 8.
void BlendFixedRowScalar(const uint8_t* cur, const uint8_t* prev, uint8_t* out, int32_t count, int32_t s);
void BlendFixedRowSse2(const uint8_t* cur, const uint8_t* prev, uint8_t* out, int32_t count, int32_t s);

// One row with a weight per cell of `cellSamples` (4 luma or 2 chroma) samples, weights 0..256:
// out = (prev w + cur (256 - w) + bias) >> 8, bias 0 or 128. Writes cells * cellSamples samples.
void BlendCellRowScalar(const uint8_t* cur, const uint8_t* prev, uint8_t* out, const int32_t* weights,
                        int32_t cells, int32_t cellSamples, int32_t bias);
void BlendCellRowSse2(const uint8_t* cur, const uint8_t* prev, uint8_t* out, const int32_t* weights,
                      int32_t cells, int32_t cellSamples, int32_t bias);

}  // namespace driver::interp
