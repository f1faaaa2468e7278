/*
 * Checks that a null layer handle yields no layer and out-code 2.
 */
#include <gtest/gtest.h>

#include "imaging/ops/pixtools.h"

TEST(PixOpsSmoke, NullLayer) {
    int32_t out = 0;
    EXPECT_EQ(pxtNegative(0, nullptr, &out), 0u);
    EXPECT_EQ(out, 2);
}
