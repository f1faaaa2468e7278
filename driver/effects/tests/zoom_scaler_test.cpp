// Zoom scaler: block list, filter tables, fixed-point rendering, sharpening and the SSE2 kernels.
#include "driver/effects/zoom_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using driver::core::kEffectsPoolTag;
using platform::kernel::PoolStats;

// A plane with a stride wider than its width and guard bytes after it.
struct Plane {
    // The 64 extra bytes and the row padding get the same fill as the picture, so a stray write
    // shows up as a changed value.
    Plane(int32_t w, int32_t h, int32_t s, BYTE fill = 0)
        : width(w), height(h), stride(s), bytes(s * h + 64, fill) {}
    // No check against width: x may run on into the row padding, which the tests use to look at
    // bytes right of the picture.
    BYTE& at(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * stride + x]; }
    int32_t width, height, stride;
    std::vector<BYTE> bytes;
};

// Padding and guard bytes are random too, and a fixed seed gives the same plane on each run, so a
// failure can be repeated.
Plane RandomPlane(int32_t w, int32_t h, int32_t s, uint32_t seed) {
    Plane p(w, h, s);
    std::mt19937 gen(seed);
    for (BYTE& b : p.bytes) {
        b = static_cast<BYTE>(gen());
    }
    return p;
}

// Brings a scaler to the point where it can render. One type goes to both source and destination
// because the setters refuse a mix. The checks are EXPECTs, so a refused setting is reported and
// the test carries on.
ZoomScaler& Configure(ZoomScaler& z, int32_t sw, int32_t sh, int32_t stride, int32_t dw, int32_t dh,
                      int32_t kind, float zoom, float cx = 0, float cy = 0, int32_t type = 3) {
    EXPECT_EQ(z.SetSource(sw, sh, stride, type), 0);
    EXPECT_EQ(z.SetDestination(dw, dh, type), 0);
    EXPECT_EQ(z.SetGeometry(kind, zoom, cx, cy), 0);
    return z;
}

// Compares the pool before and after each test. Locals of the test body are destroyed before
// TearDown runs, so blocks still counted there were not given back by their owner. Injected
// failures are cleared first so that they do not reach the next test.
class ZoomScalerTest : public ::testing::Test {
  protected:
    void SetUp() override { mark_ = PoolStats::mark(); }
    void TearDown() override {
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
    }
    PoolStats::Mark mark_ = 0;
};

TEST_F(ZoomScalerTest, BlockListAlignsReusesAndSurvivesPoolFailure) {
    AlignedBlockList list;
    void* a = list.AddAligned(100, 16);
    void* b = list.AddAligned(30, 64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    static_cast<BYTE*>(a)[99] = 7;
    EXPECT_EQ(list.Reallocate(a, 100, 16), a);  // same size keeps block and contents
    EXPECT_EQ(static_cast<BYTE*>(a)[99], 7);
    int dummy = 0;
    // A pointer the list did not hand out yields null instead of a new block.
    EXPECT_EQ(list.Reallocate(&dummy, 8, 16), nullptr);
    // A different size replaces the block: the count stays at 2, and the old pointer must not be
    // used afterwards.
    void* c = list.Reallocate(a, 200, 16);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(list.SizeOf(c), 200u);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Remove(&dummy), 1);

    PoolStats::failNth(2, kEffectsPoolTag);  // the entry array of the next add
    // The block itself is allocated first and succeeds, so the failing add has to give it back.
    // Otherwise the count would be wrong or the fixture would report a leak.
    EXPECT_EQ(list.AddAligned(10, 16), nullptr);
    EXPECT_EQ(list.Count(), 2);
    // Remove answers 0 for a block it owns and 1 for a foreign pointer. The other block must still
    // be found with its size.
    EXPECT_EQ(list.Remove(b), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.SizeOf(c), 200u);
}

