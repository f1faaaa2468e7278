// Rectangle masks: the worked rasteriser cases as a table, the mask exports, hostile transforms, and the
// coverage of random rotations, scales and shears against exact polygon clipping (Python).
#include "imaging/engine/rect_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace platform::pixpltfm {
// Defined in this namespace rather than the test's own, so that argument-dependent lookup from
// inside gtest's templates can find it. The EXPECT_EQ calls on rectangles depend on that.
bool operator==(const PixRect& a, const PixRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// gtest looks for this overload when a rectangle comparison fails. Without it the message would
// show the object's raw bytes.
void PrintTo(const PixRect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
}  // namespace platform::pixpltfm

namespace imaging::engine::testing {
namespace {

// Nine values in row-vector order: x' = m[0] x + m[3] y + m[6] and y' = m[1] x + m[4] y + m[7].
// The translation therefore sits in elements 6 and 7, as every transform below assumes.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The row's coverage of columns [left, right) as the two-span rule reads it.
std::vector<int> Dense(const MaskRow* row, int32_t left, int32_t right) {
    // A null row leaves this as all zeros, so Dense alone cannot tell a missing row from an empty
    // one; Spans can.
    std::vector<int> out(static_cast<size_t>(right - left), 0);
    if (!row) return out;
    // Columns outside the window are dropped, so callers may ask for a window narrower or wider
    // than the row.
    auto put = [&](int64_t x, int v) {
        if (x >= left && x < right) out[static_cast<size_t>(x - left)] = v;
    };
    // Coverage bytes are read only for k below count, so a span with count 0 is never
    // dereferenced.
    for (int32_t i = 0; i < row->spanCount; ++i)
        for (int32_t k = 0; k < row->spans[i].count; ++k) put(row->spans[i].x + k, row->spans[i].coverage[k]);
    // Two spans describe the edges, and the columns between them are full without being stored:
    // {10,0}{30,0} means 255 in columns 10 to 29. With a single span there is no such gap and
    // nothing is filled in.
    if (row->spanCount == 2)
        for (int64_t x = int64_t{row->spans[0].x} + row->spans[0].count; x < row->spans[1].x; ++x)
            put(x, 255);
    return out;
}

// Writes each span as {x,count,bytes...}. A null row gives "null" and a row without spans gives
// "", a difference the clip tests rely on.
std::string Spans(const MaskRow* row) {
    if (!row) return "null";
    std::string s;
    for (int32_t i = 0; i < row->spanCount; ++i) {
        s += "{" + std::to_string(row->spans[i].x) + "," + std::to_string(row->spans[i].count);
        for (int32_t k = 0; k < row->spans[i].count; ++k)
            s += "," + std::to_string(row->spans[i].coverage[k]);
        s += "}";
    }
    return s;
}

// Fixture that records every mask made through Make and destroys it after the test. The helpers go
// through the exported calls; tests that need the member functions take an ObjectLock on the
// handle themselves.
class RectMaskTest : public EngineTest {
  protected:
    void TearDown() override {
        for (PixHandle m : masks_) pixDestroyRectMask(m);
        // Disarms the allocation failure here too, so an armed one cannot outlast the test that
        // set it.
        FailCoverageAllocation(0);
        EngineTest::TearDown();
    }
    // The error value is dropped: a failed creation shows as a zero handle, which is returned but
    // not recorded for TearDown.
    PixHandle Make(const PixRect* shape) {
        int32_t error = 0;
        const PixHandle m = pixCreateRectMask(shape, 0, &error);
        if (m) masks_.push_back(m);
        return m;
    }
    static PixRect Bounds(PixHandle m) {
        // Starts from -1 values, so that a call which writes nothing is not mistaken for an empty
        // rectangle at 0.
        PixRect r{-1, -1, -1, -1};
        pixGetMaskBoundRect(m, &r);
        return r;
    }
    static MaskRow* Row(PixHandle m, int32_t y) {
        // Starts from a non-null dummy pointer. A comparison with nullptr then passes only if the
        // query really stored null, not if it left the output alone.
        MaskRow* row = reinterpret_cast<MaskRow*>(1);
        pixQueryMaskLineInfo(m, y, &row);
        return row;
    }
    // Handles that TearDown will destroy. A test that destroys one itself must also take it out of
    // this list.
    std::vector<PixHandle> masks_;
};

TEST_F(RectMaskTest, BoundsBeforeRasterisingNullShapeAndIdentity) {
    const PixRect ten{0, 0, 10, 10};
    const PixHandle m = Make(&ten);
    EXPECT_EQ(Bounds(m), ten);
    // Runs from one row above the rectangle to one below it: before rasterising, rows inside the
    // bounds are null just like those outside.
    for (int32_t y = -1; y <= 10; ++y) EXPECT_EQ(Row(m, y), nullptr) << y;
    EXPECT_EQ(Bounds(Make(nullptr)), (PixRect{0, 0, 0, 0}));
    ASSERT_EQ(pixRasterRectMask(m, kIdentity), 0);
    EXPECT_EQ(Bounds(m), ten);
    // The window is two columns wider on each side than the shape, so coverage spilling past
    // either edge would show.
    for (int32_t y = 0; y < 10; ++y)
        EXPECT_EQ(Dense(Row(m, y), -2, 12),
                  (std::vector<int>{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
    // Handle 0 is accepted and gives 0, while a null transform on a live mask is PIX_ERR_BADARG.
    EXPECT_EQ(pixRasterRectMask(0, kIdentity), 0);
    EXPECT_EQ(pixRasterRectMask(m, nullptr), PIX_ERR_BADARG);
    EXPECT_EQ(pixGetMaskBoundRect(12345, nullptr), PIX_ERR_NOMEM);
}

// The worked cases: a transform on a rectangle, and what some rows hold.
TEST_F(RectMaskTest, WorkedRows) {
    struct Case {
        const char* name;
        PixRect shape;
        double m[9];
        PixRect bounds;
        // Pairs of a row number and the text Spans must give for it. An empty list means that only
        // the bounds are checked.
        std::vector<std::pair<int32_t, std::string>> rows;
    };
    // Both the sine and the cosine of 45 degrees.
    const double s = std::sqrt(0.5);
    // Axis-aligned coverage is truncated, not rounded. In "quarter pixels", row 5 is half covered,
    // which gives 127 (127.5) in whole columns; column 10 is half covered too, 0.25 x 255 = 63.75
    // or 63; column 20 is a quarter covered, 0.125 x 255 = 31.875 or 31. Row 8 is three quarters
    // covered, hence 191, 95 and 47. The bounds go outwards to whole pixels: 10.5..20.25 becomes
    // 10..21. Edges on whole columns need no bytes, hence the spans of count 0 in "identity" and
    // "mirror".
    const Case cases[] = {
        {"identity",
         {10, 20, 30, 40},
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         {10, 20, 30, 40},
         {{20, "{10,0}{30,0}"}, {39, "{10,0}{30,0}"}}},
        // x 10.5..20.25, y 5.5..8.75 from (0, 0, 39, 13) by 0.25 x 0.25 plus (10.5, 5.5).
        {"quarter pixels",
         {0, 0, 39, 13},
         {0.25, 0, 0, 0, 0.25, 0, 10.5, 5.5, 1},
         {10, 5, 21, 9},
         {{5, "{10,11,63,127,127,127,127,127,127,127,127,127,31}"},
          {6, "{10,1,127}{20,1,63}"},
          {7, "{10,1,127}{20,1,63}"},
          {8, "{10,11,95,191,191,191,191,191,191,191,191,191,47}"}}},
        // A partial row whose left edge is whole: the first byte keeps the row value.
        {"whole left edge",
         {0, 0, 4, 2},
         {1, 0, 0, 0, 0.5, 0, 12, 0.25, 1},
         {12, 0, 16, 2},
         {{0, "{12,4,191,191,191,191}"}, {1, "{12,4,63,63,63,63}"}}},
        {"mirror",
         {10, 20, 30, 40},
         {-1, 0, 0, 0, 1, 0, 0, 0, 1},
         {-30, 20, -10, 40},
         {{20, "{-30,0}{-10,0}"}, {39, "{-30,0}{-10,0}"}}},
        // A square of side 10 turned by 45 degrees about (0, 0), moved to (20, 0).
        {"45 degrees", {0, 0, 10, 10}, {s, s, 0, -s, s, 0, 20, 0.0, 1}, {12, 0, 28, 15}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PixHandle m = Make(&c.shape);
        ASSERT_EQ(pixRasterRectMask(m, c.m), 0);
        EXPECT_EQ(Bounds(m), c.bounds);
        for (const auto& [y, want] : c.rows) EXPECT_EQ(Spans(Row(m, y)), want) << "row " << y;
    }
}

TEST_F(RectMaskTest, FortyFiveDegreeSquareRampsMeetAtTheCorners) {
    const double s = std::sqrt(0.5);
    const double m45[9] = {s, s, 0, -s, s, 0, 20, 0.0, 1};
    const PixRect shape{0, 0, 10, 10};
    const PixHandle m = Make(&shape);
    ASSERT_EQ(pixRasterRectMask(m, m45), 0);
    // Top row: the ramps of the two edges meet at the top corner (20, 0), half of each pixel beside it.
    const MaskRow* top = Row(m, 0);
    // Each pixel beside the corner is half covered, 127.5 of 255. Sloped edges round this to 128,
    // where the axis-aligned cases truncate it to 127.
    const std::vector<int> t = Dense(top, 18, 22);
    EXPECT_EQ(t, (std::vector<int>{0, 128, 128, 0}));
    // Bottom row (14.14 is the bottom corner): rises from 0 to the corner's column and falls again.
    const MaskRow* bottom = Row(m, 14);
    ASSERT_EQ(bottom->spanCount, 1);
    // The corner reaches only 0.14 into this row and covers about 0.01 of each pixel beside column
    // 20, less than 3 of 255. The checks therefore compare neighbours and symmetry instead of
    // exact bytes.
    const std::vector<int> b = Dense(bottom, 18, 22);
    EXPECT_GT(b[1], b[0]);
    EXPECT_GT(b[2], b[3]);
    EXPECT_EQ(b[1], b[2]);
    // A middle row: two spans of edge pixels, full between.
    const MaskRow* mid = Row(m, 5);
    EXPECT_EQ(mid->spanCount, 2);
    // In row 5 the edges cross near columns 14 and 25, so column 20 lies in the gap and its 255
    // comes from the two-span rule in Dense.
    EXPECT_EQ(Dense(mid, 20, 21), std::vector<int>{255});
}

TEST_F(RectMaskTest, SecondRasteriseKeepsRowsUntilANewTransform) {
    const PixRect shape{10, 20, 30, 40};
    RectMask* mask = nullptr;
    const PixHandle h = Make(&shape);
    // The lock gives access to the members behind the handle. It is released when the test body
    // ends, before TearDown destroys the mask.
    ObjectLock<RectMask> m(h, 1);
    mask = m.get();
    // The member returns 1 for success, whereas the export used elsewhere returns 0.
    ASSERT_EQ(mask->Rasterize(kIdentity, nullptr), 1);
    const MaskRow* first = mask->GetRow(25);
    uint8_t* bytes = nullptr;
    {
        const double moved[9] = {1, 0, 0, 0, 1, 0, 7, 9, 1};  // translation only: kept
        ASSERT_EQ(mask->Rasterize(moved, nullptr), 1);
        // The same pointer shows that the rows were reused and not rebuilt with equal content; the
        // bounds do not move by (7, 9) either.
        EXPECT_EQ(mask->GetRow(25), first);
        EXPECT_EQ(mask->bounds(), shape);
    }
    const double half[9] = {1, 0, 0, 0, 1, 0, 0.5, 0, 1};
    EXPECT_EQ(mask->Rasterize(half, nullptr), 1);
    EXPECT_EQ(Spans(mask->GetRow(25)), "{10,0}{30,0}");  // the translation alone is not looked at
    // Since Rasterize does not notice a changed translation, a moved mask has to go through
    // SetTransform. That clears the rasterised flag, and the next Rasterize then builds the rows
    // again.
    mask->SetTransform(half);
    EXPECT_EQ(mask->rasterised(), 0);
    ASSERT_EQ(mask->Rasterize(half, nullptr), 1);
    // The shape now spans 10.5 to 30.5, so columns 10 and 30 are each half covered: 127 after
    // truncation.
    EXPECT_EQ(Spans(mask->GetRow(25)), "{10,1,127}{30,1,127}");
    (void)bytes;
}

TEST_F(RectMaskTest, ClipsGetRowAndOffset) {
    const PixRect shape{10, 20, 30, 40};
    const PixHandle h = Make(&shape);
    ObjectLock<RectMask> m(h, 1);
    // A clip of one column: every row of its row range is built whole (columns are not clipped).
    const PixRect column{15, 25, 16, 30};
    ASSERT_EQ(m->Rasterize(kIdentity, &column), 1);
    // Rows inside the bounds but outside the clip exist without spans, hence "" and not "null".
    for (int32_t y = 20; y < 40; ++y)
        EXPECT_EQ(Spans(m->GetRow(y)), y >= 25 && y < 30 ? "{10,0}{30,0}" : "") << y;
    // A clip below the shape: 0, empty rows, the flag as it was.
    const double other[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};
    // The shape ends at row 40 and this clip starts at 50, so they share no row. The transform
    // passed with it has a different x scale from the one already rasterised, so the kept rows do
    // not answer for it.
    const PixRect below{0, 50, 100, 60};
    EXPECT_EQ(m->Rasterize(other, &below), 0);
    EXPECT_EQ(m->rasterised(), 1);
    for (int32_t y = 20; y < 40; ++y) EXPECT_EQ(Spans(m->GetRow(y)), "") << y;
    // GetRow outside the bounds.
    ASSERT_EQ(m->Rasterize(kIdentity, nullptr), 1);
    // The bottom bound is exclusive: 39 is the last row, and 40 is already outside.
    EXPECT_EQ(m->GetRow(40), nullptr);
    EXPECT_EQ(m->GetRow(19), nullptr);
    // Offset(5, -3): the row of y answers for y - 3, five columns further right.
    const MaskRow* row25 = m->GetRow(25);
    // Offset shifts the existing rows instead of building new ones, so the pointer taken before it
    // stays valid and the spans read through it start at 15 and 35 instead of 10 and 30.
    m->Offset(5, -3);
    EXPECT_EQ(m->GetRow(22), row25);
    EXPECT_EQ(m->bounds(), (PixRect{15, 17, 35, 37}));
    EXPECT_EQ(Spans(m->GetRow(22)), "{15,0}{35,0}");
}

// Unusable transforms give 0 (-2 from the export) and hold nothing; an allocation failure leaves the
// row being built empty and the earlier ones as they were.
TEST_F(RectMaskTest, HostileTransformsAndAllocationFailure) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Three groups: elements that are not finite, finite ones that are far too large, and a pair
    // of shear terms 24 orders of magnitude apart. The scale of 3000 would map ten columns to
    // 30000, which is refused although it is finite.
    const double hostile[][9] = {
        {nan, 0, 0, 0, 1, 0, 0, 0, 1},      {inf, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, -inf, 0, 0, 0, 1},
        {1e300, 0, 0, 0, 1, 0, 0, 0, 1},    {1, 0, 0, 0, 1, 0, 2e9, 0, 1}, {3000, 0, 0, 0, 1, 0, 0, 0, 1},
        {1, 1e-12, 0, 1e12, 1, 0, 0, 0, 1},
    };
    const PixRect shape{0, 0, 10, 10};
    for (const auto& t : hostile) {
        const PixHandle h = Make(&shape);
        EXPECT_EQ(pixRasterRectMask(h, t), PIX_ERR_RASTER) << t[0] << " " << t[4] << " " << t[6];
        // A refused transform leaves the mask answering null, as it did before any rasterising.
        EXPECT_EQ(Row(h, 0), nullptr);
    }
    // Degenerate but finite: all zero, near singular.
    const double flat[][9] = {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 1 + 1e-12, 0, 0, 0, 1}};
    for (const auto& t : flat) {
        const PixHandle h = Make(&shape);
        // The result is ignored: either outcome is accepted for these, and the test asks only that
        // the call returns.
        pixRasterRectMask(h, t);
    }
    const double s = std::sqrt(0.5);
    const double m45[9] = {s, s, 0, -s, s, 0, 20, 0.0, 1};
    // Failing allocation 1 hits the first coverage buffer; 4 and 9 fail later, when some coverage
    // has already been allocated.
    for (const int32_t nth : {1, 4, 9}) {
        const PixHandle h = Make(&shape);
        FailCoverageAllocation(nth);
        EXPECT_EQ(pixRasterRectMask(h, m45), PIX_ERR_RASTER);
        // Disarmed before the rows are read, so the failure affects the rasterising call alone.
        FailCoverageAllocation(0);
        int32_t built = 0;
        for (int32_t y = 0; y < 15; ++y) {
            const MaskRow* row = Row(h, y);
            // The turned square occupies rows 0 to 14. After a failure each of them must still be
            // answered with a row, if need be one without spans.
            ASSERT_NE(row, nullptr);
            for (int32_t i = 0; i < row->spanCount; ++i)
                EXPECT_TRUE(row->spans[i].count == 0 || row->spans[i].coverage != nullptr);
            built += row->spanCount > 0;
        }
        // At least the row being built at the failure has no spans, so the count has to stay below
        // 15.
        EXPECT_LT(built, 15);
        ObjectLock<RectMask> m(h, 1);
        // With the flag still 0, a half-built mask does not pass for a finished one.
        EXPECT_EQ(m->rasterised(), 0);
    }
}

// Ramps: the one-column and several-column rules, and saturation instead of wrapping.
TEST(RampCoverage, ColumnsAndSaturation) {
    uint8_t b[4] = {};
    // A ramp rising from 0 to full over four columns, taken at the column centres: 0.125, 0.375,
    // 0.625 and 0.875 of 255, rounded to 32, 96, 159 and 223.
    AddRampCoverage(b, 4, 0.0, 4.0, 1.0, true);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{32, 96, 159, 223}));
    uint8_t one[1] = {};
    // The ramp lies within one column: half a column wide at a mean height of one half gives 0.25
    // x 255 = 63.75, rounded to 64.
    AddRampCoverage(one, 1, 2.25, 2.75, 1.0, true);
    EXPECT_EQ(one[0], 64);
    uint8_t full[2] = {250, 250};
    // A falling ramp adds about 191 to the first byte. 250 + 191 = 441 would wrap to 185 in eight
    // bits; it has to stop at 255.
    AddRampCoverage(full, 2, 0.0, 2.0, 1.0, false);
    EXPECT_EQ(full[0], 255);
    // The byte still holds 64 from the check above, less than this ramp takes away, so the result
    // stops at 0.
    SubtractRampCoverage(one, 1, 0.0, 1.0, 2.0, true);
    EXPECT_EQ(one[0], 0);
}

// 10^4 random rotations, scales and shears of rectangles against polygon clipping in Python: each
// pixel within 3 of 255 x its inside area (32 in rows that hold a vertex), each row sum within 1 %
// (but the truncated partial rows of axis-aligned shapes).
TEST_F(RectMaskTest, CoverageMatchesExactGeometry) {
    kv::testing::TempFolder dir("rectmask");
    const std::string data = dir / "cases.bin", script = dir / "check.py";
    FILE* f = std::fopen(data.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // case number printed by the script can be found again.
    std::mt19937 rng(130);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int32_t written = 0;
    // Counts accepted cases only. A rejected shape does not advance the counter, so the script
    // still receives exactly 10000 records.
    while (written < 10000) {
        // Sides of 2 to 10 pixels, which keeps the pixel-by-pixel clipping in Python affordable.
        const int32_t w = 2 + static_cast<int32_t>(rng() % 9), h = 2 + static_cast<int32_t>(rng() % 9);
        const PixRect shape{static_cast<int32_t>(rng() % 5), static_cast<int32_t>(rng() % 5), 0, 0};
        PixRect r = shape;
        r.right = r.left + w;
        r.bottom = r.top + h;
        double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double a = unit(rng) * 6.283185307179586, sx = 0.7 + unit(rng) * 1.3,
                     sy = 0.7 + unit(rng) * 1.3;
        const double shear = written % 3 == 2 ? unit(rng) - 0.5 : 0.0;
        // x' = sx cos a x + (shear - sy sin a) y ...: rotation after scale, plus a shear.
        m[0] = sx * std::cos(a);
        m[1] = sx * std::sin(a);
        // Uses m[0] and m[1] as just set: the shear adds a multiple of the mapped x axis to the
        // mapped y axis. These assignments must stay in this order.
        m[3] = -sy * std::sin(a) + shear * m[0];
        m[4] = sy * std::cos(a) + shear * m[1];
        // Every fifth case becomes axis-aligned, and about half of those are mirrored in x. The
        // off-diagonal terms are set to exactly 0 because the script recognises such shapes by
        // comparing them with 0.
        if (written % 5 == 0) m[1] = m[3] = 0, m[0] = sx * (rng() % 2 ? 1 : -1), m[4] = sy;
        m[6] = 30 + unit(rng) * 10;
        m[7] = 30 + unit(rng) * 10;
        // Mapped sides of at least 2 pixels.
        if (std::hypot(m[0], m[1]) * w < 2 || std::hypot(m[3], m[4]) * h < 2) continue;
        const PixHandle hm = Make(&r);
        ASSERT_EQ(pixRasterRectMask(hm, m), 0);
        const PixRect b = Bounds(hm);
        // A record is nine doubles (72 bytes), these eight integers (32 bytes) and then one byte
        // per pixel of the bounds, row by row. The script unpacks the same layout in native byte
        // order, so both sides must change together.
        const int32_t header[8] = {r.left, r.top, r.right, r.bottom, b.left, b.top, b.right, b.bottom};
        std::fwrite(m, sizeof(double), 9, f);
        std::fwrite(header, sizeof(int32_t), 8, f);
        for (int32_t y = b.top; y < b.bottom; ++y) {
            const std::vector<int> row = Dense(Row(hm, y), b.left, b.right);
            for (const int v : row) std::fputc(v, f);
        }
        // Destroyed at once instead of keeping 10000 masks until TearDown; the handle is popped so
        // that it is not destroyed a second time. This works because Make has just appended it.
        pixDestroyRectMask(hm);
        masks_.pop_back();
        ++written;
    }
    std::fclose(f);
    f = std::fopen(script.c_str(), "w");
    // The script maps the four corners, clips the resulting parallelogram against the four sides
    // of each pixel in turn, and takes the area of what remains as the exact coverage.
    std::fputs(R"(import sys, struct, math
import numpy as np
def clip(poly, inside, cross):
    out = []
    n = len(poly)
    for i in range(n):
        a, b = poly[i], poly[(i + 1) % n]
        ia, ib = inside(a), inside(b)
        if ia:
            out.append(a)
        if ia != ib:
            out.append(cross(a, b))
    return out
def area(poly):
    s = 0.0
    for i in range(len(poly)):
        x0, y0 = poly[i]; x1, y1 = poly[(i + 1) % len(poly)]
        s += x0 * y1 - x1 * y0
    return abs(s) / 2
def cell(poly, x0, y0):
    p = poly
    for axis, v, keep_ge in ((0, x0, True), (0, x0 + 1, False), (1, y0, True), (1, y0 + 1, False)):
        if not p:
            return 0.0
        def inside(q, axis=axis, v=v, keep_ge=keep_ge):
            return q[axis] >= v if keep_ge else q[axis] <= v
        def cross(a, b, axis=axis, v=v):
            t = (v - a[axis]) / (b[axis] - a[axis])
            return (a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))
        p = clip(p, inside, cross)
    return area(p) if len(p) >= 3 else 0.0
data = open(sys.argv[1], 'rb').read()
pos = 0
worst_pixel = 0; worst_vertex = 0; worst_row = 0.0; cases = 0; bad = 0
while pos < len(data):
    m = struct.unpack_from('9d', data, pos); pos += 72
    l, t, r, b, bl, bt, br, bb = struct.unpack_from('8i', data, pos); pos += 32
    w, h = br - bl, bb - bt
    cov = np.frombuffer(data, np.uint8, w * h, pos).reshape(h, w); pos += w * h
    poly = [(m[0] * x + m[3] * y + m[6], m[1] * x + m[4] * y + m[7]) for x, y in ((l, t), (l, b), (r, b), (r, t))]
    vertex_rows = {math.floor(py) for _, py in poly}
    cases += 1
    for j in range(h):
        y0 = bt + j
        exact = np.array([cell(poly, bl + i, y0) for i in range(w)])
        diff = np.abs(cov[j].astype(float) - 255 * exact)
        limit = 32 if y0 in vertex_rows else 3
        worst = diff.max() if w else 0
        if y0 in vertex_rows:
            worst_vertex = max(worst_vertex, worst)
        else:
            worst_pixel = max(worst_pixel, worst)
        total = exact.sum()
        rel = abs(cov[j].sum() / 255.0 - total) / total if total > 0 else 0.0
        # Rows of less than a pixel are held to a hundredth of a pixel instead. The partial rows of
        # axis-aligned shapes truncate every byte (as the worked cases say) and are held to the
        # pixel bound only.
        if total < 1:
            rel = abs(cov[j].sum() / 255.0 - total)
        if m[1] == 0 and m[3] == 0 and y0 in vertex_rows:
            rel = 0.0
        if worst > limit or rel > 0.01:
            bad += 1
            if bad <= 5:
                print('case', cases, 'row', y0, 'worst', worst, 'rel', rel, m[:6], (l, t, r, b))
        worst_row = max(worst_row, rel)
print('cases', cases, 'bad', bad, 'pixel', worst_pixel, 'vertex', worst_vertex, 'row', worst_row)
)",
               f);
    std::fclose(f);
    // Setting this variable to a folder keeps the data and the script after the temporary folder
    // is gone.
    if (const char* keep = std::getenv("KV_KEEP_RECTMASK"))
        kv::testing::RunShell("cp " + data + " " + script + " " + keep);
    // Starts as a failure, so a status that was not filled in does not count as success.
    int status = 1;
    const std::string out =
        kv::testing::RunShell("/usr/bin/python3 " + script + " " + data + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    // The script exits normally even when it finds bad rows, so its summary line is the verdict.
    // Requiring the full case count also shows that every record was read.
    EXPECT_NE(out.find("cases 10000 bad 0 "), std::string::npos) << out;
    std::printf("%s", out.c_str());
}

}  // namespace
}  // namespace imaging::engine::testing
