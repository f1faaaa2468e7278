// The microphone mixer's percent conversions, as tables of cases.
#include "camext/mixer_volume.h"

#include <gtest/gtest.h>

namespace kvtest {
namespace {

// Two tables check the conversion between a raw value in minimum..maximum and a percentage, one
// for each direction, and a second test does the same for levels from 0.0 to 1.0. Both directions
// cut off fractions, so a round trip can lose a step: 50 percent of 65535 is written as 32767,
// which reads back as 49.
TEST(MixerVolume, MixerLineReadAndWrite) {
    struct Read {
        uint32_t value, minimum, maximum;
        HRESULT result;
        uint32_t percent;
    };
    // Values outside the range and an empty range fail with different codes. The last two rows
    // need a product wider than 32 bits, as 0x80000000 * 100 does not fit.
    const Read reads[] = {
        {65535, 0, 65535, S_OK, 100},
        {32767, 0, 65535, S_OK, 49},
        {0, 0, 65535, S_OK, 0},
        {15, 10, 20, S_OK, 50},
        {19, 10, 20, S_OK, 90},
        {20, 10, 20, S_OK, 100},
        {5, 10, 20, E_UNEXPECTED, 0},
        {21, 10, 20, E_UNEXPECTED, 0},
        {7, 7, 7, E_FAIL, 0},
        {0xFFFFFFFFu, 0, 0xFFFFFFFFu, S_OK, 100},
        {0x80000000u, 0, 0xFFFFFFFFu, S_OK, 50},
    };
    for (const Read& r : reads) {
        uint32_t percent = 0;
        EXPECT_EQ(camext::MixerPercentFromValue(r.value, r.minimum, r.maximum, &percent), r.result)
            << r.value << " in " << r.minimum << ".." << r.maximum;
        // The output is compared on success alone; its content after a failure is left open.
        if (r.result == S_OK) {
            EXPECT_EQ(percent, r.percent) << r.value;
        }
    }
    struct Write {
        uint32_t percent, minimum, maximum;
        HRESULT result;
        uint32_t value;
    };
    // 33 percent of 31 is 10.23 and gives 10; 101 percent is refused, not clamped.
    const Write writes[] = {
        {50, 0, 65535, S_OK, 32767},
        {100, 0, 65535, S_OK, 65535},
        {0, 0, 65535, S_OK, 0},
        {50, 10, 20, S_OK, 15},
        {33, 0, 31, S_OK, 10},
        {101, 0, 65535, E_INVALIDARG, 0},
        {100, 0, 0xFFFFFFFFu, S_OK, 0xFFFFFFFFu},
    };
    for (const Write& w : writes) {
        uint32_t value = 0;
        EXPECT_EQ(camext::MixerValueFromPercent(w.percent, w.minimum, w.maximum, &value), w.result)
            << w.percent;
        if (w.result == S_OK) {
            EXPECT_EQ(value, w.value) << w.percent;
        }
    }
}

TEST(MixerVolume, InputMixerLevel) {
    EXPECT_EQ(camext::InputMixerPercent(1.0), 100u);
    EXPECT_EQ(camext::InputMixerPercent(0.499), 49u);
    EXPECT_EQ(camext::InputMixerPercent(0.0), 0u);
    // A negative level gives 0 instead of wrapping round in the unsigned result.
    EXPECT_EQ(camext::InputMixerPercent(-0.5), 0u);
    EXPECT_DOUBLE_EQ(camext::InputMixerLevel(50), 0.5);
    EXPECT_DOUBLE_EQ(camext::InputMixerLevel(100), 1.0);
}

}  // namespace
}  // namespace kvtest
