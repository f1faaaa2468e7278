// kvslides play: a project played in a window (X11 when DISPLAY is set, else headless) on the virtual
// clock unless --realtime. The progress callback paces the clock so that frames fall exactly on the
// capture positions, writes what the window shows there (PNG or Y4M) and answers the commands given.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "medialib/kinetra.h"
#include "platform/audio/pcm_output.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/audio_sink.h"
#include "platform/gdi/surface.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/user/x11.h"
#include "platform/win32/clock.h"
#include "platform/win32/module.h"
#include "platform/win32/time.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"
#include "tools/slides/verb_util.h"
#include "tools/slides/verbs.h"

using namespace SLIDESHOW;
namespace user = platform::user;
using platform::audio::WAVEFORMATEX;
using platform::win32::Sleep;
using platform::win32::timeGetTime;

namespace kvslides {

namespace {

// Plays a project in a window and records what it shows and sounds like. runPlay reads the
// options, sets up clock, screen, sound and windows, and fills the shared gCapture before it
// starts the player. From then on onProgress does the work at each report: it saves due pictures,
// picks a command to return and sleeps until the next capture position. Sound takes a separate
// path, in which each sink adds its clip to the shared gSound and writeShowWav turns the sum into
// a file once the player is gone. The player must be stopped before the Y4M file is closed,
// because the callback writes into it.
bool parseSize(const std::string& text, SIZE* size) {
    auto v = numbers(text, 'x', 2);
    if (!v || (*v)[0] < 1 || (*v)[1] < 1 || (*v)[0] > 16384 || (*v)[1] > 16384) return false;
    *size = SIZE{(*v)[0], (*v)[1]};
    return true;
}

// at is a show position in milliseconds, and answer is the value onProgress returns to the player
// once that position is reached. fired keeps a command from being given twice.
struct Command {
    DWORD at;
    DWORD answer;
    bool fired = false;
};

// Splits MS:ACTION. "1500:seek=3000" gives at 1500 and the answer 5 << 16 | 3000, which is 330680.
// *out is written only on success.
bool parseCommand(const std::string& text, Command* out) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    char* stop = nullptr;
    const long at = std::strtol(text.c_str(), &stop, 10);
    // The number must end exactly at the colon, so "12a:pause" is refused.
    if (stop != text.c_str() + colon || at < 0) return false;
    const std::string what = text.substr(colon + 1);
    DWORD answer = 0;
    if (what == "stop") {
        // Stop is plain 0; the other actions put a code in the high word.
        answer = 0;
    } else if (what == "pause") {
        answer = 1u << 16;
    } else if (what == "resume") {
        answer = 2u << 16;
    } else if (what == "next") {
        answer = 3u << 16;
    } else if (what == "prev") {
        answer = 4u << 16;
    } else if (what.rfind("seek=", 0) == 0) {
        const long p = std::strtol(what.c_str() + 5, &stop, 10);
        // The position shares the answer with the code and has just the low 16 bits, so a value
        // above 65535 would change the code. A length of 5 means that nothing follows "seek=".
        if (*stop || what.size() == 5 || p < 0 || p > 0xFFFF) return false;
        answer = 5u << 16 | static_cast<DWORD>(p);
    } else {
        return false;
    }
    *out = Command{static_cast<DWORD>(at), answer};
    return true;
}

// The sound of every audio clip placed at the show position its renderer started at, mixed into one
// 16-bit track of the first format opened.
struct ShowSound {
    // Held while a sink opens or writes and while the WAV file is made, as these share the format
    // and the samples.
    std::mutex lock;
    WAVEFORMATEX format{};
    // Kept at 32 bits so that overlapping clips can add up beyond the 16-bit range; clamping waits
    // until the file is written.
    std::vector<int32_t> samples;  // interleaved, mixed
    // Set by runPlay only while the player exists. When it is null, a sink starts at position 0.
    const CSlideShow* player = nullptr;
};
ShowSound gSound;

// Adds one renderer's sound to gSound. open fixes where the sound starts in the show, and write
// continues from there, so open has to succeed first.
class ShowWavSink final : public platform::dshow::AudioSink {
  public:
    bool open(const WAVEFORMATEX& format) override {
        // Refusing zero channels and a zero rate here keeps write from dividing by zero.
        if (format.nChannels == 0 || format.nSamplesPerSec == 0 ||
            (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
            return false;
        format_ = format;
        std::lock_guard hold(gSound.lock);
        // A rate of 0 marks a mix that has no format yet. The first sink to open settles rate and
        // channels, always at 16 bits: 8-bit stereo at 22050 Hz becomes blocks of 4 bytes and
        // 88200 bytes a second.
        if (gSound.format.nSamplesPerSec == 0) {
            gSound.format = format;
            gSound.format.wBitsPerSample = 16;
            gSound.format.nBlockAlign = static_cast<WORD>(2 * format.nChannels);
            gSound.format.nAvgBytesPerSec = format.nSamplesPerSec * gSound.format.nBlockAlign;
        }
        const long position = gSound.player != nullptr ? gSound.player->GetCurrentPlayTime() : 0;
        // Milliseconds to mix frames: 1500 ms at 44100 Hz is frame 66150. The 64-bit product keeps
        // long shows from overflowing.
        startFrame_ = static_cast<uint64_t>(position) * gSound.format.nSamplesPerSec / 1000;
        written_ = 0;
        return true;
    }
    void write(const uint8_t* data, size_t size) override {
        const size_t frameBytes = static_cast<size_t>(format_.nChannels) * (format_.wBitsPerSample / 8);
        // True before a successful open, when format_ is still all zero.
        if (frameBytes == 0) return;
        std::lock_guard hold(gSound.lock);
        const WAVEFORMATEX& mix = gSound.format;
        const size_t frames = size / frameBytes;
        // written_ runs on across calls, so a buffer continues where the last one ended. Bytes
        // that do not fill a whole frame at the end of a buffer are dropped.
        for (size_t i = 0; i < frames; ++i, ++written_) {
            // Nearest frame of the mix's rate.
            const uint64_t at = startFrame_ + written_ * mix.nSamplesPerSec / format_.nSamplesPerSec;
            const size_t base = static_cast<size_t>(at) * mix.nChannels;
            // The track grows as sound arrives, and stretches that no clip reaches stay zero,
            // which is silence.
            if (gSound.samples.size() < base + mix.nChannels) gSound.samples.resize(base + mix.nChannels, 0);
            for (WORD c = 0; c < mix.nChannels; ++c) {
                // A mix channel the source lacks takes the source's last one, so mono goes to both
                // sides of a stereo mix. Source channels beyond the mix's are left out.
                const WORD from = std::min<WORD>(c, static_cast<WORD>(format_.nChannels - 1));
                const uint8_t* s = data + i * frameBytes + from * (format_.wBitsPerSample / 8);
                // 16-bit samples are joined low byte first. 8-bit ones are unsigned around 128, so
                // 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
                int32_t v = format_.wBitsPerSample == 16 ? static_cast<int16_t>(s[0] | s[1] << 8)
                                                         : (s[0] - 128) * 256;
                gSound.samples[base + c] += v;
            }
        }
    }
    // Nothing to finish, because the samples are already in gSound, which outlives the sink.
    void close() override {}

  private:
    WAVEFORMATEX format_{};
    // Counted in frames of the mix, whereas written_ counts frames of the source; write converts
    // the one to the other.
    uint64_t startFrame_ = 0;
    uint64_t written_ = 0;
};

// Writes the mix as a 16-bit PCM WAV file, and false means that it could not be opened or closed
// properly.
bool writeShowWav(const std::string& path, DWORD lengthMs) {
    std::lock_guard hold(gSound.lock);
    WAVEFORMATEX f = gSound.format;
    // No sink ever opened, so the file becomes silence in 44100 Hz stereo for the length of the
    // show.
    if (f.nSamplesPerSec == 0) {
        f.wFormatTag = 1;
        f.nChannels = 2;
        f.nSamplesPerSec = 44100;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = 44100 * 4;
    }
    // The longer of show and sound wins: a 10000 ms show at 44100 Hz has at least 441000 frames.
    // Shorter sound is padded with silence, and longer sound is kept whole.
    const size_t frames = std::max<size_t>(static_cast<size_t>(lengthMs) * f.nSamplesPerSec / 1000,
                                           gSound.samples.size() / f.nChannels);
    std::vector<int32_t> samples = gSound.samples;
    samples.resize(frames * f.nChannels, 0);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // Writes byte by byte, low byte first as WAV requires, whatever the byte order of the machine.
    auto u32 = [&](uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        std::fwrite(b, 1, 4, out);
    };
    auto u16 = [&](uint16_t v) {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        std::fwrite(b, 1, 2, out);
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, out);
    // The RIFF size leaves out its own 8-byte header. The 36 is 4 for "WAVE", 24 for the format
    // chunk with its header and 8 for the data chunk's header.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    u32(16);
    u16(1);
    u16(f.nChannels);
    u32(f.nSamplesPerSec);
    u32(f.nSamplesPerSec * f.nChannels * 2u);
    u16(static_cast<uint16_t>(f.nChannels * 2));
    u16(16);
    std::fwrite("data", 1, 4, out);
    u32(dataBytes);
    // Sums outside the 16-bit range are clamped, since a plain cast would wrap a loud peak to the
    // opposite sign.
    for (int32_t v : samples) u16(static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767))));
    // fclose flushes what is still buffered, so a full disk can show up only here.
    return std::fclose(out) == 0;
}

