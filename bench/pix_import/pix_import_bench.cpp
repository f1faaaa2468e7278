// Importing a 4000 x 3000 JPEG photo into a 24-bit picture and its 160 x 120 thumbnail picture,
// against libvips loading to memory and vips_thumbnail in the same process on one core (its own threads
// and cache off), and against the vips and vipsthumbnail programs net of the same run on a 16 x 16 file.
// The full import also reports its peak heap over the layer's pixel bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

using namespace platform::pixfileio;

// Heap in use and its peak, counted by wrapping the C allocator of this process.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
// Both start from constant initialisation, so allocations made by other static initialisers before
// main are counted too. They add up usable sizes, not requested ones.
std::atomic<int64_t> gInUse{0}, gPeak{0};
// fetch_add returns the old total, so delta is added once more to get the new one. Only a new high
// moves the peak: with 100 in use and a peak of 120, +50 stores 150 and a following -50 leaves it
// there. When another thread changes the peak first, the failed exchange reloads it and the loop
// compares again.
void Count(int64_t delta) {
    const int64_t now = gInUse.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
// Measures the block by malloc_usable_size because free gets only the pointer and has to subtract
// the very number added here. A null result passes through uncounted.
void* Counted(void* p) {
    if (p) Count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
}  // namespace

// These definitions take the place of glibc's allocator for the whole process, shared libraries
// included. They must forward to the __libc_ names, since a call to malloc in here would come back
// to itself.
extern "C" void* malloc(size_t n) {
    return Counted(__libc_malloc(n));
}
extern "C" void* calloc(size_t n, size_t m) {
    return Counted(__libc_calloc(n, m));
}
extern "C" void free(void* p) {
    if (p) Count(-static_cast<int64_t>(malloc_usable_size(p)));
    __libc_free(p);
}
extern "C" void* realloc(void* p, size_t n) {
    // Read before the call, because p may be gone once realloc returns.
    const int64_t before = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, n);
    // A success counts only the difference, so 24 usable bytes grown to 40 add 16. A null result
    // for n == 0 means that glibc freed p; for another n it leaves the old block alive and the
    // count unchanged.
    if (q)
        Count(static_cast<int64_t>(malloc_usable_size(q)) - before);
    else if (n == 0 && p)
        Count(-before);
    return q;
}
extern "C" void* memalign(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}
extern "C" int posix_memalign(void** out, size_t a, size_t n) {
    void* p = Counted(__libc_memalign(a, n));
    // The error comes back as the return value, 12 being ENOMEM on Linux, and *out keeps its old
    // value.
    if (!p) return 12;
    *out = p;
    return 0;
}
extern "C" void* aligned_alloc(size_t a, size_t n) {
    return Counted(__libc_memalign(a, n));
}

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

using bench::Photo;
using bench::Wide;

// One core for us and for libvips.
const bool gOneCore = (bench::OneCoreWithVips("bench_pix_import"), true);

const Photo& ThePhoto() {
    static const Photo photo("pix_import_bench", kWidth, kHeight);
    return photo;
}

const Photo& TinyPhoto() {
    static const Photo photo("pix_import_bench", 16, 16);
    return photo;
}

// Imports the photo into a new picture (mode 1 at 24 bits, or mode 2 at 160 x 120 kept to its aspect);
// the picture's width, 0 when the import failed.
int32_t Import(bool thumb) {
    const std::u16string name = Wide(ThePhoto().path());
    ImportRequest r{};
    r.depths = PIX_IMPORT_24;
    r.mode = thumb ? PIX_IMPORT_THUMB : PIX_IMPORT_COMPOSITE;
    r.wantedWidth = 160;
    r.wantedHeight = 120;
    // 160 x 120 has the photo's own 4:3 shape (4000 / 25 and 3000 / 25), so keeping the aspect
    // still gives a width of exactly 160, which the thumbnail benchmark checks.
    r.keepAspect = 1;
    r.progressEnd = 100;
    const PixHandle picture = pixCreatePicture(nullptr);
    int32_t width = 0;
    if (pixImportToPicture(nullptr, picture, name.c_str(), &r) == 0)
        pixGetPictureProperty(picture, PIX_PICTURE_WIDTH, &width, sizeof(width), nullptr);
    pixDestroyPicture(picture);
    return width;
}

