// A 1280x720 frame of two pictures with a TSTFade between them, FTGrayScale on the first and PCPanCrop on
// the second: composed and drawn by the player (PlayFrame, without its 2 ms pause), and composed by the
// movie export for a writer that keeps nothing (the export's own composition time per frame, its clip
// preparation included). run.sh sets both against FFmpeg's zoompan,hue=s=0,xfade on one thread and times
// a whole type-4 export against an FFmpeg slideshow.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "medialib/kinetra.h"
#include "platform/ddraw/ddraw.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/export/save_thread.h"
#include "slideshow/model/tests/player_test_peer.h"

using namespace SLIDESHOW;
namespace user = platform::user;

namespace {

// Runs the same two-clip timeline through playback and through export, and reports composition
// time taken from the player's own statistics instead of wall time. BM_PlayFrame1280x720 swaps
// noise surfaces into the clip records and plays one frame per iteration. BM_ExportFrame1280x720
// runs a whole export per iteration: Save hands frames to the kNullCalls table, onProgress signals
// the end through gDone, and the benchmark thread waits for that before it reads the statistics.
constexpr int kWidth = 1280, kHeight = 720;

// Uses the DirectDraw object the effect engine holds at the time of the call; nothing here sets
// one. All four bytes of a pixel are noise, the fourth included. Returns null if the surface
// cannot be made.
IDirectDrawSurface* noiseSurface(int w, int h, uint32_t seed) {
    IDirectDrawSurface* s = slidora::CreateSurfaceWithDirectDraw(slidora::GetEffectDirectDraw(), w, h, 32);
    if (s == nullptr) return nullptr;
    platform::ddraw::DDSURFACEDESC d{};
    if (slidora::LockSurface(s, &d)) {
        std::mt19937 g(seed);
        for (int y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            for (int x = 0; x < w * 4; ++x) row[x] = static_cast<uint8_t>(g());
        }
        slidora::UnlockSurface(s);
    }
    return s;
}

// Both windows are 1440 x 810, so the move pans by (480, 270) without zooming. The later pairs are
// the window centres: (480 + 1920) / 2 = 1200 and (270 + 1080) / 2 = 675. The three parameter
// blocks are globals because the effect descriptions carry their addresses, which must stay valid
// as long as a timeline uses them.
PanCropParams gPanCrop{{0, 0, 1440, 810}, {480, 270, 1920, 1080}, 0, 0, {720, 405}, {1200, 675}, 0, 0};
int32_t gGreyIntensity = 100;
int32_t gFadeMode = 0;

CSLWTLEffectClip* effect(const char16_t* name, LUMEFFECT::tag_EFFECTTYPE kind, void* block, DWORD end) {
    auto* e = new CSLWTLEffectClip;
    e->PutdwStartTime(0);
    e->PutdwEndTime(end);
    LUMEFFECT::tag_EffectDesc d{};
    // Copies the characters without the terminator, which the zeroed description supplies; the
    // name must therefore be shorter than szName.
    std::memcpy(d.szName, name, std::char_traits<char16_t>::length(name) * sizeof(char16_t));
    d.type = kind;
    d.pParam = block;
    e->SetEffectDesc(d);
    return e;
}

// Both clips over the whole second, the fade over all of it: every frame has the three effects. Without
// pictures the clips are blank frames.
CSLWTimeLine* fadeLine(const std::u16string& first, const std::u16string& second) {
    // Both clips sit on track 0 and cover the same 0 to 1000 ms. The caller owns the returned
    // timeline.
    CSLWTimeLine* line = player_test::MakeTimeLine({{0, 1000, first}, {0, 1000, second}});
    CSLWTLVideoClip* a = line->GetVideoTracks(0)->GetClips(0);
    CSLWTLVideoClip* b = line->GetVideoTracks(0)->GetClips(1);
    a->PutpTransition(effect(u"TSTFade", LUMEFFECT::kTransition, &gFadeMode, 1000));
    a->PutpFilter(effect(u"FTGrayScale", LUMEFFECT::kFilter, &gGreyIntensity, 1000));
    b->PutpPanCrop(effect(u"PCPanCrop", LUMEFFECT::kPanCrop, &gPanCrop, 1000));
    return line;
}

void setScreen() {
    platform::win32::setClockMode(platform::win32::ClockMode::Real);
    user::ScreenConfig screen;
    screen.width = 1920;
    screen.height = 1080;
    screen.workArea = RECT{0, 0, 1920, 1080};
    // Top and bottom are both 1080, so the task bar has no height and the work area is the full
    // screen.
    screen.taskBar = RECT{0, 1080, 1920, 1080};
    user::setScreen(screen);
    platform::ddraw::setDisplayBitDepth(32);
}

void BM_PlayFrame1280x720(benchmark::State& state) {
    setScreen();
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = user::DefWindowProcW;
    wc.lpszClassName = u"BenchExportPlayWindow";
    user::RegisterClassExW(&wc);
    HWND window = user::CreateWindowExW(0, u"BenchExportPlayWindow", u"", user::WS_POPUP | user::WS_VISIBLE,
                                        0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    std::unique_ptr<CSLWTimeLine> line(fadeLine({}, {}));
    {
        // The inner block ends the player before its window is destroyed, and the timeline,
        // declared outside it, outlives the player.
        CSlideShow player(window, line.get(), -1, -1, nullptr, nullptr, false);
        CSlideShowTestPeer peer(player);
        peer.duration();
        peer.setReadyForPlay(kWidth, kHeight, 32);
        peer.setState(SlideShowPlaying);
        IDirectDrawSurface* a = noiseSurface(kWidth, kHeight, 1);
        IDirectDrawSurface* b = noiseSurface(1920, 1080, 2);
        if (a == nullptr || b == nullptr) {
            state.SkipWithError("no surfaces");
        } else {
            // The clips are blank frames, so their records are given noise pictures directly and
            // no file is decoded. The second is 1920 x 1080 because the pan's end window reaches
            // that corner.
            peer.record(0).pSource = a;
            peer.record(1).pSource = b;
            DWORD t = 0;
            for (auto _ : state) {
                peer.playFrame(t);
                // Steps of about one frame at 30 fps: 990 is followed by 23, so later rounds land
                // on other moments of the fade.
                t = (t + 33) % 1000;
                const PlaybackStats stats = player.GetPlaybackStats();
                // The last entry of composeMs is in milliseconds and SetIterationTime takes
                // seconds. With no entry yet the iteration counts as 0.
                state.SetIterationTime(stats.composeMs.empty() ? 0.0 : stats.composeMs.back() / 1000.0);
            }
            state.counters["dropped"] = static_cast<double>(player.GetPlaybackStats().framesDropped);
        }
    }
    user::DestroyWindow(window);
}
BENCHMARK(BM_PlayFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

// A writer that counts frames and keeps nothing; the sound counts as written.
struct NullWriter {
    // Keeps its own copy of the save record, since the frame rate and lengths are needed by later
    // calls.
    tagSAVEASSTRUCT record;
    long frames = 0;
};
NullWriter* writerOf(void* handle) {
    return static_cast<NullWriter*>(handle);
}
long nullVideoTime(void* h) {
    // Video time follows from the frame count: at 30 frames per second, 15 frames give 500 ms. The
    // fraction is cut off.
    return static_cast<long>(writerOf(h)->frames * 1000.0 / writerOf(h)->record.dFrameRate);
}
// Entries are matched by position, so their order must follow the members of SaveCalls. The first
// entry allocates the NullWriter that the others receive as their handle, and the entry with the
// delete ends its life.
constexpr SaveCalls kNullCalls{
    [](tagSAVEASSTRUCT* r) -> void* { return new NullWriter{*r}; },
    [](void* h, platform::ddraw::IDirectDrawSurface*, unsigned long n) {
        // One call can stand for n frames, so the count grows by n, not by 1.
        writerOf(h)->frames += static_cast<long>(n);
        return 1;
    },
    [](void*, BYTE*, unsigned long) { return 1; },
    [](void* h) {
        // Asks for video until its time reaches dwVideoLength. With a length of 1000 ms at 30 fps,
        // 29 frames give 966 and ask for more, and 30 give 1000 and finish. Sound is never asked
        // for.
        return nullVideoTime(h) < static_cast<long>(writerOf(h)->record.dwVideoLength) ? int{SAVE_WANTS_VIDEO}
                                                                                       : int{SAVE_DONE};
    },
    nullVideoTime,
    [](void* h) { return static_cast<long>(writerOf(h)->record.dwAudioLength); },
    [](void* h, int) {
        delete writerOf(h);
        return 1;
    },
    [](void*, unsigned long long* bytes) {
        *bytes = 0;
        return 1;
    },
};

// gLock guards gDone between the progress callback and the waiting benchmark thread.
std::mutex gLock;
std::condition_variable gEnded;
bool gDone = false;
// Only a report of 100 wakes the waiter; the other percentages change nothing. The flag is set
// under the lock so that the wake-up cannot fall between the waiter's test and its sleep.
DWORD onProgress(const CSlideShow*, int percent) {
    if (percent == 100) {
        std::lock_guard hold(gLock);
        gDone = true;
        gEnded.notify_all();
    }
    return 0x10000;
}

// KV_BENCH_PICTURES="first.jpg:second.jpg" (run.sh makes them); else blank frames.
void BM_ExportFrame1280x720(benchmark::State& state) {
    setScreen();
    KtrInitialize(nullptr);
    std::u16string first, second;
    if (const char* p = std::getenv("KV_BENCH_PICTURES")) {
        const std::string both(p);
        // Splits at the first colon, so the first path cannot contain one. Without a colon, npos +
        // 1 wraps to 0 and both clips get the whole string as their path.
        const size_t colon = both.find(':');
        first = platform::win32::exposeLinuxPath(both.substr(0, colon));
        second = platform::win32::exposeLinuxPath(both.substr(colon + 1));
    }
    std::unique_ptr<CSLWTimeLine> line(fadeLine(first, second));
    API_SetSlideShowSaveParam(MakeSaveParam({kWidth, kHeight, 30.0, 100, 96, 44100}));
    ExportOptions options;
    // The table has static storage, so the pointer stays valid for as long as the export uses it.
    options.calls = &kNullCalls;
    const std::u16string out = platform::win32::exposeLinuxPath("/tmp/kv-bench-export.null");
    {
        // The block ends the player before KtrUninitialize is called.
        CSlideShow player(nullptr, line.get(), -1, -1, nullptr, nullptr, false);
        for (auto _ : state) {
            // Must be cleared before Save: cleared afterwards, it could wipe out the 100 of a fast
            // export, and the wait would not end.
            gDone = false;
            if (!player.Save(out.c_str(), 12, 1, 100, onProgress, options)) {
                state.SkipWithError("the export does not start");
                break;
            }
            {
                std::unique_lock hold(gLock);
                // The condition is tested before sleeping, so an export that has already finished
                // does not block, and a spurious wake-up goes back to waiting.
                gEnded.wait(hold, [] { return gDone; });
            }
            const ExportStats s = player.GetExportStats();
            player.Stop();
            // Here composeMs is a total for the export, so it is divided by the frames: 60 ms over
            // 30 frames is reported as 0.002 s. An export without frames counts as 0.
            state.SetIterationTime(s.frames > 0 ? s.composeMs / s.frames / 1000.0 : 0.0);
            state.counters["frames"] = s.frames;
        }
    }
    KtrUninitialize();
}
// Manual time makes the row show the per-frame average set above, although each iteration lasts a
// whole export.
BENCHMARK(BM_ExportFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
