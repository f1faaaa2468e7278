// kvmedia play FILE [--window PREFIX[:N]] [--wav OUT.wav] [--stats]: plays a clip through the window
// player API in a window (an X11 window when DISPLAY is set, else headless) until it stops. --window
// writes what the window shows every N ms of playback (default 500) as PREFIX-<ms>.png; --wav writes
// what was heard; --stats prints the processor time the playing cost.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "medialib/kinetra_player.h"
#include "platform/dshow/audio_sink.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/user/x11.h"
#include "platform/win32/clock.h"
#include "platform/win32/module.h"
#include "tools/media/verbs.h"

namespace kvmedia {

namespace {

namespace user = platform::user;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void pump() {
    user::MSG m;
    while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) {
        user::TranslateMessage(&m);
        user::DispatchMessageW(&m);
    }
}

}  // namespace

int runPlay(int argc, char** argv) {
    if (argc < 1) return kExitUsage;
    const std::string file = argv[0];
    std::string prefix, wav;
    int every = 500;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--window" && i + 1 < argc) {
            prefix = argv[++i];
            const size_t colon = prefix.rfind(':');
            if (colon != std::string::npos && colon + 1 < prefix.size()) {
                every = std::atoi(prefix.c_str() + colon + 1);
                prefix.resize(colon);
                if (every < 1) return kExitUsage;
            }
        } else if (a == "--wav" && i + 1 < argc) {
            wav = argv[++i];
        } else if (a == "--stats") {
            stats = true;
        } else {
            return kExitUsage;
        }
    }
    if (!std::getenv("KV_CLOCK")) platform::win32::setClockMode(platform::win32::ClockMode::Real);
    if (!wav.empty())
        platform::dshow::setAudioSinkFactory([wav] {
            return std::unique_ptr<platform::dshow::AudioSink>(new platform::dshow::WavFileSink(wav));
        });
    const bool x11 = std::getenv("DISPLAY") && user::openX11Display();
    Library library;
    if (!library.ready()) {
        std::fprintf(stderr, "kvmedia: the media library did not initialise\n");
        return kExitLibrary;
    }
    const std::u16string path = windowsPathOf(file);
    HINSTANCE instance = platform::win32::GetModuleHandleW(nullptr);
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = user::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = u"KvmediaPlay";
    user::RegisterClassExW(&wc);
    // The window opens with the picture's own size inside it (640 x 480 outside when it has none), so
    // the picture is drawn unscaled.
    const DWORD style = user::WS_OVERLAPPEDWINDOW | user::WS_VISIBLE;
    RECT outer{0, 0, 640, 480};
    if (const StreamHandle probe = path.empty() ? 0 : openStream(file)) {
        tagSTREAM_INFO info{};
        info.dwSize = sizeof info;
        if (KtrGetStreamInfo(probe, &info) && info.wWidth >= 1 && info.wHeight >= 1 && info.wWidth <= 8192 &&
            info.wHeight <= 8192) {
            RECT inner{0, 0, static_cast<LONG>(info.wWidth), static_cast<LONG>(info.wHeight)};
            if (user::AdjustWindowRectEx(&inner, style, FALSE, 0)) outer = inner;
        }
        KtrCloseStream(probe);
    }
    HWND window =
        user::CreateWindowExW(0, u"KvmediaPlay", u"kvmedia play", style, 0, 0, outer.right - outer.left,
                              outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    RECT client{};
    user::GetClientRect(window, &client);
    const PlayerHandle h = path.empty() ? 0 : KtrSimplePlayStart(path.c_str(), window, instance);
    if (!h) {
        std::fprintf(stderr, "kvmedia: %s: no player opens this file\n", file.c_str());
        user::DestroyWindow(window);
        return kExitOpen;
    }
    int length = 0;
    KtrPlayGetTime(h, nullptr, &length);
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    int status = kExitOk;
    if (!KtrPlayPlay(h)) status = kExitFrame;
    int nextShot = 0, shots = 0;
    while (status == kExitOk) {
        pump();
        const int state = KtrGetState(h);
        int position = 0;
        KtrPlayGetTime(h, &position, nullptr);
        if (!prefix.empty() && (position >= nextShot || state == 3)) {
            const std::string png = prefix + "-" + std::to_string(position < 0 ? 0 : position) + ".png";
            if (!user::SaveWindowPng(window, png)) {
                std::fprintf(stderr, "kvmedia: %s: cannot be written\n", png.c_str());
                status = kExitWrite;
            }
            ++shots;
            nextShot = position + every;
        }
        if (state != 1) break;
        // Pictures of the window are taken within 5 ms of their time; without them the loop only waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(prefix.empty() ? 20 : 5));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    KtrPlayClose(h);
    user::DestroyWindow(window);
    pump();
    if (x11) user::closeX11Display();
    platform::dshow::setAudioSinkFactory(nullptr);
    // The cost of playing in real time: processor time per second of the clip.
    if (stats)
        std::printf(
            "length %d ms, played in %.3f s, cpu %.3f s, %.1f%% of a core while playing, %.1f%% of a core "
            "in real time, %d pictures written\n",
            length, wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0,
            length > 0 ? 100.0 * cpu * 1000.0 / length : 0.0, shots);
    return status;
}

}  // namespace kvmedia
