// Capture host: loads the driver on the simulated platform, plugs in the simulated camera, negotiates
// a format through the user-mode kernel-streaming side, sets properties and writes frames to Y4M.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/core/camera_state.h"
#include "driver/core/driver_counters.h"
#include "platform/base/trace.h"
#include "platform/base/utf16.h"
#include "platform/camera/camera_descriptors.h"
#include "platform/camera/picture_source.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/file.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/ks/fourcc.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"
#include "tools/capture/camera_rig.h"
#include "tools/capture/counter_report.h"
#include "tools/capture/input_checks.h"
#include "tools/capture/logo_upload.h"
#include "tools/capture/property_names.h"
#include "tools/capture/security_picture.h"
#include "tools/capture/test_background.h"

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

namespace {

constexpr int kBuffers = 6;                    // the pin's framing
constexpr LONGLONG kFrameTimeout = 300000000;  // 30 s of clock time without a frame ends the capture

struct Setting {
    std::string name;
    double value;
};

struct Options {
    std::string output = "capture.y4m";
    tools::capture::SourceOptions camera;
    bool device = false;  // through the device host instead of a driver of our own
    int frames = 30;
    int width = 640;
    int height = 480;
    int fps = 15;
    DWORD fourcc = kFourCCI420;
    std::vector<Setting> settings;
    bool stats = false;
    int unplugAfter = -1;
    int packetErrors = 0;
    std::string traceFaces;
    std::string securityPicture;
    std::string logo;
    std::string testDataDirectory;
    std::string testBackground;
};

void Usage(FILE* to) {
    std::fprintf(
        to,
        "usage: kvcapture [options]\n"
        "  Loads the camera driver on the simulated platform with the simulated camera, opens its\n"
        "  capture filter, negotiates a format and writes the captured frames as a Y4M clip.\n"
        "options:\n"
        "  --output FILE        Y4M file to write (default capture.y4m; written under FILE.part\n"
        "                       and renamed when the capture is complete)\n"
        "  --frames N           frames to capture, 1 to 1000000 (default 30)\n"
        "  --size WxH           640x480 (default), 352x288, 320x240, 176x144 or 160x120\n"
        "                       (352x288 and 176x144 are captured smaller and scaled by the driver)\n"
        "  --format F           i420 (default), iyuv or yuy2 (stored as planar 4:2:2)\n"
        "  --fps N              5, 10, 15 (default), 20, 25, 30, 60, 75 or 90\n"
        "%s"
        "  --set NAME=VALUE     sets a camera or effect property before the capture (repeatable):\n"
        "%s"
        "  --device             captures through the running device host (kvdevhost) instead of a\n"
        "                       driver of its own; the host's options choose what the camera films\n"
        "  --stats              after the capture, one line per driver counter of dropped or damaged\n"
        "                       data (transport, pipeline, decoder: name, value, meaning), then the\n"
        "                       bus's and the camera's own counts, how the temporal enhancer made its\n"
        "                       outputs (interpolated, repeated, copied), with face tracking (--set\n"
        "                       zoom=1) the faces found and the box followed per frame, and with room\n"
        "                       security on, for each second of stream time whether the alarm was raised\n"
        "  --packet-errors N    the bus damages N packets spread over the capture: half carry an\n"
        "                       error status, half arrive with their bytes inverted (0 to 100000)\n"
        "  --trace-faces FILE   writes per tracked frame the faces found, the box followed and the\n"
        "                       zoom window (zoom factor, centre in percent of the picture)\n"
        "  --security-picture FILE\n"
        "                       at the end, reads the still picture room security kept of its last\n"
        "                       alarm and writes it as a PNG (fails when none waits)\n"
        "  --unplug-after N     pulls the camera out after N frames, 0 to 1000000 (surprise removal;\n"
        "                       0 before the first frame)\n"
        "  --logo FILE          uploads a PNG (its transparency kept) or JPEG of 8x8 to 640x480 as the\n"
        "                       logo before the capture; draw it with --set logo=1 and place it with\n"
        "                       --set logo-x=N --set logo-y=N\n"
        "  --test-data-dir DIR  TEST ONLY: switches on a feature the shipped driver does not have, a\n"
        "                       data directory: the driver reads and writes its data files (the logo\n"
        "                       in currlogo.vbm) in DIR, created when missing\n"
        "  --test-background-replacement PICTURE\n"
        "                       TEST ONLY: switches on background replacement, which the shipped\n"
        "                       driver leaves off: PICTURE (PNG or JPEG up to 640x480) replaces the\n"
        "                       scene, learnt from frame 10 (the scene must be empty then)\n"
        "  --help               this text\n",
        tools::capture::SourceOptionsHelp(), tools::capture::PropertyHelp().c_str());
}

bool ParseInt(const char* text, long min, long max, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "kvcapture: %s\n", message.c_str());
    return false;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            std::exit(0);
        }
        std::string error;
        if (const int taken = tools::capture::ParseSourceOption(argc, argv, &i, &o.camera, &error);
            taken != 0) {
            if (taken < 0) return Fail(error);
            continue;
        }
        if (arg == "--device") {
            o.device = true;
            continue;
        }
        if (arg == "--stats") {
            o.stats = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Fail("unknown option or missing value: " + arg);
        }
        const char* value = argv[++i];
        long n = 0;
        if (arg == "--output") {
            o.output = value;
        } else if (arg == "--trace-faces") {
            o.traceFaces = value;
        } else if (arg == "--security-picture") {
            o.securityPicture = value;
        } else if (arg == "--logo") {
            o.logo = value;
        } else if (arg == "--test-data-dir") {
            o.testDataDirectory = value;
        } else if (arg == "--test-background-replacement") {
            o.testBackground = value;
        } else if (arg == "--frames") {
            if (!ParseInt(value, 1, 1000000, &n)) return Fail("--frames takes a number from 1 to 1000000");
            o.frames = static_cast<int>(n);
        } else if (arg == "--unplug-after") {
            if (!ParseInt(value, 0, 1000000, &n)) return Fail("--unplug-after takes a frame count");
            o.unplugAfter = static_cast<int>(n);
        } else if (arg == "--packet-errors") {
            if (!ParseInt(value, 0, 100000, &n))
                return Fail("--packet-errors takes a count from 0 to 100000");
            o.packetErrors = static_cast<int>(n);
        } else if (arg == "--fps") {
            if (!ParseInt(value, 1, 90, &n) ||
                (driver::core::IndexFromRate(static_cast<int32_t>(n)) == 0 && n != 5)) {
                return Fail(std::string("--fps ") + value +
                            ": the camera serves 5, 10, 15, 20, 25, 30, 60, 75 or 90");
            }
            o.fps = static_cast<int>(n);
        } else if (arg == "--size") {
            if (!tools::capture::ParseSize(value, &o.width, &o.height)) {
                return Fail(std::string("--size takes WxH, not ") + value);
            }
        } else if (arg == "--format") {
            const std::string f = value;
            if (f == "i420") {
                o.fourcc = kFourCCI420;
            } else if (f == "iyuv") {
                o.fourcc = kFourCCIYUV;
            } else if (f == "yuy2") {
                o.fourcc = kFourCCYUY2;
            } else {
                return Fail("--format takes i420, iyuv or yuy2, not " + f);
            }
        } else if (arg == "--set") {
            const char* eq = std::strchr(value, '=');
            char* end = nullptr;
            const double v = eq != nullptr ? std::strtod(eq + 1, &end) : 0.0;
            if (eq == nullptr || eq == value || end == eq + 1 || *end != '\0' || !std::isfinite(v)) {
                return Fail(std::string("--set takes NAME=VALUE with a number, not ") + value);
            }
            o.settings.push_back({std::string(value, eq), v});
        } else {
            return Fail("unknown option: " + arg);
        }
    }
    return true;
}

