// The rectangle wipes (push, wipe, cover, split, slide, zoom, blinds, sweep, fold, squash, shrink): the
// copies a step asks for against the rectangles worked out by hand, their pixels against a model of the
// copies, the worked examples, the ends of every mode, and mirrored runs against Pillow's mirrors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "effect_steps.h"
#include "effects_test_support.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/effects/wipes/squash_shrink.h"
#include "slideshow/effects/wipes/sweeps.h"
#include "testing/tools.h"
#include "wipe_test_support.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Checks single steps of the rectangle wipes against answers worked out independently of the code
// that draws them. Most tests run a step at a chosen elapsed time through RecordStep and compare
// the copies it asked for, in order, with a list written out by hand. Others take the finished
// pixels from RunStep and hold them against the source pictures, against an exchanged run or
// against mirrors made by Pillow. In the lists F stands for a copy from the first picture and S
// for one from the second, with the source rectangle before the destination, and one rectangle
// alone means the picture is copied in place.
class RectWipes : public EngineTest {};

// The step of the copy tables: 64x48 at a third of 900 ms.
constexpr LONG W = 64, H = 48, hw = 32, hh = 24;
// A third of the run does not divide 64 evenly, so the table also pins the rounding. Halves are
// rounded on their own: px is 11 from MulDiv(300, 32, 900), not half of dx, which would be 10.
constexpr DWORD kTotal = 900, kThird = 300;
// MulDiv(300, 64, 900) = 21.3 -> 21, MulDiv(300, 48, 900) = 16, of hw 10.7 -> 11, of hh 8; the rest of
// the run: MulDiv(600, 32, 900) = 21.3 -> 21 and MulDiv(600, 24, 900) = 16.
constexpr LONG dx = 21, dy = 16, px = 11, py = 8, qx = 21, qy = 16;

// One row of the copy table: a step given by name, mode and time, and the copies it must ask for
// in exactly this order. Later copies overwrite earlier ones, so the order is part of the result.
struct CopyCase {
    const char16_t* name;
    int32_t mode;
    DWORD elapsed;
    std::vector<Copy> copies;
    // What the step must report as its result. It is kept apart from the list because an empty
    // list does not settle it: TSTUnCover with emLeft makes no copy and still reports true, while
    // TSTCover with emLeft reports false.
    bool drawn = true;
};

// Works out the two copies of a swap, where the pictures move apart and then together again. With
// late false, first moves by x and uncovers a strip of second that moves the opposite way; with
// late true, second lies over first and both travel back. The modes use either x or y, so callers
// pass both.
std::vector<Copy> swapCopies(int32_t mode, LONG x, LONG y, bool late) {
    switch (mode) {
        case emToLeft:
            // For x = 43, first's columns 21-63 go to 0-42 and second's columns 0-42 go to 21-63.
            // The two overlap in columns 21-42, where second must win, so its copy comes last.
            return late ? std::vector<Copy>{F({W - x, 0, W, H}, {0, 0, x, H}),
                                            S({0, 0, x, H}, {W - x, 0, W, H})}
                        : std::vector<Copy>{F({x, 0, W, H}, {0, 0, W - x, H}),
                                            S({W - 2 * x, 0, W - x, H}, {W - x, 0, W, H})};
        case emToRight:
            return late ? std::vector<Copy>{F({0, 0, x, H}, {W - x, 0, W, H}),
                                            S({W - x, 0, W, H}, {0, 0, x, H})}
                        : std::vector<Copy>{F({0, 0, W - x, H}, {x, 0, W, H}),
                                            S({x, 0, 2 * x, H}, {0, 0, x, H})};
        case emToTop:
            return late ? std::vector<Copy>{F({0, H - y, W, H}, {0, 0, W, y}),
                                            S({0, 0, W, y}, {0, H - y, W, H})}
                        : std::vector<Copy>{F({0, y, W, H}, {0, 0, W, H - y}),
                                            S({0, H - 2 * y, W, H - y}, {0, H - y, W, H})};
        default:
            return late ? std::vector<Copy>{F({0, 0, W, y}, {0, H - y, W, H}),
                                            S({0, H - y, W, H}, {0, 0, W, y})}
                        : std::vector<Copy>{F({0, 0, W, H - y}, {0, y, W, H}),
                                            S({0, y, W, 2 * y}, {0, 0, W, y})};
    }
}