void BM_PixImportToPicture(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    double peakOverPixels = 0;
    for (auto _ : state) {
        // The peak restarts at the heap in use now, so what the photo and earlier benchmarks still
        // hold is not charged to this import.
        const int64_t base = gInUse.load();
        gPeak.store(base);
        if (Import(false) != kWidth) return state.SkipWithError("import failed");
        // Growth over 4000 x 3000 x 3 = 36,000,000 bytes: a peak 54,000,000 above the base gives
        // 1.5. The largest iteration is kept.
        peakOverPixels = std::max(peakOverPixels, static_cast<double>(gPeak.load() - base) /
                                                      (static_cast<double>(kWidth) * kHeight * 3));
    }
    state.counters["peak_heap_over_pixels"] = peakOverPixels;
}
BENCHMARK(BM_PixImportToPicture)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_VipsLoadToMemory(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state) {
        VipsImage* image = vips_image_new_from_file(ThePhoto().path().c_str(), nullptr);
        size_t bytes = 0;
        // libvips opens a file lazily, so this call is what decodes the pixels.
        void* pixels = image ? vips_image_write_to_memory(image, &bytes) : nullptr;
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        if (image) g_object_unref(image);
        // Tested after the releases, so the error path leaks nothing. bytes stays 0 when the file
        // did not open, which fails the same test.
        if (bytes != size_t{kWidth} * kHeight * 3) return state.SkipWithError("libvips failed");
    }
}
BENCHMARK(BM_VipsLoadToMemory)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PixImportThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state)
        if (Import(true) != 160) return state.SkipWithError("thumbnail import failed");
}
BENCHMARK(BM_PixImportThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_VipsThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state) {
        VipsImage* thumb = nullptr;
        if (vips_thumbnail(ThePhoto().path().c_str(), &thumb, 160, "height", 120, nullptr) != 0)
            return state.SkipWithError("libvips failed");
        size_t bytes = 0;
        void* pixels = vips_image_write_to_memory(thumb, &bytes);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(thumb);
    }
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Seconds a shell command takes; negative when it failed.
double Seconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's time on the photo less its time on the 16 x 16 file (start-up and library loading).
void CliNet(benchmark::State& state, const std::string& before, const std::string& after) {
    if (!ThePhoto().ok() || !TinyPhoto().ok()) return state.SkipWithError("the photos could not be written");
    if (std::system("command -v vips >/dev/null && command -v vipsthumbnail >/dev/null") != 0)
        return state.SkipWithError("no vips programs");
    // taskset pins the child to the core this process is on now, so that both sides run on the
    // same one; the shell applies the variable to that single command.
    const std::string env = "VIPS_CONCURRENCY=1 taskset -c " + std::to_string(sched_getcpu()) + " ";
    for (auto _ : state) {
        const double tiny = Seconds(env + before + TinyPhoto().path() + after);
        const double full = Seconds(env + before + ThePhoto().path() + after);
        if (tiny < 0 || full < 0) return state.SkipWithError("the program failed");
        // Timing noise could push the difference below zero, hence the clamp. Runs of 0.05 s and
        // 0.35 s report 0.30 s.
        state.SetIterationTime(std::max(0.0, full - tiny));
    }
}

void BM_VipsCopyProgramNet(benchmark::State& state) {
    const std::string out = "/tmp/kv_pix_import_bench_" + std::to_string(getpid()) + ".v";
    CliNet(state, "vips copy ", " " + out);
    std::remove(out.c_str());
}
// Manual time makes the library use the net seconds that CliNet sets in place of the loop's own
// clock. The iteration count is fixed because each iteration starts two programs.
BENCHMARK(BM_VipsCopyProgramNet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_VipsthumbnailProgramNet(benchmark::State& state) {
    const std::string out = "/tmp/kv_pix_import_bench_" + std::to_string(getpid()) + "_thumb.v";
    CliNet(state, "vipsthumbnail --size 160x120 -o " + out + " ", "");
    std::remove(out.c_str());
}
BENCHMARK(BM_VipsthumbnailProgramNet)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
