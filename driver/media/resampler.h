// Separable four-tap cubic scaler of one 8-bit plane (Mitchell-Netravali family, Catmull-Rom at p = 0.5).
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

// One table entry: weights of four consecutive samples from `start`. `taps` is 4 unless the axis
// is shorter than four samples; the passes never touch samples past it.
struct ResampleTap {
    float weights[4];
    int32_t start;
    int32_t taps;
    int32_t reserved[2];
};
static_assert(sizeof(ResampleTap) == 32);

// Filter of one axis. Up-scaling (src <= dst): one gather entry per output sample; down-scaling:
// one scatter entry per source sample. No table when the axis is copied (equal sizes, p = 0.5).
struct ResampleFilter {
    bool useSimd;
    uint32_t srcSize;
    uint32_t dstSize;
    double param;
    double a1, a2, a3, a4, a5;  // kernel coefficients from param
    ResampleTap* table;         // 16-byte aligned inside tableBlock, max(srcSize, dstSize) entries
    void* tableBlock;
};

// Kernel value k(|x|) of parameter p, in double precision.
double ResampleKernel(const ResampleFilter& filter, double x);

// Built filter for one axis (effects pool); null when the pool fails or the sizes are unusable.
ResampleFilter* CreateResampleFilter(uint32_t srcSize, uint32_t dstSize, double param, bool useSimd);
void DestroyResampleFilter(ResampleFilter* filter);

// Scaler configured for one pair of sizes and reused for every plane of those sizes. Filters and
// the work area are (re)made only by Configure when sizes or parameter change; Run allocates nothing.
// Owners start from the constructed state: zero sizes, no filters, useSimd true, param 0.5.
class CResampler {
  public:
    CResampler() = default;
    ~CResampler() { Release(); }
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // An allocation failure leaves a null filter or work area; Run then does nothing.
    void Configure(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight, double p);
    // srcWidth x srcHeight bytes (rows srcStride apart) into dstWidth x dstHeight bytes (rows dstStride
    // apart).
    void Run(const BYTE* src, BYTE* dst, int32_t srcStride, int32_t dstStride);
    // Frees the work area and both filters.
    void Release();

    uint32_t srcWidth = 0;
    uint32_t srcHeight = 0;
    uint32_t dstWidth = 0;
    uint32_t dstHeight = 0;
    bool useSimd = true;  // both paths compute the same sums; only the byte rounding differs
    double param = 0.5;
    ResampleFilter* horizontal = nullptr;
    ResampleFilter* vertical = nullptr;
    float* work = nullptr;  // 16-byte aligned inside workBlock
    uint32_t workSize = 0;  // bytes
    void* workBlock = nullptr;

  private:
    void HorizontalPassBytes(const BYTE* in, float* out) const;
    void HorizontalPassFloats(const float* in, float* out) const;
    void WriteRow(const float* row, BYTE* out) const;
};

// Writes a float row as bytes: with useSimd, whole groups of 8 round to nearest (ties to even) and the
// rest add 0.5 and truncate; without, every sample adds 0.5 and truncates; all saturate to 0..255.
void ResampleWriteRow(const float* row, BYTE* out, uint32_t count, bool useSimd);

}  // namespace driver::core