TEST_F(ZoomScalerTest, TapWeightsSumToOneAndFollowTheKinds) {
    for (int32_t kind : {0, 1, 2, 3, 4, 5, 6}) {
        for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 0.999f}) {
            int16_t w[4];
            // The four weights must add up to exactly 32767, the fixed-point form of 1. A sum that
            // drifted with t would make flat areas brighter or darker from pixel to pixel.
            ZoomTapWeights(kind, t, w);
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 32767) << "kind " << kind << " t " << t;
        }
    }
    int16_t w[4];
    ZoomTapWeights(kZoomCubic, 0.0f, w);  // 1/6, 2/3, 1/6
    // 32767 / 6 is 5461.17 and is cut to 5461. With both outer weights at 5461 and the last at 0,
    // the sum rule leaves 21845 for w[1].
    EXPECT_EQ(w[0], 5461);
    EXPECT_EQ(w[2], 5461);
    EXPECT_EQ(w[3], 0);
    ZoomTapWeights(kZoomLinear, 0.25f, w);
    // 0.25 * 32767 is 8191.75, cut to 8191. The remainder, 24576, goes to w[1], which keeps the
    // sum exact.
    EXPECT_EQ(w[2], 8191);
    EXPECT_EQ(w[1], 32767 - 8191);
    ZoomTapWeights(kZoomNearest, 0.6f, w);
    // At 0.6 the right-hand neighbour w[2] is the closer sample and takes the full weight.
    EXPECT_EQ(w[2], 32767);
    EXPECT_EQ(w[1], 0);
    ZoomTapWeights(kZoomCubicConvolution, 0.5f, w);  // -1/16, 9/16, 9/16, -1/16
    // -32767 / 16 is -2047.94, so the cut goes towards zero for negative weights as well.
    EXPECT_EQ(w[0], -2047);
    EXPECT_EQ(w[3], -2047);
}

TEST_F(ZoomScalerTest, AxisTablesAtTheEdgesAndCentreLimits) {
    ZoomScaler z;
    Configure(z, 64, 48, 64, 64, 48, 5, 2.0f);
    // Kind 5: point sampling inside, linear at the edges.
    const AxisFilter& h = z.Filter(kLumaHorizontal);
    int interiorPoint = 0;
    for (int32_t x = 0; x < 64; ++x) {
        const int16_t* t = h.taps + 4 * x;
        const int32_t hIndex = static_cast<int32_t>(h.indices[x]);
        // An index names the first of four neighbouring samples, so index + 3 must not pass 63,
        // the last sample of a 64 wide row.
        EXPECT_LE(hIndex + 3, 63);
        if (t[1] == 32767 && t[0] == 0 && t[2] == 0 && t[3] == 0) {
            ++interiorPoint;
        }
    }
    // At least 51 of the 64 outputs must take a single sample at full weight; up to 13 are left
    // for the edges, where the linear filter may blend.
    EXPECT_GT(interiorPoint, 50);

    // centreX beyond the limit gives the same tables as the limit (25 at zoom 2).
    ZoomScaler a;
    ZoomScaler b;
    Configure(a, 64, 48, 64, 64, 48, 4, 2.0f, 25.0f);
    Configure(b, 64, 48, 64, 64, 48, 4, 2.0f, 80.0f);
    for (int32_t axis = 0; axis < 4; ++axis) {
        const AxisFilter& fa = a.Filter(axis);
        const AxisFilter& fb = b.Filter(axis);
        // The field last is the final output position, not a count, hence the + 1. Each position
        // has one index and four taps.
        const int32_t n = fa.last + 1;
        EXPECT_TRUE(std::equal(fa.taps, fa.taps + 4 * n, fb.taps));
        EXPECT_TRUE(std::equal(fa.indices, fa.indices + n, fb.indices));
    }
    // At zoom 1.0 the limit is 0: any centre gives the identity table.
    ZoomScaler c;
    Configure(c, 64, 48, 64, 64, 48, 2, 1.0f, -40.0f, 30.0f);
    for (int32_t x = 0; x < 64; ++x) {
        const int16_t* t = c.Filter(kLumaHorizontal).taps + 4 * x;
        // Finds which of the four taps falls on sample x itself. It is not a fixed slot: at x = 0
        // the index cannot go below 0, so it is tap 0, while a group starting at 60 puts x = 63 in
        // tap 3.
        const int32_t tap = x - c.Filter(kLumaHorizontal).indices[x];
        EXPECT_EQ(t[tap], 32767) << x;
    }
}

