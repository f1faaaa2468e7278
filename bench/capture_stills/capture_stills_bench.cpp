// The capture element's 32-to-24-bit conversion of a 640 x 480 motion picture before it is saved: the
// packed row conversion against the pixel-by-pixel copy it replaces; `speedup` is plain time / packed.
#include <benchmark/benchmark.h>

#include <chrono>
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

double g_plainNs = 0;

// Runs `convert` over the picture for the benchmark's iterations; answers nanoseconds per picture.
template <typename F>
double timed(benchmark::State& state, F convert) {
    const std::vector<uint8_t> src = picture();
    std::vector<uint8_t> dst(size_t(kWidth) * 3 * kHeight);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        convert(src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
        total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    return total / double(state.iterations());
}

void BM_PixelByPixel(benchmark::State& state) {
    g_plainNs = timed(state, [](const uint8_t* s, uint8_t* d) {
        for (size_t n = 0; n < size_t(kWidth) * kHeight; ++n, s += 4, d += 3) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(BM_PixelByPixel);

void BM_PackedRows(benchmark::State& state) {
    const double ns = timed(state, [](const uint8_t* s, uint8_t* d) {
        for (int y = 0; y < kHeight; ++y)
            capture::Convert32To24Row(s + size_t(y) * kWidth * 4, d + size_t(y) * kWidth * 3, kWidth);
    });
    if (g_plainNs > 0) state.counters["speedup"] = g_plainNs / ns;
}
BENCHMARK(BM_PackedRows);

}  // namespace
