// Whole-layer pixel traffic: a 4000 x 3000 24-bit layer written and read back through the exports
// against two plain copies of the same 36 MB, and a copy of the layer with its pixels against one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/engine/pixengin.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000, kStride = kWidth * 3;
// 36,000,000 bytes, rows packed without padding; the cast widens the stride before the
// multiplication.
constexpr size_t kBytes = static_cast<size_t>(kStride) * kHeight;

std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> v(kBytes);
    // The shifted term moves the sequence on by one every 4096 bytes, because i * 31 alone repeats
    // after 256: byte 0 is 0, and byte 4096 is 1.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    return v;
}

void BM_LayerSetAndGetBits(benchmark::State& state) {
    const std::vector<uint8_t> src = Pattern();
    // Zero-filled ahead of the loop, so its pages are already mapped when timing starts.
    std::vector<uint8_t> dst(kBytes);
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(0, 0, kWidth, kHeight, &error);
    for (auto _ : state) {
        pixSetLayerBits(src.data(), l, 0, 0, kWidth, kHeight, kStride, 0);
        pixGetLayerBits(dst.data(), l, 0, 0, kWidth, kHeight, kStride);
        benchmark::DoNotOptimize(dst.data());
    }
    pixDestroyLayer(l);
    // Each iteration moves the layer once in and once out, 72,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_LayerSetAndGetBits)->Unit(benchmark::kMillisecond);

// The peer: two memcpy of the same bytes.
void BM_TwoMemcpy(benchmark::State& state) {
    const std::vector<uint8_t> src = Pattern();
    std::vector<uint8_t> mid(kBytes), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(mid.data(), src.data(), kBytes);
        std::memcpy(dst.data(), mid.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * static_cast<int64_t>(kBytes));
}
BENCHMARK(BM_TwoMemcpy)->Unit(benchmark::kMillisecond);

void BM_CloneLayerWithPixels(benchmark::State& state) {
    const std::vector<uint8_t> src = Pattern();
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(0, 0, kWidth, kHeight, &error);
    // The pixels are written once here, so every clone starts from the same full layer.
    pixSetLayerBits(src.data(), l, 0, 0, kWidth, kHeight, kStride, 0);
    for (auto _ : state) {
        const PixHandle c = pixCloneLayer(l, 1, &error);
        benchmark::DoNotOptimize(c);
        // Only the clone is timed; destroying it is left out, yet has to happen in each round or
        // the clones would pile up.
        state.PauseTiming();
        pixDestroyLayer(c);
        state.ResumeTiming();
    }
    pixDestroyLayer(l);
}
BENCHMARK(BM_CloneLayerWithPixels)->Unit(benchmark::kMillisecond);

// The peer: one memcpy into fresh memory.
void BM_OneMemcpyFresh(benchmark::State& state) {
    const std::vector<uint8_t> src = Pattern();
    for (auto _ : state) {
        // new without parentheses leaves the bytes uninitialised, so the memcpy is the first to
        // touch them and pays for any page that is freshly mapped.
        std::unique_ptr<uint8_t[]> dst(new uint8_t[kBytes]);
        std::memcpy(dst.get(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.get());
    }
}
BENCHMARK(BM_OneMemcpyFresh)->Unit(benchmark::kMillisecond);

}  // namespace