TEST_F(ZoomScalerTest, IdentityLosesAtMostOneStep) {
    ZoomScaler z;
    // The source stride of 80 differs from the width of 64 and from the output stride, so mixing
    // up the strides would skew the rows and fail.
    Configure(z, 64, 32, 80, 64, 32, kZoomLinear, 1.0f);
    Plane src = RandomPlane(64, 32, 80, 3);
    src.at(5, 5) = 255;
    src.at(6, 5) = 128;
    Plane dst(64, 32, 64);
    z.ScalePlane(src.bytes.data(), dst.bytes.data(), 64, true);
    for (int32_t y = 0; y < 32; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const int d = src.at(x, y) - dst.at(x, y);
            // The loss goes one way: an output may be one below its source but not above it. The
            // two pixels set by hand pin this down, 255 becoming 254 and 128 becoming 127.
            ASSERT_TRUE(d == 0 || d == 1) << x << "," << y;
        }
    }
    EXPECT_EQ(dst.at(5, 5), 254);
    EXPECT_EQ(dst.at(6, 5), 127);
}

// Flat stays flat and a ramp stays linear inside, for every filtering kind and several zooms.
TEST_F(ZoomScalerTest, FlatAndRampAreKept) {
    for (int32_t kind : {1, 2, 3, 4, 6}) {
        for (float zoom : {1.0f, 1.5f, 2.0f, 3.3f}) {
            ZoomScaler z;
            Configure(z, 160, 120, 160, 320, 240, kind, zoom, 7.0f, -3.0f);
            Plane flat(160, 120, 160, 100);
            Plane out(320, 240, 320);
            z.ScalePlane(flat.bytes.data(), out.bytes.data(), 320, true);
            // Copies just the 320 * 240 picture bytes; the guard bytes behind them keep their 0
            // and would fail the check.
            for (BYTE v : std::vector<BYTE>(out.bytes.begin(), out.bytes.begin() + 320 * 240)) {
                // 99 is allowed because the fixed point may lose one step, as in the identity
                // case.
                ASSERT_TRUE(v == 99 || v == 100) << "kind " << kind << " zoom " << zoom << " got " << int(v);
            }
            if (kind == 1) {
                continue;
            }
            Plane ramp(160, 120, 160);
            for (int32_t y = 0; y < 120; ++y) {
                for (int32_t x = 0; x < 160; ++x) {
                    // Values run from 40 to 199, so the ramp does not wrap in a byte.
                    ramp.at(x, y) = static_cast<BYTE>(x + 40);
                }
            }
            z.ScalePlane(ramp.bytes.data(), out.bytes.data(), 320, true);
            // Output step in source pixels: 160 / (320 * zoom).
            const double step = 0.5 / zoom;
            for (int32_t y = 20; y < 220; y += 50) {
                for (int32_t x = 8; x < 312; ++x) {
                    // Measured from the output at column 8, so the shift caused by the off-centre
                    // window drops out and just the slope is tested. At zoom 2 the step is 0.25,
                    // so column 16 should be 2 above column 8.
                    const double expected = out.bytes[static_cast<size_t>(y) * 320 + 8] + (x - 8) * step;
                    ASSERT_NEAR(out.bytes[static_cast<size_t>(y) * 320 + x], expected, 1.6)
                        << "kind " << kind << " zoom " << zoom << " x " << x;
                }
            }
        }
    }
}

