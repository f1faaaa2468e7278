// Cubic resampler: 4-lane path against a plain model, invariants, rounding, and an outside reference.
#include "driver/media/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/random.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// Plain model of a Run, written from the pass descriptions over the resampler's own tables: floats
// summed in the same order, then each row written by `groupRounding` (whole groups of 8 to nearest
// even, the rest +0.5 and truncated) or +0.5 truncation throughout.
std::vector<BYTE> modelRun(const CResampler& r, const std::vector<BYTE>& src, int32_t srcStride, bool simd) {
    // Results are later compared for exact equality, and float sums depend on their order. The
    // order of passes and additions here must therefore follow the resampler's own.
    const uint32_t sw = r.srcWidth, sh = r.srcHeight, dw = r.dstWidth, dh = r.dstHeight;
    const auto hpass = [&](const std::vector<float>& in) {
        std::vector<float> out(dw, 0.0f);
        const ResampleFilter& f = *r.horizontal;
        // A null table means equal sizes: samples pass through without any filtering.
        if (f.table == nullptr) {
            for (uint32_t x = 0; x < dw; ++x) out[x] = in[x];
        } else if (sw <= dw) {
            // Up-scaling gathers. The table has one entry per output sample, and each entry names
            // the source samples to weigh and sum.
            for (uint32_t i = 0; i < dw; ++i) {
                const ResampleTap& e = f.table[i];
                float acc = 0.0f;
                for (int t = 0; t < e.taps; ++t) acc += e.weights[t] * in[e.start + t];
                out[i] = acc;
            }
        } else {
            // Down-scaling scatters. The table has one entry per source sample, and each sample
            // adds a share of itself to several outputs, which is why out must start at zero.
            for (uint32_t j = 0; j < sw; ++j) {
                const ResampleTap& e = f.table[j];
                for (int t = 0; t < e.taps; ++t) out[e.start + t] += in[j] * e.weights[t];
            }
        }
        return out;
    };
    const auto row = [&](uint32_t y) {
        std::vector<float> v(sw);
        for (uint32_t x = 0; x < sw; ++x) v[x] = src[y * srcStride + x];
        return v;
    };
    std::vector<std::vector<float>> rows(dh);
    const ResampleFilter& v = *r.vertical;
    // When the height shrinks, the vertical pass comes first: source rows are added at full source
    // width into dh accumulators, and each finished accumulator then gets one horizontal pass.
    if (dh < sh) {
        std::vector<std::vector<float>> acc(dh, std::vector<float>(sw, 0.0f));
        for (uint32_t j = 0; j < sh; ++j) {
            const ResampleTap& e = v.table[j];
            const std::vector<float> in = row(j);
            for (int t = 0; t < e.taps; ++t)
                for (uint32_t x = 0; x < sw; ++x) acc[e.start + t][x] += in[x] * e.weights[t];
        }
        for (uint32_t i = 0; i < dh; ++i) rows[i] = hpass(acc[i]);
    } else if (v.table == nullptr) {
        for (uint32_t i = 0; i < dh; ++i) rows[i] = hpass(row(i));
    } else {
        // When the height grows, the order is reversed: the source rows an output needs are first
        // brought to the output width, then blended. The model repeats the horizontal pass for
        // each tap, which is slow but simple.
        for (uint32_t i = 0; i < dh; ++i) {
            const ResampleTap& e = v.table[i];
            std::vector<float> out(dw, 0.0f);
            std::vector<std::vector<float>> taps;
            for (int t = 0; t < e.taps; ++t) taps.push_back(hpass(row(e.start + t)));
            for (uint32_t x = 0; x < dw; ++x) {
                float a = 0.0f;
                for (int t = 0; t < e.taps; ++t) a += e.weights[t] * taps[t][x];
                out[x] = a;
            }
            rows[i] = out;
        }
    }
    std::vector<BYTE> dst(dw * dh);
    for (uint32_t i = 0; i < dh; ++i) {
        // Only whole groups of eight use the SIMD rounding. With dw = 17 that is columns 0 to 15,
        // and column 16 follows the plain rule. Without SIMD the group part is empty.
        const uint32_t groups = simd ? dw / 8 * 8 : 0;
        for (uint32_t x = 0; x < dw; ++x) {
            const float value = rows[i][x];
            // In the default rounding mode nearbyint sends ties to the even number, so 2.5 gives 2
            // in a group but 3 in the tail.
            const float rounded = x < groups ? std::nearbyint(value) : std::trunc(value + 0.5f);
            // The clamp must come before the cast, since converting a float outside a byte's range
            // is undefined. Cubic weights can be negative, so such values do occur.
            dst[i * dw + x] = static_cast<BYTE>(std::clamp(rounded, 0.0f, 255.0f));
        }
    }
    return dst;
}

