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

#include "platform/pixfileio/pixfileio.h"

using namespace platform::pixfileio;

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A photo-like picture (smooth shapes and sensor noise) written once at quality 90 by our writer.
class Photo {
  public:
    Photo() : path_("/tmp/kv_pixfileio_bench_" + std::to_string(getpid()) + ".jpg") {
        std::mt19937 random(4);
        std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 3 * kHeight);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t v = (x * (c + 1) / 17 + y / (c + 3) + ((x / 250 + y / 250) % 2) * 60) % 220;
                    rows[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
                        static_cast<uint8_t>(v + random() % 24);
                }
        StreamProcs* s = pixIOCreateStdStream(Wide(path_).c_str(), kStreamWrite);
        CreateInfo create{};
        create.size = sizeof(create);
        create.formatId = kFormatJpeg;
        create.colorModel = kModelInterleaved;
        create.bits = 24;
        create.width = kWidth;
        create.height = kHeight;
        create.planes = 1;
        const SaveOptions quality{sizeof(SaveOptions), 90, 0};
        create.options = &quality;
        WriteInfo answer{};
        answer.size = sizeof(answer);
        PixIOImage* image = s ? pixIOCreateImage(nullptr, s, &create, &answer, 0) : nullptr;
        uint8_t* row = rows.data();
        ok_ =
            image && pixIOStartWriteImage(image) == 0 && pixIOWriteRows(image, kHeight, &row, kWidth * 3) > 0;
        ok_ = pixIOCloseImage(image) == 0 && ok_ && pixIOCommitStdStream(s) == 0;
        pixIODestroyStdStream(s);
    }
    ~Photo() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

const Photo& ThePhoto() {
    static const Photo photo;
    return photo;
}

// One core for us and for libvips.
struct OneCore {
    OneCore() {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof(one), &one);
        VIPS_INIT("bench_pixfileio");
        vips_concurrency_set(1);
        vips_cache_set_max(0);
    }
} gOneCore;

// Opens (as a thumbnail for a box) and reads every row in bands of 32; the rows read.
int64_t ReadRows(const std::string& path, int32_t boxW, int32_t boxH) {
    StreamProcs* s = pixIOCreateStdStream(Wide(path).c_str(), kStreamRead);
    ImageInfo info{};
    info.size = sizeof(info);
    info.width = boxW;
    info.height = boxH;
    int32_t error = 0;
    PixIOImage* image = boxW > 0 ? pixIOOpenThumb(nullptr, s, &info, kFormatJpeg, &error)
                                 : pixIOOpenImage(nullptr, s, &info, kFormatJpeg, &error);
    LayerDesc desc{};
    desc.size = sizeof(desc);
    int64_t done = 0;
    if (image && pixIOStartReadImage(image, &desc) == 0) {
        std::vector<uint8_t> band(static_cast<size_t>(desc.rowBytes) * 32);
        uint8_t* plane = band.data();
        for (int32_t n; (n = pixIOReadRows(image, 32, &plane, desc.rowBytes)) > 0;) done += n;
        benchmark::DoNotOptimize(band.data());
    }
    pixIOCloseImage(image);
    pixIODestroyStdStream(s);
    return done;
}

void BM_PixioDecodeRows(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state)
        if (ReadRows(ThePhoto().path(), 0, 0) != kHeight) return state.SkipWithError("short read");
}
BENCHMARK(BM_PixioDecodeRows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_VipsDecodeToMemory(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state) {
        VipsImage* image = vips_image_new_from_file(ThePhoto().path().c_str(), nullptr);
        size_t bytes = 0;
        void* pixels = image ? vips_image_write_to_memory(image, &bytes) : nullptr;
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        if (image) g_object_unref(image);
        if (bytes != size_t{kWidth} * kHeight * 3) return state.SkipWithError("libvips failed");
    }
}
BENCHMARK(BM_VipsDecodeToMemory)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Ours: the DCT-scaled decode that covers 160 x 120 (no EXIF thumbnail in this photo).
void BM_PixioThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok()) return state.SkipWithError("the photo could not be written");
    for (auto _ : state)
        if (ReadRows(ThePhoto().path(), 160, 120) <= 0) return state.SkipWithError("no thumbnail");
}
BENCHMARK(BM_PixioThumbnail)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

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

}  // namespace
