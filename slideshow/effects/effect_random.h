// The renderers' random numbers: a per-thread generator of 0..32767 seeded 1, as rand() and srand().
#pragma once

#include <cstdint>

namespace slidora {

int rand();
void srand(uint32_t seed);

}  // namespace slidora
