// A 4000 x 3000 FlashPix file: written with all its resolutions against libvips saving the same
// pixels as JPEG, and read (by the toolkit, and through pixFileIO and the plug-in) against Pillow's
// open + load. One core for us and for libvips; Pillow times itself inside one python3 process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "platform/fpx/fpx_toolkit.h"
#include "platform/pixfileio/pixfileio.h"

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

// The pixels are built once, on the first call, and the reference stays valid until the program
// ends, so libraries may be handed pointers into the vector.
const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> rows = [] {
        // A fixed seed gives the same noise in each run, so timings of different runs compare the
        // same picture.
        std::mt19937 random(4);
        std::vector<uint8_t> v(size_t{kWidth} * kHeight * 3);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c) {
                    // Two slow ramps plus a checkerboard of 250-pixel squares that adds 60. For x
                    // = 250, y = 0, c = 0 this is 14 + 0 + 60 = 74. The modulo keeps s within 0 to
                    // 219.
                    const uint32_t s =
                        (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                    // The noise adds 0 to 23, so the largest value is 219 + 23 = 242 and the cast
                    // to a byte cannot wrap.
                    v[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(s + random() % 24);
                }
        return v;
    }();
    return rows;
}

// The process id keeps two runs at the same time from overwriting each other's files.
std::string Path(const char* what) {
    return "/tmp/kv_fpx_bench_" + std::to_string(getpid()) + "_" + what;
}

// The comma expression runs while globals are initialised, before main starts any benchmark: first
// the one-core setup, then FPX_InitSystem. The bool only gives these calls a place to run.
const bool gOneCore = (bench::OneCoreWithVips("bench_fpx"), FPX_InitSystem(), true);

// Creates the file, hands over the picture one row at a time from the top, and closes it. The
// result is true only if creation, each row and the close succeed.
bool WriteFpx(const std::string& path) {
    FPXColorspace cs{};
    cs.isUncalibrated = 1;
    cs.numberOfComponents = 3;
    cs.theComponents[0] = {NIFRGB_R, 0};
    cs.theComponents[1] = {NIFRGB_G, 0};
    cs.theComponents[2] = {NIFRGB_B, 0};
    FPXImageHandle* image = nullptr;
    if (FPX_CreateImageByFilename(path.c_str(), kWidth, kHeight, 64, 64, cs, {}, JPEG_UNSPECIFIED, &image) !=
        FPX_OK)
        return false;
    // The same quality number as the "Q" passed to libvips below, so the two writers are asked for
    // similar work.
    FPX_SetJPEGCompression(image, 90);
    FPXImageDesc d{};
    d.numberOfComponents = 3;
    // The components share interleaved rows: 3 bytes from one sample to the next, 12000 bytes from
    // line to line. NIFRGB_R + c relies on the three colour ids being consecutive, in the order
    // red, green, blue.
    for (int c = 0; c < 3; ++c)
        d.components[c] = {NIFRGB_R + c, 0, 1, 1, 3, static_cast<int32_t>(kWidth) * 3, nullptr};
    const uint8_t* base = Pixels().data();
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Only the data pointers move from row to row. For y = 1 and c = 2 the offset is 12000 + 2
        // = 12002. The cast is needed because theData is not a const pointer.
        for (int c = 0; c < 3; ++c)
            d.components[c].theData = const_cast<uint8_t*>(base + size_t{y} * kWidth * 3 + c);
        if (FPX_WriteImageLine(image, &d) != FPX_OK) return false;
    }
    // The close is part of the timed write, and its failure counts as a failed write.
    return FPX_CloseImage(image) == FPX_OK;
}

// Members are initialised in the order they are declared, so path must stay above ok, whose
// initialiser writes the file at that path. The destructor deletes the file when the program
// exits.
struct File {
    std::string path = Path("read.fpx");
    bool ok = WriteFpx(path);
    ~File() { std::remove(path.c_str()); }
};

// The file is written on the first call and then shared by the three read benchmarks. Each of them
// checks ok before its loop, which also keeps the writing out of the measured time.
const File& TheFile() {
    static const File f;
    return f;
}

