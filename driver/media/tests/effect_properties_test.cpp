// Effect property records: layout of what crosses the property sets, range checks at their edges, unlock
// test.
#include "driver/media/effect_properties.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace driver::core {
namespace {

// The offsets are part of the contract with whoever fills these records, so a reordered field or a
// changed packing must fail here.
TEST(EffectProperties, RecordLayoutsAsTheyCrossTheBoundary) {
    EXPECT_EQ(offsetof(ZoomSettings, zoom), 4u);
    EXPECT_EQ(offsetof(ZoomSettings, extra), 16u);
    EXPECT_EQ(offsetof(EnhancementSettings, centre), 12u);
    // The two flags are single bytes side by side, with no padding between them.
    EXPECT_EQ(offsetof(EnhancementSettings, badge), 13u);
    EXPECT_EQ(offsetof(ModeList, entries), 4u);
    EXPECT_EQ(offsetof(StyleDefaults, entries), 28u);
    EXPECT_EQ(offsetof(PlaneFilterTuning, compensate), 8u);
    EXPECT_EQ(offsetof(PlaneFilterTuning, viewMode), 16u);
    EXPECT_EQ(offsetof(PlaneFilterSwitch, strength), 4u);
    EXPECT_EQ(kPlaneFilterTuningInitial.viewMode, 2);
    EXPECT_EQ(kBackgroundDefaults.reserved2[3], 2);
}

TEST(EffectProperties, RangeChecksAtTheirEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Zoom {
        ZoomSettings s;
        ComponentResult want;
    };
    // Zoom 1 to 8 and pan -50 to 50 include their ends, mode 3 is one too many, and the last field
    // is not checked, as -5 passes. NaN compares false with both bounds, so a check written as
    // "below the minimum or above the maximum" would let it through.
    for (const Zoom& c : {Zoom{{0, 1.0f, 0, 0, -5}, 0}, Zoom{{2, 8.0f, -50, 50, 0}, 0},
                          Zoom{{1, 1.0f, denormal, -denormal, 0}, 0}, Zoom{{2, 8.0001f, 0, 0, 0}, 10},
                          Zoom{{2, 0.9999f, 0, 0, 0}, 10}, Zoom{{3, 1.0f, 0, 0, 0}, 10},
                          Zoom{{2, nan, 0, 0, 0}, 10}, Zoom{{2, 2.0f, 0, -nan, 0}, 10},
                          Zoom{{2, 2.0f, inf, 0, 0}, 10}, Zoom{{2, 2.0f, 0, -50.01f, 0}, 10}}) {
        EXPECT_EQ(CheckZoomSettings(c.s, kZoomDefaults), c.want)
            << c.s.mode << " " << c.s.zoom << " " << c.s.panX;
    }
    EXPECT_EQ(CheckEnhancementSettings({1, 100, 2, 0, 0, {}}, kEnhancementDefaults), 0);
    // The values 9 in the flags and the reserved bytes are accepted; the check does not limit
    // them.
    EXPECT_EQ(CheckEnhancementSettings({0, 0, 0, 9, 9, {9, 9}}, kEnhancementDefaults), 0);
    EXPECT_EQ(CheckEnhancementSettings({1, -1, 0, 0, 0, {}}, kEnhancementDefaults), 10);
    EXPECT_EQ(
        CheckRoomSecuritySettings({1, 0, 4, std::numeric_limits<int32_t>::max(), 4}, kRoomSecurityDefaults),
        0);
    // The third field may reach the largest int32_t, but a negative value in either of the first
    // two amounts is refused.
    EXPECT_EQ(CheckRoomSecuritySettings({1, -1, 0, 0, 0}, kRoomSecurityDefaults), 10);
    EXPECT_EQ(CheckRoomSecuritySettings({1, 50, -1, 0, 0}, kRoomSecurityDefaults), 10);
    // Equal first and last ids, 5 to 5, are the one-logo span that passes.
    EXPECT_EQ(CheckLogoSettings({0, 7, 0, 100, 100, 5, 5, 0}, kLogoDefaults), 0);
    // The id span must not exceed one logo; a reversed span, however wide, does not overflow into a pass.
    EXPECT_EQ(CheckLogoSettings({0, 0, 0, 0, 100, 5, 6, 0}, kLogoDefaults), 10);
    // The difference of these ids is 4294967295, which wraps to -1 in 32 bits and would then look
    // smaller than the limit.
    EXPECT_EQ(CheckLogoSettings({0, 0, 0, 0, 100, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max(), 0},
                                kLogoDefaults),
              10);
    EXPECT_EQ(CheckBackgroundSettings({3, 99, 100}, kBackgroundDefaults), 0);
    EXPECT_EQ(CheckBackgroundSettings({4, 0, 0}, kBackgroundDefaults), 10);
    // With no styles and no attributes every such setting is refused.
    EXPECT_EQ(CheckStyleSettings({0, 0, 50, 50}, kStyleDefaults), 10);
    EXPECT_EQ(CheckAttributeSettings({0, 0}, kAttributeDefaults), 10);
    // The limits come from the defaults record that is passed in, so a copy with three styles
    // makes index 2 the last valid one and 3 the first refused.
    StyleDefaults three = kStyleDefaults;
    three.styleCount = 3;
    EXPECT_EQ(CheckStyleSettings({1, 2, 100, 0}, three), 0);
    EXPECT_EQ(CheckStyleSettings({1, 3, 100, 0}, three), 10);
    EXPECT_EQ(CheckCaptureMode({90, 1600, 1200}), 0);
    EXPECT_EQ(CheckCaptureMode({1, 1, 1}), 0);
    // One above the upper limit of 90, with the sizes that passed before.
    EXPECT_EQ(CheckCaptureMode({91, 1600, 1200}), 10);
}

TEST(EffectProperties, UnlockPairAddsUpIn32Bits) {
    EXPECT_TRUE(IsUnlockPair(kEnhancerUnlockId,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(kEnhancerUnlockValue))));
    // The rule is that id and value add up to the constant: 1 + (constant - 1).
    EXPECT_TRUE(IsUnlockPair(1, reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - 1))));
    // Only the low 32 bits of the pointer count.
    const uintptr_t high = (uintptr_t{0x12345} << 32) | (kTuningUnlockConstant - 7u);
    EXPECT_TRUE(IsUnlockPair(7, reinterpret_cast<void*>(high)));
    // The value belongs to id 7; with id 8 the sum is one too high.
    EXPECT_FALSE(IsUnlockPair(8, reinterpret_cast<void*>(high)));
}

}  // namespace
}  // namespace driver::core
