// Quarter-sample candidate error against a scalar model written from the formula.
#include "driver/interp/candidate_error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "driver/interp/vector_field.h"
#include "platform/base/random.h"

namespace driver::interp {
namespace {

int Avg(int a, int b) {
    return (a + b + 1) >> 1;
}

int Tap(int a, int b, int f) {
    switch (f) {
        case 0:
            return a;
        case 1:
            return Avg(a, Avg(a, b));
        case 2:
            return Avg(a, b);
        default:
            return Avg(Avg(a, b), b);
    }
}

// The candidate's sample at quarter position (4 * column + x, 4 * row + y), horizontal first.
int ModelSample(const std::vector<uint8_t>& ref, int stride, int64_t origin, int x, int y) {
    const int ix = x / 4, iy = y / 4;
    const int fx = std::abs(x) - 4 * std::abs(ix), fy = std::abs(y) - 4 * std::abs(iy);
    const int sx = x < 0 ? -1 : 1, sy = y < 0 ? -stride : stride;
    const int64_t p = origin + int64_t{iy} * stride + ix;
    auto at = [&](int64_t o) { return static_cast<int>(ref.at(static_cast<size_t>(o))); };
    const int h0 = fx ? Tap(at(p), at(p + sx), fx) : at(p);
    if (fy == 0) return h0;
    const int h1 = fx ? Tap(at(p + sy), at(p + sy + sx), fx) : at(p + sy);
    return Tap(h0, h1, fy);
}

int32_t ModelError(const std::vector<uint8_t>& ref, const std::vector<uint8_t>& cur, MotionVector v,
                   int32_t offset, int32_t stride, int32_t height, int32_t rowOffset) {
    const int64_t pos = int64_t{offset} + int64_t{rowOffset} * stride;
    const int64_t cpos = pos + int64_t{v.y / 4} * stride + v.x / 4;
    const int64_t lo = stride + 1, hi = int64_t{height - 9} * stride - 17;
    if (pos < lo || pos > hi || cpos < lo || cpos > hi) return 0x4000;
    int32_t sum = 0;
    for (int r = 0; r < 8; r += 2) {
        for (int i = 0; i < 16; ++i) {
            const int64_t o = pos + int64_t{r} * stride + i;
            sum += std::abs(static_cast<int>(cur.at(static_cast<size_t>(o))) -
                            ModelSample(ref, stride, o, v.x, v.y));
        }
    }
    return sum;
}

struct Picture {
    int32_t stride, height;
    std::vector<uint8_t> ref, cur;
    Picture(int32_t s, int32_t h, platform::base::Random15& rng)
        : stride(s), height(h), ref(size_t(s) * h), cur(size_t(s) * h) {
        for (auto& v : ref) v = static_cast<uint8_t>(rng.next() & 0xFF);
        for (auto& v : cur) v = static_cast<uint8_t>(rng.next() & 0xFF);
    }
    int32_t Error(MotionVector v, int32_t offset, int32_t rowOffset) const {
        return CandidateError(ref.data(), cur.data(), PackVector(v), offset, stride, height, rowOffset);
    }
};

TEST(CandidateErrorTest, EveryPhaseAndDirectionEqualsTheModel) {
    platform::base::Random15 rng(11);
    for (int32_t stride : {40, 57, 96}) {
        Picture pic(stride, 40, rng);
        for (int trial = 0; trial < 600; ++trial) {
            const MotionVector v{static_cast<int16_t>(rng.next() % 65 - 32),
                                 static_cast<int16_t>(rng.next() % 65 - 32)};
            const int32_t offset = rng.next() % (stride * 40);
            const int32_t rowOffset = rng.next() % 2;
            ASSERT_EQ(pic.Error(v, offset, rowOffset),
                      ModelError(pic.ref, pic.cur, v, offset, stride, 40, rowOffset))
                << v.x << "," << v.y << " at " << offset << " stride " << stride;
        }
    }
}

TEST(CandidateErrorTest, NamedCandidates) {
    platform::base::Random15 rng(5);
    Picture pic(40, 40, rng);
    const int32_t offset = 8 * (1 + 2 * 40);
    // Zero vector: the plain SAD of the two windows.
    int32_t plain = 0;
    for (int r = 0; r < 8; r += 2) {
        for (int i = 0; i < 16; ++i)
            plain += std::abs(pic.cur[offset + r * 40 + i] - pic.ref[offset + r * 40 + i]);
    }
    EXPECT_EQ(pic.Error({0, 0}, offset, 0), plain);
    // x = -1 reads the left neighbour; x = -4 is one whole sample left; x = -5 one left and a quarter more.
    auto shifted = [&](int x, int y) {
        return ModelError(pic.ref, pic.cur, MotionVector{int16_t(x), int16_t(y)}, offset, 40, 40, 0);
    };
    for (int x : {-1, -4, -5, 1, 2, 3, 5, 6, 7})
        EXPECT_EQ(pic.Error({int16_t(x), 0}, offset, 0), shifted(x, 0)) << x;
    for (int y : {2, -2}) EXPECT_EQ(pic.Error({0, int16_t(y)}, offset, 0), shifted(0, y)) << y;
    // x = -1 is avg(p, avg(p, p[-1])): check one sample by hand.
    {
        std::vector<uint8_t> ref(40 * 40, 0), cur(40 * 40, 0);
        ref[offset - 1] = 100;  // left neighbour of the window's first sample
        ref[offset] = 20;
        EXPECT_EQ(CandidateError(ref.data(), cur.data(), PackVector({-1, 0}), offset, 40, 40, 0),
                  Avg(20, Avg(20, 100)) + Avg(0, Avg(0, 20)));
    }
    // x = 4 * stride equals y = 4 while the origin stays inside.
    EXPECT_EQ(pic.Error({160, 0}, offset, 0), pic.Error({0, 4}, offset, 0));
    // Row offset 1 compares rows 1, 3, 5, 7.
    EXPECT_EQ(pic.Error({0, 0}, offset, 1), pic.Error({0, 0}, offset + 40, 0));
}

TEST(CandidateErrorTest, SafeAreaBounds) {
    // Stride 40 and height 20: origins 41..423 are compared.
    std::vector<uint8_t> ref(40 * 20, 7), cur(40 * 20, 9);
    auto err = [&](int32_t offset, MotionVector v, int32_t rowOffset) {
        return CandidateError(ref.data(), cur.data(), PackVector(v), offset, 40, 20, rowOffset);
    };
    EXPECT_EQ(err(41, {0, 0}, 0), 64 * 2);
    EXPECT_EQ(err(423, {0, 0}, 0), 64 * 2);
    EXPECT_EQ(err(40, {0, 0}, 0), kCandidateOutside);
    EXPECT_EQ(err(424, {0, 0}, 0), kCandidateOutside);
    EXPECT_EQ(err(41, {-4, 0}, 0), kCandidateOutside);  // candidate origin 40
    EXPECT_EQ(err(423, {4, 0}, 0), kCandidateOutside);  // candidate origin 424
    EXPECT_EQ(err(383, {0, 0}, 1), 64 * 2);             // moved origin 423
    EXPECT_EQ(err(384, {0, 0}, 1), kCandidateOutside);  // moved origin 424
    EXPECT_EQ(err(1, {0, 0}, 1), 64 * 2);               // the bound is tested on the moved origin, 41
    // A picture shorter than nine rows has no safe area.
    EXPECT_EQ(CandidateError(ref.data(), cur.data(), 0, 41, 40, 9, 0), kCandidateOutside);
    // Offsets far outside do not wrap around into the plane.
    EXPECT_EQ(err(INT32_MAX - 100, {0, 0}, 0), kCandidateOutside);
    EXPECT_EQ(err(41, {-32768, -32768}, 0), kCandidateOutside);
}

TEST(CandidateErrorTest, PhaseIndexAboveFifteenReadsNothing) {
    EXPECT_EQ(QuarterPelSad(nullptr, nullptr, 0, 4, 1, 40, 40), 0u);
    EXPECT_EQ(QuarterPelSad(nullptr, nullptr, 3, 7, 1, 40, 40), 0u);
}

}  // namespace
}  // namespace driver::interp