// The split movements as the tables give them, on rows [a, b) or columns [a, b).
std::vector<Copy> hOut(LONG a, LONG b, LONG d) {
    // The halves of first move outwards by d, and second shows in place in the gap of 2 * d
    // between them. With d = 11 the left half keeps its columns 11-31, now at 0-20, and the gap is
    // columns 21-42.
    return {F({d, a, hw, b}, {0, a, hw - d, b}), F({hw, a, W - d, b}, {hw + d, a, W, b}),
            S({hw - d, a, hw + d, b})};
}
std::vector<Copy> hIn(LONG a, LONG b, LONG d) {
    // The halves of second enter from both sides with their inner edges leading, and first stays
    // in place between them. With d = 11, second's columns 21-31 land on 0-10 and its columns
    // 32-42 on 53-63.
    return {S({hw - d, a, hw, b}, {0, a, d, b}), S({hw, a, hw + d, b}, {W - d, a, W, b}),
            F({d, a, W - d, b})};
}
std::vector<Copy> vOut(LONG a, LONG b, LONG d) {
    // The same opening as hOut turned by a quarter: a and b are now columns and d counts rows.
    // With d = 8 the gap showing second is rows 16-31.
    return {F({a, d, b, hh}, {a, 0, b, hh - d}), F({a, hh, b, H - d}, {a, hh + d, b, H}),
            S({a, hh - d, b, hh + d})};
}
std::vector<Copy> vIn(LONG a, LONG b, LONG d) {
    // The counterpart of hIn for rows. With d = 8, second's rows 16-23 land on 0-7 and its rows
    // 24-31 on 40-47, with first left on rows 8-39.
    return {S({a, hh - d, b, hh}, {a, 0, b, d}), S({a, hh, b, hh + d}, {a, H - d, b, H}),
            F({a, d, b, H - d})};
}
// Appends b's copies after a's, which matters because the lists are compared in order. It takes a
// by value, so the caller's list is not changed.
std::vector<Copy> join(std::vector<Copy> a, const std::vector<Copy>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<CopyCase> copyCases() {
    // Rows with an empty list and false are modes the effect turns down. The emContract box of
    // TSTBoxOut uses the literals 10 and 8, because its border is dx >> 1 and dy >> 1, and 21 >> 1
    // is 10 where px is 11.
    std::vector<CopyCase> c = {
        {u"TSTPush",
         emLeft,
         kThird,
         {S({W - dx, 0, W, H}, {0, 0, dx, H}), F({0, 0, W - dx, H}, {dx, 0, W, H})}},
        {u"TSTPush",
         emRight,
         kThird,
         {S({0, 0, dx, H}, {W - dx, 0, W, H}), F({dx, 0, W, H}, {0, 0, W - dx, H})}},
        {u"TSTPush",
         emTop,
         kThird,
         {S({0, H - dy, W, H}, {0, 0, W, dy}), F({0, 0, W, H - dy}, {0, dy, W, H})}},
        {u"TSTPush",
         emBottom,
         kThird,
         {S({0, 0, W, dy}, {0, H - dy, W, H}), F({0, dy, W, H}, {0, 0, W, H - dy})}},
        {u"TSTPush", emLeftTop, kThird, {}, false},
        {u"TSTWipe", emLeft, kThird, {S({W - dx, 0, W, H}, {0, 0, dx, H}), F({dx, 0, W, H})}},
        {u"TSTWipe", emRight, kThird, {S({0, 0, dx, H}, {W - dx, 0, W, H}), F({0, 0, W - dx, H})}},
        {u"TSTWipe", emTop, kThird, {S({0, H - dy, W, H}, {0, 0, W, dy}), F({0, dy, W, H})}},
        {u"TSTWipe", emBottom, kThird, {S({0, 0, W, dy}, {0, H - dy, W, H}), F({0, 0, W, H - dy})}},
        {u"TSTWipe", 0, kThird, {}, false},
        {u"TSTUnCover", emLeftTop, kThird, {S({0, 0, W, dy}), S({0, dy, dx, H}), F({dx, dy, W, H})}},
        {u"TSTUnCover", emRightTop, kThird, {S({0, 0, W, dy}), S({W - dx, dy, W, H}), F({0, dy, W - dx, H})}},
        {u"TSTUnCover",
         emLeftBottom,
         kThird,
         {S({0, 0, dx, H}), S({dx, H - dy, W, H}), F({dx, 0, W, H - dy})}},
        {u"TSTUnCover",
         emRightBottom,
         kThird,
         {S({W - dx, 0, W, H}), S({0, H - dy, W - dx, H}), F({0, 0, W - dx, H - dy})}},
        {u"TSTUnCover", emLeft, kThird, {}, true},
        {u"TSTCover", emLeftTop, kThird, {S({0, 0, dx, dy}), F({dx, 0, W, H}), F({0, dy, dx, H})}},
        {u"TSTCover",
         emRightTop,
         kThird,
         {S({W - dx, 0, W, dy}), F({0, 0, W - dx, H}), F({W - dx, dy, W, H})}},
        {u"TSTCover",
         emLeftBottom,
         kThird,
         {S({0, H - dy, dx, H}), F({0, 0, W, H - dy}), F({dx, H - dy, W, H})}},
        {u"TSTCover",
         emRightBottom,
         kThird,
         {S({W - dx, H - dy, W, H}), F({0, 0, W, H - dy}), F({0, H - dy, W - dx, H})}},
        {u"TSTCover", emLeft, kThird, {}, false},
        // W - dx = 43 is odd: the box is (43 >> 1, 32 >> 1, 85 >> 1, 64 >> 1).
        {u"TSTBoxOut",
         emExpand,
         kThird,
         {S({21, 16, 42, 32}), F({0, 0, W, 16}), F({0, 16, 21, H}), F({21, 32, W, H}), F({42, 16, W, 32})}},
        {u"TSTBoxOut",
         emContract,
         kThird,
         {S({0, 0, W, 8}), S({0, 8, 10, H}), S({10, H - 8, W, H}), S({W - 10, 8, W, H - 8}),
          F({10, 8, W - 10, H - 8})}},
        {u"TSTBoxOut", emLeft, kThird, {}, false},
        {u"TSTSplit", emHorizIn, kThird, hIn(0, H, px)},
        {u"TSTSplit", emHorizOut, kThird, hOut(0, H, px)},
        {u"TSTSplit", emVertIn, kThird, vIn(0, W, py)},
        {u"TSTSplit", emVertOut, kThird, vOut(0, W, py)},
        {u"TSTSplit", emExpand, kThird, {}, false},
        {u"TSTRoll Out",
         emHorizOut,
         kThird,
         {S({0, 0, px, H}, {hw - px, 0, hw, H}), S({W - px, 0, W, H}, {hw, 0, hw + px, H}),
          F({0, 0, hw - px, H}), F({hw + px, 0, W, H})}},
        {u"TSTRoll Out",
         emVertOut,
         kThird,
         {S({0, 0, W, py}, {0, hh - py, W, hh}), S({0, H - py, W, H}, {0, hh, W, hh + py}),
          F({0, 0, W, hh - py}), F({0, hh + py, W, H})}},
        {u"TSTRoll Out", emHorizIn, kThird, {}, false},
        {u"TSTRift",
         emTopSlidesLeft,
         kThird,
         {F({dx, 0, W, hh}, {0, 0, W - dx, hh}), S({W - dx, 0, W, hh}), F({0, hh, W - dx, H}, {dx, hh, W, H}),
          S({0, hh, dx, H})}},
        {u"TSTRift",
         emTopSlidesRight,
         kThird,
         {F({0, 0, W - dx, hh}, {dx, 0, W, hh}), S({0, 0, dx, hh}), F({dx, hh, W, H}, {0, hh, W - dx, H}),
          S({W - dx, hh, W, H})}},
        {u"TSTRift",
         emLeftSlidesDown,
         kThird,
         {F({0, 0, hw, H - dy}, {0, dy, hw, H}), S({0, 0, hw, dy}), F({hw, dy, W, H}, {hw, 0, W, H - dy}),
          S({hw, H - dy, W, H})}},
        {u"TSTRift",
         emLeftSlidesUp,
         kThird,
         {F({0, dy, hw, H}, {0, 0, hw, H - dy}), S({0, H - dy, hw, H}), F({hw, 0, W, H - dy}, {hw, dy, W, H}),
          S({hw, 0, W, dy})}},
        {u"TSTRift", emLeft, kThird, {}, false},
        {u"TSTExpandMerge", emTopSlidesOut, kThird, join(hOut(0, hh, px), hIn(hh, H, px))},
        {u"TSTExpandMerge", emTopSlidesIn, kThird, join(hIn(0, hh, px), hOut(hh, H, px))},
        {u"TSTExpandMerge", emLeftSlidesOut, kThird, join(vOut(0, hw, py), vIn(hw, W, py))},
        {u"TSTExpandMerge", emLeftSlidesIn, kThird, join(vIn(0, hw, py), vOut(hw, W, py))},
        {u"TSTExpandMerge", emLeft, kThird, {}, false},
        {u"TSTZoom",
         emExpand,
         kThird,
         {S({0, 0, W, H}, {qx, qy, W - qx, H - qy}), F({0, 0, W, qy}), F({0, qy, qx, H - qy}),
          F({0, H - qy, W, H}), F({W - qx, qy, W, H - qy})}},
        {u"TSTCross",
         emExpand,
         kThird,
         {F({px, py, hw, hh}, {0, 0, hw - px, hh - py}), F({hw, py, W - px, hh}, {hw + px, 0, W, hh - py}),
          F({px, hh, hw, H - py}, {0, hh + py, hw - px, H}),
          F({hw, hh, W - px, H - py}, {hw + px, hh + py, W, H}), S({hw - px, 0, hw + px, hh - py}),
          S({hw - px, hh + py, hw + px, H}), S({0, hh - py, W, hh + py})}},
    };
    // Zoom and cross: 18 and any other mode alike.
    for (int32_t mode : {int32_t{emContract}, int32_t{emLeftTop}, int32_t{0}}) {
        // First is scaled whole into the frame narrowed by px and py, here {11, 8, 53, 40}, and
        // four strips of second fill the border. The strips at the sides run only from py to H -
        // py, so no pixel is written twice.
        c.push_back({u"TSTZoom",
                     mode,
                     kThird,
                     {F({0, 0, W, H}, {px, py, W - px, H - py}), S({0, 0, W, py}), S({0, py, px, H - py}),
                      S({0, H - py, W, H}), S({W - px, py, W, H - py})}});
        // Second comes in from the four corners, starting with the parts around its centre: {21,
        // 16, 32, 24} lands on {0, 0, 11, 8}. First stays in place in the cross between them,
        // which is drawn as two upright pieces and one band across the full width.
        c.push_back(
            {u"TSTCross",
             mode,
             kThird,
             {S({qx, qy, hw, hh}, {0, 0, hw - qx, hh - qy}),
              S({hw, qy, W - qx, hh}, {hw + qx, 0, W, hh - qy}),
              S({qx, hh, hw, H - qy}, {0, hh + qy, hw - qx, H}),
              S({hw, hh, W - qx, H - qy}, {hw + qx, hh + qy, W, H}), F({hw - qx, 0, hw + qx, hh - qy}),
              F({hw - qx, hh + qy, hw + qx, H}), F({0, hh - qy, W, hh + qy})}});
    }
    // Swap: the first half at a third, the second at two thirds (43, 32) and at exactly half (32, 24).
    for (int32_t mode : {emToLeft, emToRight, emToTop, emToBottom}) {
        // At a third the strip uncovered by emToLeft is columns 43-63, and it shows second's
        // columns 22-42, since W - 2 * x = 64 - 42 = 22.
        c.push_back({u"TSTSwap", mode, kThird, swapCopies(mode, dx, dy, false)});
        c.push_back({u"TSTSwap", mode, 600, swapCopies(mode, 43, 32, true)});
        // At exactly half the two forms of swapCopies agree: W - 2 * x is 64 - 64 = 0, so either
        // one sends second's columns 0-31 to 32-63 for emToLeft. The picture therefore does not
        // jump where the halves of the run meet.
        c.push_back({u"TSTSwap", mode, kTotal / 2, swapCopies(mode, 32, 24, true)});
    }
    c.push_back({u"TSTSwap", emLeft, kThird, {}, false});
    return c;
}

// Runs the whole table at both pixel sizes. The copies are checked as a list and the pixels
// against a model, so a right request that is drawn wrongly fails as well as a wrong request.
TEST_F(RectWipes, CopiesEqualTheTablesAndTheirPixelModel) {
    for (int bits : {24, 32}) {
        IDirectDrawSurface* a = NoiseSurface(W, H, bits, 11);
        IDirectDrawSurface* b = NoiseSurface(W, H, bits, 12);
        const auto pa = SurfacePixels(a), pb = SurfacePixels(b);
        for (const CopyCase& k : copyCases()) {
            SCOPED_TRACE(testing::Message()
                         << std::string(k.name, k.name + std::char_traits<char16_t>::length(k.name))
                         << " mode " << k.mode << " at " << k.elapsed << ", " << bits << " bits");
            // A target filled with its own noise for every case shows up pixels that are written
            // without being listed. For a mode that is turned down, the noise must come back
            // unchanged.
            IDirectDrawSurface* out = NoiseSurface(W, H, bits, 13);
            const auto start = SurfacePixels(out);
            bool drawn = false;
            const auto copies = RecordStep(k.name, k.mode, a, b, out, k.elapsed, kTotal, &drawn);
            EXPECT_EQ(drawn, k.drawn);
            EXPECT_EQ(copies, k.copies);
            // The model replays the copies of the table, not the recorded ones, on top of the
            // saved start pixels. The pixel check therefore does not depend on what the recorder
            // noted.
            EXPECT_EQ(SurfacePixels(out), ModelCopies(k.copies, pa, pb, start, W, H, bits / 8));
            out->Release();
        }
        a->Release();
        b->Release();
    }
}

// The diagonal: first whole, then one row of second a row in the corner triangle x + y < d.
TEST_F(RectWipes, DiagonalRows) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    const LONG d = 37;  // MulDiv(300, 112, 900) = 37.3
    // emLeft stands for a mode without a diagonal. Its step still reports that it has drawn, but
    // it shows first alone.
    for (int32_t mode : {emLeftTop, emRightTop, emLeftBottom, emRightBottom, emLeft}) {
        SCOPED_TRACE(mode);
        bool drawn = false;
        const auto copies = RecordStep(u"TSTDigonal", mode, a, b, out, kThird, kTotal, &drawn);
        EXPECT_TRUE(drawn);
        std::vector<Copy> expected = {F({0, 0, W, H})};
        for (LONG y = 0; y < H && mode != emLeft; ++y) {
            // Widths of the strips. From the top, row 0 gets 37 columns and row 36 gets 1; from
            // the bottom, row 47 gets 47 - 48 + 37 = 36 and row 12 gets 1. The bottom corners are
            // thus one column narrower than the top ones at the same d.
            const LONG top = std::min(d - y, W), bottom = std::min(y - H + d, W);
            if (mode == emLeftTop && y < d) expected.push_back(S({0, y, top, y + 1}));
            if (mode == emRightTop && y < d) expected.push_back(S({W - top, y, W, y + 1}));
            if (mode == emLeftBottom && H - y < d) expected.push_back(S({0, y, bottom, y + 1}));
            if (mode == emRightBottom && H - y < d) expected.push_back(S({W - bottom, y, W, y + 1}));
        }
        // Row order counts too: for the top and the bottom corners alike, the strips are expected
        // from the upper rows to the lower ones.
        EXPECT_EQ(copies, expected);
    }
    // Past W + H - 1 every row is clamped to W.
    const auto late = RecordStep(u"TSTDigonal", emLeftTop, a, b, out, kTotal, kTotal);
    // The size must be right before the rows are indexed below. At the total d is 112, so even the
    // last row would get 112 - 47 = 65 columns and is cut to 64.
    ASSERT_EQ(late.size(), 1u + H);
    for (LONG y = 0; y < H; ++y) EXPECT_EQ(late[1 + y], S({0, y, W, y + 1}));
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, ClampRectToBounds) {
    struct Case {
        RECT in, out;
    };
    // Each edge is held only against its own bound: left and top are raised to the minimum, right
    // and bottom lowered to the maximum. That is why the inverted rectangle keeps left = 700 and
    // right = -5 instead of being pulled to 640 and 0.
    const Case cases[] = {
        {{-50, -20, 700, 500}, {0, 0, 640, 480}},
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{700, 500, -5, -5}, {700, 500, -5, -5}},  // inverted stays inverted
        {{-5, 470, 10, 490}, {0, 470, 10, 480}},
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        ClampRectToBounds(&r, 0, 0, 640, 480);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    // A null rectangle must be accepted. There is nothing to compare, so returning without a crash
    // is the whole check.
    ClampRectToBounds(nullptr, 0, 0, 1, 1);
}

