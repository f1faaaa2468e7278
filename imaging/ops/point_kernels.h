// Row kernels of the point operations: SSE2 versions and their scalar twins, chosen once for the
// process (KV_PIX_SCALAR=1 in the environment selects the twins everywhere).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::ops {

struct PointKernels {
    // d[i] = 255 - s[i] over n bytes.
    void (*negate)(uint8_t* d, const uint8_t* s, size_t n);
    // d[i] = s[i] > t ? 255 : 0 over n bytes.
    void (*threshold8)(uint8_t* d, const uint8_t* s, size_t n, uint8_t t);
    // Pixels of blue, green, red: white when 29 b + 150 g + 76 r > 255 t, else black.
    void (*threshold24)(uint8_t* d, const uint8_t* s, size_t pixels, int32_t t);
    // d[i] = table[s[i]] over n bytes.
    void (*map)(uint8_t* d, const uint8_t* s, size_t n, const uint8_t* table);
};

const PointKernels& ScalarPointKernels();
const PointKernels& SimdPointKernels();
// The process's choice, made at the first call.
const PointKernels& ActivePointKernels();
// True when the environment asks for the scalar twins.
bool ScalarTwinsRequested();

}  // namespace imaging::ops