// Runs into a buffer that may have padding, then returns the rows packed tightly so callers can
// compare without regard to stride. The 0xCD fill shows any write between the end of a row and the
// next.
std::vector<BYTE> run(CResampler& r, const std::vector<BYTE>& src, int32_t srcStride, int32_t dstStride) {
    std::vector<BYTE> dst(static_cast<size_t>(dstStride) * r.dstHeight, 0xCD);
    r.Run(src.data(), dst.data(), srcStride, dstStride);
    std::vector<BYTE> tight(r.dstWidth * r.dstHeight);
    for (uint32_t y = 0; y < r.dstHeight; ++y) {
        std::memcpy(&tight[y * r.dstWidth], &dst[y * dstStride], r.dstWidth);
        for (int32_t x = static_cast<int32_t>(r.dstWidth); x < dstStride; ++x) {
            EXPECT_EQ(dst[y * dstStride + x], 0xCD) << "written past the row";
        }
    }
    return tight;
}

struct Size {
    uint32_t sw, sh, dw, dh;
    double p;
};

TEST(Resampler, BothPathsMatchThePlainModel) {
    // The sizes mix growing and shrinking on each axis independently, such as 9x8 to 8x9, along
    // with equal sizes, single samples, and widths that leave a tail after groups of eight.
    const Size sizes[] = {
        {7, 5, 17, 9, 0.5},       {17, 9, 7, 5, 0.5},      {641, 3, 128, 3, 0.5}, {128, 96, 641, 7, 0.5},
        {9, 8, 8, 9, 0.5},        {8, 8, 8, 8, 0.0},       {33, 20, 33, 20, 0.5}, {640, 480, 128, 96, 0.5},
        {160, 120, 128, 96, 0.5}, {1, 1, 9, 3, 0.5},       {3, 2, 1, 1, 0.5},     {5, 7, 2, 3, 0.3},
        {2, 3, 17, 11, 0.7},      {64, 48, 160, 120, 0.0},
    };
    platform::base::Random15 random(7);
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.sw) + "x" + std::to_string(s.sh) + " -> " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh) + " p " + std::to_string(s.p));
        // Padding of 5 in the source and 3 in the destination makes sure that strides, not widths,
        // are used to step between rows.
        const int32_t srcStride = static_cast<int32_t>(s.sw) + 5;
        std::vector<BYTE> src(static_cast<size_t>(srcStride) * s.sh);
        for (BYTE& b : src) b = static_cast<BYTE>(random.next() & 255);
        for (const bool simd : {true, false}) {
            CResampler r;
            r.useSimd = simd;
            r.Configure(s.sw, s.sh, s.dw, s.dh, s.p);
            ASSERT_NE(r.horizontal, nullptr);
            ASSERT_NE(r.vertical, nullptr);
            ASSERT_NE(r.work, nullptr);
            // The work area must be aligned to 16 bytes, the size of four floats, as aligned
            // 4-lane loads and stores require.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(r.work) % 16, 0u);
            const auto got = run(r, src, srcStride, static_cast<int32_t>(s.dw) + 3);
            EXPECT_EQ(got, modelRun(r, src, srcStride, simd)) << (simd ? "4-lane" : "plain");
        }
    }
}

