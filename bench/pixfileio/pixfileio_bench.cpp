// Decoding a 4000 x 3000 JPEG photo to rows and making its 160 x 120 thumbnail through pixFileIO,
// against libvips in the same process on one core (its own threads off, its cache off).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/pixfileio/bench_photo.h"
#include "platform/pixfileio/pixfileio.h"

using namespace platform::pixfileio;

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

using bench::Photo;
using bench::Wide;

// The function-local static writes the JPEG on the first call and deletes it at program exit. Each
// benchmark makes that call in its ok() check, ahead of its loop, so writing the photo is never
// timed.
const Photo& ThePhoto() {
    static const Photo photo("pixfileio_bench", kWidth, kHeight);
    return photo;
}

// One core for us and for libvips.
const bool gOneCore = (bench::OneCoreWithVips("bench_pixfileio"), true);

// Opens (as a thumbnail for a box) and reads every row in bands of 32; the rows read.
int64_t ReadRows(const std::string& path, int32_t boxW, int32_t boxH) {
    StreamProcs* s = pixIOCreateStdStream(Wide(path).c_str(), kStreamRead);
    ImageInfo info{};
    info.size = sizeof(info);
    info.width = boxW;
    info.height = boxH;
    int32_t error = 0;
    // The box width alone picks the path: 160 opens a thumbnail, 0 opens the full picture. The box
    // travels in through info, whose size field is set before the call.
    PixIOImage* image = boxW > 0 ? pixIOOpenThumb(nullptr, s, &info, kFormatJpeg, &error)
                                 : pixIOOpenImage(nullptr, s, &info, kFormatJpeg, &error);
    LayerDesc desc{};
    desc.size = sizeof(desc);
    int64_t done = 0;
    if (image && pixIOStartReadImage(image, &desc) == 0) {
        // The row size is known only once reading has started, so the band is sized here. At 12000
        // bytes a row it takes 384,000 bytes, instead of 36 MB for the whole picture.
        std::vector<uint8_t> band(static_cast<size_t>(desc.rowBytes) * 32);
        uint8_t* plane = band.data();
        // Zero and negative answers both end the loop, so an error looks like the end of the
        // picture. Callers tell them apart by the total returned.
        for (int32_t n; (n = pixIOReadRows(image, 32, &plane, desc.rowBytes)) > 0;) done += n;
        benchmark::DoNotOptimize(band.data());
    }
    // The image was opened on the stream, so it is closed before the stream goes.
    pixIOCloseImage(image);
    pixIODestroyStdStream(s);
    return done;
}

// Opening, reading and closing are all timed. A decode that stops early would look fast, hence the
// check for exactly 3000 rows.
void BM_PixioDecodeRows(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state)
        if (ReadRows(ThePhoto().path(), 0, 0) != kHeight) return state.SkipWithError("short read");
}
BENCHMARK(BM_PixioDecodeRows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_VipsDecodeToMemory(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state) {
        // libvips opens files lazily: the pixels are decoded when the image is written to memory
        // below, so both calls belong in the timing.
        VipsImage* image = vips_image_new_from_file(ThePhoto().path().c_str(), nullptr);
        size_t bytes = 0;
        void* pixels = image ? vips_image_write_to_memory(image, &bytes) : nullptr;
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        if (image) g_object_unref(image);
        // 4000 x 3000 x 3 is 36,000,000 bytes. If the open failed, bytes is still 0 and this same
        // test reports it.
        if (bytes != size_t{kWidth} * kHeight * 3) return state.SkipWithError("libvips failed");
    }
}
BENCHMARK(BM_VipsDecodeToMemory)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Ours: the DCT-scaled decode that covers 160 x 120 (no EXIF thumbnail in this photo).
void BM_PixioThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    // Any positive row count passes, because the scaled decode covers the box and need not be 120
    // rows high.
    for (auto _ : state)
        if (ReadRows(ThePhoto().path(), 160, 120) <= 0) return state.SkipWithError("no thumbnail");
}
BENCHMARK(BM_PixioThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_VipsThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state) {
        VipsImage* thumb = nullptr;
        // The photo and the box are both 4:3, so the result fills 160 x 120. This call too only
        // builds a pipeline; writing to memory below makes it run.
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

}  // namespace
