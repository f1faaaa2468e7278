// Rectangles: intersections, unions and emptiness near the ends of the int32 range.
#include <gtest/gtest.h>

#include <climits>

#include "platform/pixpltfm/pixpltfm.h"

using namespace platform::pixpltfm;

namespace {

// Turns the int32 result into a bool for EXPECT_TRUE.
bool same(const PixRect& a, const PixRect& b) {
    return pixRectIsEqual(&a, &b) != 0;
}

}  // namespace

TEST(PixRect, IntersectionAndUnionTable) {
    // One row holds two inputs, their expected intersection with its return value, and their
    // expected union. An empty expectation is written {} because both functions return the
    // all-zero rectangle for it.
    struct Case {
        PixRect a, b;
        PixRect meet;
        int32_t meets;
        PixRect join;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, 1, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {}, 0, {0, 0, 20, 10}},  // touching edges do not meet
        {{0, 0, 10, 10}, {3, 3, 3, 8}, {}, 0, {0, 0, 10, 10}},     // an empty one is left out of the union
        {{5, 5, 5, 5}, {1, 1, 0, 0}, {}, 0, {}},
        // Widths beyond int32: still not empty.
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         {-5, -5, 5, 5},
         {-5, -5, 5, 5},
         1,
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
        {{INT_MAX, 0, INT_MIN, 10}, {0, 0, 10, 10}, {}, 0, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.a.left << "," << c.a.top << "," << c.a.right << "," << c.a.bottom);
        // Filled with values that no row expects, so a function that left its output unwritten
        // would be caught.
        PixRect out{1, 2, 3, 4};
        EXPECT_EQ(pixRectIntersect(&out, &c.a, &c.b), c.meets);
        EXPECT_TRUE(same(out, c.meet));
        // The output is optional: the return value alone must still tell whether the two meet.
        EXPECT_EQ(pixRectIntersect(nullptr, &c.a, &c.b), c.meets);
        PixRect join{9, 9, 9, 9};
        pixRectUnion(&join, &c.a, &c.b);
        EXPECT_TRUE(same(join, c.join));
        // The result may be one of the inputs.
        PixRect a = c.a;
        // Reading an input after writing the output would spoil the result when both are the same
        // object.
        pixRectIntersect(&a, &a, &c.b);
        EXPECT_TRUE(same(a, c.meet));
    }
}

TEST(PixRect, EmptinessMovesAndPoints) {
    // Zero and negative sizes are empty. The last two rows have a width beyond int32, which 32-bit
    // arithmetic could wrap to the wrong sign.
    const struct {
        PixRect r;
        int32_t empty;
    } cases[] = {{{0, 0, 1, 1}, 0},
                 {{0, 0, 0, 1}, 1},
                 {{0, 0, 1, -1}, 1},
                 {{INT_MIN, 0, INT_MAX, 1}, 0},
                 {{INT_MAX, 0, INT_MIN, 1}, 1}};
    for (const auto& c : cases) EXPECT_EQ(pixRectIsEmpty(&c.r), c.empty);

    // Moving by 10 takes both vertical edges past the limit, so left and right end at INT_MAX and
    // the width of 5 becomes 0. The other edges move normally, from 0 and 10 to -3 and 7.
    PixRect r{INT_MAX - 5, 0, INT_MAX, 10};
    pixRectOffset(&r, 10, -3);
    EXPECT_TRUE(same(r, PixRect{INT_MAX, -3, INT_MAX, 7})) << "coordinates saturate";
    r = PixRect{0, 0, 10, 10};
    // Grows by 2 on the left and right, giving -2 and 12, and shrinks by 1 at the top and bottom,
    // giving 1 and 9.
    pixRectInflate(&r, 2, -1);
    EXPECT_TRUE(same(r, PixRect{-2, 1, 12, 9}));
    pixRectEmpty(&r);
    EXPECT_TRUE(same(r, PixRect{}));

    // Left and top belong to the rectangle, right and bottom do not: (9, 4) is the last point
    // inside, while x = 10 or y = 5 is already out.
    const PixRect p{0, 0, 10, 5};
    EXPECT_EQ(pixRectIsPtIn(&p, 0, 0), 1);
    EXPECT_EQ(pixRectIsPtIn(&p, 9, 4), 1);
    EXPECT_EQ(pixRectIsPtIn(&p, 10, 4), 0);
    EXPECT_EQ(pixRectIsPtIn(&p, 9, 5), 0);
    EXPECT_EQ(pixRectIsPtIn(&p, -1, 0), 0);
}
