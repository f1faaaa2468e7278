// The renderers' per-thread generator.
#include "slideshow/effects/effect_random.h"

#include "platform/base/random.h"

namespace slidora {

namespace {

platform::base::Random15& threadRandom() {
    thread_local platform::base::Random15 generator(1);
    return generator;
}

}  // namespace

int rand() {
    return threadRandom().next();
}

void srand(uint32_t seed) {
    threadRandom().seed(seed);
}

}  // namespace slidora
