// Row kernels of the Gaussian: an SSE2 version and its scalar twin (KV_PIX_SCALAR=1 selects the twins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging::ops {

struct SmoothingKernels {
    // d[i] = (524288 + sum over k < n of taps[k] x rows[k][i]) >> 20 for i < count; taps below 2^20.
    void (*gaussTaps)(uint8_t* d, const uint8_t* const* rows, size_t count, const int32_t* taps, int32_t n);
};

const SmoothingKernels& ScalarSmoothingKernels();
const SmoothingKernels& SimdSmoothingKernels();
const SmoothingKernels& ActiveSmoothingKernels();

// The n taps of the Gaussian in 20-bit fixed point, summing to 2^20.
std::vector<int32_t> GaussianTaps(int32_t n);

}  // namespace imaging::ops
