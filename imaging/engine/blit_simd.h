// Vectorised twins of inner loops of the compositing routines, chosen at run time; each gives the
// scalar loop's bytes exactly and reports how many leading pixels it did (the scalar loop does the rest).
#pragma once

#include <cstdint>

namespace imaging::engine {

// mix(m) of 24-bit pixels under a mask, 1:1: d := InvMul(m, d) + Mul(m, s) per channel.
int32_t MixRow24Twin(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t width);
// The same under an opacity k: the weight of a pixel is Mul(k, m).
int32_t MixRow24WeightedTwin(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t k, int32_t width);

// Off for tests that compare against the scalar loop alone; on by default where the processor has SSE4.1.
void SetBlitTwinsEnabled(bool on);
bool BlitTwinsEnabled();

}  // namespace imaging::engine
