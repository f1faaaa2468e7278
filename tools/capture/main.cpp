// Capture host: loads the driver on the simulated platform, plugs in the simulated camera, negotiates
// a format through the user-mode kernel-streaming side, sets properties and writes frames to Y4M.
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "platform/ks/device_host_socket.h"
#include "platform/ks/fourcc.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"
#include "tools/capture/logo_upload.h"
#include "tools/capture/options.h"
#include "tools/capture/property_names.h"
#include "tools/capture/security_picture.h"
#include "tools/capture/test_background.h"
#include "tools/rig/camera_rig.h"
#include "tools/rig/counter_report.h"
#include "tools/rig/input_checks.h"

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

namespace {

// Turns one command line into one finished Y4M clip. Run passes a Session through Open, Negotiate,
// CaptureLoop and Report; it holds the driver, the filter and the pin, and its destructor releases
// them on whichever return is taken. Settings, logo and test background go in before the pin
// exists, and the security picture is read before the pin stops. Frames go to a ".part" file that
// takes the output name only after the loop, the close and a second path check have succeeded. The
// exit code is 0 for success, 1 for a failure, 2 for a refused command line and 130 for an
// interrupted run that failed.
constexpr int kBuffers = 6;                    // the pin's framing
constexpr LONGLONG kFrameTimeout = 300000000;  // 30 s of clock time without a frame ends the capture

using tools::capture::CheckMode;
using tools::capture::Fail;
using tools::capture::Options;
using tools::capture::Parse;
using tools::capture::Setting;

// Writes one captured frame in the Y4M layout: planar 4:2:0 as it is, YUY2 unpacked to planar 4:2:2.
bool WriteFrame(FILE* f, const BYTE* data, const Options& o, std::vector<BYTE>& scratch) {
    // Widened before the multiplication, so the sizes derived from it are computed in size_t.
    const size_t luma = static_cast<size_t>(o.width) * o.height;
    if (std::fputs("FRAME\n", f) < 0) {
        return false;
    }
    // Planar 4:2:0 has a quarter of the luma size for U and again for V: 640x480 gives 307200 * 3
    // / 2 = 460800 bytes.
    if (o.fourcc != kFourCCYUY2) {
        return std::fwrite(data, 1, luma * 3 / 2, f) == luma * 3 / 2;
    }
    // 4:2:2 needs two bytes per pixel: at 640x480, 307200 of Y, then 153600 of U and 153600 of V.
    // The caller keeps the buffer between frames, so it is allocated once for a given size.
    scratch.resize(luma * 2);
    BYTE* y = scratch.data();
    BYTE* u = y + luma;
    BYTE* v = u + luma / 2;
    // Four bytes Y, U, Y, V describe two neighbouring pixels: i = 1 reads bytes 4 to 7 and fills
    // y[2], u[1], y[3] and v[1].
    for (size_t i = 0; i < luma / 2; ++i) {
        y[2 * i] = data[4 * i];
        u[i] = data[4 * i + 1];
        y[2 * i + 1] = data[4 * i + 2];
        v[i] = data[4 * i + 3];
    }
    return std::fwrite(scratch.data(), 1, scratch.size(), f) == scratch.size();
}

// Waits for a queued read; false when none completes within the time-out of clock time. `onEvent`: wakes
// as the read's event is set (a device host's reads complete in real time) rather than at the next
// millisecond step, which times the reads of a driver of our own on its clock.
bool WaitForRead(HANDLE pin, OVERLAPPED* o, bool onEvent) {
    const LONGLONG deadline = platform::kernel::now() + kFrameTimeout;
    LARGE_INTEGER step;
    step.QuadPart = -10000;  // 1 ms
    PKEVENT event = onEvent && o->hEvent ? platform::kernel::eventFromHandle(o->hEvent) : nullptr;
    // Internal holds STATUS_PENDING until the read completes. The completion may be stored by
    // another thread, so each look is an atomic load.
    while (std::atomic_ref<ULONG_PTR>(o->Internal).load() ==
           static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING))) {
        // A return from here can leave the read queued, so its buffer, header and OVERLAPPED must
        // stay alive until the pin is stopped.
        if (platform::kernel::now() > deadline || tools::capture::Interrupted()) {
            return false;
        }
        if (event) {
            // Relative time in 100 ns units: 50 ms. A wait that runs out does no harm, as the loop
            // looks at the status again, and an interruption is noticed within about that time.
            LARGE_INTEGER check;
            check.QuadPart = -500000;  // the event wakes it: only the interruption is looked at
            KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &check);
        } else {
            KeDelayExecutionThread(KernelMode, FALSE, &step);
        }
    }
    DWORD bytes = 0;
    // The read is complete by now, so the TRUE for waiting does not block. A read that completed
    // with an error also gives false here.
    return GetOverlappedResult(pin, o, &bytes, TRUE) != 0;
}