// The worked examples of the squash, squeeze and stretch-in steps.
TEST_F(RectWipes, SquashSqueezeAndStretchInExamples) {
    {
        // The squash is horizontal, so four rows are enough. With a width of 640 and a run of 640
        // ms, one millisecond is one column and the remaining 3 ms make a band 3 columns wide,
        // starting at 637 / 2 = 318.
        IDirectDrawSurface* a = NoiseSurface(640, 4, 24, 1);
        IDirectDrawSurface* b = NoiseSurface(640, 4, 24, 2);
        IDirectDrawSurface* out = NewSurface(640, 4, 24);
        // r = MulDiv(3, 640, 640) = 3: the band (318, 0, 321, H).
        EXPECT_EQ(
            RecordStep(u"TSTSquash", emHorizIn, a, b, out, 637, 640),
            (std::vector<Copy>{F({0, 0, 640, 4}, {318, 0, 321, 4}), S({0, 0, 318, 4}), S({321, 0, 640, 4})}));
        for (auto* s : {a, b, out}) s->Release();
    }
    {
        IDirectDrawSurface* a = NoiseSurface(320, 480, 24, 1);
        IDirectDrawSurface* b = NoiseSurface(320, 480, 24, 2);
        // The run length is set to the size the band grows or shrinks along, 480 for the
        // horizontal band and 320 for the vertical one, so the band is as many pixels thick as the
        // milliseconds counted.
        IDirectDrawSurface* out = NewSurface(320, 480, 24);
        // Mode 13 squeezes first with s = T - e: sh = 100, the source (95, 0, W - 95, H) in the band
        // (0, 190, W, 290); mode 14 grows second with s = e.
        EXPECT_EQ(RecordStep(u"TSTSqueeze", emHorizIn, a, b, out, 380, 480),
                  (std::vector<Copy>{F({95, 0, 225, 480}, {0, 190, 320, 290}), S({0, 0, 320, 190}),
                                     S({0, 290, 320, 480})}));
        // The mirror in time of the case above: after 100 ms second has a band of 100 rows, where
        // first had 100 left. The crop of 95 columns a side is again 480 / 4 - 100 / 4 = 120 - 25.
        EXPECT_EQ(RecordStep(u"TSTSqueeze", emHorizOut, a, b, out, 100, 480),
                  (std::vector<Copy>{S({95, 0, 225, 480}, {0, 190, 320, 290}), F({0, 0, 320, 190}),
                                     F({0, 290, 320, 480})}));
        // A vertical band: the crop is a quarter of the width lost, W / 4 - sw / 4 = 80 - 25.
        EXPECT_EQ(RecordStep(u"TSTSqueeze", emVertIn, a, b, out, 220, 320),
                  (std::vector<Copy>{F({0, 55, 320, 425}, {110, 0, 210, 480}), S({0, 0, 110, 480}),
                                     S({210, 0, 320, 480})}));
        for (auto* s : {a, b, out}) s->Release();
    }
    for (LONG w : {640, 639}) {
        SCOPED_TRACE(w);
        IDirectDrawSurface* a = NoiseSurface(w, 4, 24, 1);
        IDirectDrawSurface* b = NoiseSurface(w, 4, 24, 2);
        IDirectDrawSurface* out = NewSurface(w, 4, 24);
        // The rest of second is pressed into a strip a twentieth of the width wide, rounded down.
        // The width of 639 is there to show that the division truncates: 31.95 becomes 31.
        const LONG strip = w / 20;  // 32, then 31 columns
        // Columns 0-99 show second in place, and its columns from 100 to the edge are squeezed
        // into the strip next to them. Nothing is copied beyond the strip, so the target keeps
        // there what earlier steps left.
        EXPECT_EQ(RecordStep(u"TSTStretchIn", emToLeft, a, b, out, 100, w),
                  (std::vector<Copy>{S({0, 0, 100, 4}), S({100, 0, 100 + strip, 4}, {100, 0, w, 4})}));
        // The same step from the other side: the finished part ends at the right edge, and the
        // strip to its left holds all of second's columns 0 to w - 101.
        EXPECT_EQ(RecordStep(u"TSTStretchIn", emToRight, a, b, out, 100, w),
                  (std::vector<Copy>{S({w - 100, 0, w, 4}),
                                     S({w - 100 - strip, 0, w - 100, 4}, {0, 0, w - 100, 4})}));
        // Near the end the strip is clipped at the picture's edge instead of being refused.
        EXPECT_EQ(RecordStep(u"TSTStretchIn", emToLeft, a, b, out, w - 10, w),
                  (std::vector<Copy>{S({0, 0, w - 10, 4}), S({w - 10, 0, w, 4})}));
        // The clipped strip is as wide as its source, 10 columns, so it is copied without scaling.
        // Together with the part already in place it covers the frame, and second is complete
        // before the run ends.
        EXPECT_EQ(SurfacePixels(out), SurfacePixels(b));
        for (auto* s : {a, b, out}) s->Release();
    }
}

