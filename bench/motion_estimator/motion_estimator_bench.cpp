// Cost of the motion estimator for one 640x480 pair, and of its matching kernels per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/interp/block_match.h"
#include "driver/interp/candidate_error.h"
#include "driver/interp/motion_estimator.h"
#include "driver/interp/vector_field.h"
#include "driver/media/frame_list.h"

namespace {

using driver::interp::BlockMatchKernel;
using driver::interp::BlockMatchSetup;
using driver::interp::CMotionEstimator;
using driver::interp::EstimatorParams;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The test photograph mirrored to 640x480; the newest picture is it moved by (1.5, -1) pixels.
struct Pair {
    std::vector<uint8_t> older, newest;
    // `newest` takes its size from `older`, which works because `older` is declared first and
    // members are initialised in declaration order.
    Pair() : older(size_t(kWidth) * kHeight), newest(older.size()) {
        constexpr int pw = 352, ph = 232;
        std::ifstream in(KV_MOTION_PHOTO, std::ios::binary);
        std::vector<uint8_t> photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Forces exactly 352 x 232 bytes: a short or unreadable file is filled up with mid-grey
        // 128, so the lookups below stay inside the vector.
        photo.resize(size_t(pw) * ph, 128);
        // Reads the photograph as an endless mirrored tiling with a period of twice its size.
        // Column 352 folds to 703 - 352 = 351, repeating the edge pixel, and column -1 wraps to
        // 703, which folds to 0.
        auto at = [&](int x, int y) {
            x %= 2 * pw;
            y %= 2 * ph;
            if (x < 0) x += 2 * pw;
            if (y < 0) y += 2 * ph;
            return int{photo[size_t(y < ph ? y : 2 * ph - 1 - y) * pw + (x < pw ? x : 2 * pw - 1 - x)]};
        };
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                older[size_t(y) * kWidth + x] = static_cast<uint8_t>(at(x, y));
                // Averaging columns x + 1 and x + 2 with rounding samples the older picture at x +
                // 1.5, one row up. Neighbours 10 and 13 give (10 + 13 + 1) >> 1 = 12.
                newest[size_t(y) * kWidth + x] =
                    static_cast<uint8_t>((at(x + 1, y - 1) + at(x + 2, y - 1) + 1) >> 1);
            }
        }
    }
};

void BM_EstimatorPair640x480(benchmark::State& state) {
    Pair pair;
    CMotionEstimator* e = driver::interp::CreateMotionEstimator();
    driver::core::VideoFormat format{driver::core::PixelPlanar420, kWidth, kHeight, kWidth, 30, 1, 0};
    (void)e->SetFormat(format);
    (void)e->SetLevel(static_cast<int32_t>(state.range(0)));
    // Fields not set below stay zero.
    EstimatorParams p{};
    p.penaltyTemporal = 64;
    p.penaltyUpdate = 128;
    p.penaltyZero = 256;
    p.smoothVectors = 1;
    (void)e->SetProperty(driver::interp::kEstimatorParamsId, &p);
    driver::core::CImageBuffer a, b;
    // Both buffers describe the same layout and borrow the luma planes held by `pair`, which must
    // therefore outlive every Begin call.
    for (auto* img : {&a, &b}) {
        img->pixelType = driver::core::PixelPlanar420;
        img->width = kWidth;
        img->height = kHeight;
        img->stride = kWidth;
    }
    a.planeY = pair.older.data();
    b.planeY = pair.newest.data();
    driver::core::FrameList list;
    // The newest picture goes at index 0 and the one before it at index 1.
    list.images[0] = &b;
    list.images[1] = &a;
    list.count = 2;
    for (int i = 0; i < 4; ++i) (void)e->Begin(list);  // past the first frame, vectors settled
    for (auto _ : state) {
        benchmark::DoNotOptimize(e->Begin(list));
    }
    // One pass covers 80 x 60 = 4800 cells of 8 x 8 pixels; kIsRate divides the total by the
    // elapsed time.
    state.counters["cells/s"] = benchmark::Counter(double(state.iterations()) * (kWidth / 8) * (kHeight / 8),
                                                   benchmark::Counter::kIsRate);
    e->DeleteThis(driver::core::kDeleteFreeMemory);
}
BENCHMARK(BM_EstimatorPair640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BlockMatchKernel(benchmark::State& state) {
    Pair pair;
    // The second argument, 8 or 16, sets both the third and the last field, and the first argument
    // sets the fourth. The third argument picks one of the four kernels selected for this setup.
    const BlockMatchSetup setup{kWidth, 0, static_cast<int32_t>(state.range(1)) == 16 ? 16 : 8,
                                static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1))};
    BlockMatchKernel k[4] = {};
    (void)driver::interp::SelectMatchKernels(setup, k);
    const BlockMatchKernel kernel = k[state.range(2)];
    // The block starts at column 200, row 100 of the older picture. Its content lies at column
    // 198.5, row 101 of the newest, so the candidate at column 203 is 4.5 pixels off and the
    // kernel compares differing pixels.
    const uint8_t* block = pair.older.data() + 100 * kWidth + 200;
    const uint8_t* cand = pair.newest.data() + 101 * kWidth + 203;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kernel(&setup, cand, block));
    }
}
// Two by two by four values make 16 runs.
BENCHMARK(BM_BlockMatchKernel)->ArgsProduct({{1, 2}, {8, 16}, {0, 1, 2, 3}});

void BM_CandidateError(benchmark::State& state) {
    Pair pair;
    // Splits the argument into two values from 0 to 3. The registered arguments 0, 5, 10 and 15
    // give (0, 0), (1, 1), (2, 2) and (3, 3).
    const int16_t x = static_cast<int16_t>(state.range(0) % 4), y = static_cast<int16_t>(state.range(0) / 4);
    // The offsets give vectors from (8, -4) to (11, -1), so the low two bits of both components
    // run through 0 to 3.
    const uint32_t v = driver::interp::PackVector({static_cast<int16_t>(x + 8), static_cast<int16_t>(y - 4)});
    for (auto _ : state) {
        // The position is the pixel index of row 200, column 320, well away from the picture's
        // edges.
        benchmark::DoNotOptimize(driver::interp::CandidateError(pair.older.data(), pair.newest.data(), v,
                                                                200 * kWidth + 320, kWidth, kHeight, 0));
    }
}
BENCHMARK(BM_CandidateError)->DenseRange(0, 15, 5);

}  // namespace