// What runPlay and onProgress share. runPlay fills it before Play, and the callback then moves it
// forward.
struct Capture {
    HWND window = nullptr;
    // Must be in ascending order, because onProgress looks only at the entry at next and stops at
    // the first one still ahead.
    std::vector<DWORD> positions;
    size_t next = 0;
    std::string prefix;
    FILE* y4m = nullptr;
    std::vector<Command> commands;
    bool repeats = false;
    DWORD length = 0;
    bool haveReturn = false;
    DWORD lastReturn = 0;
    // The callback cannot end the verb itself, so it notes a failed PNG here and runPlay turns
    // that into the exit status.
    bool failed = false;
    uint64_t reports = 0;
    uint64_t hundreds = 0;
};
Capture gCapture;

// One 4:2:0 picture of the window (BT.601 studio range).
void writeY4mFrame(const platform::gdi::Surface& s, FILE* out) {
    // Rounded down to even because one chroma sample covers a 2x2 block: a width of 641 gives 640.
    // The stream header in runPlay rounds the same way, and the two must agree.
    const int w = s.width() & ~1, h = s.height() & ~1;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)),
        v(static_cast<size_t>(w / 2) * (h / 2));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint32_t p = s.pixel(i, j);
            const int r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            // 4096 is the offset 16 times 256, and 128 rounds. Black gives 4224 >> 8 = 16 and
            // white 60324 >> 8 = 235.
            y[static_cast<size_t>(j) * w + i] =
                static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128 + 4096) >> 8);
        }
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint32_t p = s.pixel(2 * i + dx, 2 * j + dy);
                    r += p >> 16 & 255, g += p >> 8 & 255, b += p & 255;
                }
            // Rounded mean of the four pixels: a sum of 10 gives 12 / 4 = 3.
            r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
            // 32768 is the offset 128 times 256. The weights add up to zero, so a grey gives 128,
            // and the sum stays positive before the shift even for the strongest colours.
            u[static_cast<size_t>(j) * (w / 2) + i] =
                static_cast<uint8_t>((-38 * r - 74 * g + 112 * b + 128 + 32768) >> 8);
            v[static_cast<size_t>(j) * (w / 2) + i] =
                static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 128 + 32768) >> 8);
        }
    std::fputs("FRAME\n", out);
    std::fwrite(y.data(), 1, y.size(), out);
    std::fwrite(u.data(), 1, u.size(), out);
    std::fwrite(v.data(), 1, v.size(), out);
}

