// Regions: combining, offsets, boxes, hit tests and shape scan conversion.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace {

struct RectList {
    std::vector<RECT> rects;
};

// Compares all four edges exactly, so two empty rectangles with different coordinates count as
// different.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Joins the rectangles into text such as "(0,0,10,5)(0,5,15,10)", which the tests print when an
// expectation fails.
std::string describe(const std::vector<RECT>& rs) {
    std::string s;
    for (const auto& r : rs) {
        s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
             "," + std::to_string(r.bottom) + ")";
    }
    return s;
}

}  // namespace

// Runs each row through CombineRgn and checks the result three ways: the returned kind, the
// bounding box with the kind GetRgnBox reports, and the exact rectangle list.
TEST(Region, CombineGivesExpectedBoxes) {
    struct Case {
        const char* name;
        RECT a;
        RECT b;
        int mode;
        int kind;
        RECT box;
        // Expected rectangles are compared by index, so they must be listed in bands from top to
        // bottom and, within a band, from left to right.
        std::vector<RECT> rects;
    };
    // In the first row the two squares split into three bands: y 0 to 5 holds only a (x 0 to 10),
    // y 5 to 10 holds both (x 0 to 15), and y 10 to 15 holds only b (x 5 to 15). Where a mode
    // leaves nothing, the row expects NULLREGION, an all-zero box and no rectangles.
    const Case cases[] = {
        {"or overlapping",
         {0, 0, 10, 10},
         {5, 5, 15, 15},
         RGN_OR,
         COMPLEXREGION,
         {0, 0, 15, 15},
         {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {"or side by side merges",
         {0, 0, 10, 10},
         {10, 0, 20, 10},
         RGN_OR,
         SIMPLEREGION,
         {0, 0, 20, 10},
         {{0, 0, 20, 10}}},
        {"and", {0, 0, 10, 10}, {5, 5, 15, 15}, RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {{5, 5, 10, 10}}},
        {"and disjoint", {0, 0, 10, 10}, {20, 20, 30, 30}, RGN_AND, NULLREGION, {0, 0, 0, 0}, {}},
        {"diff hole",
         {0, 0, 30, 30},
         {10, 10, 20, 20},
         RGN_DIFF,
         COMPLEXREGION,
         {0, 0, 30, 30},
         {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
        {"diff everything", {0, 0, 10, 10}, {-5, -5, 20, 20}, RGN_DIFF, NULLREGION, {0, 0, 0, 0}, {}},
        {"xor",
         {0, 0, 10, 10},
         {5, 0, 15, 10},
         RGN_XOR,
         COMPLEXREGION,
         {0, 0, 15, 10},
         {{0, 0, 5, 10}, {10, 0, 15, 10}}},
        {"copy", {1, 2, 3, 4}, {0, 0, 0, 0}, RGN_COPY, SIMPLEREGION, {1, 2, 3, 4}, {{1, 2, 3, 4}}},
        {"reversed corners normalise",
         {10, 10, 0, 0},
         {0, 0, 0, 0},
         RGN_OR,
         SIMPLEREGION,
         {0, 0, 10, 10},
         {{0, 0, 10, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HRGN a = CreateRectRgnIndirect(&c.a);
        HRGN b = CreateRectRgnIndirect(&c.b);
        // CombineRgn writes into an existing region, so the destination is created empty first.
        HRGN d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind);
        RECT box;
        EXPECT_EQ(GetRgnBox(d, &box), c.kind);
        EXPECT_TRUE(sameRect(box, c.box)) << describe({box});
        auto rects = GetRegionRects(d);
        // Stops the test on a size mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(rects.size(), c.rects.size()) << describe(rects);
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_TRUE(sameRect(rects[i], c.rects[i])) << describe(rects);
        }
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(d);
    }
}

// Moves a 10 by 5 rectangle by (3, 4), giving {3, 4, 13, 9}, and uses that result for the hit
// tests and the equality checks that follow.
TEST(Region, OffsetAndHitTests) {
    HRGN r = CreateRectRgn(0, 0, 10, 5);
    EXPECT_EQ(OffsetRgn(r, 3, 4), SIMPLEREGION);
    RECT box;
    GetRgnBox(r, &box);
    EXPECT_TRUE(sameRect(box, RECT{3, 4, 13, 9}));
    EXPECT_TRUE(PtInRegion(r, 3, 4));
    // The last pixel inside: right 13 and bottom 9 are exclusive, so 12 and 8 still belong to the
    // region.
    EXPECT_TRUE(PtInRegion(r, 12, 8));
    EXPECT_FALSE(PtInRegion(r, 13, 8));  // right and bottom edges are outside
    EXPECT_FALSE(PtInRegion(r, 12, 9));
    // This probe shares just the one pixel (12, 8) with the region, which is enough for a hit.
    RECT probe{12, 8, 20, 20};
    EXPECT_TRUE(RectInRegion(r, &probe));
    // Starting at x = 13, the probe only touches the exclusive right edge, so nothing overlaps
    // although the rows do.
    probe = RECT{13, 0, 20, 20};
    EXPECT_FALSE(RectInRegion(r, &probe));
    HRGN same = CreateRectRgn(3, 4, 13, 9);
    EXPECT_TRUE(EqualRgn(r, same));
    // Rewrites the region behind the existing handle, so the same handle now compares unequal.
    SetRectRgn(same, 0, 0, 1, 1);
    EXPECT_FALSE(EqualRgn(r, same));
    // A missing source is reported as ERROR rather than treated as an empty region.
    EXPECT_EQ(CombineRgn(r, nullptr, same, RGN_OR), ERROR);
    DeleteObject(r);
    DeleteObject(same);
}

TEST(Region, ManySinglePixelsSubtractedFromCorners) {
    // A window shape: a rectangle with corner pixels taken away one at a time.
    HRGN shape = CreateRectRgn(0, 0, 100, 50);
    // Row y loses its first 4 - y pixels: x 0 to 3 in row 0, down to x = 0 alone in row 3. That is
    // ten subtractions, and row 4 stays whole.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4 - y; ++x) {
            HRGN dot = CreateRectRgn(x, y, x + 1, y + 1);
            // The shape is both source and destination, so combining in place has to work.
            CombineRgn(shape, shape, dot, RGN_DIFF);
            DeleteObject(dot);
        }
    }
    EXPECT_FALSE(PtInRegion(shape, 0, 0));
    EXPECT_FALSE(PtInRegion(shape, 3, 0));
    EXPECT_TRUE(PtInRegion(shape, 4, 0));
    EXPECT_TRUE(PtInRegion(shape, 1, 3));
    EXPECT_FALSE(PtInRegion(shape, 0, 3));
    EXPECT_TRUE(PtInRegion(shape, 0, 4));
    RECT box;
    EXPECT_EQ(GetRgnBox(shape, &box), COMPLEXREGION);
    // The box keeps its full size because row 0 still has pixels from x = 4 on and row 4 still
    // begins at x = 0.
    EXPECT_TRUE(sameRect(box, RECT{0, 0, 100, 50}));
    DeleteObject(shape);
}

TEST(Region, ShapesCoverPixelCentres) {
    // Ellipse 10x6: rows are symmetric, the middle rows span the full width.
    HRGN e = CreateEllipticRgn(0, 0, 10, 6);
    RECT box;
    GetRgnBox(e, &box);
    EXPECT_TRUE(sameRect(box, RECT{0, 0, 10, 6})) << describe({box});
    EXPECT_FALSE(PtInRegion(e, 0, 0));
    EXPECT_TRUE(PtInRegion(e, 0, 3));
    EXPECT_TRUE(PtInRegion(e, 5, 0));
    auto rows = GetRegionRects(e);
    // Pairs each rectangle with its mirror from the other end of the list. Since rectangles come
    // in top to bottom order, equal edges mean the upper and lower halves match.
    for (size_t i = 0; i < rows.size(); ++i) {
        const RECT& r = rows[i];
        const RECT& m = rows[rows.size() - 1 - i];
        EXPECT_EQ(r.left, m.left);
        EXPECT_EQ(r.right, m.right);
        EXPECT_EQ(r.left + r.right, 10);  // centred
    }
    DeleteObject(e);

    // A triangle in both fill modes, and a self-overlapping star where the modes differ.
    POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
    // The slanted edge is x + y = 10 and pixels are judged by their centres: (8, 0) has its centre
    // at 8.5 + 0.5 = 9, inside, while (9, 1) gives 9.5 + 1.5 = 11, outside.
    HRGN t = CreatePolygonRgn(tri, 3, WINDING);
    EXPECT_TRUE(PtInRegion(t, 0, 0));
    EXPECT_TRUE(PtInRegion(t, 8, 0));
    EXPECT_FALSE(PtInRegion(t, 9, 1));
    EXPECT_FALSE(PtInRegion(t, 0, 10));
    DeleteObject(t);
    // The outline winds twice around the middle. A ray from there crosses two edges running the
    // same way, an even count that ALTERNATE leaves out and a nonzero winding that WINDING fills.
    POINT star[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
    HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
    HRGN wind = CreatePolygonRgn(star, 5, WINDING);
    EXPECT_FALSE(PtInRegion(alt, 10, 10));  // the pentagon in the middle
    EXPECT_TRUE(PtInRegion(wind, 10, 10));
    EXPECT_TRUE(PtInRegion(alt, 10, 3));
    DeleteObject(alt);
    DeleteObject(wind);
    // A single point encloses no area, and the call returns a null handle instead of an empty
    // region.
    EXPECT_EQ(CreatePolygonRgn(star, 1, WINDING), nullptr);

    // The corner ellipse is 8 wide, so its radius is 4 around (4, 4). The centre of pixel (0, 0)
    // lies about 4.9 away and is cut off; that of (2, 2) lies about 2.1 away and stays.
    HRGN rr = CreateRoundRectRgn(0, 0, 20, 20, 8, 8);
    EXPECT_FALSE(PtInRegion(rr, 0, 0));
    EXPECT_TRUE(PtInRegion(rr, 10, 0));
    EXPECT_TRUE(PtInRegion(rr, 0, 10));
    EXPECT_TRUE(PtInRegion(rr, 2, 2));
    DeleteObject(rr);
}

TEST(Region, PiecewiseUnionMatchesOneShotUnion) {
    // Pieces added one at a time into the same region (the fast path) give the same region and the same
    // result codes as unions into a fresh destination, including a last piece that fills the only hole.
    uint32_t seed = 12345;
    // A generator with a fixed seed gives the same pieces on every run. Unsigned arithmetic wraps
    // by definition, and the result lies in 0 to n - 1.
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    std::vector<RECT> pieces;
    for (int i = 0; i < 300; ++i) {
        int x = next(60);
        int y = next(60);
        // Braced initialisers are evaluated left to right, so the order of the random draws is
        // fixed. The largest right edge is 59 + 1 + 5 = 65, which keeps each random piece inside
        // the 70 by 70 frame.
        pieces.push_back(RECT{x, y, x + 1 + next(6), y + 1 + next(3)});
    }
    // Fill a frame with a hole, then the hole.
    pieces.push_back(RECT{0, 0, 70, 30});
    // Together with the piece before and the two after it, this covers all of 70 by 70 except
    // pixel (10, 30), which the last piece supplies.
    pieces.push_back(RECT{0, 31, 70, 70});
    pieces.push_back(RECT{0, 30, 10, 31});
    pieces.push_back(RECT{11, 30, 70, 31});
    pieces.push_back(RECT{10, 30, 11, 31});
    HRGN fast = CreateRectRgn(0, 0, 0, 0);
    HRGN slow = CreateRectRgn(0, 0, 0, 0);
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        HRGN piece = CreateRectRgnIndirect(&pieces[i]);
        int fastKind = CombineRgn(fast, fast, piece, RGN_OR);
        HRGN fresh = CreateRectRgn(0, 0, 0, 0);
        int slowKind = CombineRgn(fresh, slow, piece, RGN_OR);
        // The old accumulator can go only after it has served as a source; the handle of the fresh
        // region then takes its place.
        DeleteObject(slow);
        slow = fresh;
        EXPECT_EQ(fastKind, slowKind);
        // Compares the full regions every 50 steps and after the last two pieces, that is, with
        // the frame complete and again with the hole filled.
        if (i % 50 == 0 || i + 3 > pieces.size()) {
            EXPECT_TRUE(EqualRgn(fast, slow));
        }
        DeleteObject(piece);
    }
    RECT box;
    // SIMPLEREGION here means that the hundreds of pieces have merged back into one rectangle.
    EXPECT_EQ(GetRgnBox(fast, &box), SIMPLEREGION);
    EXPECT_TRUE(sameRect(box, RECT{0, 0, 70, 70}));
    DeleteObject(fast);
    DeleteObject(slow);
}

TEST(Region, RectsInOnePassEqualTheirUnionOneByOne) {
    // Overlapping, unordered, inverted and empty rectangles, and none at all.
    uint32_t seed = 777;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    std::vector<RECT> rects;
    for (int i = 0; i < 500; ++i) {
        const int x = next(80) - 10, y = next(80) - 10;
        // Every seventh rectangle has its corners swapped. Widths run from 0 to 8 and heights from
        // 0 to 4, so a zero draw produces an empty rectangle, and origins start at -10 to include
        // negative coordinates.
        rects.push_back(i % 7 == 0 ? RECT{x + next(9), y + next(5), x, y}
                                   : RECT{x, y, x + next(9), y + next(5)});
    }
    HRGN oneByOne = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
        HRGN piece = CreateRectRgnIndirect(&r);
        CombineRgn(oneByOne, oneByOne, piece, RGN_OR);
        DeleteObject(piece);
    }
    HRGN once = CreateRgnFromRects(rects.data(), rects.size());
    ASSERT_NE(once, nullptr);
    EXPECT_TRUE(EqualRgn(once, oneByOne));
    DeleteObject(once);
    DeleteObject(oneByOne);
    // A count of zero allows a null pointer and yields a real, empty region that must be deleted;
    // null with a nonzero count is refused below.
    HRGN none = CreateRgnFromRects(nullptr, 0);
    RECT box;
    EXPECT_EQ(GetRgnBox(none, &box), NULLREGION);
    DeleteObject(none);
    EXPECT_EQ(CreateRgnFromRects(nullptr, 3), nullptr);
}