// Shrink's windows at a quarter of the run (ew = 16, eh = 12 at 64x48), the centred case on 18, and
// the whole of second on 17; the destination is clamped to the frame.
TEST_F(RectWipes, ShrinkWindows) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    const RECT all{0, 0, W, H};
    // The window is the source and the frame is the destination, so a 16x12 piece of second is
    // shown enlarged four times. The piece comes from the corner opposite to the one in the mode's
    // name: emLeftTop reads the lower right corner.
    const std::pair<int32_t, RECT> windows[] = {
        {emLeftTop, {48, 36, 64, 48}},
        {emRightTop, {0, 36, 16, 48}},
        {emLeftBottom, {48, 0, 64, 12}},
        {emRightBottom, {0, 0, 16, 12}},
        {emContract, {24, 18, 40, 30}},
        {emExpand, all},
        {0, all},
    };
    for (const auto& [mode, window] : windows) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(RecordStep(u"TSTShrink", mode, a, b, out, 225, kTotal),
                  (std::vector<Copy>{S(window, all)}));
    }
    // Elapsed 0: the windows are empty and first is shown; 17 shows second from the start.
    EXPECT_EQ(RecordStep(u"TSTShrink", emLeftTop, a, b, out, 0, kTotal), (std::vector<Copy>{F(all)}));
    EXPECT_EQ(RecordStep(u"TSTShrink", emExpand, a, b, out, 0, kTotal), (std::vector<Copy>{S(all)}));
    // This whole copy of first at 0 matters to the stretch-in: its later steps do not copy first
    // again and leave the part ahead of the strip as they find it.
    EXPECT_EQ(RecordStep(u"TSTStretchIn", emHorizIn, a, b, out, 0, kTotal), (std::vector<Copy>{F(all)}));
    EXPECT_EQ(RecordStep(u"TSTStretchIn", emToTop, a, b, out, 0, kTotal), (std::vector<Copy>{F(all)}));
    // emLeft is not a mode of the stretch-in, so in the middle of a run the step asks for no copy
    // at all.
    EXPECT_TRUE(RecordStep(u"TSTStretchIn", emLeft, a, b, out, 300, kTotal).empty());
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, SlitherWave) {
    const LONG w = 640, h = 480;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    IDirectDrawSurface* out = NewSurface(w, h, 24);
    const DWORD total = 1000, elapsed = 500;
    const LONG d = 240;  // MulDiv(500, 480, 1000)
    const auto copies = RecordStep(u"TSTSlither", emTop, a, b, out, elapsed, total);
    // One copy of first and one strip for each column of second. The loop below indexes by column,
    // so a wrong count must stop the test here.
    ASSERT_EQ(copies.size(), 1u + w);
    EXPECT_EQ(copies[0], F({0, 0, w, h}));
    // n = 640 / 8 = 80 columns a wave, a = trunc(40 / pi + 0.5) = 13: the edge dips 0 to 26 below d.
    std::vector<LONG> dips;
    for (LONG x = 0; x < w; ++x) {
        const Copy& c = copies[1 + x];
        // The depth of the wave is read back from the recorded copy, and then the whole copy must
        // fit it. Source and destination are both d - off rows high, so second slides in unscaled
        // and only its lower edge is cut to the wave.
        const LONG off = d - c.to.bottom;
        ASSERT_EQ(c, S({x, h - d, x + 1, h - off}, {x, 0, x + 1, d - off})) << x;
        dips.push_back(off);
    }
    // The wave repeats every 80 columns without drift, so it must be worked out from the column's
    // place within its wave and not from a running sum.
    for (LONG x = 80; x < w; ++x) EXPECT_EQ(dips[x], dips[x - 80]) << x;
    EXPECT_GE(*std::min_element(dips.begin(), dips.end()), 0);
    EXPECT_LE(*std::max_element(dips.begin(), dips.end()), 26);
    // The sine is truncated towards zero, so the full 13 is reached only where it is exactly 1 or
    // -1. A span of 24 allows for 12 on either side.
    EXPECT_GE(*std::max_element(dips.begin(), dips.end()) - *std::min_element(dips.begin(), dips.end()), 24);
    // The model of one column: a sin(2 pi i / n + phase), phase = 8 e pi / T, with the constants as given.
    const double phase = 8.0 * elapsed * 3.14159265 / total;
    // The cast comes before the 13 is added, so values are cut towards the middle line of the
    // wave. Halfway through, the phase is 4 pi, and column 7 gives 13 * sin(14 pi / 80) = 6.79,
    // cut to 6, and a dip of 19.
    EXPECT_EQ(dips[7], static_cast<LONG>(13 * std::sin(2 * 7 * 3.14159265 / 80 + phase)) + 13);
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, BlindsStripsAndTheRowsBetween) {
    const LONG w = 20, h = 100;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    IDirectDrawSurface* out = NewSurface(w, h, 24);
    // Tops of the twelve strips, i * 100 / 12 rounded down. They lie 8, 8 and then 9 rows apart,
    // while a strip grows to no more than 8 rows, which leaves the odd rows checked further down.
    const LONG tops[] = {0, 8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91};
    // s = 100 / 12 = 8; d = MulDiv(500, 8, 1000) = 4.
    const auto copies = RecordStep(u"TSTBlinds", emTop, a, b, out, 500, 1000);
    ASSERT_EQ(copies.size(), 13u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(copies[1 + i], S({0, tops[i], w, tops[i] + 4})) << i;
    // From the bottom a strip hangs on its lower edge and grows upwards. The first one ends at 100
    // / 12 = 8, so at 4 rows it covers rows 4-7.
    const auto bottoms = RecordStep(u"TSTBlinds", emBottom, a, b, out, 500, 1000);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(bottoms[1 + i], S({0, (i + 1) * h / 12 - 4, w, (i + 1) * h / 12})) << i;
    // One millisecond before the end the strips are 8 rows: rows 24, 49, 74 and 99 still show first
    // (from the top; from the bottom the rows above strips 3, 6, 9 and 12: 16, 41, 66 and 91).
    for (int32_t mode : {emTop, emBottom}) {
        // Only the drawing is wanted here, so the recorded copies are dropped. MulDiv(999, 8,
        // 1000) rounds 7.99 up to 8, so the strips have their full height although the run is not
        // over.
        RecordStep(u"TSTBlinds", mode, a, b, out, 999, 1000);
        const auto o = SurfacePixels(out), f = SurfacePixels(a), s = SurfacePixels(b);
        for (LONG y = 0; y < h; ++y) {
            // From the top, the strip at 16 covers rows 16-23 and the next starts at 25, so row 24
            // stays. From the bottom, the strip ending at 25 covers rows 17-24, so row 16 stays.
            const bool kept = mode == emTop ? y == 24 || y == 49 || y == 74 || y == 99
                                            : y == 16 || y == 41 || y == 66 || y == 91;
            const bool same = std::equal(o.begin() + y * w * 3, o.begin() + (y + 1) * w * 3,
                                         (kept ? f : s).begin() + y * w * 3);
            EXPECT_TRUE(same) << "row " << y << " mode " << mode;
        }
        // At the total the rows that no strip reaches must show second as well, so the last step
        // cannot be made of the strips alone.
        RecordStep(u"TSTBlinds", mode, a, b, out, 1000, 1000);
        EXPECT_EQ(SurfacePixels(out), s);
    }
    // A mode outside 1-4 shows first.
    EXPECT_EQ(RecordStep(u"TSTBlinds", emExpand, a, b, out, 500, 1000), (std::vector<Copy>{F({0, 0, w, h})}));
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, ZoomInOutOverTheBackground) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 32, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 32, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 32);
    const COLORREF fill = RGB(10, 20, 30);
    const auto pa = SurfacePixels(a), pb = SurfacePixels(b);
    const RECT all{0, 0, W, H}, centre{16, 12, 48, 36};
    struct Case {
        DWORD elapsed;
        std::vector<Copy> copies;
    };
    // First shrinks to nothing in the first half and second grows out of it in the other. At a
    // quarter and at three quarters the picture is half the frame's size, 32x24 in the middle; at
    // 500 the fill is all that is left. The fill comes before the picture so that the border
    // around it is clean.
    const Case cases[] = {
        {250, {{'C', {}, all}, F(all, centre)}}, {500, {{'C', {}, all}}},
        {750, {{'C', {}, all}, S(all, centre)}}, {0, {{'C', {}, all}, F(all)}},
        {1000, {{'C', {}, all}, S(all)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        const auto copies = RecordStep(u"TSTZoom In/Out", 0, a, b, out, c.elapsed, 1000, nullptr, fill);
        EXPECT_EQ(copies, c.copies);
        // The model may start from any picture, because the fill covers the whole frame before
        // anything else is copied.
        EXPECT_EQ(SurfacePixels(out), ModelCopies(c.copies, pa, pb, pa, W, H, 4, fill));
    }
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, DiamondWithAnOddHeightLeavesTheMiddleRow) {
    // With 47 rows the two halves have 23 rows each and row 23 belongs to neither. The run of 47
    // ms in the step below makes one millisecond one row.
    const LONG w = 40, h = 47;
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 2);
    IDirectDrawSurface* out = NewSurface(w, h, 24);
    // Contract at n = MulDiv(23, 47, 47) = 23 = H2: strips on rows 0-22 and 24-46, none on row 23.
    const auto copies = RecordStep(u"TSTDiamond", emContract, a, b, out, 23, 47);
    // Each of the 23 rows of a half brings four strips, two in the upper half and two in the lower
    // one, on top of the whole copy of first.
    ASSERT_EQ(copies.size(), 1u + 4 * 23);
    EXPECT_EQ(copies[0], F({0, 0, w, h}));
    for (size_t i = 1; i < copies.size(); ++i) {
        EXPECT_EQ(copies[i].picture, 'S');
        EXPECT_TRUE(copies[i].to.top != 23) << i;
    }
    const double r = static_cast<double>(w) / h;
    // Strips narrow along the slope r = 40 / 47: the topmost one is 23 * 0.851 = 19.6 wide, cut to
    // 19 columns.
    EXPECT_EQ(copies[1], S({0, 0, static_cast<LONG>(23 * r), 1}));
    // The fourth strip starts at w - 0 = 40 and so has no width, but it is still asked for and
    // counted. The lower half begins with empty strips next to the middle row.
    EXPECT_EQ(copies[4], S({static_cast<LONG>(w - 0 * r), 24, w, 25}));
    const auto o = SurfacePixels(out), f = SurfacePixels(a);
    // The middle row is compared in the pixels too: it must still be first's, as no strip has
    // touched it.
    EXPECT_TRUE(std::equal(o.begin() + 23 * w * 3, o.begin() + 24 * w * 3, f.begin() + 23 * w * 3));
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, SweepPhases) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    const RECT all{0, 0, W, H};
    // The edge sweep at exactly total / 2 copies the half and nothing else; a millisecond later the hand
    // stands vertical (n = trunc(48 tan(pi / 1000)) = 0).
    EXPECT_EQ(RecordStep(u"TSTSweep", emTop, a, b, out, 500, 1000),
              (std::vector<Copy>{F(all), S({32, 0, W, H})}));
    EXPECT_EQ(RecordStep(u"TSTSweep", emBottom, a, b, out, 500, 1000),
              (std::vector<Copy>{F(all), S({0, 0, 32, H})}));
    EXPECT_EQ(RecordStep(u"TSTSweep", emTop, a, b, out, 501, 1000),
              (std::vector<Copy>{F(all), S({32, 0, W, H})}));
    // A quarter of the first phase: t = tan(pi / 4) just below 1, n = 31 rows of the top sweep, row k from 32
    // + k.
    {
        const auto c = RecordStep(u"TSTSweep", emTop, a, b, out, 250, 1000);
        // Uses the same shortened pi as the expected phase. It keeps t a little below 1, so 32 * t
        // is cut to 31; with t at exactly 1 the count would be 32.
        const double t = std::tan(3.14159265 * 250 / 1000);
        ASSERT_EQ(c.size(), 1u + static_cast<size_t>(32 * t));
        EXPECT_EQ(c[1], S({32, -1, W, 0}));  // above the frame: refused
        // Copy 1 + k belongs to row k - 1. For k = 4 the left edge is 32 + trunc(4 / t) = 36 on
        // row 3, so the edge moves about one column a row at this angle.
        EXPECT_EQ(c[5], S({32 + static_cast<LONG>(4 / t), 3, W, 4}));
    }
    // The corner sweep's early steps: elapsed >> 1 = 1 gives n = trunc(64 tan(pi / 1000)) = 0.
    EXPECT_EQ(RecordStep(u"TSTSweep", emLeftTop, a, b, out, 3, 1000), (std::vector<Copy>{F(all)}));
    // The clock sweep: quarter = 1001 >> 2 = 250, so elapsed 1000 is Q = 4: the whole of second.
    EXPECT_EQ(RecordStep(u"TSTSweep", emClockWise, a, b, out, 1000, 1001),
              (std::vector<Copy>{F(all), S(all)}));
    // A quarter is 1000 >> 2 = 250, so 500 is exactly two quarters: the right half is second's and
    // no wedge has been started.
    EXPECT_EQ(RecordStep(u"TSTSweep", emClockWise, a, b, out, 500, 1000),
              (std::vector<Copy>{F(all), S({32, 0, W, H})}));
    // Three quarters anticlockwise: the whole left half and then the lower right quadrant, so that
    // first is left in the upper right one.
    EXPECT_EQ(RecordStep(u"TSTSweep", emAntiClockWise, a, b, out, 750, 1000),
              (std::vector<Copy>{F(all), S({0, 0, 32, H}), S({32, 24, W, H})}));
    // Totals without a phase length: first at 0, second after it.
    for (int32_t mode : {emTop, emClockWise}) {
        SCOPED_TRACE(mode);
        // 1 / 2 and 3 >> 2 are both 0, so a phase would last no time and could not be divided by.
        // The totals differ because the edge sweep has two phases and the clock sweep four.
        const DWORD total = mode == emTop ? 1 : 3;
        EXPECT_EQ(RecordStep(u"TSTSweep", mode, a, b, out, 0, total), (std::vector<Copy>{F(all)}));
        EXPECT_EQ(RecordStep(u"TSTSweep", mode, a, b, out, 1, total), (std::vector<Copy>{F(all), S(all)}));
    }
    // Modes 6 and 7 are not the sweep's.
    bool drawn = true;
    EXPECT_TRUE(RecordStep(u"TSTSweep", emRightTop, a, b, out, 500, 1000, &drawn).empty());
    // The flag was set to true beforehand, so this passes only if the step really reports that it
    // has not drawn.
    EXPECT_FALSE(drawn);
    for (auto* s : {a, b, out}) s->Release();
}