// Luma is written in groups of 16: 900 columns hold 56 groups, which end at column 896, and the
// last four columns are cleared to black. The matching chroma row of 450 ends at 448 and its two
// spare columns get the neutral value 128.
TEST_F(ZoomScalerTest, WritesWholeGroupsOnlyAndClearsTheRest) {
    ZoomScaler z;
    Configure(z, 320, 240, 320, 900, 120, kZoomLinear, 1.0f);
    Plane src(320, 240, 320, 200);
    Plane luma(900, 120, 912, 77);
    Plane chroma(450, 60, 456, 77);
    z.ScalePlane(src.bytes.data(), luma.bytes.data(), 912, true);
    // The stride passed for chroma is still the luma one, 912; the scaler halves it to the 456 of
    // this plane. The flat source can serve as chroma because that plane needs fewer bytes.
    z.ScalePlane(src.bytes.data(), chroma.bytes.data(), 912, false);
    for (int32_t y : {0, 59, 119}) {
        EXPECT_EQ(luma.at(895, y), 199);
        for (int32_t x = 896; x < 900; ++x) {
            EXPECT_EQ(luma.at(x, y), 0);
        }
        EXPECT_EQ(luma.at(905, y), 77);  // beyond the rectangle: untouched
    }
    for (int32_t y : {0, 59}) {
        EXPECT_EQ(chroma.at(447, y), 199);
        EXPECT_EQ(chroma.at(448, y), 128);
        EXPECT_EQ(chroma.at(449, y), 128);
        // Column 450 is the first padding byte of the chroma row and must keep its fill.
        EXPECT_EQ(chroma.at(450, y), 77);
    }
}

TEST_F(ZoomScalerTest, SettersRefuseBadValuesAndMixedTypes) {
    ZoomScaler z;
    EXPECT_EQ(z.SetSource(64, 48, 64, 3), 0);
    // The type has to match the source set before. The check works the other way round too: below,
    // a source of another type is refused once a destination stands.
    EXPECT_EQ(z.SetDestination(64, 48, 4), 10);
    EXPECT_EQ(z.SetDestination(64, 48, 3), 0);
    EXPECT_EQ(z.SetSource(64, 48, 64, 6), 10);
    EXPECT_EQ(z.SetSource(4, 48, 64, 3), 10);   // too narrow for four taps of chroma
    EXPECT_EQ(z.SetSource(64, 48, 32, 3), 10);  // stride below width
    EXPECT_EQ(z.SetDestination(0, 48, 3), 10);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1e-40f is above zero and finite, but its reciprocal, 1e40, does not fit a float, so it has
    // to be refused like zero.
    for (float zoom : {0.0f, -1.0f, inf, nan, 1e-40f}) {
        EXPECT_EQ(z.SetGeometry(2, zoom, 0, 0), 10) << zoom;
    }
    EXPECT_EQ(z.SetGeometry(2, 2.0f, nan, 0), 10);
    EXPECT_EQ(z.SetGeometry(2, 2.0f, 0, inf), 10);
    // Not ready, since no geometry has been accepted yet. The refused calls have not undone the
    // good source and destination either: one valid SetGeometry is enough to make the scaler
    // ready.
    EXPECT_FALSE(z.Ready());
    EXPECT_EQ(z.SetGeometry(2, 2.0f, 0, 0), 0);
    EXPECT_TRUE(z.Ready());
}

TEST_F(ZoomScalerTest, PoolFailureLeavesTheScalerUnableToScale) {
    ZoomScaler z;
    EXPECT_EQ(z.SetSource(64, 48, 64, 3), 0);
    // Geometry is accepted before a destination is known. That leaves the destination as the last
    // missing piece, so the pool failure shows up in SetDestination.
    EXPECT_EQ(z.SetGeometry(2, 1.0f, 0, 0), 0);
    PoolStats::failTag(kEffectsPoolTag);
    // 2 stands for a failed allocation, as opposed to 10 for a refused value.
    EXPECT_EQ(z.SetDestination(64, 48, 3), 2);
    PoolStats::clearFailures();
    EXPECT_FALSE(z.Ready());
    Plane src(64, 48, 64, 50);
    Plane dst(64, 48, 64, 9);
    EXPECT_EQ(z.ScalePlane(src.bytes.data(), dst.bytes.data(), 64, true), 0);
    EXPECT_EQ(dst.at(10, 10), 9);  // nothing written
    // Repeating the failed call alone repairs the scaler; source and geometry are still
    // remembered.
    EXPECT_EQ(z.SetDestination(64, 48, 3), 0);
    EXPECT_TRUE(z.Ready());
}

