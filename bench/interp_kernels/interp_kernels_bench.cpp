// Cost of one 8 x 8 column call per kernel kind, through the table as the block loop calls it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "driver/interp/kernels/interp_kernel_table.h"

namespace {

using namespace driver::interp::kernels;

constexpr int32_t kStride = 640;

// Two source planes of 32 rows with fixed-seed noise, and a destination of only 8 rows, exactly
// the height of one 8 x 8 column.
struct Planes {
    std::vector<uint8_t> p, q, d;
    Planes() : p(kStride * 32), q(kStride * 32), d(kStride * 8) {
        std::mt19937 rng(1);
        for (auto& b : p) b = static_cast<uint8_t>(rng());
        for (auto& b : q) b = static_cast<uint8_t>(rng());
    }
};

// Filled once, on the first call, and constant afterwards.
const InterpKernelTable& table() {
    static const InterpKernelTable t = [] {
        InterpKernelTable k{};
        FillKernelTable(k);
        return k;
    }();
    return t;
}

// Args: phase, kind, fracP, fracQ.
void BM_Column8x8(benchmark::State& state) {
    static Planes planes;
    const int phase = static_cast<int>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const int fracP = static_cast<int>(state.range(2));
    const int fracQ = static_cast<int>(state.range(3));
    // The lookup is done before the loop, so the figure covers the call through the pointer but
    // not the search for it.
    const InterpKernel kernel = table()[kernelEntry(phase, kind, fracP, fracQ)];
    // Starting at row 8, column 64 leaves a margin on all sides for fetches that reach outside the
    // block.
    const uint8_t* P = planes.p.data() + 8 * kStride + 64;
    const uint8_t* Q = planes.q.data() + 8 * kStride + 64;
    uint8_t* D = planes.d.data() + 64;
    // The two offsets mirror each other: P is displaced to row 10, column 67, and Q to row 6,
    // column 61. Both stay well inside the 32 rows.
    const ptrdiff_t offP = 2 * kStride + 3;
    const ptrdiff_t offQ = -2 * kStride - 3;
    for (auto _ : state) {
        kernel(nullptr, P, Q, D, offP, offQ, kStride, kStride, 100, 8);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kind == kKernelKindMedian ? "median" : kind == kKernelKindTemporal ? "temporal" : "blend");
}

void columnArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"phase", "kind", "fracP", "fracQ"});
    // Five runs per phase: one temporal, and two each for median and blend, 15 in all. The
    // temporal kind is measured only with zero fractions.
    for (int phase : {0, 2, 4}) {
        b->Args({phase, kKernelKindTemporal, 0, 0});
        for (int kind : {kKernelKindMedian, kKernelKindBlend}) {
            b->Args({phase, kind, 0, 0});   // whole-sample fetches: fewest loads
            b->Args({phase, kind, 5, 10});  // both fetches two-dimensional: most loads
        }
    }
}

BENCHMARK(BM_Column8x8)->Apply(columnArgs);

}  // namespace
