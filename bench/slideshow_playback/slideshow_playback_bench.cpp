// The player's frame of a TSTFade at 1280x720: composed (two clip pictures, the fade through its effect
// slot) and drawn into the back buffer and the window, as the clock does per frame, without its 2 ms
// pause. run.sh sets it against FFmpeg's xfade fade on one thread and plays a show of photographs in real
// time on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/win32/clock.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/tests/player_test_peer.h"

using namespace SLIDESHOW;
namespace user = platform::user;

namespace {

// Times single frames of a fade between two clips by driving the slide show player through its
// test peer. The setup builds a screen, a window and a two-clip timeline with the fade on the
// first clip, then puts two noise surfaces straight into the player's records, so no picture files
// are read. Each iteration plays one moment inside the fade and reports the compose time the
// player itself recorded. The timeline and the window have to outlive the player that uses them.
constexpr int kWidth = 1280, kHeight = 720;

// Fills a 32-bit surface with bytes from a generator seeded by the caller, so a given seed yields
// the same picture in each run. Returns null if the surface cannot be made.
IDirectDrawSurface* noiseSurface(uint32_t seed) {
    IDirectDrawSurface* s =
        slidora::CreateSurfaceWithDirectDraw(slidora::GetEffectDirectDraw(), kWidth, kHeight, 32);
    if (s == nullptr) return nullptr;
    platform::ddraw::DDSURFACEDESC d{};
    if (slidora::LockSurface(s, &d)) {
        std::mt19937 g(seed);
        for (int y = 0; y < kHeight; ++y) {
            // Rows are stepped by lPitch, because the surface may pad a row beyond its 1280 * 4 =
            // 5120 picture bytes.
            auto* row = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            for (int x = 0; x < kWidth * 4; ++x) row[x] = static_cast<uint8_t>(g());
        }
        slidora::UnlockSurface(s);
    }
    return s;
}

void BM_FadeFrame1280x720(benchmark::State& state) {
    platform::win32::setClockMode(platform::win32::ClockMode::Real);
    user::ScreenConfig screen;
    screen.width = 1920;
    screen.height = 1080;
    screen.workArea = RECT{0, 0, 1920, 1080};
    // Top and bottom are both 1080, so the task bar has no height and the work area can cover the
    // whole screen.
    screen.taskBar = RECT{0, 1080, 1920, 1080};
    user::setScreen(screen);
    platform::ddraw::setDisplayBitDepth(32);
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = user::DefWindowProcW;
    wc.lpszClassName = u"BenchPlayWindow";
    user::RegisterClassExW(&wc);
    HWND window = user::CreateWindowExW(0, u"BenchPlayWindow", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                        kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    // The clips run from 0 to 3000 and from 1000 to 4000, so both are present during the fade from
    // 1000 to 2000.
    std::unique_ptr<CSLWTimeLine> line(player_test::MakeTimeLine({{0, 3000, {}}, {1000, 4000, {}}}));
    auto* fade = new CSLWTLEffectClip;
    fade->PutdwStartTime(1000);
    fade->PutdwEndTime(2000);
    LUMEFFECT::tag_EffectDesc desc{};
    const char16_t name[] = u"TSTFade";
    // sizeof counts the terminating zero: 8 characters of 2 bytes, 16 bytes.
    std::memcpy(desc.szName, name, sizeof name);
    desc.type = LUMEFFECT::kTransition;
    fade->SetEffectDesc(desc);
    line->GetVideoTracks(0)->GetClips(0)->PutpTransition(fade);
    {
        // The inner block destroys the player before DestroyWindow runs and before the timeline
        // goes, since it was given both as plain pointers.
        CSlideShow player(window, line.get(), -1, -1, nullptr, nullptr, false);
        CSlideShowTestPeer peer(player);
        peer.duration();
        peer.setReadyForPlay(kWidth, kHeight, 32);
        peer.setState(SlideShowPlaying);
        IDirectDrawSurface* a = noiseSurface(1);
        IDirectDrawSurface* b = noiseSurface(2);
        if (a == nullptr || b == nullptr) {
            state.SkipWithError("no surfaces");
        } else {
            peer.record(0).pSource = a;
            peer.record(1).pSource = b;
            DWORD t = 0;
            for (auto _ : state) {
                peer.playFrame(1000 + t);
                // The offset runs 0, 40, up to 960 and back to 0, so the 25 moments from 1000 to
                // 1960 all lie inside the fade.
                t = (t + 40) % 1000;
                const PlaybackStats stats = player.GetPlaybackStats();
                // SetIterationTime expects seconds and composeMs holds milliseconds. With no entry
                // yet, the iteration counts as 0.
                state.SetIterationTime(stats.composeMs.empty() ? 0.0 : stats.composeMs.back() / 1000.0);
            }
            state.counters["dropped"] = static_cast<double>(player.GetPlaybackStats().framesDropped);
        }
    }
    user::DestroyWindow(window);
}
BENCHMARK(BM_FadeFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