TEST_F(ZoomScalerTest, SharpeningGainsAndCoring) {
    struct Case {
        float strength;
        int16_t g0;
        bool coring;
        int32_t spacing;
    };
    // The strength is cut to a whole gain: 1.67 becomes 1, and 0.7 becomes 0, which also sets the
    // spacing to 0 in spite of the 1 asked for. Coring is on at 9 but not at 8 or below.
    const Case cases[] = {{8.0f, 8, false, 1},
                          {9.0f, 9, true, 1},
                          {-5.0f, -5, false, 1},
                          {0.7f, 0, false, 0},
                          {1.67f, 1, false, 1}};
    for (const Case& c : cases) {
        ZoomScaler z;
        z.SetSharpening(1, c.strength);
        EXPECT_EQ(z.Gain(0), c.g0) << c.strength;
        EXPECT_EQ(z.Coring(), c.coring) << c.strength;
        EXPECT_EQ(z.Spacing(), c.spacing) << c.strength;
        EXPECT_EQ(z.Gain(2), 32);
        EXPECT_EQ(z.Gain(3), 4095);
    }
    // Strength 9: gain 8 up to |L| = 32, gain 9 above (less the offset 32).
    const SharpenParams cored{9, 8, 32, true, false, 1};
    const SharpenParams linear8{8, 8, 32, false, false, 1};
    const int32_t c = 129;  // brightness weight c - 1 = 128: S = (g * 128) >> 9 = g / 4
    for (int32_t lap : {0, 8, 32}) {
        // The last argument is a neighbour, not the centre, so lowering it by lap makes L equal to
        // lap.
        EXPECT_EQ(SharpenValue(c, c, c, c, c - lap, cored), SharpenValue(c, c, c, c, c - lap, linear8))
            << lap;
    }
    // Past the joint the two differ: 2064 + 328 / 4 = 2146 with coring, against 2064 + 320 / 4 =
    // 2144 with the plain gain of 8.
    EXPECT_EQ(SharpenValue(c, c, c, c, c - 40, cored), 16 * c + (9 * 40 - 32) / 4);
    EXPECT_EQ(SharpenValue(c, c, c, c, c - 40, linear8), 16 * c + 8 * 40 / 4);
    // Negative lobe: unweighted, m = -L - 1 under coring.
    EXPECT_EQ(SharpenValue(c, c, c, c, c + 40, linear8), 16 * c - 8 * 40);
    // For L = -40 the magnitude used is 39, so 9 * 39 - 32 = 319 is taken off and 1745 remains;
    // the plain gain of 8 gives 1744.
    EXPECT_EQ(SharpenValue(c, c, c, c, c + 40, cored), 16 * c - (9 * 39 - 32));
    // Negative gain softens: a bright centre is pulled down.
    const SharpenParams soft{-4, 0, 32, false, false, 1};
    EXPECT_LT(SharpenValue(c, c, c, c, c - 40, soft), 16 * c);
    // B-spline kinds add 4L to the base.
    const SharpenParams boost{0, 0, 32, false, true, 1};
    EXPECT_EQ(SharpenValue(c, c, c, c, c - 40, boost), 16 * c + 160);
}

// With a spacing of 2 the filter needs the rows two above and two below, which rows 0, 1, 14 and
// 15 of 16 do not have. Those rows must come out as exact copies, without even the one-step loss
// of the linear kind.
TEST_F(ZoomScalerTest, SharpeningLeavesTheBorderRowsPlain) {
    ZoomScaler z;
    Configure(z, 32, 16, 32, 32, 16, kZoomCopy, 1.0f);
    z.SetSharpening(2, 20.0f);
    Plane src = RandomPlane(32, 16, 32, 11);
    Plane dst(32, 16, 32);
    z.ScalePlane(src.bytes.data(), dst.bytes.data(), 32, true);
    for (int32_t y : {0, 1, 14, 15}) {
        for (int32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(dst.at(x, y), src.at(x, y)) << x << "," << y;
        }
    }
    int changed = 0;
    for (int32_t x = 0; x < 32; ++x) {
        changed += dst.at(x, 8) != src.at(x, 8);
    }
    // Guards against passing with sharpening switched off: in a middle row more than 8 of the 32
    // pixels must differ from the source.
    EXPECT_GT(changed, 8);
}