void BM_FpxWriteAllResolutions(benchmark::State& state) {
    const std::string path = Path("write.fpx");
    for (auto _ : state)
        if (!WriteFpx(path)) return state.SkipWithError("write failed");
    std::remove(path.c_str());
}
BENCHMARK(BM_FpxWriteAllResolutions)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_VipsJpegSave(benchmark::State& state) {
    const std::string path = Path("vips.jpg");
    for (auto _ : state) {
        // libvips does not copy this memory, it reads the pixels in place, so the buffer must
        // outlive the image. Dropping the reference in each pass frees only the wrapper.
        VipsImage* image = vips_image_new_from_memory(Pixels().data(), Pixels().size(), kWidth, kHeight, 3,
                                                      VIPS_FORMAT_UCHAR);
        const int r = image ? vips_jpegsave(image, path.c_str(), "Q", 90, nullptr) : -1;
        if (image) g_object_unref(image);
        if (r != 0) return state.SkipWithError("libvips failed");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_VipsJpegSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FpxReadToolkit(benchmark::State& state) {
    if (!TheFile().ok) return state.SkipWithError("the file could not be written");
    // Room for 32 rows as three separate planes of 4000 x 32 = 128000 bytes, one after another.
    std::vector<uint8_t> band(size_t{kWidth} * 3 * 32);
    for (auto _ : state) {
        uint32_t w = 0, h = 0, tw = 64, th = 64;
        FPXColorspace cs{};
        FPXImageHandle* image = nullptr;
        if (FPX_OpenImageByFilename(TheFile().path.c_str(), nullptr, &w, &h, &tw, &th, &cs, &image) != FPX_OK)
            return state.SkipWithError("open failed");
        FPXImageDesc d{};
        d.numberOfComponents = 3;
        // Unlike in WriteFpx, samples of one colour are adjacent here: step 1 within a line, 4000
        // between lines. Plane c starts at c * 128000.
        for (int c = 0; c < 3; ++c)
            d.components[c] = {
                NIFRGB_R + c, 0, 1, 1, 1, static_cast<int32_t>(kWidth), band.data() + c * kWidth * 32};
        // The rectangle's corners are inclusive, hence the - 1 and + 31. 3000 rows are 93 full
        // bands and a last one of 24: at y = 2976 the bottom is min(2999, 3007) = 2999. Each band
        // overwrites the one before.
        for (uint32_t y = 0; y < h; y += 32)
            if (FPX_ReadImageRectangle(image, 0, y, w - 1, std::min(h - 1, y + 31), FPX_FULL_RESOLUTION,
                                       &d) != FPX_OK)
                return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(band.data());
        FPX_CloseImage(image);
    }
}
BENCHMARK(BM_FpxReadToolkit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the engine's import pays: the stream copied to a temporary file, then the rows.
void BM_FpxReadThroughPlugin(benchmark::State& state) {
    using namespace platform::pixfileio;
    if (!TheFile().ok) return state.SkipWithError("the file could not be written");
    // Static, so the plug-ins are loaded once per process and repetitions reuse the count.
    static const int32_t loaded = pixIOLoadPlugsEx(0);
    if (loaded < 1) return state.SkipWithError("no plug-ins");
    std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(size_t{kWidth} * 32));
    // The same three pointers go into each pixIOReadRows call, so a batch overwrites the previous
    // one and 32 rows of memory are enough for the whole picture.
    uint8_t* rows[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    for (auto _ : state) {
        StreamProcs* s = pixIOCreateStdStream(bench::Wide(TheFile().path).c_str(), kStreamRead);
        ImageInfo info{};
        info.size = sizeof(info);
        PixIOImage* image = s ? pixIOOpenImage(nullptr, s, &info, 10, nullptr) : nullptr;
        LayerDesc desc{};
        desc.size = sizeof(desc);
        // Stays 0 when the stream, the open or the start of reading fails, so the single check
        // against kHeight after the loop catches those cases as well as a read that stops early.
        int64_t done = 0;
        if (image && pixIOStartReadImage(image, &desc) == 0)
            for (int32_t n;
                 done < kHeight &&
                 (n = pixIOReadRows(image, std::min<int32_t>(32, kHeight - static_cast<int32_t>(done)), rows,
                                    kWidth)) > 0;)
                done += n;
        // The image is closed before the stream it was opened on.
        pixIOCloseImage(image);
        pixIODestroyStdStream(s);
        if (done != kHeight) return state.SkipWithError("short read");
    }
}
BENCHMARK(BM_FpxReadThroughPlugin)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Pillow's open + load, timed inside python3 (the interpreter's start is not counted).
void BM_PillowOpenLoad(benchmark::State& state) {
    if (!TheFile().ok) return state.SkipWithError("the file could not be written");
    // The \n escapes become real line breaks inside the double-quoted shell argument, so python3
    // -c receives a script of several lines. The script prints only the elapsed seconds, which is
    // what fscanf below expects.
    const std::string command =
        "/usr/bin/python3 -c \"import time; from PIL import Image\nt = time.perf_counter()\n"
        "im = Image.open('" +
        TheFile().path + "'); im.load()\nprint(time.perf_counter() - t)\"";
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = -1;
        // A negative value marks failure: it remains when popen returns null and is set again when
        // the output does not start with a number.
        if (p && std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
        if (p) pclose(p);
        if (seconds < 0) return state.SkipWithError("Pillow failed");
        // Reports the time Python measured, in seconds. It takes effect through UseManualTime in
        // the registration; without that the interpreter's start would be counted.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_PillowOpenLoad)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
