// Exporting a 4000 x 3000 picture as JPEG at quality 90 and as PNG (zlib level 6, adaptive filters),
// against libvips saving the same pixels from memory in the same process on one core; and the
// reduction to 256 colours with error diffusion against ImageMagick's -dither FloydSteinberg -colors
// 256 on one thread, net of the same run without the quantisation.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/palette_reduce.h"
#include "imaging/engine/pixengin.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

// The comma expression runs the call during static initialisation, before any benchmark starts,
// and yields true so that there is a value to store.
const bool gOneCore = (bench::OneCoreWithVips("bench_pix_export"), true);

// The photo-like pixels (blue, green, red rows) of the JPEG benchmarks, in memory.
const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> rows = [] {
        // A fixed seed makes the pixels the same in every run, so times and file sizes can be
        // compared between runs.
        std::mt19937 random(4);
        std::vector<uint8_t> px(static_cast<size_t>(kWidth) * 3 * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    // Slow gradients that differ per channel, plus 60 on alternate squares of 250
                    // pixels, wrapped to 0 to 219. At x = 250, y = 0, c = 0 this is 14 + 0 + 60 =
                    // 74.
                    const int32_t v = (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                    // The noise adds at most 23, so the sum peaks at 242 and fits a byte without
                    // wrapping.
                    px[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<uint8_t>(v + random() % 24);
                }
        return px;
    }();
    return rows;
}

// The pixels as a one-layer 24-bit picture (made once, kept for the process).
PixHandle ThePicture() {
    static const PixHandle picture = [] {
        const PixHandle p = pixCreatePicture(nullptr);
        const PixHandle l = pixCreateLayer(0, 0, kWidth, kHeight, nullptr);
        // Rows are packed without padding, so the stride is 4000 * 3 = 12000 bytes.
        pixSetLayerBits(Pixels().data(), l, 0, 0, kWidth, kHeight, kWidth * 3, -1);
        pixInsertLayer(p, l, 1);
        // Each value is passed by address with its size. Quality 90 here has to match the "Q"
        // given to vips_jpegsave for the JPEG comparison to hold.
        for (const auto& [id, v] :
             {std::pair{PIX_PICTURE_WIDTH, kWidth}, std::pair{PIX_PICTURE_HEIGHT, kHeight},
              std::pair{PIX_PICTURE_BITS, 24}, std::pair{PIX_SAVE_QUALITY, 90}})
            pixSetPictureProperty(p, id, &v, sizeof(v), 0);
        return p;
    }();
    return picture;
}

// Seeks to the end and takes the position as the size. A file that can't be opened counts as 0
// bytes.
double FileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return static_cast<double>(n);
}

// The process id keeps simultaneous runs apart. `ext` may carry a suffix before the dot, as
// "-vips.jpg" does, so that two benchmarks of one process don't share a file.
std::string Out(const char* ext) {
    return "/tmp/kv_pix_export_bench_" + std::to_string(getpid()) + ext;
}

// Shared body of the JPEG and PNG exports. The file name is the only thing that differs between
// them, so its extension decides the format. The picture is fetched before the loop, which keeps
// its one-time construction out of the measurement.
void Export(benchmark::State& state, const char* ext) {
    const std::string path = Out(ext);
    const std::u16string name = bench::Wide(path);
    const PixHandle p = ThePicture();
    for (auto _ : state) {
        // The request is rebuilt on every pass with only its size filled in, so nothing the call
        // may write into it carries over to the next pass.
        ExportRequest r{};
        r.size = sizeof(r);
        if (pixExportImage(nullptr, name.c_str(), p, &r) != 0) return state.SkipWithError("export failed");
    }
    // Every pass overwrites the same file, so the size is read once after the loop, before the
    // file is deleted.
    state.counters["file_bytes"] = FileBytes(path);
    std::remove(path.c_str());
}