TEST_F(RectWipes, FoldPaperLines) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    IDirectDrawSurface* out = NewSurface(W, H, 24);
    // At 300 of 900: p = 21, f = (64 - 21) / 8 = 5, a = trunc(sin(pi / 6) * 8) = 3 (the constant is a
    // little below pi / 2: sin gives 0.4999999...).
    const auto c = RecordStep(u"TSTFoldPaper", emToLeft, a, b, out, kThird, kTotal);
    // Second once, then eight folds of five single columns each. The indices below rely on this
    // count.
    ASSERT_EQ(c.size(), 1u + 8 * 5);
    EXPECT_EQ(c[0], S({0, 0, W, H}));
    const LONG depth = static_cast<LONG>(std::sin(1.570796325 * 300 / 900) * 8);
    for (LONG j = 0; j < 8; ++j)
        for (LONG k = 0; k < 5; ++k) {
            // Rounds depth * (k + 1) / 5 to the nearest whole number, written with 2 * 5 as the
            // divisor to stay in integers. With depth = 3 the even folds give 1, 1, 2, 2, 3 and
            // the odd ones 3, 2, 2, 1, 1, so neighbouring folds meet at the same depth.
            const LONG o = j % 2 == 0 ? (depth * (k + 1) * 2 + 5) / 10 : (depth * (5 - k) * 2 + 5) / 10;
            // The lines sit one column to the left, from -1 to 38. The first lies outside the
            // frame but is still asked for.
            const LONG x = j * 5 + k - 1;
            // A full column of first is squeezed into rows o to H - o, and second shows above and
            // below it.
            EXPECT_EQ(c[1 + j * 5 + k], F({x, 0, x + 1, H}, {x, o, x + 1, H - o})) << j << " " << k;
        }
    // Below 8 pixels the fold is 0 lines wide: second only.
    IDirectDrawSurface* a7 = NoiseSurface(7, 7, 24, 1);
    IDirectDrawSurface* b7 = NoiseSurface(7, 7, 24, 2);
    IDirectDrawSurface* o7 = NewSurface(7, 7, 24);
    for (int32_t mode : {emToLeft, emToRight, emToTop, emToBottom})
        EXPECT_EQ(RecordStep(u"TSTFoldPaper", mode, a7, b7, o7, 0, kTotal),
                  (std::vector<Copy>{S({0, 0, 7, 7})}));
    bool drawn = true;
    EXPECT_EQ(RecordStep(u"TSTFoldPaper", emLeft, a, b, out, 0, kTotal, &drawn),
              (std::vector<Copy>{S({0, 0, W, H})}));
    // A mode the fold does not know still gets second copied whole, yet the step reports false.
    // The copies and the result must be checked separately here.
    EXPECT_FALSE(drawn);
    for (auto* s : {a, b, out, a7, b7, o7}) s->Release();
}