// Sizes the pin offers; the capture-mode choice serves those the camera does not send by pre-scaling.
bool CheckMode(const Options& o) {
    char text[200];
    const bool pin = (o.width == 640 && o.height == 480) || (o.width == 352 && o.height == 288) ||
                     (o.width == 320 && o.height == 240) || (o.width == 176 && o.height == 144) ||
                     (o.width == 160 && o.height == 120);
    if (!pin) {
        std::snprintf(text, sizeof(text), "the pin offers no %dx%d format", o.width, o.height);
        return Fail(text);
    }
    return true;
}

// Writes one captured frame in the Y4M layout: planar 4:2:0 as it is, YUY2 unpacked to planar 4:2:2.
bool WriteFrame(FILE* f, const BYTE* data, const Options& o, std::vector<BYTE>& scratch) {
    const size_t luma = static_cast<size_t>(o.width) * o.height;
    if (std::fputs("FRAME\n", f) < 0) {
        return false;
    }
    if (o.fourcc != kFourCCYUY2) {
        return std::fwrite(data, 1, luma * 3 / 2, f) == luma * 3 / 2;
    }
    scratch.resize(luma * 2);
    BYTE* y = scratch.data();
    BYTE* u = y + luma;
    BYTE* v = u + luma / 2;
    for (size_t i = 0; i < luma / 2; ++i) {
        y[2 * i] = data[4 * i];
        u[i] = data[4 * i + 1];
        y[2 * i + 1] = data[4 * i + 2];
        v[i] = data[4 * i + 3];
    }
    return std::fwrite(scratch.data(), 1, scratch.size(), f) == scratch.size();
}

