// The renderers' generator: the 15-bit sequence from seed 1, reseeding, and one state per thread.
#include "slideshow/effects/effect_random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(EffectRandom, SeedOneSequencePerThread) {
    const std::vector<int> fromOne{41, 18467, 6334, 26500, 19169};
    std::vector<int> other;
    // This thread never calls srand, so it matches only if each thread has its own state that
    // begins at seed 1. The main thread must reseed first, because earlier tests may already have
    // drawn numbers on it.
    std::thread t([&other] {
        for (int i = 0; i < 5; ++i) other.push_back(slidora::rand());
    });
    t.join();
    EXPECT_EQ(other, fromOne);  // a fresh thread starts at seed 1
    slidora::srand(1);
    std::vector<int> here;
    for (int i = 0; i < 5; ++i) here.push_back(slidora::rand());
    EXPECT_EQ(here, fromOne);
    slidora::srand(7);
    const int a = slidora::rand();
    slidora::srand(7);
    EXPECT_EQ(slidora::rand(), a);
    for (int i = 0; i < 1000; ++i) {
        const int v = slidora::rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
}

}  // namespace

namespace {

// Tries all 32768 values that the generator can return against 610 moduli. From 32768 upwards the
// remainder is the value itself, and 4000000000 no longer fits a signed 32-bit integer. Modulus 0
// is left out because it has no remainder.
TEST(EffectRandom, ModuloWithoutDivisionEqualsTheRemainder) {
    std::vector<uint64_t> moduli;
    for (uint64_t m = 1; m <= 600; ++m) moduli.push_back(m);
    for (uint64_t m : {1000u, 4095u, 4096u, 9999u, 32766u, 32767u, 32768u, 32769u, 100000u, 4000000000u})
        moduli.push_back(m);
    for (uint64_t m : moduli) {
        const slidora::RandomModulo mod(m);
        for (int v = 0; v <= 32767; ++v) ASSERT_EQ(mod(v), static_cast<int64_t>(v % m)) << v << " % " << m;
    }
}

}  // namespace