// The ends of every effect and mode: first at 0, second at the total, except the rectangles listed.
struct EndException {
    const char16_t* name;
    int32_t mode;
    // True for the last step, which is compared with second, and false for the step at 0, which is
    // compared with first.
    bool atEnd;
    // True when the exception belongs to the 65x47 run alone. The 64x48 run must then match
    // exactly.
    bool oddOnly;
    // Gives the excused rectangles for a frame size, with right and bottom exclusive.
    std::function<std::vector<RECT>(LONG w, LONG h)> where;
};

std::vector<EndException> endExceptions() {
    auto cols = [](LONG from) {
        // A negative start counts from the right edge: cols(-1) is the last column. In the outward
        // split 65 columns wide, the gap reaches 32 to either side of column 32, so it covers
        // columns 0-63 and column 64 keeps first.
        return [from](LONG w, LONG h) { return std::vector<RECT>{{from < 0 ? w + from : from, 0, w, h}}; };
    };
    return {
        // The centre box of BoxOut emContract and of Zoom's ends is one pixel at odd sizes.
        {u"TSTBoxOut", emContract, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w >> 1, h >> 1, (w >> 1) + 1, (h >> 1) + 1}};
         }},
        {u"TSTZoom", emExpand, false, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w >> 1, h >> 1, (w >> 1) + 1, (h >> 1) + 1}};
         }},
        {u"TSTZoom", emContract, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w >> 1, h >> 1, (w >> 1) + 1, (h >> 1) + 1}};
         }},
        // Splits of an odd size: the halves are a pixel apart.
        {u"TSTSplit", emHorizIn, true, true,
         [](LONG w, LONG h) {
             // At 65 columns each half brings 32. The right one shows second's columns 32-63 at
             // 33-64, one too far to the right, and column 32 keeps first, so the whole right part
             // is excused and not just one column.
             return std::vector<RECT>{{w >> 1, 0, w, h}};
         }},
        {u"TSTSplit", emHorizOut, true, true, cols(-1)},
        {u"TSTSplit", emVertIn, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h >> 1, w, h}};
         }},
        {u"TSTSplit", emVertOut, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h - 1, w, h}};
         }},
        {u"TSTRoll Out", emHorizOut, true, true,
         [](LONG w, LONG h) {
             // Here the right part shows second's columns 33-64 at 32-63, one too far to the left,
             // and column 64 still shows first.
             return std::vector<RECT>{{w >> 1, 0, w, h}};
         }},
        {u"TSTRoll Out", emVertOut, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h >> 1, w, h}};
         }},
        {u"TSTExpandMerge", emTopSlidesOut, true, true,
         [](LONG w, LONG h) {
             // The upper half opens outwards and misses its last column; the lower half closes
             // inwards and is a column off across its right part.
             return std::vector<RECT>{{w - 1, 0, w, h >> 1}, {w >> 1, h >> 1, w, h}};
         }},
        {u"TSTExpandMerge", emTopSlidesIn, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w >> 1, 0, w, h >> 1}, {w - 1, h >> 1, w, h}};
         }},
        {u"TSTExpandMerge", emLeftSlidesOut, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h - 1, w >> 1, h}, {w >> 1, h >> 1, w, h}};
         }},
        {u"TSTExpandMerge", emLeftSlidesIn, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h >> 1, w >> 1, h}, {w >> 1, h - 1, w, h}};
         }},
        // The cross's last quadrant of an odd frame is one pixel, moved to the corner.
        {u"TSTCross", emExpand, true, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w - 1, h - 1, w, h}};
         }},
        {u"TSTCross", emContract, false, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{w - 1, h - 1, w, h}};
         }},
        // The fold's far lines at 0 (one more for the modes whose lines are shifted by one).
        {u"TSTFoldPaper", emToLeft, false, false,
         [](LONG w, LONG h) {
             // The last line is at w / 8 * 8 - 2 because of the shift by one. At 64 columns that
             // leaves column 63 to second, and at 65 columns 63 and 64.
             return std::vector<RECT>{{w / 8 * 8 - 1, 0, w, h}};
         }},
        {u"TSTFoldPaper", emToRight, false, true,
         [](LONG w, LONG h) {
             // Without the shift the folds reach the right edge, so only the remainder of the
             // division by 8 is left uncovered on the left: none at 64 columns and one at 65.
             return std::vector<RECT>{{0, 0, w - w / 8 * 8, h}};
         }},
        {u"TSTFoldPaper", emToTop, false, false,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, h / 8 * 8 - 1, w, h}};
         }},
        {u"TSTFoldPaper", emToBottom, false, true,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, 0, w, h - h / 8 * 8}};
         }},
        // Shrink's mode 17 is the whole of second at every step.
        {u"TSTShrink", emExpand, false, false,
         [](LONG w, LONG h) {
             return std::vector<RECT>{{0, 0, w, h}};
         }},
    };
}