// Collects the face tracker's per-frame lines and the zoom windows they lead to from the driver's
// trace; other trace lines go where they went before.
class FaceTrace {
  public:
    void install() {
        // The sink holds a pointer to this object, which therefore must not move, and the
        // destructor has to take the sink out before the members go.
        platform::base::setTraceSink([this](std::string_view line) { take(line); });
    }
    ~FaceTrace() { platform::base::setTraceSink({}); }
    // Returns a copy made under the lock, so the caller can walk it while take still appends
    // lines.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    void take(std::string_view line) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (line.substr(0, 5) == "face ") {
            // A face line opens an entry and the zoom line that follows joins it: "face A" and
            // "zoom window: B" become "face A; window: B", since substr(5) cuts "zoom ". A zoom
            // line before the first face line has no entry to join and falls through to the last
            // branch.
            lines_.emplace_back(line);
        } else if (line.substr(0, 12) == "zoom window:" && !lines_.empty()) {
            lines_.back() += "; ";
            lines_.back() += line.substr(5);
        } else if (std::getenv("KV_TRACE") != nullptr) {
            // A string_view need not end in a null character, so the length is passed along.
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// What the steps of a run share. Members are destroyed in reverse order after the destructor's
// body, so the background goes before the rig and the rig before the trace sink.
struct Session {
    FaceTrace faces;  // first in, last out: the trace sink outlives the driver
    tools::capture::CameraRig rig;
    HANDLE filter = nullptr;
    HANDLE pin = nullptr;
    std::vector<HANDLE> events;
    tools::capture::TestBackground background;
    // Runs on early returns too, for example when the pin was made but the partial file could not
    // be opened. The pin goes before its filter, and the events go last because queued reads refer
    // to them.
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
    // The last path component becomes the folder's name for the driver and its parent the file
    // root: /tmp/kv gives root /tmp and name kv. A path that ends in a slash has an empty last
    // component and is refused.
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
            return Fail(platform::ks::wire::unreachableText(KsDeviceHostSocketPath(),
                                                            "(start one with kvdevhost)")),
                   1;
        }
    } else {
        // Installed before the rig opens, so that trace lines from the driver's start are already
        // seen.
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
            // An empty text means that the hook has already printed its reason.
            if (!error.empty()) Fail(error);
            return 1;
        }
        KsSetBackend(KsBackend::InProcess);
    }
    std::string path;
    // Both steps are skipped when the device host branch has already opened the filter.
    if (!s.filter && NT_SUCCESS(status)) status = KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path);
    if (!s.filter && NT_SUCCESS(status)) status = KsOpenFilter(path, &s.filter);
    if (!NT_SUCCESS(status)) {
        std::fprintf(stderr, "kvcapture: the driver did not start (status 0x%08X)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    // Applied in command-line order, and the first refusal ends the run: with a name given twice,
    // the later value is set last.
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
    // The second half of a pair: enable hooked the module before the camera started, and start
    // needs to follow it.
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
        // Size and format must match exactly. The first matching range is taken as the template,
        // and its frame time is then replaced.
        if (b.biWidth == o.width && b.biHeight == o.height && b.biCompression == o.fourcc) {
            wanted = r;
            found = true;
            break;
        }
    }
    if (!found) {
        return Fail("the pin offers no such format"), 1;
    }
    // In 100 ns units, cut to a whole number: 15 fps gives 666666 and 30 fps gives 333333.
    wanted.VideoInfoHeader.AvgTimePerFrame = 10000000 / o.fps;
    std::vector<BYTE> format;
    NTSTATUS status = KsIntersectDataRange(s.filter, 0, &wanted.DataRange, &format);
    // The pin is made from the format the intersection returned, not from the wanted range, so the
    // frame size below is the one agreed with the driver.
    if (NT_SUCCESS(status)) status = KsCreatePin(s.filter, 0, format, GENERIC_READ, &s.pin);
    if (!NT_SUCCESS(status)) {
        std::fprintf(stderr, "kvcapture: the pin refused the format (status 0x%08X)\n",
                     static_cast<unsigned>(status));
        return 1;
    }
    *frameBytes = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                      ->VideoInfoHeader.bmiHeader.biSizeImage;
    // The size returned through frameBytes sets the length of the read buffers, and CaptureLoop
    // compares DataUsed with it to tell a full frame from an empty buffer.
    return 0;
}

