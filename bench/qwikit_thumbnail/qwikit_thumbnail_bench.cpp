// 160 x 120 thumbnails of a 12-megapixel JPEG: DCT-scaled decode and Lanczos-3, against a full decode and
// against vipsthumbnail run on the same file in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"
#include "platform/qwikit/file_io.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace {

using namespace platform::qwikit;
namespace fs = std::filesystem;

// A 4000 x 3000 photograph, made once with ImageMagick from the tree's test photograph.
struct Photo {
    // Unique to this run, and the root of drive C: for the qwikit calls.
    fs::path folder;
    // The photograph's path as the host names it, for the command-line tools and ReadHostFile; the
    // qwikit calls reach the same file as C:\photo.jpg.
    std::string host;
    bool ok = false;
    Photo() {
        // mkdtemp replaces the X's in place, so it needs a writable string and not a literal.
        std::string templ = (fs::temp_directory_path() / "qwikit-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        host = (folder / "photo.jpg").string();
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        // The exclamation mark forces exactly 4000 x 3000. Without it the aspect ratio is kept,
        // and a 648 x 488 source would come out about 3984 x 3000.
        ok = std::system(
                 ("/usr/bin/convert '" + src + "' -resize 4000x3000! -quality 90 '" + host + "'").c_str()) ==
             0;
        // From here on a path such as C:\batch\p7.jpg means batch/p7.jpg inside the folder.
        platform::win32::setDriveRoot(u'C', folder.string());
    }
    // Takes the batch copies and all the thumbnails along with the photograph. The error_code form
    // reports a failed removal without throwing, which a destructor must not do.
    ~Photo() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// Built on first use, in a benchmark's check before its loop, so ImageMagick's time is not
// measured.
Photo& ThePhoto() {
    static Photo p;
    return p;
}

void BM_QkLoadBmpFileThumbnail(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    for (auto _ : state) {
        // The caller owns the returned handle. Freeing it on each pass is part of the timed work
        // and keeps memory from growing with the iteration count.
        HGLOBAL thumb = QkLoadBmpFileThumbnail(u"C:\\photo.jpg", 160, 120);
        if (!thumb) return state.SkipWithError("no thumbnail");
        platform::win32::GlobalFree(thumb);
    }
}
BENCHMARK(BM_QkLoadBmpFileThumbnail)->Unit(benchmark::kMillisecond);

// The same work and a JPEG thumbnail file written, as vipsthumbnail does.
void BM_QkThumbnailToFile(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    for (auto _ : state) {
        HGLOBAL thumb = QkLoadBmpFileThumbnail(u"C:\\photo.jpg", 160, 120);
        // Each pass writes the same file. Quality 75 matches the Q=75 given to vipsthumbnail, so
        // both sides encode at the same setting.
        if (!thumb || !QkSaveFile(thumb, u"C:\\ours_160.jpg", QK_FILE_JPEG, 75)) {
            return state.SkipWithError("no thumbnail");
        }
        platform::win32::GlobalFree(thumb);
    }
}
BENCHMARK(BM_QkThumbnailToFile)->Unit(benchmark::kMillisecond);

// A batch of 50 photographs (copies of the one above) to 50 thumbnail files in one process, against one
// vipsthumbnail process for the same 50; thumbnails can be made again, so they are not flushed one by one.
constexpr int kBatch = 50;
// Mean milliseconds per batch, left by BM_Batch50Thumbnails for BM_Batch50Vipsthumbnail. It stays
// 0 when the first was filtered out or skipped, so the order in which the two are registered
// matters.
double g_batchMs = 0;

// Both batch benchmarks call this before timing. The copies are made once and the outcome is
// remembered, so a failed copy is not tried again. The two output folders keep each side's
// thumbnails apart.
bool MakeBatch() {
    static const bool made = [] {
        std::error_code ec;
        fs::create_directories(ThePhoto().folder / "batch" / "ours", ec);
        fs::create_directories(ThePhoto().folder / "batch" / "vips", ec);
        for (int i = 0; i < kBatch; ++i) {
            fs::copy_file(ThePhoto().host, ThePhoto().folder / "batch" / ("p" + std::to_string(i) + ".jpg"),
                          fs::copy_options::overwrite_existing, ec);
            if (ec) return false;
        }
        return true;
    }();
    return made;
}

void BM_Batch50Thumbnails(benchmark::State& state) {
    if (!ThePhoto().ok || !MakeBatch()) return state.SkipWithError("the photographs could not be made");
    double total = 0;
    for (auto _ : state) {
        // The batch is also timed by hand, since the other benchmark needs the mean and the
        // library's own figure is not available inside this function.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            const std::string n = std::to_string(i);
            // Widening char by char is enough here because the number holds only ASCII digits.
            const std::u16string in = u"C:\\batch\\p" + std::u16string(n.begin(), n.end()) + u".jpg";
            const std::u16string out = u"C:\\batch\\ours\\p" + std::u16string(n.begin(), n.end()) + u".jpg";
            HGLOBAL thumb = QkLoadBmpFileThumbnail(in.c_str(), 160, 120);
            if (!thumb || !QkSaveRegenerableFile(thumb, out.c_str(), QK_FILE_JPEG, 75))
                return state.SkipWithError("no thumbnail");
            platform::win32::GlobalFree(thumb);
        }
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    g_batchMs = total / double(state.iterations());
}
// Real time counts waiting on files and on child processes. The vipsthumbnail batch needs that, as
// its work happens outside this process, and the two must be measured alike.
BENCHMARK(BM_Batch50Thumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Batch50Vipsthumbnail(benchmark::State& state) {
    if (!ThePhoto().ok || !MakeBatch()) return state.SkipWithError("the photographs could not be made");
    if (std::system("test -x /usr/bin/vipsthumbnail") != 0)
        return state.SkipWithError("libvips-tools missing");
    const std::string batch = (ThePhoto().folder / "batch").string();
    // The pattern p*.jpg stands outside the quotes so that the shell expands it to the 50 copies;
    // the folders ours and vips do not match. The output is quoted to keep the shell off the
    // brackets, and vipsthumbnail replaces %s with each input's base name. One libvips worker
    // thread is asked for, as our loop runs the pictures one after another.
    const std::string cmd = "VIPS_CONCURRENCY=1 /usr/bin/vipsthumbnail '" + batch +
                            "'/p*.jpg -s 160x120 -o '" + batch + "/vips/%s.jpg[Q=75]'";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("vipsthumbnail failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Our time over theirs, so below 1 means ours is faster: 500 ms against 1000 ms gives 0.5.
    // Without a figure of ours no ratio is reported.
    if (g_batchMs > 0) state.counters["ratio"] = g_batchMs / (total / double(state.iterations()));
}
BENCHMARK(BM_Batch50Vipsthumbnail)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Without DCT scaling: the whole 12 megapixels decoded, then resampled.
void BM_FullDecodeThenResample(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    // Read once before the loop, so this measures decoding and resampling from memory, without the
    // file access that the thumbnail benchmarks include.
    const auto bytes = ReadHostFile(ThePhoto().host);
    for (auto _ : state) {
        auto picture = DecodeJpeg(*bytes);
        int w = 0, h = 0;
        FitInBox(picture->colour.width(), picture->colour.height(), 160, 120, w, h);
        benchmark::DoNotOptimize(Resample(picture->colour.view(), w, h));
    }
}
BENCHMARK(BM_FullDecodeThenResample)->Unit(benchmark::kMillisecond)->Iterations(3);

// vipsthumbnail on the same file (a new process each time, as a command-line tool runs).
void BM_Vipsthumbnail(benchmark::State& state) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    if (std::system("test -x /usr/bin/vipsthumbnail") != 0)
        return state.SkipWithError("libvips-tools missing");
    const std::string cmd = "/usr/bin/vipsthumbnail '" + ThePhoto().host + "' -s 160x120 -o '" +
                            (ThePhoto().folder / "vips_160.jpg").string() + "[Q=75]'";
    // Each pass pays for a shell, a new process and libvips starting up, as well as the thumbnail.
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("vipsthumbnail failed");
    }
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond);

// The cost of starting vipsthumbnail alone, to read the figure above without it.
void BM_VipsthumbnailStartOnly(benchmark::State& state) {
    // No photograph is needed, so ThePhoto is not touched here.
    if (std::system("test -x /usr/bin/vipsthumbnail") != 0)
        return state.SkipWithError("libvips-tools missing");
    for (auto _ : state) {
        // Asking for the version starts the program and ends it without opening a picture.
        if (std::system("/usr/bin/vipsthumbnail --vips-version > /dev/null") != 0) {
            return state.SkipWithError("vipsthumbnail failed");
        }
    }
}
BENCHMARK(BM_VipsthumbnailStartOnly)->Unit(benchmark::kMillisecond);

}  // namespace