void BM_PixExportJpeg90(benchmark::State& state) {
    Export(state, ".jpg");
}
BENCHMARK(BM_PixExportJpeg90)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PixExportPng(benchmark::State& state) {
    Export(state, ".png");
}
BENCHMARK(BM_PixExportPng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// libvips holds RGB: the same pixels with red first, made before the timing.
VipsImage* VipsPicture() {
    // libvips does not copy memory passed to vips_image_new_from_memory, so the buffer is static
    // to outlive every image made over it.
    static std::vector<uint8_t> rgb = [] {
        std::vector<uint8_t> px = Pixels();
        for (size_t i = 0; i < px.size(); i += 3) std::swap(px[i], px[i + 2]);
        return px;
    }();
    // The caller owns the returned reference and must drop it with g_object_unref.
    return vips_image_new_from_memory(rgb.data(), rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
}

void BM_VipsJpegsave(benchmark::State& state) {
    const std::string path = Out("-vips.jpg");
    for (auto _ : state) {
        VipsImage* image = VipsPicture();
        // A new image is wrapped around the pixels on each pass, which copies nothing, so the loop
        // measures the save. The closing nullptr ends the option list and can't be left out.
        if (!image || vips_jpegsave(image, path.c_str(), "Q", 90, nullptr) != 0)
            return state.SkipWithError("libvips failed");
        g_object_unref(image);
    }
    state.counters["file_bytes"] = FileBytes(path);
    std::remove(path.c_str());
}
BENCHMARK(BM_VipsJpegsave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VipsPngsave(benchmark::State& state) {
    const std::string path = Out("-vips.png");
    for (auto _ : state) {
        VipsImage* image = VipsPicture();
        if (!image || vips_pngsave(image, path.c_str(), "compression", 6, "filter",
                                   VIPS_FOREIGN_PNG_FILTER_ALL, nullptr) != 0)
            return state.SkipWithError("libvips failed");
        g_object_unref(image);
    }
    state.counters["file_bytes"] = FileBytes(path);
    std::remove(path.c_str());
}
BENCHMARK(BM_VipsPngsave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReduceToPalette256Diffusion(benchmark::State& state) {
    const PixHandle p = ThePicture();
    for (auto _ : state) {
        int32_t e = 0;
        const PixHandle r = imaging::engine::ReduceToPalette(p, imaging::engine::kDitherDiffuse,
                                                             imaging::engine::kPaletteOptimal, 256, &e);
        if (!r) return state.SkipWithError("reduction failed");
        // The source picture is reused, while each reduced picture is destroyed within the timed
        // loop, so its release is part of the result.
        pixDestroyPicture(r);
    }
}
BENCHMARK(BM_ReduceToPalette256Diffusion)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Wall time of a shell command, process start included. A failed command gives -1, which no real
// duration can be, so callers test for a negative value.
double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// convert on one thread and this core: the quantising run less the same run without it.
void BM_MagickColors256Net(benchmark::State& state) {
    // Asks the shell whether convert is on the path, so a machine without it skips the benchmark
    // before the large input file is written.
    if (std::system("command -v convert >/dev/null") != 0) return state.SkipWithError("no convert");
    const std::string in = Out(".ppm"), out = Out("-out.ppm");
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
        std::vector<uint8_t> rgb = Pixels();
        // A binary PPM stores red first, while Pixels() has blue first, so the outer bytes of each
        // pixel are swapped.
        for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }
    // Pins convert to the core this process is on at the moment.
    const std::string run = "taskset -c " + std::to_string(sched_getcpu()) + " convert -limit thread 1 " + in;
    for (auto _ : state) {
        const double plain = Seconds(run + " " + out);
        const double quantised = Seconds(run + " -dither FloydSteinberg -colors 256 " + out);
        if (plain < 0 || quantised < 0) return state.SkipWithError("convert failed");
        // Both runs read and write the same files, so the difference leaves the quantisation: 3.0
        // s less 1.2 s records 1.8 s. Timing noise could make it negative, hence the floor at
        // zero.
        state.SetIterationTime(std::max(0.0, quantised - plain));
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}
// Manual time makes the library use the value from SetIterationTime and not the length of the loop
// body, which holds both runs.
BENCHMARK(BM_MagickColors256Net)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