// Filled by CaptureLoop, then read by Report and Run. A firstTime of -1 means that no full frame
// has arrived, and dropCount is the driver's figure from the latest frame, not a sum made here.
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
    // Rounded up and computed in 64 bits, as 100000 * 1000001 does not fit in 32. With 4 errors
    // over 30 frames, delivered 0 gives (4 + 29) / 30 = 1 and delivered 7 gives (32 + 29) / 30 =
    // 2, so the second falls due there.
    const long long due =
        (static_cast<long long>(o.packetErrors) * (delivered + 1) + o.frames - 1) / o.frames;
    // The cap matters on the call after the last frame, where delivered + 1 exceeds the frame
    // count. What earlier calls have already placed is taken off.
    const int count = static_cast<int>(std::min<long long>(due, o.packetErrors)) - injected;
    if (count <= 0) {
        return;
    }
    // Keeps the two kinds alternating across calls: with none injected so far, a count of 1 is an
    // error status; with 1 injected, the next single one is an inverted packet. A count of 4
    // splits into 2 and 2.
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
    // Entry i of the buffers, headers, OVERLAPPEDs and events forms one read. Queued reads point
    // into these vectors, so they must not be resized while the pin runs.
    std::vector<std::vector<BYTE>> buffers(kBuffers, std::vector<BYTE>(frameBytes));
    std::vector<KsVideoFrameHeader> headers(kBuffers);
    std::vector<OVERLAPPED> overlapped(kBuffers);
    for (int i = 0; i < kBuffers; ++i) {
        s.events.push_back(platform::kernel::createEventHandle(NotificationEvent, FALSE));
    }
    // Queues read i afresh. This clears the header and the OVERLAPPED, so read i must be complete
    // and its results used before the call.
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
    // The reads are queued while the pin is paused, so the first frames after RUN find buffers
    // waiting.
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
    // Reaches into the rig's bus and device. Run refuses --unplug-after together with --device,
    // where no rig is opened.
    auto unplug = [&] {
        unplugged = true;
        s.rig.bus->surpriseRemove();
        s.rig.pnp.surpriseRemoveDevice(s.rig.device);
    };
    if (ok && o.unplugAfter == 0) {
        unplug();
    }
    const tools::capture::CheckedClipSource* clip = s.rig.clip;
    // Reads are waited for in the order they were queued: n = 7 waits for read 1, which was queued
    // again after n = 1. Empty buffers advance n but not delivered, so the loop may take more
    // passes than there are frames.
    for (int n = 0; ok && r.delivered < o.frames; ++n) {
        const int i = n % kBuffers;
        const bool read = WaitForRead(s.pin, &overlapped[i], o.device);
        // A clip frame that could not be read became an empty picture: not written.
        if (tools::capture::Interrupted() || (clip != nullptr && clip->failed()) || !read) {
            // The status left in the read tells a removed device from plain silence. An
            // interruption and a failed clip are reported first, since they can end the loop even
            // when the read succeeded.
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
        // Any other length counts as an empty buffer: nothing is written and the read is simply
        // queued again.
        if (h.DataUsed == frameBytes) {
            ok = WriteFrame(f, buffers[i].data(), o, scratch);
            if (!ok) {
                std::fprintf(stderr, "kvcapture: writing %s failed\n", partial.c_str());
            }
            ++r.delivered;
            // The comparison needs the time of the frame before, so lastTime is updated after it.
            // An equal time counts as out of order too.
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
                    // Stream time since the first frame, not below 0: 25000000 units fall into
                    // second 2. The cap of 86400 bounds the vector if a time stamp jumps far
                    // ahead.
                    const LONGLONG since = r.lastTime > r.firstTime ? r.lastTime - r.firstTime : 0;
                    const auto second = static_cast<size_t>(std::min<LONGLONG>(since / 10000000, 86400));
                    if (r.seconds.size() <= second) r.seconds.resize(second + 1);
                    ++r.seconds[second].frames;
                    r.seconds[second].alarms += security.motion ? 1 : 0;
                    r.seconds[second].pictureWaiting |= security.pictureWaiting;
                } else {
                    // One refusal stops the queries for the rest of the capture and discards the
                    // seconds gathered so far, so Report prints no security lines.
                    securityStatus = false;
                    r.seconds.clear();
                }
            }
            // delivered already includes this frame, so the packets placed now are those due by
            // the next one.
            InjectPacketErrors(s, o, r.delivered, injected);
            s.background.onFrame(r.delivered);
        } else {
            ++r.empty;
        }
        if (o.unplugAfter >= 0 && r.delivered == o.unplugAfter && !unplugged) {
            unplug();
        }
        // Comes last in the pass because it wipes the header whose length, time and drop count
        // were read above.
        queue(i);
    }
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    // The picture is read while the pin still runs: stopping resets the effects.
    r.pictureRead = ok && !o.securityPicture.empty() &&
                    NT_SUCCESS(tools::capture::ReadSecurityPicture(s.filter, &r.picture, &r.pictureWidth,
                                                                   &r.pictureHeight, &r.pictureError));
    // Stopped on failure as well, and before the local buffers are freed, since reads may still be
    // queued on them.
    KsSetPinState(s.pin, KSSTATE_STOP);
    return ok;
}