// Runs in a fixed order: capture first, so the picture shows the state before any command, then
// the choice of an answer, then the wait. Time spent here is part of the pacing, since the show
// goes on from the moment this returns.
DWORD onProgress(const CSlideShow* player, int percent) {
    Capture& c = gCapture;
    ++c.reports;
    if (percent == 100) ++c.hundreds;
    const DWORD now = timeGetTime();
    const DWORD position = static_cast<DWORD>(player->GetCurrentPlayTime());
    // The step began when the previous report returned (the first: its composition's 2 ms before now).
    const DWORD frameStart = c.haveReturn ? c.lastReturn : now - 2;
    // Counts the capture positions passed since the last report. With 40 and 80 outstanding and
    // the show at 85, due is 2.
    size_t due = 0;
    while (c.next < c.positions.size() && c.positions[c.next] <= position) ++c.next, ++due;
    if (due > 0) {
        // One PNG is written however many positions were due, and it is named after the position
        // actually reached, not the one asked for.
        if (!c.prefix.empty() &&
            !user::SaveWindowPng(c.window, c.prefix + "-" + std::to_string(position) + ".png"))
            c.failed = true;
        // The same picture is repeated for each position due, so the stream keeps its number of
        // frames when the show skips some.
        if (c.y4m != nullptr) {
            if (const platform::gdi::Surface* s = user::windowSurface(c.window))
                for (size_t i = 0; i < due; ++i) writeY4mFrame(*s, c.y4m);
        }
    }
    DWORD answer = 9u << 16;  // nothing
    bool commanded = false;
    // A report can carry a single answer, so one command is given at a time. Others that are due
    // wait for the following reports.
    for (Command& command : c.commands) {
        if (!command.fired && command.at <= position) {
            command.fired = true;
            answer = command.answer;
            commanded = true;
            break;
        }
    }
    const bool pending =
        std::any_of(c.commands.begin(), c.commands.end(), [](const Command& x) { return !x.fired; });
    // A repeating show ends after its last capture unless commands are still to come.
    if (!commanded && c.repeats && !c.positions.empty() && c.next == c.positions.size() && !pending)
        answer = 0;
    // Zero stands for no wait.
    DWORD target = 0;
    if (c.next < c.positions.size()) {
        target = c.positions[c.next];
    } else if (!c.positions.empty() && !c.repeats && !pending) {
        target = c.length + 1;  // on to the end of the line
    }
    // After a command there is no wait, since the position may be about to jump and the target
    // would no longer fit.
    if (!commanded && target != 0) {
        if (target > position) {
            // With the step begun at 1000, the show at 200 and the target at 240, the wake time is
            // 1040. If the clock already reads 1010, the sleep is 30 ms, so the time used for
            // composing and saving is taken off.
            const DWORD wake = frameStart + (target - position);
            const DWORD current = timeGetTime();
            // The signed difference gives the right order even when the millisecond counter wraps,
            // and skips the sleep when the wake time has passed.
            if (static_cast<int32_t>(wake - current) > 0) Sleep(wake - current);
        }
    }
    // Read after the sleep, because the next step is measured from this return.
    c.lastReturn = timeGetTime();
    c.haveReturn = true;
    return answer;
}

