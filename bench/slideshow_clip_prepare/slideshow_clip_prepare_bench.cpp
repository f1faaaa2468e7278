// A 24-megapixel JPEG picture clip prepared for a 1280 x 720 play area (reduced decode, and the whole
// decode), against vipsthumbnail and ImageMagick's convert on the same file in the same run, with the
// peak memory of one preparation; and the processor time a paused player's clip thread uses.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "slideshow/model/player/clip_thread.h"
#include "slideshow/model/player/offline_prepare.h"
#include "slideshow/model/tests/player_test_peer.h"
#include "slideshow/model/timeline.h"

namespace {

using namespace SLIDESHOW;
namespace fs = std::filesystem;

// A 6000 x 4000 photograph made once with ImageMagick from the tree's test photograph.
struct Photo {
    fs::path folder;
    std::string host;
    std::u16string windows;
    bool ok = false;
    Photo() {
        std::string templ = (fs::temp_directory_path() / "clip-prepare-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        host = (folder / "photo.jpg").string();
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        ok = std::system(
                 ("/usr/bin/convert '" + src + "' -resize 6000x4000! -quality 90 '" + host + "'").c_str()) ==
             0;
        windows = platform::win32::exposeLinuxPath(host);
    }
    ~Photo() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Photo& ThePhoto() {
    static Photo p;
    return p;
}

std::unique_ptr<CSLWTimeLine> oneClip(const std::u16string& file) {
    auto t = std::make_unique<CSLWTimeLine>();
    auto* track = new CSLWTLVideoTrack;
    auto* clip = new CSLWTLVideoClip;
    clip->PutdwStartTime(0);
    clip->PutdwEndTime(5000);
    clip->PutbIsBlankFrame(file.empty());
    clip->PutszVideoFile(file.empty() ? u"blank.jpg" : file.c_str());
    track->AddVideoClip(clip);
    t->AddVideoTrack(track);
    return t;
}

bool prepareOnce(CSLWTimeLine* t, bool full) {
    OfflinePrepareOptions options;
    options.play = SIZE{1280, 720};
    options.fullDecode = full;
    OfflinePreparedClip out;
    const bool ok = PrepareClipOffline(t, 0, options, &out);
    for (IDirectDrawSurface* s : {out.surface, out.beginFrame, out.endFrame})
        if (s) s->Release();
    return ok;
}

long statusKb(const char* key) {
    long kb = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atol(line + std::strlen(key));
        }
        std::fclose(f);
    }
    return kb;
}

// Peak memory one preparation adds, in MB: the process's peak resident size (VmHWM, restarted at the
// current size through clear_refs) during one preparation, less what it held before it.
double peakMegabytes(CSLWTimeLine* t, bool full) {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    const long baseKb = statusKb("VmRSS:");
    prepareOnce(t, full);
    return (statusKb("VmHWM:") - baseKb) / 1024.0;
}

void prepare(benchmark::State& state, bool full) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    auto t = oneClip(ThePhoto().windows);
    for (auto _ : state) {
        if (!prepareOnce(t.get(), full)) return state.SkipWithError("the clip was not prepared");
    }
    state.counters["peak_MB"] = peakMegabytes(t.get(), full);
}

void BM_PrepareJpegClip(benchmark::State& state) {
    prepare(state, false);
}
BENCHMARK(BM_PrepareJpegClip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareJpegClipFullDecode(benchmark::State& state) {
    prepare(state, true);
}
BENCHMARK(BM_PrepareJpegClipFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void runPeer(benchmark::State& state, const std::string& tool, const std::string& command) {
    if (!ThePhoto().ok) return state.SkipWithError("ImageMagick could not make the photograph");
    if (std::system(("test -x " + tool).c_str()) != 0) return state.SkipWithError("peer missing");
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("the peer failed");
    }
}

// One thread, a new process each time, as the command-line tools run.
void BM_Vipsthumbnail(benchmark::State& state) {
    runPeer(state, "/usr/bin/vipsthumbnail",
            "VIPS_CONCURRENCY=1 /usr/bin/vipsthumbnail '" + ThePhoto().host + "' -s 1280x720 -o '" +
                (ThePhoto().folder / "vips.png").string() + "'");
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertResize(benchmark::State& state) {
    runPeer(state, "/usr/bin/convert",
            "/usr/bin/convert -limit thread 1 '" + ThePhoto().host + "' -resize 1280x720 '" +
                (ThePhoto().folder / "im.png").string() + "'");
}
BENCHMARK(BM_ConvertResize)->Unit(benchmark::kMillisecond)->UseRealTime();

// A paused player's clip thread with everything prepared, for one second of wall time per iteration:
// cpu_percent is the process's processor time over that second (the main thread sleeps meanwhile).
void BM_PausedClipThread(benchmark::State& state) {
    platform::win32::setClockMode(platform::win32::ClockMode::Real);
    auto t = std::make_unique<CSLWTimeLine>();
    auto* track = new CSLWTLVideoTrack;
    for (int i = 0; i < 6; ++i) {
        auto* clip = new CSLWTLVideoClip;
        clip->PutdwStartTime(DWORD(i * 1000));
        clip->PutdwEndTime(DWORD(i * 1000 + 1000));
        clip->PutbIsBlankFrame(true);
        track->AddVideoClip(clip);
    }
    t->AddVideoTrack(track);
    CSlideShow player(nullptr, t.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    peer.setReadyForPlay(1280, 720, 32);
    peer.duration();
    auto thread = std::make_unique<CClipThread>();
    peer.setState(SlideShowPaused);
    if (!thread->Start(&player, nullptr)) return state.SkipWithError("the clip thread did not start");
    peer.setClipThread(thread.get());
    peer.getVideos(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the look-ahead is prepared
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        rusage a{}, b{};
        ::getrusage(RUSAGE_SELF, &a);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto w1 = std::chrono::steady_clock::now();
        ::getrusage(RUSAGE_SELF, &b);
        auto seconds = [](const timeval& v) { return v.tv_sec + v.tv_usec / 1e6; };
        cpu += seconds(b.ru_utime) - seconds(a.ru_utime) + seconds(b.ru_stime) - seconds(a.ru_stime);
        wall += std::chrono::duration<double>(w1 - w0).count();
    }
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * cpu / wall : 0;
    state.counters["idle_rounds_per_s"] = wall > 0 ? thread->IdleRounds() / wall : 0;
    peer.setState(SlideShowStopped);
    thread->Stop();
    peer.setClipThread(nullptr);
}
BENCHMARK(BM_PausedClipThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