TEST_F(RectWipes, EndsOfEveryMode) {
    const char16_t* const names[] = {
        u"TSTPush",    u"TSTWipe",   u"TSTSwap",        u"TSTDigonal",   u"TSTUnCover",     u"TSTCover",
        u"TSTBoxOut",  u"TSTSweep",  u"TSTDiamond",     u"TSTFoldPaper", u"TSTSplit",       u"TSTRoll Out",
        u"TSTSlither", u"TSTRift",   u"TSTExpandMerge", u"TSTZoom",      u"TSTZoom In/Out", u"TSTBlinds",
        u"TSTCross",   u"TSTSquash", u"TSTExpand",      u"TSTSqueeze",   u"TSTShrink",      u"TSTStretchIn"};
    const auto exceptions = endExceptions();
    const COLORREF fill = RGB(1, 2, 3);
    // The odd size brings out the pixels lost when halves are rounded down; the even size shows
    // that most exceptions vanish without that rounding.
    for (const auto& [w, h] : {std::pair<LONG, LONG>{64, 48}, {65, 47}}) {
        IDirectDrawSurface* a = NoiseSurface(w, h, 24, 5);
        IDirectDrawSurface* b = NoiseSurface(w, h, 24, 6);
        const auto pa = SurfacePixels(a), pb = SurfacePixels(b);
        for (const char16_t* name : names) {
            const EffectCatalogEntry& entry = EffectCatalog[FindEffectIndex(name)];
            // The modes come from the catalogue, so a mode added there for one of these effects is
            // tested here without a change to this list.
            std::vector<int32_t> modes(entry.modes, entry.modes + entry.dwModeCount);
            // An effect without modes still gets one run, with mode 0.
            if (modes.empty()) modes.push_back(0);
            for (int32_t mode : modes)
                for (bool atEnd : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << std::string(name, name + std::char_traits<char16_t>::length(name))
                                 << " mode " << mode << (atEnd ? " at the end " : " at 0 ") << w << "x" << h);
                    const auto out = RunStep(name, mode, a, b, atEnd ? 900 : 0, 900, nullptr, fill);
                    const auto& expected = atEnd ? pb : pa;
                    std::vector<RECT> allowed;
                    for (const EndException& e : exceptions)
                        if (std::u16string_view(e.name) == name && e.mode == mode && e.atEnd == atEnd &&
                            (!e.oddOnly || (w % 2 == 1)))
                            allowed = e.where(w, h);
                    // Counts differences over the whole frame, excused ones included, for the
                    // check after the loops.
                    size_t differing = 0;
                    for (LONG y = 0; y < h; ++y)
                        for (LONG x = 0; x < w; ++x) {
                            const bool same =
                                std::memcmp(&out[(y * w + x) * 3], &expected[(y * w + x) * 3], 3) == 0;
                            bool excused = false;
                            for (const RECT& r : allowed)
                                excused |= x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                            if (!excused) {
                                // Stops at the first wrong pixel, because a wrong picture would
                                // otherwise report thousands of them.
                                ASSERT_TRUE(same) << "pixel " << x << "," << y;
                            }
                            differing += !same;
                        }
                    if (!allowed.empty()) {
                        // The reverse check: an exception that no longer shows any difference
                        // fails, so the table cannot keep entries that have stopped being true.
                        EXPECT_GT(differing, 0u) << "the exception does not occur";
                    }
                }
        }
        // The odd box's centre pixel is first's.
        if (w % 2 == 1) {
            // The table only excuses this pixel; here its content is pinned. At 65x47 it is pixel
            // (32, 23), which must still hold first.
            const auto out = RunStep(u"TSTBoxOut", emContract, a, b, 900, 900);
            const size_t centre = ((h >> 1) * w + (w >> 1)) * 3;
            EXPECT_EQ(std::memcmp(&out[centre], &pa[centre], 3), 0);
            // The cross's last quadrant is first's centre pixel, moved to the corner.
            const auto cross = RunStep(u"TSTCross", emExpand, a, b, 900, 900);
            const size_t corner = ((h - 1) * w + w - 1) * 3;
            EXPECT_EQ(std::memcmp(&cross[corner], &pa[centre], 3), 0);
        }
        a->Release();
        b->Release();
    }
}

