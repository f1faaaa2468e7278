// Regions: random unions and subtractions against a grid of booleans, and the numbering of rectangles.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/pixpltfm/pixpltfm.h"

using namespace platform::pixpltfm;

namespace {

constexpr int kGrid = 40;

// The model of a region: one flag for each pixel of a square kGrid wide.
struct Grid {
    std::vector<bool> on = std::vector<bool>(kGrid * kGrid, false);
    // Sets the flags for a union and clears them for a subtraction. Parts beyond the grid are cut
    // off, and an empty rectangle changes nothing.
    void apply(const PixRect& r, bool value) {
        for (int y = std::max(0, r.top); y < std::min(kGrid, r.bottom); ++y)
            for (int x = std::max(0, r.left); x < std::min(kGrid, r.right); ++x) on[y * kGrid + x] = value;
    }
};

// The pixels a region's pieces cover, each counted once.
Grid cover(PixRgn rgn, bool* overlap) {
    Grid g;
    *overlap = false;
    const int32_t n = pixRgnGetRects(rgn);
    // With several pieces the count starts at 2, because rectangle 1 is their bounding box and
    // would mark the holes too. With n = 0 the loop does not run.
    for (int32_t i = n > 1 ? 2 : 1; i <= n; ++i) {
        PixRect r{};
        EXPECT_EQ(pixRgnGetRect(rgn, &r, i), 1);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                // A pixel already marked belongs to an earlier piece, so two pieces overlap.
                if (g.on[y * kGrid + x]) *overlap = true;
                g.on[y * kGrid + x] = true;
            }
    }
    return g;
}

}  // namespace

TEST(PixRgn, RandomUnionsAndSubtractionsCoverTheModelsPixels) {
    std::mt19937 rng(3);
    for (int round = 0; round < 300; ++round) {
        auto randomRect = [&] {
            const int x = static_cast<int>(rng() % kGrid), y = static_cast<int>(rng() % kGrid);
            // Sizes run from 0 to 14, so some rectangles are empty and the operations are also
            // tried with an empty region.
            return PixRect{x, y, x + static_cast<int>(rng() % 15), y + static_cast<int>(rng() % 15)};
        };
        PixRect first = randomRect();
        // Only the far edges can pass the grid, since x and y start within it. Without the cut the
        // region would cover pixels that the model cannot hold.
        first.right = std::min(first.right, kGrid);
        first.bottom = std::min(first.bottom, kGrid);
        PixRgn rgn = pixRgnCreateRect(&first);
        ASSERT_NE(rgn, nullptr);
        Grid model;
        model.apply(first, true);
        for (int k = 0; k < 8; ++k) {
            PixRect r = randomRect();
            r.right = std::min(r.right, kGrid);
            r.bottom = std::min(r.bottom, kGrid);
            PixRgn other = pixRgnCreateRect(&r);
            const bool unite = rng() % 2;
            // Both operations change rgn in place, so its eight steps build on each other just as
            // the model's do.
            ASSERT_EQ(unite ? pixRgnUnion(&rgn, &other) : pixRgnSubtract(&rgn, &other), 1);
            model.apply(r, unite);
            // The second region is unchanged.
            PixRect back{};
            // Checked after the operation: the second region must still hold its one rectangle, or
            // none if it was created from an empty one.
            EXPECT_EQ(pixRgnGetRects(other), pixRectIsEmpty(&r) ? 0 : 1);
            if (!pixRectIsEmpty(&r)) {
                pixRgnGetRect(other, &back, 1);
                EXPECT_TRUE(pixRectIsEqual(&back, &r));
            }
            pixRgnDelete(&other);
            EXPECT_EQ(other, nullptr);
        }
        bool overlap = false;
        const Grid got = cover(rgn, &overlap);
        // Coverage alone would not reveal a pixel covered twice, so overlap is checked separately.
        EXPECT_FALSE(overlap) << "pieces overlap";
        EXPECT_EQ(got.on, model.on) << "round " << round;
        const bool anyOn = std::find(model.on.begin(), model.on.end(), true) != model.on.end();
        EXPECT_EQ(pixRgnIsEmpty(rgn), anyOn ? 0 : 1);
        // With several pieces rectangle 1 is the bounding box of them all.
        const int32_t n = pixRgnGetRects(rgn);
        if (n > 1) {
            PixRect box{}, join{};
            pixRgnGetRect(rgn, &box, 1);
            for (int32_t i = 2; i <= n; ++i) {
                PixRect piece{};
                pixRgnGetRect(rgn, &piece, i);
                // The variable join starts empty, and an empty input is ignored by the union, so
                // the first piece sets the box and the others widen it.
                pixRectUnion(&join, &join, &piece);
            }
            EXPECT_TRUE(pixRectIsEqual(&box, &join));
        }
        PixRect none{};
        // One past the last index and index 0 are both refused, whether the region has no piece,
        // one or several.
        EXPECT_EQ(pixRgnGetRect(rgn, &none, n + 1), 0);
        EXPECT_EQ(pixRgnGetRect(rgn, &none, 0), 0);
        pixRgnDelete(&rgn);
    }
}

TEST(PixRgn, NumberingOfOneAndOfSeveralRectangles) {
    const PixRect whole{0, 0, 10, 10}, hole{3, 3, 6, 6}, empty{4, 4, 4, 9};
    PixRgn a = pixRgnCreateRect(&whole);
    EXPECT_EQ(pixRgnGetRects(a), 1);
    PixRect r{};
    EXPECT_EQ(pixRgnGetRect(a, &r, 1), 1);
    EXPECT_TRUE(pixRectIsEqual(&r, &whole));
    // A single rectangle has only index 1; there is no separate bounding box in front of it.
    EXPECT_EQ(pixRgnGetRect(a, &r, 2), 0);

    PixRgn b = pixRgnCreateRect(&hole);
    // Cutting the hole leaves {0,0,10,3}, {0,3,3,6}, {6,3,10,6} and {0,6,10,10}. Those four pieces
    // and the bounding box make the count of 5.
    ASSERT_EQ(pixRgnSubtract(&a, &b), 1);
    // Four bands around the hole: above, left, right, below; rectangle 1 is the whole.
    EXPECT_EQ(pixRgnGetRects(a), 5);
    EXPECT_EQ(pixRgnGetRect(a, &r, 1), 1);
    // The hole does not touch the outer edges, so the bounding box is still the whole rectangle.
    EXPECT_TRUE(pixRectIsEqual(&r, &whole));

    // A rectangle without width gives a region that exists but is empty, not a null handle.
    PixRgn e = pixRgnCreateRect(&empty);
    EXPECT_EQ(pixRgnIsEmpty(e), 1);
    EXPECT_EQ(pixRgnGetRects(e), 0);
    EXPECT_EQ(pixRgnSubtract(&a, nullptr), 0);
    pixRgnDelete(&a);
    pixRgnDelete(&b);
    pixRgnDelete(&e);
    pixRgnDelete(&e);  // already null
    pixRgnDelete(nullptr);
}