// Every SSE2 kernel against its scalar twin over odd widths, including gains that wrap.
TEST_F(ZoomScalerTest, Sse2KernelsMatchScalarTwins) {
    const ZoomKernels& s = ScalarZoomKernels();
    const ZoomKernels& v = Sse2ZoomKernels();
    std::mt19937 gen(5);
    for (int32_t n : {1, 7, 8, 9, 17, 641}) {
        // Three rows of n + 8 bytes lie one after the other, giving the sharpening kernel its row
        // above, current row and row below.
        std::vector<BYTE> rows(3 * (n + 8));
        for (BYTE& b : rows) {
            b = static_cast<BYTE>(gen());
        }
        const BYTE* up = rows.data();
        const BYTE* cur = up + n + 8;
        const BYTE* down = cur + n + 8;
        alignas(16) int16_t a[656];
        alignas(16) int16_t b[656];
        s.convertRow(cur, a, n);
        v.convertRow(cur, b, n);
        ASSERT_TRUE(std::equal(a, a + n, b)) << n;
        if (n >= 2) {
            // The Laplacian of bytes reaches 4 * 255 = 1020, so gains of 90 and 1000 go beyond 16
            // bits. The scalar code must then wrap exactly as the 16-bit SSE2 arithmetic does.
            for (int16_t g0 : {int16_t{3}, int16_t{9}, int16_t{-7}, int16_t{90}, int16_t{1000}}) {
                for (bool coring : {false, true}) {
                    for (int32_t d : {1, 2}) {
                        // The rows handed to sharpenRow hold at least 2 * d samples, keeping the
                        // left and right border parts from overlapping.
                        if (n < 2 * d) {
                            continue;
                        }
                        const SharpenParams p{g0, 8, 32, coring, g0 == 9, d};
                        s.sharpenRow(up, cur, down, a, n, p);
                        v.sharpenRow(up, cur, down, b, n, p);
                        ASSERT_TRUE(std::equal(a, a + n, b)) << n << " g0 " << g0 << " d " << d;
                        std::vector<BYTE> pa(n);
                        std::vector<BYTE> pb(n);
                        // Both packers read the same row a, so a difference here comes from
                        // packing alone. The wrapped gains above also supply values far outside
                        // the byte range.
                        s.packRow(a, pa.data(), n);
                        v.packRow(a, pb.data(), n);
                        ASSERT_EQ(pa, pb);
                    }
                }
            }
        }
    }
    // Filter and combine with random weights (the sums wrap as the fixed point does).
    const int32_t count = 648;
    alignas(16) int16_t row[700];
    alignas(16) int16_t taps[4 * count];
    uint16_t index[count];
    alignas(16) int16_t ha[count];
    alignas(16) int16_t hb[count];
    for (int16_t& x : row) {
        x = static_cast<int16_t>(gen());
    }
    for (int32_t i = 0; i < count; ++i) {
        // The largest index is 689, so its four taps end at 692, inside the 700 samples of the
        // row.
        index[i] = static_cast<uint16_t>(gen() % 690);
        for (int32_t j = 0; j < 4; ++j) {
            taps[4 * i + j] = static_cast<int16_t>(gen());
        }
    }
    s.filterRow(row, taps, index, ha, count);
    v.filterRow(row, taps, index, hb, count);
    ASSERT_TRUE(std::equal(ha, ha + count, hb));
    alignas(16) int16_t r[4][count];
    for (auto& line : r) {
        for (int16_t& x : line) {
            x = static_cast<int16_t>(gen());
        }
    }
    const int16_t* rp[4] = {r[0], r[1], r[2], r[3]};
    // Negative outer weights as in the cubic convolution kind. They add up to 32800, slightly
    // above the 32767 of a real table, which puts some strain on the upper limit.
    const int16_t w[4] = {-3000, 20000, 16000, -200};
    std::vector<BYTE> oa(count);
    std::vector<BYTE> ob(count);
    s.combineRows(rp, w, oa.data(), count);
    v.combineRows(rp, w, ob.data(), count);
    EXPECT_EQ(oa, ob);
}

