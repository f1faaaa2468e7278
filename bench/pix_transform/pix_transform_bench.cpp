// A 30 degree rotation of a 4000 x 3000 24-bit layer (pixTransform) and its 1/3 reduction
// (pixCropResize, mode 2), against libvips' similarity and resize on the same pixels from a .v file
// (no decoding), in this process on one core with one thread and no cache, and against the vips
// program (one thread, the same core) net of a 16 x 16 run.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/pixengin.h"

namespace {

// Times a rotation and a reduction of one synthetic photo in three ways: the engine on a layer
// handle, libvips in process on a .v file, and the vips program as a child process. The benchmarks
// share one set of inputs, which In() builds on first use and which takes its temporary files away
// at exit. The in-process libvips runs open the file, build the operation and force it by writing
// the result to memory. The program runs go through ProgramNet, which reports its own time to the
// library.
constexpr int32_t kWidth = 4000, kHeight = 3000;

// The comma operator turns the call into a bool, so it runs as a static initialiser, ahead of the
// benchmark bodies.
const bool gOneCore = (bench::OneCoreWithVips("bench_pix_transform"), true);

// Packed rows of w * 3 bytes without padding. The fixed seed gives the same pixels on each run, so
// timings can be compared between runs.
std::vector<uint8_t> PhotoPixels(int32_t w, int32_t h) {
    std::mt19937 random(4);
    std::vector<uint8_t> rows(static_cast<size_t>(w) * 3 * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // Slopes that differ by channel plus a checkerboard of 250-pixel squares worth 60.
                // At x = 250, y = 0, c = 0 this is 14 + 0 + 60 = 74. The remainder is at most 219
                // and the noise at most 23, so the sum tops out at 242 and does not wrap in a
                // byte.
                const int32_t v = (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                rows[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(v + random() % 24);
            }
    return rows;
}

// The photo as a layer and as .v files (full size and 16 x 16) for libvips.
struct Inputs {
    PixHandle layer = 0;
    std::string full, tiny;
    Inputs() {
        const std::vector<uint8_t> px = PhotoPixels(kWidth, kHeight);
        int32_t error = 0;
        layer = pixCreateLayer(0, 0, kWidth, kHeight, &error);
        pixSetLayerBits(px.data(), layer, 0, 0, kWidth, kHeight, kWidth * 3, -1);
        // The process id keeps two runs at the same time from overwriting or deleting each other's
        // files.
        const std::string base = "/tmp/kv_pix_transform_bench_" + std::to_string(getpid());
        full = base + ".v";
        tiny = base + "_16.v";
        const std::vector<uint8_t> small = PhotoPixels(16, 16);
        for (const auto& [path, data, w, h] :
             {std::tuple{full, &px, kWidth, kHeight}, std::tuple{tiny, &small, 16, 16}}) {
            // libvips reads the caller's buffer in place here, so px and small have to stay alive
            // until the file is written.
            VipsImage* im =
                vips_image_new_from_memory(data->data(), data->size(), w, h, 3, VIPS_FORMAT_UCHAR);
            if (im) vips_image_write_to_file(im, path.c_str(), nullptr);
            g_object_unref(im);
        }
    }
    ~Inputs() {
        pixDestroyLayer(layer);
        std::remove(full.c_str());
        std::remove(tiny.c_str());
    }
};

// A function-local static: built once, at the first call rather than at program start, and
// destroyed at normal exit, which removes the two files.
Inputs& In() {
    static Inputs inputs;
    return inputs;
}

const double kAngle = 30 * M_PI / 180;
// Three rows of three, with cos 30 = 0.866 and sin 30 = 0.5 in the upper left and no shift. It
// reads kAngle, so it must stay below it: initialisers in one file run in order of definition.
const double kTurn[9] = {
    std::cos(kAngle), std::sin(kAngle), 0, -std::sin(kAngle), std::cos(kAngle), 0, 0, 0, 1};

void BM_PixTransformRotate30(benchmark::State& state) {
    for (auto _ : state) {
        int32_t error = 0;
        // Each pass makes a new layer, so its creation and destruction are part of the measured
        // time. A zero handle means failure.
        const PixHandle t = pixTransform(In().layer, kTurn, 0, 0, &error);
        if (!t) return state.SkipWithError("transform failed");
        pixDestroyLayer(t);
    }
}
BENCHMARK(BM_PixTransformRotate30)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VipsSimilarity30(benchmark::State& state) {
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_file(In().full.c_str(), nullptr);
        VipsImage* out = nullptr;
        if (!in || vips_similarity(in, &out, "angle", 30.0, nullptr) != 0)
            return state.SkipWithError("libvips");
        size_t bytes = 0;
        // libvips works on demand: vips_similarity mostly sets up the pipeline, and the pixels are
        // computed when they are written to memory. Without this call the rotation itself would go
        // unmeasured.
        void* px = vips_image_write_to_memory(out, &bytes);
        benchmark::DoNotOptimize(px);
        g_free(px);
        g_object_unref(out);
        g_object_unref(in);
    }
}
BENCHMARK(BM_VipsSimilarity30)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PixCropResizeThird(benchmark::State& state) {
    // Sizes round up: 3999 / 3 + 1 = 1334 and 2999 / 3 + 1 = 1000. The stride rounds 1334 * 3 =
    // 4002 bytes up to a multiple of four, 4004.
    const int32_t w = (kWidth - 1) / 3 + 1, h = (kHeight - 1) / 3 + 1, stride = (w * 3 + 3) & ~3;
    // One block serves all passes, so its allocation stays outside the measured time.
    BlockRecord* b = pixCreateBlock(stride * h, 1, nullptr);
    b->right = w;
    b->bottom = h;
    b->stride = stride;
    const PixRect area{0, 0, w, h};
    const ScaleRatio third{1, 3};
    for (auto _ : state) {
        if (pixCropResize(b, &area, In().layer, &third, &third, 2) != 1) return state.SkipWithError("resize");
        benchmark::DoNotOptimize(b->data);
    }
    pixDestroyBlock(b);
}
BENCHMARK(BM_PixCropResizeThird)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VipsResizeThird(benchmark::State& state) {
    for (auto _ : state) {
        VipsImage* in = vips_image_new_from_file(In().full.c_str(), nullptr);
        VipsImage* out = nullptr;
        if (!in || vips_resize(in, &out, 0.3333, nullptr) != 0) return state.SkipWithError("libvips");
        size_t bytes = 0;
        // As in the rotation, writing to memory is what makes libvips compute the pixels.
        void* px = vips_image_write_to_memory(out, &bytes);
        benchmark::DoNotOptimize(px);
        g_free(px);
        g_object_unref(out);
        g_object_unref(in);
    }
}
BENCHMARK(BM_VipsResizeThird)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Wall time of a shell command, shell start included. A duration cannot be negative, so -1 is free
// to mean a nonzero exit status.
double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The vips program on the photo less the same on the 16 x 16 file.
void ProgramNet(benchmark::State& state, const std::string& operation, const std::string& args) {
    if (std::system("command -v vips >/dev/null") != 0) return state.SkipWithError("no vips program");
    // taskset holds the child to the core this thread is on at the moment, and VIPS_CONCURRENCY=1
    // limits it to one worker thread.
    const std::string env =
        "VIPS_CONCURRENCY=1 taskset -c " + std::to_string(sched_getcpu()) + " vips " + operation + " ";
    const std::string out = "/tmp/kv_pix_transform_bench_out_" + std::to_string(getpid()) + ".v";
    for (auto _ : state) {
        // In() is called while the command string is put together, before Seconds starts its
        // clock, so building the inputs is not counted.
        const double tiny = Seconds(env + In().tiny + " " + out + args);
        const double full = Seconds(env + In().full + " " + out + args);
        if (tiny < 0 || full < 0) return state.SkipWithError("the program failed");
        // Taking off the tiny run removes the cost of starting the shell and the program: 0.25 s
        // less 0.03 s reports 0.22 s. Noise could make the difference negative, hence the floor at
        // zero.
        state.SetIterationTime(std::max(0.0, full - tiny));
    }
    std::remove(out.c_str());
}

void BM_VipsSimilarityProgramNet(benchmark::State& state) {
    // The arguments are appended straight after the output path, so the leading space is needed.
    ProgramNet(state, "similarity", " --angle 30");
}
// Manual time makes the library use the net figure from SetIterationTime. The fixed count stops it
// from choosing the number of passes by that figure, which is smaller than the time really spent.
BENCHMARK(BM_VipsSimilarityProgramNet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_VipsResizeProgramNet(benchmark::State& state) {
    ProgramNet(state, "resize", " 0.3333");
}
BENCHMARK(BM_VipsResizeProgramNet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