// Waits for a queued read; false when none completes within the time-out of clock time.
bool WaitForRead(HANDLE pin, OVERLAPPED* o) {
    const LONGLONG deadline = platform::kernel::now() + kFrameTimeout;
    LARGE_INTEGER step;
    step.QuadPart = -10000;  // 1 ms
    while (static_cast<NTSTATUS>(o->Internal) == STATUS_PENDING) {
        if (platform::kernel::now() > deadline || tools::capture::Interrupted()) {
            return false;
        }
        KeDelayExecutionThread(KernelMode, FALSE, &step);
    }
    DWORD bytes = 0;
    return GetOverlappedResult(pin, o, &bytes, TRUE) != 0;
}

// Collects the face tracker's per-frame lines and the zoom windows they lead to from the driver's
// trace; other trace lines go where they went before.
class FaceTrace {
  public:
    void install() {
        platform::base::setTraceSink([this](std::string_view line) { take(line); });
    }
    ~FaceTrace() { platform::base::setTraceSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    void take(std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (line.substr(0, 5) == "face ") {
            lines_.emplace_back(line);
        } else if (line.substr(0, 12) == "zoom window:" && !lines_.empty()) {
            lines_.back() += "; ";
            lines_.back() += line.substr(5);
        } else if (std::getenv("KV_TRACE") != nullptr) {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Session {
    FaceTrace faces;  // first in, last out: the trace sink outlives the driver
    tools::capture::CameraRig rig;
    HANDLE filter = nullptr;
    HANDLE pin = nullptr;
    std::vector<HANDLE> events;
    tools::capture::TestBackground background;
    ~Session() {
        if (pin != nullptr) {
            KsSetPinState(pin, KSSTATE_STOP);
            CloseHandle(pin);
        }
        if (filter != nullptr) {
            CloseHandle(filter);
        }
        for (HANDLE e : events) {
            CloseHandle(e);
        }
    }
};

// Test only: the driver module's data directory, DIR as a folder of the kernel's file root.
bool SetTestDataDirectory(const std::string& module, const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(dir, ec);
    std::filesystem::create_directories(path, ec);
    const std::string name = path.filename().string();
    if (ec || name.empty() || name == "." || name == ".." || !std::filesystem::is_directory(path)) {
        return Fail("--test-data-dir: cannot use " + dir + " as a data directory");
    }
    using SetDirectory = void (*)(const WCHAR*);
    auto set =
        reinterpret_cast<SetDirectory>(tools::capture::DriverTestHook(module, "KovridSetTestDataDirectory"));
    if (set == nullptr) {
        return Fail("--test-data-dir: the driver module has no test data directory");
    }
    platform::kernel::setFileRoot(path.parent_path().string());
    const std::u16string kernelName = platform::base::toUtf16(name);
    set(reinterpret_cast<const WCHAR*>(kernelName.c_str()));
    return true;
}

// Loads the driver module, plugs in the camera and opens the capture filter; applies the settings.
int Open(Session& s, const Options& o) {
    NTSTATUS status = STATUS_SUCCESS;
    if (o.device) {
        // No driver here: the clock only times our own waits; the registry stays the shared one.
        platform::kernel::setClockMode(platform::kernel::ClockMode::Real);
        KsSetBackend(KsBackend::DeviceHost);
        std::string path;
        status = KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path);
        if (NT_SUCCESS(status)) status = KsOpenFilter(path, &s.filter);
        if (!NT_SUCCESS(status)) {
            return Fail("no device host answers at " + KsDeviceHostSocketPath() +
                        " (start one with kvdevhost)"),
                   1;
        }
    } else {
        if (o.stats || !o.traceFaces.empty()) {
            s.faces.install();
        }
        std::string error;
        // Test hooks of the module go in after it is loaded and before the camera starts it.
        const auto beforeStart = [&](const std::string& module, std::string* hookError) {
            if (!o.testDataDirectory.empty() && !SetTestDataDirectory(module, o.testDataDirectory)) {
                *hookError = "";  // SetTestDataDirectory said why
                return false;
            }
            if (!o.testBackground.empty() && !s.background.enable(module, hookError)) {
                *hookError = "--test-background-replacement: " + *hookError;
                return false;
            }
            return true;
        };
        if (!s.rig.open(o.camera, &error, beforeStart)) {
            if (!error.empty()) Fail(error);
            return 1;
        }
        KsSetBackend(KsBackend::InProcess);
    }
    std::string path;
    if (!s.filter && NT_SUCCESS(status)) status = KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path);
    if (!s.filter && NT_SUCCESS(status)) status = KsOpenFilter(path, &s.filter);
    if (!NT_SUCCESS(status)) {
        std::fprintf(stderr, "kvcapture: the driver did not start (status 0x%08X)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    for (const Setting& setting : o.settings) {
        std::string error;
        if (!NT_SUCCESS(tools::capture::SetPropertyByName(s.filter, setting.name, setting.value, &error))) {
            Fail(error);
            return 1;
        }
    }
    if (!o.logo.empty()) {
        tools::capture::LogoPicture logo;
        std::string error;
        if (!tools::capture::LoadLogoPicture(o.logo, &logo, &error) ||
            !NT_SUCCESS(tools::capture::UploadLogo(s.filter, logo, &error))) {
            Fail("logo not uploaded: " + error);
            return 1;
        }
        std::printf("kvcapture: logo %dx%d uploaded from %s\n", logo.width, logo.height, o.logo.c_str());
    }
    if (!o.testBackground.empty()) {
        std::string error;
        if (!s.background.start(o.testBackground, &error)) {
            return Fail("--test-background-replacement: " + error), 1;
        }
    }
    return 0;
}

// The declared range of the size and format, at the requested rate, made into the pin.
int Negotiate(Session& s, const Options& o, ULONG* frameBytes) {
    std::vector<BYTE> ranges;
    if (!NT_SUCCESS(KsGetPinDataRanges(s.filter, 0, &ranges))) {
        return Fail("the pin's data ranges could not be read"), 1;
    }
    KS_DATARANGE_VIDEO wanted{};
    bool found = false;
    for (const KS_DATARANGE_VIDEO& r : KsVideoDataRanges(ranges)) {
        const KS_BITMAPINFOHEADER& b = r.VideoInfoHeader.bmiHeader;
        if (b.biWidth == o.width && b.biHeight == o.height && b.biCompression == o.fourcc) {
            wanted = r;
            found = true;
            break;
        }
    }
    if (!found) {
        return Fail("the pin offers no such format"), 1;
    }
    wanted.VideoInfoHeader.AvgTimePerFrame = 10000000 / o.fps;
    std::vector<BYTE> format;
    NTSTATUS status = KsIntersectDataRange(s.filter, 0, &wanted.DataRange, &format);
    if (NT_SUCCESS(status)) status = KsCreatePin(s.filter, 0, format, GENERIC_READ, &s.pin);
    if (!NT_SUCCESS(status)) {
        std::fprintf(stderr, "kvcapture: the pin refused the format (status 0x%08X)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    *frameBytes = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                      ->VideoInfoHeader.bmiHeader.biSizeImage;
    return 0;
}

struct CaptureResult {
    int delivered = 0;
    long long empty = 0;
    LONGLONG firstTime = -1;
    LONGLONG lastTime = -1;
    LONGLONG dropCount = 0;
    long long stampsOutOfOrder = 0;  // frames whose time is not after the one before
    double wallSeconds = 0;
    // Per second of stream time: frames seen, frames with the alarm status raised, a picture waiting.
    struct SecondOfAlarm {
        int frames = 0;
        int alarms = 0;
        bool pictureWaiting = false;
    };
    std::vector<SecondOfAlarm> seconds;
    // Room security's kept picture, read before the pin stops.
    bool pictureRead = false;
    std::vector<BYTE> picture;
    int pictureWidth = 0, pictureHeight = 0;
    std::string pictureError;
};

// Damages the packets due by `delivered` frames of the capture: N spread evenly over the frames, the
// odd ones with an error status, the even ones inverted under a success status.
void InjectPacketErrors(Session& s, const Options& o, int delivered, int& injected) {
    if (o.packetErrors <= 0) {
        return;
    }
    const long long due =
        (static_cast<long long>(o.packetErrors) * (delivered + 1) + o.frames - 1) / o.frames;
    const int count = static_cast<int>(std::min<long long>(due, o.packetErrors)) - injected;
    if (count <= 0) {
        return;
    }
    const int errors = (count + (injected % 2 == 0 ? 1 : 0)) / 2;
    constexpr uint32_t kSkip = 20;  // into the frame, past its start
    if (errors > 0) {
        s.rig.bus->injectPacketErrors(platform::camera::kVideoEndpoint, static_cast<uint32_t>(errors),
                                      USBD_STATUS_CRC, kSkip);
    }
    if (count - errors > 0) {
        s.rig.bus->corruptPackets(platform::camera::kVideoEndpoint, static_cast<uint32_t>(count - errors),
                                  kSkip + 40);
    }
    injected += count;
}

// Runs the pin and writes frames until the count is reached, the camera stops or writing fails.
bool CaptureLoop(Session& s, const Options& o, ULONG frameBytes, FILE* f, const std::string& partial,
                 CaptureResult& r) {
    std::vector<std::vector<BYTE>> buffers(kBuffers, std::vector<BYTE>(frameBytes));
    std::vector<KsVideoFrameHeader> headers(kBuffers);
    std::vector<OVERLAPPED> overlapped(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        s.events.push_back(platform::kernel::createEventHandle(NotificationEvent, FALSE));
    }
    auto queue = [&](int i) {
        KsInitVideoFrameHeader(&headers[i], buffers[i].data(), frameBytes);
        overlapped[i] = {};
        overlapped[i].hEvent = s.events[i];
        DeviceIoControl(s.pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]), nullptr,
                        &overlapped[i]);
    };
    // The device is taken at the first state change: another program's pin refuses ours there.
    if (KsSetPinState(s.pin, KSSTATE_PAUSE) == STATUS_SHARING_VIOLATION) {
        return Fail("the camera is in use: another program is capturing from it");
    }
    for (int i = 0; i < kBuffers; ++i) {
        queue(i);
    }
    int injected = 0;
    InjectPacketErrors(s, o, 0, injected);
    const auto wallStart = std::chrono::steady_clock::now();
    bool ok = NT_SUCCESS(KsSetPinState(s.pin, KSSTATE_RUN));
    bool unplugged = false;
    std::vector<BYTE> scratch;
    bool securityStatus = o.stats && tools::capture::SecurityEnabled(s.filter);
    auto unplug = [&] {
        unplugged = true;
        s.rig.bus->surpriseRemove();
        s.rig.pnp.surpriseRemoveDevice(s.rig.device);
    };
    if (ok && o.unplugAfter == 0) {
        unplug();
    }
    const tools::capture::CheckedClipSource* clip = s.rig.clip;
    for (int n = 0; ok && r.delivered < o.frames; ++n) {
        const int i = n % kBuffers;
        const bool read = WaitForRead(s.pin, &overlapped[i]);
        // A clip frame that could not be read became an empty picture: not written.
        if (tools::capture::Interrupted() || (clip != nullptr && clip->failed()) || !read) {
            const bool removed = static_cast<NTSTATUS>(overlapped[i].Internal) == STATUS_DEVICE_REMOVED;
            if (tools::capture::Interrupted()) {
                std::fprintf(stderr, "kvcapture: interrupted\n");
            } else if (clip != nullptr && clip->failed()) {
                std::fprintf(stderr, "kvcapture: %s\n", clip->failure().c_str());
            } else {
                std::fprintf(stderr, unplugged ? "kvcapture: the camera was unplugged during the capture\n"
                                     : removed ? "kvcapture: the device went away during the capture\n"
                                               : "kvcapture: no frame from the camera for 30 s\n");
            }
            ok = false;
            break;
        }
        const KSSTREAM_HEADER& h = headers[i].Header;
        if (h.DataUsed == frameBytes) {
            ok = WriteFrame(f, buffers[i].data(), o, scratch);
            if (!ok) {
                std::fprintf(stderr, "kvcapture: writing %s failed\n", partial.c_str());
            }
            ++r.delivered;
            if (r.firstTime < 0) {
                r.firstTime = h.PresentationTime.Time;
            } else if (h.PresentationTime.Time <= r.lastTime) {
                ++r.stampsOutOfOrder;
            }
            r.lastTime = h.PresentationTime.Time;
            r.dropCount = headers[i].FrameInfo.DropCount;
            tools::capture::SecurityStatus security;
            if (securityStatus && !unplugged) {
                // A driver without room security refuses the item: then there is nothing to report.
                if (NT_SUCCESS(tools::capture::ReadSecurityStatus(s.filter, &security))) {
                    const LONGLONG since = r.lastTime > r.firstTime ? r.lastTime - r.firstTime : 0;
                    const auto second = static_cast<size_t>(std::min<LONGLONG>(since / 10000000, 86400));
                    if (r.seconds.size() <= second) r.seconds.resize(second + 1);
                    ++r.seconds[second].frames;
                    r.seconds[second].alarms += security.motion ? 1 : 0;
                    r.seconds[second].pictureWaiting |= security.pictureWaiting;
                } else {
                    securityStatus = false;
                    r.seconds.clear();
                }
            }
            InjectPacketErrors(s, o, r.delivered, injected);
            s.background.onFrame(r.delivered);
        } else {
            ++r.empty;
        }
        if (o.unplugAfter >= 0 && r.delivered == o.unplugAfter && !unplugged) {
            unplug();
        }
        queue(i);
    }
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The picture is read while the pin still runs: stopping resets the effects.
    r.pictureRead = ok && !o.securityPicture.empty() &&
                    NT_SUCCESS(tools::capture::ReadSecurityPicture(s.filter, &r.picture, &r.pictureWidth,
                                                                   &r.pictureHeight, &r.pictureError));
    KsSetPinState(s.pin, KSSTATE_STOP);
    return ok;
}

void Report(Session& s, const Options& o, const CaptureResult& r) {
    const double span = r.delivered > 1 ? (r.lastTime - r.firstTime) / 1e7 : 0.0;
    std::printf("kvcapture: %d frames of %dx%d %s at %d fps to %s\n", r.delivered, o.width, o.height,
                o.fourcc == kFourCCYUY2   ? "YUY2"
                : o.fourcc == kFourCCIYUV ? "IYUV"
                                          : "I420",
                o.fps, o.output.c_str());
    std::printf("  delivered %d, dropped %lld (empty buffers %lld, driver drop count %lld)\n", r.delivered,
                r.empty + r.dropCount, r.empty, static_cast<long long>(r.dropCount));
    std::printf("  achieved rate %.2f fps of stream time; %.3f ms per frame of wall time (%.1f fps)\n",
                span > 0 ? (r.delivered - 1) / span : 0.0,
                r.delivered > 0 ? r.wallSeconds * 1000 / r.delivered : 0.0,
                r.wallSeconds > 0 ? r.delivered / r.wallSeconds : 0.0);
    if (r.stampsOutOfOrder == 0) {
        std::printf("  time stamps strictly increasing\n");
    } else {
        std::printf("  %lld time stamps not after the one before\n", r.stampsOutOfOrder);
    }
    long logos = 0;
    long logoBytes = 0;
    if (NT_SUCCESS(tools::capture::ReadLogoCounts(s.filter, &logos, &logoBytes)) && logos > 0) {
        std::printf("  logo: %ld held, %ld bytes\n", logos, logoBytes);
    }
    if (!o.stats) {
        return;
    }
    tools::capture::PrintCounterReport(stdout, s.filter, s.rig);
    long long outputs[3] = {};
    if (NT_SUCCESS(tools::capture::GetEnhancerOutputs(s.filter, outputs))) {
        // Every camera picture's first output is a copy: the ratio is the rate multiplier achieved.
        const long long all = outputs[0] + outputs[1] + outputs[2];
        std::printf(
            "  enhancer: %lld interpolated, %lld repeated, %lld copied (%.2f outputs per camera frame)\n",
            outputs[0], outputs[1], outputs[2],
            outputs[2] > 0 ? static_cast<double>(all) / static_cast<double>(outputs[2]) : 0.0);
    }
    for (const std::string& line : s.faces.lines()) {
        std::printf("  %s\n", line.c_str());
    }
    int alarmSeconds = 0;
    for (size_t k = 0; k < r.seconds.size(); ++k) {
        const CaptureResult::SecondOfAlarm& sec = r.seconds[k];
        alarmSeconds += sec.alarms > 0 ? 1 : 0;
        std::printf("  security second %zu: %s (%d of %d frames)%s\n", k,
                    sec.alarms > 0 ? "alarm raised" : "quiet", sec.alarms, sec.frames,
                    sec.pictureWaiting ? ", picture waiting" : "");
    }
    if (!r.seconds.empty()) {
        std::printf("  security: alarm raised in %d of %zu seconds\n", alarmSeconds, r.seconds.size());
    }
}

int Run(const Options& o) {
    if (!CheckMode(o)) {
        return 2;
    }
    if (o.device &&
        (!o.camera.source.empty() || o.camera.realtime || o.packetErrors > 0 || o.unplugAfter >= 0)) {
        Fail("--source, --realtime, --packet-errors and --unplug-after are the device host's to choose");
        return 2;
    }
    if (std::string error; !tools::capture::CheckOutputPath(o.output, &error)) {
        return Fail(error), 2;
    }
    Session s;
    if (const int rc = Open(s, o); rc != 0) {
        return rc;
    }
    ULONG frameBytes = 0;
    if (const int rc = Negotiate(s, o, &frameBytes); rc != 0) {
        return rc;
    }
    const std::string partial = o.output + ".part";
    std::string error;
    FILE* f = tools::capture::Interrupted() ? nullptr : tools::capture::OpenPartialFile(partial, &error);
    if (f == nullptr) {
        return Fail(tools::capture::Interrupted() ? "interrupted" : error), 1;
    }
    std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 %s\n", o.width, o.height, o.fps,
                 o.fourcc == kFourCCYUY2 ? "C422" : "C420jpeg");
    CaptureResult result;
    bool ok = CaptureLoop(s, o, frameBytes, f, partial, result);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "kvcapture: %d frames captured; %s not written\n", result.delivered,
                     o.output.c_str());
        return 1;
    }
    // Checked again: what took the name during the capture is not replaced either.
    if (!tools::capture::CheckOutputPath(o.output, &error)) {
        Fail(error);
        std::remove(partial.c_str());
        return 1;
    }
    if (std::rename(partial.c_str(), o.output.c_str()) != 0) {
        std::perror(o.output.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    Report(s, o, result);
    if (!o.traceFaces.empty()) {
        const std::vector<std::string> faceLines = s.faces.lines();
        FILE* t = std::fopen(o.traceFaces.c_str(), "w");
        bool written = t != nullptr;
        for (size_t i = 0; written && i < faceLines.size(); ++i) {
            written = std::fprintf(t, "%s\n", faceLines[i].c_str()) > 0;
        }
        if (t == nullptr || std::fclose(t) != 0 || !written) {
            std::perror(o.traceFaces.c_str());
            return 1;
        }
    }
    if (!o.securityPicture.empty()) {
        std::string error = result.pictureError;
        if (!result.pictureRead ||
            !tools::capture::WriteBgrxPng(o.securityPicture, result.picture, result.pictureWidth,
                                          result.pictureHeight, &error)) {
            Fail("no security picture written: " + error);
            return 1;
        }
        std::printf("  security picture %dx%d written to %s\n", result.pictureWidth, result.pictureHeight,
                    o.securityPicture.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o;
        if (!Parse(argc, argv, o)) {
            std::fprintf(stderr, "kvcapture: see --help\n");
            return 2;
        }
        tools::capture::InstallInterruptHandler();
        const int rc = Run(o);
        return rc == 0 || !tools::capture::Interrupted() ? rc : 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvcapture: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kvcapture: unexpected failure\n");
    }
    return 1;
}
