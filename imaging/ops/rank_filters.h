// The dark marker's row kernel: an SSE2 version and its scalar twin (KV_PIX_SCALAR=1 picks the twin).
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::ops {

// d[i] = min(d[i], s[i]) over n bytes.
using MinInto = void (*)(uint8_t* d, const uint8_t* s, size_t n);

MinInto ScalarMinInto();
MinInto SimdMinInto();
MinInto ActiveMinInto();

}  // namespace imaging::ops
