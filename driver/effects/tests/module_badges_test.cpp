// Built-in badges: plain keyed pictures once the blender has unscrambled them.
#include "driver/effects/module_badges.h"

#include <gtest/gtest.h>

#include "driver/media/overlay_blender.h"

namespace driver::core {
namespace {

// Attaches each built-in badge to a blender and then reads the planes through the same badge
// pointers, so it sees what Attach left there. Each pixel is sorted by the sum of its two chroma
// bytes.
TEST(OverlayBlender, BuiltInBadgesArePlainKeyedPicturesAfterAttach) {
    for (const BadgePicture badge : {LargeBadge(), SmallBadge()}) {
        SCOPED_TRACE(badge.width);
        COverlayBlender b;
        b.Attach(badge.planeY, badge.planeU, badge.planeV, badge.width, badge.height, badge.seed);
        EXPECT_EQ(badge.planeY[0], badge.planeY[1]);
        int opaque = 0, rim = 0, clear = 0;
        for (int i = 0; i < badge.width * badge.height; ++i) {
            const int s = badge.planeU[i] + badge.planeV[i];
            opaque += s == 256;
            rim += s == 213;
            clear += s == 0;
        }
        // The counts add up to the whole picture only if no pixel has a fourth sum.
        EXPECT_EQ(opaque + rim + clear, badge.width * badge.height);
        // For the 88 x 48 badge this means more than 2112 opaque pixels.
        EXPECT_GT(opaque, badge.width * badge.height / 2);
        EXPECT_GT(rim, 0);
    }
    EXPECT_EQ(LargeBadge().width, 88);
    EXPECT_EQ(LargeBadge().height, 48);
    EXPECT_EQ(SmallBadge().width, 64);
    EXPECT_EQ(SmallBadge().height, 32);
}

}  // namespace
}  // namespace driver::core
