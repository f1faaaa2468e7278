// The renderers' per-thread generator.
#include "slideshow/effects/effect_random.h"

#include "platform/base/random.h"

namespace slidora {

// Keeps one generator per thread, made with seed 1 on first use; srand reseeds the calling
// thread's alone.
platform::base::Random15& ThreadRandom() {
    thread_local platform::base::Random15 generator(1);
    return generator;
}

int rand() {
    return ThreadRandom().next();
}

void srand(uint32_t seed) {
    ThreadRandom().seed(seed);
}

}  // namespace slidora