// Split-in at d against split-out at hw - d with the pictures exchanged (an even width).
TEST_F(RectWipes, SplitInIsSplitOutWithThePicturesExchanged) {
    IDirectDrawSurface* a = NoiseSurface(W, H, 24, 1);
    IDirectDrawSurface* b = NoiseSurface(W, H, 24, 2);
    // The numbers are chosen so that nothing is rounded: steps of 40 ms give 4 columns or 3 rows.
    // Only then do d and hw - d add up exactly, as with 4 at 40 ms and 28 at 280 ms.
    const DWORD total = 320;  // d = elapsed / 10 along a half of 32, 24 / 320 along hh
    for (DWORD e = 0; e <= total; e += 40) {
        SCOPED_TRACE(e);
        EXPECT_EQ(RunStep(u"TSTSplit", emHorizIn, a, b, e, total),
                  RunStep(u"TSTSplit", emHorizOut, b, a, total - e, total));
        EXPECT_EQ(RunStep(u"TSTSplit", emVertIn, a, b, e, total),
                  RunStep(u"TSTSplit", emVertOut, b, a, total - e, total));
    }
    a->Release();
    b->Release();
}

// Mirrored modes on pictures Pillow mirrors give Pillow's mirror of the step, exactly.
TEST_F(RectWipes, MirroredModesEqualPillowsMirrors) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.find("python3-pil") == std::string::npos) << "missing:" << missing;
    TempFolder folder;
    // The strips are then 72 / 12 = 6 columns and 48 / 12 = 4 rows throughout. With uneven strips,
    // rounding down from one side would not be the mirror of rounding down from the other.
    const LONG w = 72, h = 48;  // multiples of 12 for the blinds
    IDirectDrawSurface* a = NoiseSurface(w, h, 24, 21);
    IDirectDrawSurface* b = NoiseSurface(w, h, 24, 22);
    WriteBytes(folder.path("a.rgb"), ColourBytes(SurfacePixels(a), 3));
    WriteBytes(folder.path("b.rgb"), ColourBytes(SurfacePixels(b), 3));
    // Takes the size and then any number of raw RGB files, and writes both mirrors of each next to
    // it. The format is named in the call because the endings .h and .v do not tell Pillow what to
    // write.
    const std::string mirror = R"(
import sys
from PIL import Image
w, h = int(sys.argv[1]), int(sys.argv[2])
for name in sys.argv[3:]:
    im = Image.frombytes('RGB', (w, h), open(name, 'rb').read())
    im.transpose(Image.FLIP_LEFT_RIGHT).save(name + '.h', 'PPM')
    im.transpose(Image.FLIP_TOP_BOTTOM).save(name + '.v', 'PPM')
)";
    auto pixelsOfPpm = [](const std::string& path) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        // "P6\n<w> <h>\n255\n" then the pixels.
        size_t at = 0;
        // Counts three line ends instead of reading the header. The position moves past the third
        // one before the loop stops, so it points at the first pixel byte, and later bytes that
        // happen to equal a line end are not looked at.
        for (int lines = 0; lines < 3 && at < bytes.size(); ++at)
            if (bytes[at] == '\n') ++lines;
        return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end());
    };
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    ASSERT_TRUE(RunPython(folder, mirror, size + " " + folder.path("a.rgb") + " " + folder.path("b.rgb")));
    auto surfaceOf = [&](const std::string& path) {
        IDirectDrawSurface* s = NewSurface(w, h, 24);
        SetSurfacePixels(s, pixelsOfPpm(path));
        return s;
    };
    IDirectDrawSurface* ah = surfaceOf(folder.path("a.rgb.h"));
    IDirectDrawSurface* bh = surfaceOf(folder.path("b.rgb.h"));
    IDirectDrawSurface* av = surfaceOf(folder.path("a.rgb.v"));
    IDirectDrawSurface* bv = surfaceOf(folder.path("b.rgb.v"));
    struct Pair {
        const char16_t* name;
        // Running mirrored on the mirrored pictures must give the same pixels as mirroring the
        // result of mode.
        int32_t mode, mirrored;
        // Chooses the flip: true for top to bottom, which uses av, bv and the .v files, and false
        // for left to right.
        bool vertical;
    };
    const Pair pairs[] = {
        {u"TSTPush", emLeft, emRight, false},     {u"TSTPush", emRight, emLeft, false},
        {u"TSTPush", emTop, emBottom, true},      {u"TSTPush", emBottom, emTop, true},
        {u"TSTWipe", emLeft, emRight, false},     {u"TSTWipe", emTop, emBottom, true},
        {u"TSTSwap", emToLeft, emToRight, false}, {u"TSTSwap", emToTop, emToBottom, true},
        {u"TSTSlither", emLeft, emRight, false},  {u"TSTSlither", emTop, emBottom, true},
        {u"TSTBlinds", emLeft, emRight, false},   {u"TSTBlinds", emTop, emBottom, true},
    };
    // Both ends, the middle, where the swap changes over, the last millisecond before the end, and
    // two times at which the sizes are not whole and must be rounded alike on both sides.
    const DWORD steps[] = {0, 130, 450, 700, 899, 900};
    std::vector<std::vector<uint8_t>> mirroredRuns;
    std::string files;
    // Numbers the files and the stored runs together. The loops after the Python call must go
    // through pairs and steps in the same order, or results would be compared with the wrong
    // mirror.
    int n = 0;
    for (const Pair& p : pairs)
        for (DWORD e : steps) {
            const std::string file = folder.path("out" + std::to_string(n++) + ".rgb");
            WriteBytes(file, RunStep(p.name, p.mode, a, b, e, 900));
            files += " " + file;
            mirroredRuns.push_back(
                RunStep(p.name, p.mirrored, p.vertical ? av : ah, p.vertical ? bv : bh, e, 900));
        }
    // All results are mirrored in one call, which saves starting Python once for each of the 72
    // pictures.
    ASSERT_TRUE(RunPython(folder, mirror, size + files));
    n = 0;
    for (const Pair& p : pairs)
        for (DWORD e : steps) {
            SCOPED_TRACE(testing::Message()
                         << std::string(p.name, p.name + std::char_traits<char16_t>::length(p.name)) << " "
                         << p.mode << " at " << e);
            const std::string file =
                folder.path("out" + std::to_string(n) + ".rgb") + (p.vertical ? ".v" : ".h");
            EXPECT_EQ(mirroredRuns[n], pixelsOfPpm(file));
            ++n;
        }
    for (auto* s : {a, b, ah, bh, av, bv}) s->Release();
}

}  // namespace