// Runs after the pin has stopped, but the filter is still open, so the driver can be asked for its
// counts.
void Report(Session& s, const Options& o, const CaptureResult& r) {
    const double span = r.delivered > 1 ? (r.lastTime - r.firstTime) / 1e7 : 0.0;
    std::printf("kvcapture: %d frames of %dx%d %s at %d fps to %s\n", r.delivered, o.width, o.height,
                o.fourcc == kFourCCYUY2   ? "YUY2"
                : o.fourcc == kFourCCIYUV ? "IYUV"
                                          : "I420",
                o.fps, o.output.c_str());
    std::printf("  delivered %d, dropped %lld (empty buffers %lld, driver drop count %lld)\n", r.delivered,
                r.empty + r.dropCount, r.empty, static_cast<long long>(r.dropCount));
    // Stream rate counts the intervals between frames: 31 frames over 2 s are 30 / 2 = 15.00 fps.
    // A single frame has no span and shows 0.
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
        // Outputs of 30 interpolated, 0 repeated and 30 copied give 60 / 30 = 2.00. Without copies
        // the ratio is shown as 0 instead of dividing by zero.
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
        // A second counts as an alarm second as soon as one of its frames had the alarm raised.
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
    if (o.device && (!o.camera.source.empty() || o.camera.still || o.camera.realtime || o.packetErrors > 0 ||
                     o.unplugAfter >= 0)) {
        Fail("--source, --realtime, --packet-errors and --unplug-after are the device host's to choose");
        return 2;
    }
    // Checked before the driver is loaded, so that an unusable name is refused before the capture
    // begins.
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
    // The stream header, for example "YUV4MPEG2 W640 H480 F15:1 Ip A1:1 C420jpeg": progressive
    // frames and square pixels. C422 matches the planes WriteFrame unpacks from YUY2.
    std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 %s\n", o.width, o.height, o.fps,
                 o.fourcc == kFourCCYUY2 ? "C422" : "C420jpeg");
    CaptureResult result;
    bool ok = CaptureLoop(s, o, frameBytes, f, partial, result);
    // fclose stands first so that the file is closed even after a failed loop. It also flushes, so
    // a full disk may show up only here.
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
    // The partial file lies beside the output, so this is a rename within one directory and not a
    // copy.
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
        // The null test guards fclose, and fclose comes before the look at written so that the
        // file is closed after a failed write too. The finished clip stays in place although the
        // run returns 1.
        if (t == nullptr || std::fclose(t) != 0 || !written) {
            std::perror(o.traceFaces.c_str());
            return 1;
        }
    }
    if (!o.securityPicture.empty()) {
        std::string pictureError = result.pictureError;
        // The picture is written only if CaptureLoop could read it; otherwise the message carries
        // the reason stored there.
        if (!result.pictureRead ||
            !tools::capture::WriteBgrxPng(o.securityPicture, result.picture, result.pictureWidth,
                                          result.pictureHeight, &pictureError)) {
            Fail("no security picture written: " + pictureError);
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
        // 130 is the shell's convention for an end by SIGINT, 128 + 2. A run that finished with 0
        // keeps it even if the interruption came at the very end.
        return rc == 0 || !tools::capture::Interrupted() ? rc : 130;
    } catch (const std::exception& e) {
        // Catching here also makes the stack unwind, so the Session's destructor has stopped the
        // pin and closed the handles by now.
        std::fprintf(stderr, "kvcapture: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kvcapture: unexpected failure\n");
    }
    return 1;
}