// Empties the message queue without blocking, so the play loop can go on to check the player's
// state.
void pump() {
    user::MSG m;
    while (user::PeekMessageW(&m, nullptr, 0, 0, user::PM_REMOVE)) {
        user::TranslateMessage(&m);
        user::DispatchMessageW(&m);
    }
}

uint64_t gProgressMessages = 0;

// Counts only progress messages whose wParam is 0; everything else gets the default handling.
LRESULT progressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == SlideShowProgressMessage && wParam == 0) {
        ++gProgressMessages;
        return 0;
    }
    return user::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Ties the library's start and end to a scope. runPlay declares it before the player, so the
// player is destroyed first.
struct MediaLibrary {
    MediaLibrary() { KtrInitialize(nullptr); }
    ~MediaLibrary() { KtrUninitialize(); }
};

}  // namespace

int runPlay(int argc, char** argv) {
    std::string project, prefix, y4mPath, wavPath;
    SIZE size{640, 480};
    // Passed to the player unchanged when --max is not given.
    SIZE maxSize{-1, -1};
    SIZE screen{0, 0};
    int displayDepth = 0;
    std::vector<DWORD> at;
    int fps = 0;
    std::vector<Command> commands;
    bool progressWindow = false, noSound = false, realtime = false, stats = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on to the option's value, or gives null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--size" || a == "--screen" || a == "--max") {
            v = value();
            SIZE s{};
            if (!v || !parseSize(v, &s)) return kExitUsage;
            (a == "--size" ? size : a == "--screen" ? screen : maxSize) = s;
        } else if (a == "--display-depth") {
            v = value();
            if (!v) return kExitUsage;
            displayDepth = std::atoi(v);
            if (displayDepth != 16 && displayDepth != 24 && displayDepth != 32) return kExitUsage;
        } else if (a == "--at") {
            v = value();
            if (!v) return kExitUsage;
            const std::string list = v;
            // numbers wants an exact count, so it is taken from the commas: "0,500,900" has two
            // and asks for three values.
            const size_t count = static_cast<size_t>(std::count(list.begin(), list.end(), ',')) + 1;
            auto n = numbers(list, ',', count);
            if (!n) return kExitUsage;
            for (int x : *n) {
                if (x < 0) return kExitUsage;
                at.push_back(static_cast<DWORD>(x));
            }
        } else if (a == "--fps") {
            v = value();
            if (!v) return kExitUsage;
            fps = std::atoi(v);
            if (fps < 1 || fps > 1000) return kExitUsage;
        } else if (a == "--out") {
            v = value();
            if (!v) return kExitUsage;
            prefix = v;
        } else if (a == "--y4m") {
            v = value();
            if (!v) return kExitUsage;
            y4mPath = v;
        } else if (a == "--wav") {
            v = value();
            if (!v) return kExitUsage;
            wavPath = v;
        } else if (a == "--command") {
            v = value();
            Command c{};
            if (!v || !parseCommand(v, &c)) return kExitUsage;
            commands.push_back(c);
        } else if (a == "--progress-window") {
            progressWindow = true;
        } else if (a == "--no-sound-device") {
            noSound = true;
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "--stats") {
            stats = true;
        } else if (a.rfind("--", 0) == 0 || !project.empty()) {
            return kExitUsage;
        } else {
            project = a;
        }
    }
    // Both options fill the same list of positions, so only one may be given.
    if (project.empty() || (!at.empty() && fps > 0)) return kExitUsage;
    // Sorted by time because the callback takes the first command that is due. The stable sort
    // keeps commands for the same position in the order they were typed.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command& x, const Command& y) { return x.at < y.at; });

    // Declared outside the player's block, since the player holds a pointer to it.
    CSLWTimeLine timeLine;
    const std::u16string path = windowsPathOf(project);
    if (path.empty() || !timeLine.LoadFromXML(path.c_str())) {
        std::fprintf(stderr, "kvslides play: %s does not load\n", project.c_str());
        return kExitFailed;
    }
    if (realtime) {
        platform::win32::setClockMode(platform::win32::ClockMode::Real);
    } else if (!std::getenv("KV_CLOCK")) {
        // When KV_CLOCK is set in the environment, the clock mode is left alone, though --realtime
        // still overrides it.
        platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
    }
    // Without --screen the screen is made large enough for the window.
    if (screen.cx == 0) {
        const user::ScreenConfig& current = user::screenConfig();
        // Each side grows only as far as needed: a 1024x500 window on an 800x600 screen makes it
        // 1024x600.
        if (current.width < size.cx || current.height < size.cy)
            screen = SIZE{std::max<LONG>(current.width, size.cx), std::max<LONG>(current.height, size.cy)};
    }
    if (screen.cx > 0) {
        user::ScreenConfig config;
        config.width = screen.cx;
        config.height = screen.cy;
        config.workArea = RECT{0, 0, screen.cx, screen.cy};
        // The task bar gets an empty rectangle below the screen, and the work area covers the
        // whole of it.
        config.taskBar = RECT{0, screen.cy, screen.cx, screen.cy};
        user::setScreen(config);
    }
    if (displayDepth != 0) platform::ddraw::setDisplayBitDepth(displayDepth);
    platform::audio::setDevicePresent(!noSound);
    if (!wavPath.empty())
        platform::dshow::setAudioSinkFactory(
            [] { return std::unique_ptr<platform::dshow::AudioSink>(new ShowWavSink); });
    // Remembered so that the display is closed at the end only if it was opened here.
    const bool x11 = std::getenv("DISPLAY") && user::openX11Display();

    HINSTANCE instance = platform::win32::GetModuleHandleW(nullptr);
    user::WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = user::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = u"KvslidesPlay";
    user::RegisterClassExW(&wc);
    user::WNDCLASSEXW pc = wc;
    pc.lpfnWndProc = progressProc;
    pc.lpszClassName = u"KvslidesProgress";
    user::RegisterClassExW(&pc);
    HWND window =
        user::CreateWindowExW(0, u"KvslidesPlay", u"kvslides play", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                              size.cx, size.cy, nullptr, nullptr, instance, nullptr);
    // Created without WS_VISIBLE, as it is only there to receive messages.
    HWND progress = progressWindow ? user::CreateWindowExW(0, u"KvslidesProgress", u"", user::WS_POPUP, 0, 0,
                                                           1, 1, nullptr, nullptr, instance, nullptr)
                                   : nullptr;
    int status = kExitOk;
    // Declared outside the block because the figures are copied out before the player is destroyed
    // and printed long after.
    PlaybackStats measured;
    DWORD length = 0;
    {
        MediaLibrary media;
        CSlideShow player(window, &timeLine, maxSize.cx, maxSize.cy, onProgress, progress, false);
        // Set before Play, because a sink asks the player for its position as it opens.
        gSound.player = &player;
        // The line's length: the end of the longer of video and audio.
        for (DWORD t = 0; t < timeLine.GetVideoTrackCount(); ++t) {
            CSLWTLVideoTrack* track = timeLine.GetVideoTracks(static_cast<int>(t));
            if (track && track->GetClipCount() > 0)
                length = std::max(
                    length, track->GetClips(static_cast<int>(track->GetClipCount()) - 1)->GetdwEndTime());
        }
        // Audio lengthens the show only when the header's GetbEndFrameKept is set; otherwise the
        // video tracks alone decide. A track's length is the end time of its last clip.
        for (DWORD t = 0; t < timeLine.GetAudioTrackCount(); ++t) {
            CSLWTLAudioTrack* track = timeLine.GetAudioTracks(static_cast<int>(t));
            if (track && track->GetClipCount() > 0 && timeLine.GetHeader().GetbEndFrameKept())
                length = std::max(
                    length, track->GetClips(static_cast<int>(track->GetClipCount()) - 1)->GetdwEndTime());
        }
        Capture& c = gCapture;
        c.window = window;
        c.prefix = prefix;
        c.commands = commands;
        c.repeats = timeLine.GetHeader().GetbRepeated();
        c.length = length;
        c.positions = at;
        std::sort(c.positions.begin(), c.positions.end());
        // Each position is worked out from k afresh, so rounding does not pile up: 30 fps gives 0,
        // 33, 66, 100. The list stops before the end of the show, so a 100 ms show gets the first
        // three.
        if (fps > 0)
            for (uint64_t k = 0;; ++k) {
                const uint64_t ms = k * 1000 / static_cast<uint64_t>(fps);
                if (ms >= length) break;
                c.positions.push_back(static_cast<DWORD>(ms));
            }
        if (!y4mPath.empty()) {
            c.y4m = std::fopen(y4mPath.c_str(), "wb");
            if (!c.y4m) {
                std::fprintf(stderr, "kvslides play: %s cannot be written\n", y4mPath.c_str());
                status = kExitFailed;
            } else {
                // The header needs a rate even when the positions came from --at or none were
                // given, and 25 is written then.
                std::fprintf(c.y4m, "YUV4MPEG2 W%ld H%ld F%d:1 Ip A1:1 C420mpeg2\n",
                             static_cast<long>(size.cx & ~1), static_cast<long>(size.cy & ~1),
                             fps > 0 ? fps : 25);
            }
        }
        if (status == kExitOk && !player.Play(0)) {
            std::fprintf(stderr, "kvslides play: the project does not play\n");
            status = kExitFailed;
        }
        // The windows belong to this thread, so their messages have to be pumped here for as long
        // as the show runs.
        while (status == kExitOk && player.GetState() != SlideShowStopped) {
            pump();
            Sleep(5);
        }
        // Reached after a failed start as well. The order below matters: stop, deliver the last
        // messages, copy the figures, and only then close the file the callback wrote to.
        player.Stop();
        pump();
        measured = player.GetPlaybackStats();
        // Cleared while the player still exists, so gSound never points to a destroyed one.
        gSound.player = nullptr;
        if (c.y4m) std::fclose(c.y4m);
        if (c.failed) status = kExitFailed;
    }
    if (progress) user::DestroyWindow(progress);
    user::DestroyWindow(window);
    pump();
    if (x11) user::closeX11Display();
    platform::dshow::setAudioSinkFactory(nullptr);
    // Done after the player has gone, when the mix is complete.
    if (!wavPath.empty() && !writeShowWav(wavPath, length)) {
        std::fprintf(stderr, "kvslides play: %s cannot be written\n", wavPath.c_str());
        status = kExitFailed;
    }
    if (stats) {
        // A copy, because the percentile needs the times sorted.
        std::vector<double> ms = measured.composeMs;
        double mean = 0, p95 = 0;
        if (!ms.empty()) {
            for (double x : ms) mean += x;
            mean /= static_cast<double>(ms.size());
            std::sort(ms.begin(), ms.end());
            // The value at rank ceil(0.95 n), counted from 1: 10 times give rank 10, which is
            // index 9, the longest. An empty list never gets here, so the subtractions cannot
            // wrap.
            p95 = ms[std::min(ms.size() - 1,
                              static_cast<size_t>(std::ceil(0.95 * static_cast<double>(ms.size()))) - 1)];
        }
        std::printf(
            "frames composed %llu, dropped %llu, with a clip not ready %llu, least look-ahead %d, "
            "composition mean %.3f ms, 95th percentile %.3f ms, reports of 100 %% %llu, progress "
            "messages %llu\n",
            static_cast<unsigned long long>(measured.framesComposed),
            static_cast<unsigned long long>(measured.framesDropped),
            static_cast<unsigned long long>(measured.framesNotReady), measured.leastLookAhead, mean, p95,
            static_cast<unsigned long long>(measured.hundredReports),
            static_cast<unsigned long long>(gProgressMessages));
    }
    return status;
}

}  // namespace kvslides
