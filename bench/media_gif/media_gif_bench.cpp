// Reading every frame of a 640 x 480, 300-frame GIF (made by ffmpeg) through the stream API, against
// ffmpeg decoding the same file to raw BGR on one thread, in the same run; `ratio` is ours / ffmpeg's.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "medialib/kinetra.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace {

// The clip is 12 seconds at 25 frames a second, which makes 300 frames. The stream benchmark
// rejects any other count, so this constant must change together with the rate or duration in the
// ffmpeg command.
constexpr int kFrames = 300;

struct Clip {
    std::string folder, path;
    bool ok = false;
    // `ok` stays false when the folder can't be made or ffmpeg exits with an error, and both
    // benchmarks test it before they time anything.
    Clip() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kv-bench-gif-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        folder = tmpl;
        path = folder + "/x.gif";
        // The filter graph splits the picture in two: one branch computes a palette, the other is
        // drawn with it, so the GIF's colours come from its own frames.
        const std::string make =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25:duration=12 "
            "-vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse' '" +
            path + "'";
        ok = std::system(make.c_str()) == 0;
        KtrInitialize(nullptr);
        // Drive M: stands for the temporary folder, which is how `M:\x.gif` in the benchmark
        // reaches the file at `path`.
        platform::win32::setDriveRoot(u'M', folder);
    }
    ~Clip() {
        KtrUninitialize();
        // The error_code overload reports failure through its argument, so a folder that can't be
        // removed does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Clip& TheClip() {
    // Built on the first call, which both benchmarks make before their loops, so making the GIF is
    // never timed and happens once per process.
    static Clip clip;
    return clip;
}

// Carries the stream result to the ffmpeg benchmark. Zero means there is no result yet, and then
// no ratio is reported, so the stream benchmark has to be registered first.
double g_oursMs = 0;

void BM_StreamApiEveryFrame(benchmark::State& state) {
    Clip& clip = TheClip();
    if (!clip.ok) return state.SkipWithError("ffmpeg could not make the GIF");
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const StreamHandle h = KtrCreateStream(u"M:\\x.gif");
        if (!h || KtrGetTotalFrame(h) != kFrames) return state.SkipWithError("the GIF did not open");
        for (int n = 0; n < kFrames; ++n) {
            HGLOBAL dib = KtrGetStreamFrame(h, n, 2);
            if (!dib) return state.SkipWithError("a frame was missing");
            benchmark::DoNotOptimize(dib);
            // Each frame is a separate global block owned by the caller; freeing it here keeps one
            // frame alive at a time and counts the free in the measured time.
            platform::win32::GlobalFree(dib);
        }
        KtrCloseStream(h);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean milliseconds for a whole pass of open, 300 frames and close: five passes totalling 1500
    // ms give 300.
    g_oursMs = total / double(state.iterations());
    state.counters["ms"] = g_oursMs;
}
BENCHMARK(BM_StreamApiEveryFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FfmpegOneThread(benchmark::State& state) {
    Clip& clip = TheClip();
    if (!clip.ok) return state.SkipWithError("ffmpeg could not make the GIF");
    const std::string cmd = "ffmpeg -nostdin -loglevel error -threads 1 -i '" + clip.path +
                            "' -f rawvideo -pix_fmt bgr24 - >/dev/null";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double theirs = total / double(state.iterations());
    state.counters["ms"] = theirs;
    // Below 1 the stream API is faster: 30 ms against 60 ms gives 0.5.
    if (g_oursMs > 0) state.counters["ratio"] = g_oursMs / theirs;
}
BENCHMARK(BM_FfmpegOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