TEST(Resampler, RowWritingRoundsByPosition) {
    // Whole groups of 8 round ties to even; the tail (and every sample without SIMD) adds 0.5.
    const float row[11] = {2.5f, 3.5f, -0.5f, 254.5f, 255.5f, -7.0f, 300.0f, 0.49f, 2.5f, 3.5f, -0.6f};
    BYTE simd[11];
    BYTE plain[11];
    ResampleWriteRow(row, simd, 11, true);
    ResampleWriteRow(row, plain, 11, false);
    const BYTE wantSimd[11] = {2, 4, 0, 254, 255, 0, 255, 0, 3, 4, 0};
    const BYTE wantPlain[11] = {3, 4, 0, 255, 255, 0, 255, 0, 3, 4, 0};
    EXPECT_EQ(std::memcmp(simd, wantSimd, 11), 0);
    EXPECT_EQ(std::memcmp(plain, wantPlain, 11), 0);
}

TEST(Resampler, EqualSizesReproduceThePlane) {
    platform::base::Random15 random(3);
    std::vector<BYTE> src(37 * 21);
    for (BYTE& b : src) b = static_cast<BYTE>(random.next());
    CResampler r;
    r.Configure(37, 21, 37, 21, 0.5);
    EXPECT_EQ(r.horizontal->table, nullptr);
    EXPECT_EQ(r.vertical->table, nullptr);
    // The work area is in bytes: (37 + 19) & ~15 is 48 floats, or 192 bytes, more than the 37
    // floats of one row.
    EXPECT_EQ(r.workSize, 4u * ((37 + 19) & ~15u));
    EXPECT_EQ(run(r, src, 37, 37), src);
}

// A flat plane stays flat only if the weights reaching each output add up to one, borders
// included. Level 255 would show a sum slightly too small, and level 0 any constant offset.
TEST(Resampler, ConstantPlanesStayConstant) {
    const Size sizes[] = {{64, 48, 160, 120, 0.5},  {640, 480, 128, 96, 0.5}, {320, 240, 128, 96, 0.5},
                          {160, 120, 128, 96, 0.5}, {13, 7, 1000, 3, 0.5},    {640, 4, 128, 4, 0.0},
                          {3, 3, 8, 2, 0.5},        {1000, 5, 3, 1, 0.5}};
    for (const Size& s : sizes) {
        for (const BYTE level : {BYTE{0}, BYTE{17}, BYTE{128}, BYTE{255}}) {
            SCOPED_TRACE(std::to_string(s.sw) + " -> " + std::to_string(s.dw) + " level " +
                         std::to_string(level));
            std::vector<BYTE> src(s.sw * s.sh, level);
            CResampler r;
            r.Configure(s.sw, s.sh, s.dw, s.dh, s.p);
            const auto got = run(r, src, static_cast<int32_t>(s.sw), static_cast<int32_t>(s.dw));
            EXPECT_EQ(std::count(got.begin(), got.end(), level), static_cast<long>(got.size()));
        }
    }
}

TEST(Resampler, DownScaleEntriesReachAtMostFourOutputs) {
    CResampler r;
    r.Configure(640, 480, 128, 96, 0.5);
    const ResampleFilter& f = *r.horizontal;
    double total = 0;
    // When shrinking, the table is indexed by source sample, so there are 640 entries for 128
    // outputs.
    for (uint32_t j = 0; j < 640; ++j) {
        const ResampleTap& e = f.table[j];
        EXPECT_EQ(e.taps, 4);
        EXPECT_GE(e.start, 0);
        // With four taps, a start of at most 124 keeps the last one at output 127, inside the row,
        // so Run needs no bounds check on the scatter.
        EXPECT_LE(e.start, 128 - 4);
        for (float w : e.weights) total += w;
    }
    // Each output receives a total weight of one source sample's worth per source step.
    EXPECT_NEAR(total, 128.0, 1e-3);
    // Up-scaling gathers weights that sum to one after folding, at the borders too.
    CResampler up;
    // Growing from 64 to 160 turns the index around: one entry per output. Near the borders, taps
    // that would fall outside the source are folded onto samples inside it, and the sum must still
    // be one.
    up.Configure(64, 48, 160, 120, 0.5);
    for (uint32_t i = 0; i < 160; ++i) {
        const ResampleTap& e = up.horizontal->table[i];
        EXPECT_NEAR(e.weights[0] + e.weights[1] + e.weights[2] + e.weights[3], 1.0, 1e-6) << i;
    }
}

