// The capture element's 32-to-24-bit conversion of a 640 x 480 motion picture before it is saved: the
// packed row conversion against the pixel-by-pixel copy it replaces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "capture/snapshots.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> p(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 13 + 7);
    return p;
}

void BM_PackedRows(benchmark::State& state) {
    const std::vector<uint8_t> src = picture();
    std::vector<uint8_t> dst(size_t(kWidth) * 3 * kHeight);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            capture::Convert32To24Row(src.data() + size_t(y) * kWidth * 4,
                                      dst.data() + size_t(y) * kWidth * 3, kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_PackedRows);

void BM_PixelByPixel(benchmark::State& state) {
    const std::vector<uint8_t> src = picture();
    std::vector<uint8_t> dst(size_t(kWidth) * 3 * kHeight);
    for (auto _ : state) {
        const uint8_t* s = src.data();
        uint8_t* d = dst.data();
        for (size_t n = 0; n < size_t(kWidth) * kHeight; ++n, s += 4, d += 3) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_PixelByPixel);

}  // namespace