// Whole planes through both variants, byte for byte, over kinds, sizes, sharpening and both planes.
TEST_F(ZoomScalerTest, Sse2ScalerMatchesScalarScaler) {
    struct Case {
        int32_t sw, sh, stride, dw, dh, kind;
        float zoom, cx, cy;
        int32_t spacing;
        float strength;
        int32_t type;
    };
    // The sizes are picked for their remainders as well: 33 is two groups of 16 plus one column,
    // 900 leaves four, and the 8 x 8 source is the narrowest used in these tests. Spacing 0 with
    // strength 0 runs a plane with sharpening off.
    const Case cases[] = {
        {8, 8, 8, 16, 16, 2, 1.0f, 0, 0, 1, 5.0f, 3},
        {24, 10, 40, 33, 17, 4, 1.3f, 10, -9, 2, 12.0f, 4},
        {72, 40, 72, 144, 80, 6, 2.5f, -50, 50, 1, 30.0f, 3},
        {320, 240, 336, 640, 480, 4, 1.0f, 0, 0, 1, 33.0f, 3},
        {320, 240, 320, 176, 144, 3, 1.0f, 0, 0, 2, -6.0f, 3},
        {64, 48, 64, 64, 48, 0, 1.0f, 0, 0, 1, 40.0f, 6},
        {160, 120, 160, 900, 60, 1, 1.7f, 20, 20, 0, 0.0f, 4},
        {40, 16, 48, 40, 16, 5, 4.0f, 3, 3, 1, 9.0f, 3},
    };
    for (const Case& c : cases) {
        ZoomScaler fast;
        ZoomScaler plain(ScalarZoomKernels());
        for (ZoomScaler* z : {&fast, &plain}) {
            Configure(*z, c.sw, c.sh, c.stride, c.dw, c.dh, c.kind, c.zoom, c.cx, c.cy, c.type);
            z->SetSharpening(c.spacing, c.strength);
        }
        const Plane src = RandomPlane(c.sw, c.sh, c.stride, static_cast<uint32_t>(c.dw * 7 + c.kind));
        // Eight bytes of padding follow each row, and the comparison below takes in the whole
        // buffer with padding and guard bytes. A kernel that writes too far in one variant shows
        // up as a difference.
        const int32_t outStride = c.dw + 8;
        for (bool luma : {true, false}) {
            Plane a(c.dw, c.dh, outStride, 1);
            Plane b(c.dw, c.dh, outStride, 1);
            fast.ScalePlane(src.bytes.data(), a.bytes.data(), outStride, luma);
            plain.ScalePlane(src.bytes.data(), b.bytes.data(), outStride, luma);
            ASSERT_EQ(a.bytes, b.bytes) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " kind "
                                        << c.kind << (luma ? " luma" : " chroma");
        }
    }
}

// Down-scaling skips source rows: every output row must combine four consecutive source rows.
TEST_F(ZoomScalerTest, DownScalingCombinesConsecutiveRows) {
    ZoomScaler z;
    Configure(z, 16, 96, 16, 16, 40, kZoomLinear, 1.0f);
    Plane src(16, 96, 16);
    for (int32_t y = 0; y < 96; ++y) {
        // Each row is flat with its own value, 20 to 210, two steps from its neighbours. The
        // output therefore tells which rows were combined, and one column is enough to check.
        std::fill_n(&src.at(0, y), 16, static_cast<BYTE>(2 * y + 20));
    }
    Plane dst(16, 40, 16);
    z.ScalePlane(src.bytes.data(), dst.bytes.data(), 16, true);
    const AxisFilter& v = z.Filter(kLumaVertical);
    for (int32_t y = 0; y < 40; ++y) {
        double expected = 0;
        for (int32_t j = 0; j < 4; ++j) {
            // Rebuilds the result from the scaler's own table: four rows starting at the index,
            // weighted by taps / 32767. Using a group one row off would shift the result by 2,
            // beyond the tolerance of 1.5.
            expected += v.taps[4 * y + j] / 32767.0 * (2 * (v.indices[y] + j) + 20);
        }
        ASSERT_NEAR(dst.at(3, y), expected, 1.5) << y;
    }
}