TEST(Resampler, ConfigureKeepsWhatDidNotChange) {
    CResampler r;
    r.Configure(320, 240, 128, 96, 0.5);
    ResampleFilter* h = r.horizontal;
    ResampleFilter* v = r.vertical;
    float* work = r.work;
    const auto before = PoolStats::allocationsSinceReset();
    r.Configure(320, 240, 128, 96, 0.5);
    // A repeated call with the same settings must not touch the pool, and the filters and work
    // area must stay at the same addresses.
    EXPECT_EQ(PoolStats::allocationsSinceReset(), before);
    EXPECT_EQ(r.horizontal, h);
    EXPECT_EQ(r.vertical, v);
    EXPECT_EQ(r.work, work);
    // A new height rebuilds only the vertical filter (the work area depends on the widths here).
    r.Configure(320, 200, 128, 96, 0.5);
    EXPECT_EQ(r.horizontal, h);
    EXPECT_EQ(r.work, work);
    // Nothing is allocated by Run.
    std::vector<BYTE> src(320 * 200, 9);
    std::vector<BYTE> dst(128 * 96);
    // The count is taken after the vectors and Configure are done, so any difference can only come
    // from Run.
    const auto beforeRun = PoolStats::allocationsSinceReset();
    r.Run(src.data(), dst.data(), 320, 128);
    EXPECT_EQ(PoolStats::allocationsSinceReset(), beforeRun);
    r.Release();
    EXPECT_EQ(r.horizontal, nullptr);
    EXPECT_EQ(r.work, nullptr);
}

TEST(Resampler, PoolFailureLeavesItInertAndRetries) {
    CResampler r;
    // All allocations under this tag fail until clearFailures, so Configure cannot build anything.
    PoolStats::failTag(MakeFourCC('V', 'a', 'm', 'p'));
    r.Configure(64, 48, 160, 120, 0.5);
    PoolStats::clearFailures();
    EXPECT_EQ(r.horizontal, nullptr);
    EXPECT_EQ(r.work, nullptr);
    std::vector<BYTE> src(64 * 48, 1);
    std::vector<BYTE> dst(160 * 120, 0xAB);
    // Run must check for missing filters itself and leave the destination alone; its callers get
    // no error from Configure in this test.
    r.Run(src.data(), dst.data(), 64, 160);  // nothing happens
    EXPECT_EQ(dst[0], 0xAB);
    // The arguments are the same as in the failed call. They must not be taken for "nothing
    // changed", or the resampler would stay without filters for good.
    r.Configure(64, 48, 160, 120, 0.5);
    ASSERT_NE(r.horizontal, nullptr);
    r.Run(src.data(), dst.data(), 64, 160);
    // The source is all ones and flat planes stay flat, so a 1 proves that the retried Run really
    // wrote.
    EXPECT_EQ(dst[0], 1);
    // Zero sizes make nothing and run nothing.
    CResampler empty;
    empty.Configure(0, 0, 0, 0, 0.5);
    empty.Run(src.data(), dst.data(), 0, 0);
}

TEST(Resampler, OvershootIsCutNotWrapped) {
    std::vector<BYTE> src(16 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x) src[y * 16 + x] = x < 8 ? 0 : 255;
    CResampler r;
    // Stretching 16 samples to 61 puts about four outputs on each source step, enough to show the
    // ringing beside the edge between samples 7 and 8.
    r.Configure(16, 4, 61, 4, 0.5);
    const auto got = run(r, src, 16, 61);
    // Catmull-Rom rings on both sides of the edge; the ring is clamped at 0 and 255.
    int zeros = 0, full = 0;
    for (uint32_t x = 0; x < 61; ++x) {
        zeros += got[x] == 0;
        full += got[x] == 255;
        if (x > 0) {
            // The filter dips below 0 before the edge and rises above 255 after it. Cut to the
            // limits, the row only ever climbs; if the values wrapped instead, a small negative
            // would turn into a number near 255 and the next comparison would fail.
            EXPECT_GE(got[x], got[x - 1]) << x;  // still monotone: nothing wrapped
        }
    }
    // The edge is near the middle of 61 outputs, so roughly 30 lie on each side. Asking for more
    // than 20 of each leaves room for the transition.
    EXPECT_GT(zeros, 20);
    EXPECT_GT(full, 20);
}

// 8-bit binary PGM written by ImageMagick.
std::vector<BYTE> readPgm(const std::string& name, int& w, int& h) {
    std::ifstream in(std::string(KV_TEST_DATA) + "/" + name, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one white space byte separates the header from the pixels. It is taken with get,
    // because skipping white space freely could swallow pixels that happen to have such values.
    in.get();
    std::vector<BYTE> data(static_cast<size_t>(w) * h);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream also turns false on a short read, so a truncated file is reported here along with
    // a wrong header.
    EXPECT_TRUE(in && magic == "P5" && maxval == 255) << name;
    return data;
}

TEST(Resampler, CloseToAnOutsideCubicOnRampsAndSteps) {
    // References: ImageMagick 6 "-filter Catrom" (p = 0.5) and "-filter Cubic" (B-spline, p = 0)
    // "-resize WxH!" of the same ramps and steps.
    struct Case {
        const char* file;
        uint32_t sw, dw;
        double p;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        int (*pixel)(int x);
        int tolerance;
    };
    const Case cases[] = {
        {"resample_ramp64_up160.pgm", 64, 160, 0.5, [](int x) { return std::min(255, x * 4); }, 1},
        {"resample_step64_up160.pgm", 64, 160, 0.5, [](int x) { return x >= 32 ? 200 : 40; }, 2},
        {"resample_ramp64_up160_bspline.pgm", 64, 160, 0.0, [](int x) { return std::min(255, x * 4); }, 1},
        {"resample_step64_up160_bspline.pgm", 64, 160, 0.0, [](int x) { return x >= 32 ? 200 : 40; }, 2},
        {"resample_ramp640_down128.pgm", 640, 128, 0.5, [](int x) { return x * 255 / 639; }, 1},
        // Edges on the output grid: the footprint integration keeps them sharp where the widened
        // reference kernel blurs one pixel on each side.
        {"resample_step640_down128.pgm", 640, 128, 0.5, [](int x) { return (x / 80) % 2 ? 220 : 30; }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int w = 0, h = 0;
        const std::vector<BYTE> reference = readPgm(c.file, w, h);
        ASSERT_EQ(w, static_cast<int>(c.dw));
        // Source and output are both four rows high, so only the horizontal filter works. All four
        // rows are alike, and comparing the first one below is enough.
        ASSERT_EQ(h, 4);
        std::vector<BYTE> src(c.sw * 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < c.sw; ++x)
                src[y * c.sw + x] = static_cast<BYTE>(c.pixel(static_cast<int>(x)));
        CResampler r;
        r.Configure(c.sw, 4, c.dw, 4, c.p);
        const auto got = run(r, src, static_cast<int32_t>(c.sw), static_cast<int32_t>(c.dw));
        int worst = 0;
        int total = 0;
        for (uint32_t x = 0; x < c.dw; ++x) {
            const int diff = std::abs(static_cast<int>(got[x]) - static_cast<int>(reference[x]));
            worst = std::max(worst, diff);
            total += diff;
        }
        // The worst pixel and the sum are limited separately. For the 640 to 128 step, single
        // pixels may be off by up to 16, but all 128 together by no more than 256, so the larger
        // error is confined to the few pixels at the edges.
        EXPECT_LE(worst, c.tolerance);
        // On average within a level, two where the reference blurs the grid-aligned edges.
        EXPECT_LE(total, static_cast<int>(c.dw) * (c.tolerance > 2 ? 2 : 1));
    }
}

}  // namespace
}  // namespace driver::core