// Random sizes, zooms (below 1 too), far-off centres and gains: every read and write stays inside the planes
// (exactly sized here, so the sanitizer sees any overrun) and nothing outside the rectangle changes.
TEST_F(ZoomScalerTest, RandomGeometryStaysInsideItsPlanes) {
    std::mt19937 gen(21);
    const auto pick = [&gen](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
    };
    for (int32_t round = 0; round < 150; ++round) {
        const int32_t type = std::array<int32_t, 3>{3, 4, 6}[pick(0, 2)];
        // 8 is the lower bound because chroma is half as wide and still needs four samples for its
        // taps.
        const int32_t sw = pick(8, 120);
        const int32_t sh = pick(8, 90);
        // The padding is even, so halving keeps it exact: width 9 with stride 13 gives chroma
        // width 4 and stride 6.
        const int32_t stride = sw + 2 * pick(0, 8);
        const int32_t dw = pick(1, 200);
        const int32_t dh = pick(1, 150);
        const int32_t dstStride = dw + 2 * pick(0, 8);
        const float zoom = std::uniform_real_distribution<float>(0.2f, 12.0f)(gen);
        const float cx = std::uniform_real_distribution<float>(-500.0f, 500.0f)(gen);
        const float cy = std::uniform_real_distribution<float>(-500.0f, 500.0f)(gen);
        ZoomScaler z;
        ASSERT_EQ(z.SetSource(sw, sh, stride, type), 0);
        ASSERT_EQ(z.SetDestination(dw, dh, type), 0);
        ASSERT_EQ(z.SetGeometry(pick(0, 7), zoom, cx, cy), 0);
        z.SetSharpening(pick(0, 3), static_cast<float>(pick(-40, 200)));
        for (bool luma : {true, false}) {
            const int32_t planeW = luma ? sw : sw / 2;
            // Type 3 halves chroma in both directions, type 4 in width alone. Type 6 has no chroma
            // plane to scale here and is passed over below.
            const int32_t planeH = luma || type != 3 ? sh : sh / 2;
            const int32_t planeStride = luma ? stride : stride / 2;
            const int32_t outW = luma ? dw : dw / 2;
            const int32_t outH = luma || type != 3 ? dh : dh / 2;
            const int32_t outStride = luma ? dstStride : dstStride / 2;
            if (!luma && (type == 6 || outH == 0)) {
                continue;
            }
            // The last row carries no padding: 10 columns at stride 12 over 3 rows make 34 bytes,
            // not 36. Reading a full stride there would leave the buffer.
            std::vector<BYTE> src(static_cast<size_t>(planeStride) * (planeH - 1) + planeW);
            for (BYTE& b : src) {
                b = static_cast<BYTE>(gen());
            }
            // A destination one column wide has a chroma width of 0; the lower bound of 1 keeps
            // the buffer from being empty.
            std::vector<BYTE> dst(
                static_cast<size_t>(outStride) * (std::max(outH, 1) - 1) + std::max(outW, 1), 77);
            z.ScalePlane(src.data(), dst.data(), dstStride, luma);  // chroma halves the luma stride
            for (int32_t y = 0; y < outH; ++y) {
                // The size check ends the scan in the last row, which has no padding to look at.
                for (int32_t x = outW; x < outStride && static_cast<size_t>(y) * outStride + x < dst.size();
                     ++x) {
                    ASSERT_EQ(dst[static_cast<size_t>(y) * outStride + x], 77) << round;
                }
            }
        }
    }
}

}  // namespace
}  // namespace driver::effects
