// The device host end to end: a host started on a private socket, kvcapture processes and this test
// as clients. Waits poll with generous hang guards; nothing is timed.
#include "testing/device_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/ks/camera_properties.h"
#include "platform/ks/device_host_protocol.h"
#include "platform/ks/device_host_socket.h"
#include "platform/ks/user_api.h"
#include "platform/win32/sync.h"
#include "testing/temp_folder.h"
#include "tools/devhost/tests/host_processes.h"

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

namespace {

using namespace devhost_test;

class DeviceHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = folder_.path();
        socket_ = dir_ + "/host.sock";  // where kv::testing::DeviceHost puts it
        setenv("KV_DEVICE_SOCKET", socket_.c_str(), 1);
        KsSetBackend(KsBackend::DeviceHost);
    }
    void TearDown() override {
        if (filter_) CloseHandle(filter_);
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        stopHost();
        KsSetBackend(KsBackend::Automatic);
    }

    void startHost(std::vector<std::string> extra = {}) {
        host_.reset();
        host_ = std::make_unique<kv::testing::DeviceHost>(KV_DEVHOST, dir_, extra);
        ASSERT_TRUE(host_->ready()) << ReadFile(host_->log());
    }
    int stopHost() {
        if (!host_) return 0;
        const int rc = host_->stop();
        host_.reset();
        return rc;
    }
    std::vector<std::string> captureArgs(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {KV_CAPTURE, "--device"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    int capture(const std::vector<std::string>& extra, const std::string& log) {
        return WaitExit(Spawn(captureArgs(extra), log));
    }
    pid_t captureInBackground(const std::vector<std::string>& extra, const std::string& log) {
        const pid_t pid = Spawn(captureArgs(extra), log);
        children_.push_back(pid);
        return pid;
    }
    void forget(pid_t pid) { std::erase(children_, pid); }

    void openFilter() {
        std::string path;
        ASSERT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path), STATUS_SUCCESS);
        ASSERT_EQ(KsOpenFilter(path, &filter_), STATUS_SUCCESS);
    }
    ULONG pins() {
        KSPIN_CINSTANCES instances{};
        EXPECT_EQ(KsGetPinInstances(filter_, 0, &instances), STATUS_SUCCESS);
        return instances.CurrentCount;
    }
    NTSTATUS brightness(ULONG flags, LONG* value) {
        std::vector<BYTE> record(40, 0);
        KSPROPERTY p{};
        p.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
        p.Id = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
        p.Flags = flags;
        std::memcpy(record.data(), &p, sizeof(p));
        std::memcpy(record.data() + 24, value, sizeof(*value));
        ULONG returned = 0;
        NTSTATUS status = KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, record.data(), 40,
                                                     record.data(), 40, &returned);
        std::memcpy(value, record.data() + 24, sizeof(*value));
        return status;
    }

    kv::testing::TempFolder folder_{"kvdevhost_test"};
    std::string dir_, socket_;
    std::unique_ptr<kv::testing::DeviceHost> host_;
    std::vector<pid_t> children_;
    HANDLE filter_ = nullptr;
};

TEST_F(DeviceHostTest, SocketIsPrivateAndHelpNamesIt) {
    startHost();
    struct stat st {};
    ASSERT_EQ(stat(socket_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string log = dir_ + "/help.log";
    EXPECT_EQ(WaitExit(Spawn({KV_DEVHOST, "--help"}, log)), 0);
    const std::string help = ReadFile(log);
    EXPECT_NE(help.find("Socket: " + socket_), std::string::npos) << help;
    EXPECT_NE(help.find("kvcapture --device"), std::string::npos) << help;
    // A second host on the same socket refuses to start.
    EXPECT_EQ(WaitExit(Spawn({KV_DEVHOST, "--socket", socket_}, dir_ + "/second.log")), 1);
    EXPECT_NE(ReadFile(dir_ + "/second.log").find("already listens"), std::string::npos);
    EXPECT_EQ(stopHost(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket_));
}

TEST_F(DeviceHostTest, FramesEqualAnInProcessCaptureByteForByte) {
    startHost();
    const std::vector<std::vector<std::string>> modes = {{"--size", "640x480", "--format", "i420"}};
    for (const auto& mode : modes) {
        // More frames than the host's ring has slots: slots are refilled after the client hands them back.
        std::vector<std::string> args = {"--frames", "40", "--output", dir_ + "/host.y4m"};
        args.insert(args.end(), mode.begin(), mode.end());
        ASSERT_EQ(capture(args, dir_ + "/host_capture.log"), 0) << ReadFile(dir_ + "/host_capture.log");
        std::vector<std::string> local = {KV_CAPTURE, "--frames", "40", "--output", dir_ + "/local.y4m"};
        local.insert(local.end(), mode.begin(), mode.end());
        ASSERT_EQ(WaitExit(Spawn(local, dir_ + "/local.log")), 0) << ReadFile(dir_ + "/local.log");
        const std::string a = ReadFile(dir_ + "/host.y4m"), b = ReadFile(dir_ + "/local.y4m");
        EXPECT_GT(a.size(), 40u * 640 * 480);
        EXPECT_TRUE(a == b) << "frames through the host differ from the in-process capture";
    }
}

TEST_F(DeviceHostTest, OneCameraSharedBetweenPrograms) {
    startHost({"--source", std::string(KV_SOURCE_DIR) + "/driver/core/tests/data/band_coffee_640x480.jpg"});
    openFilter();
    EXPECT_EQ(pins(), 0u);
    const std::string first = dir_ + "/first.y4m";
    const pid_t capturing = captureInBackground(
        {"--frames", "1000000", "--size", "160x120", "--output", first}, dir_ + "/first.log");
    // Pin instances count per filter object: the first program's shows in its file.
    const std::string part = first + ".part";
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= 5; }))
        << ReadFile(dir_ + "/first.log");

    // The second program gets the sharing refusal, said plainly.
    EXPECT_EQ(capture({"--frames", "3", "--size", "160x120", "--output", dir_ + "/second.y4m"},
                      dir_ + "/second.log"),
              1);
    EXPECT_NE(ReadFile(dir_ + "/second.log").find("the camera is in use"), std::string::npos)
        << ReadFile(dir_ + "/second.log");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/second.y4m"));

    // A brightness set here shows in the first program's picture.
    Clip before = ReadClip(part, 160, 120);
    const size_t setAt = before.frames();
    const double lumaBefore = before.meanLuma(setAt - 1, 160 * 120);
    LONG value = 0;
    ASSERT_EQ(brightness(KSPROPERTY_TYPE_GET, &value), STATUS_SUCCESS);
    LONG wanted = value < 64 ? 127 : 0;
    ASSERT_EQ(brightness(KSPROPERTY_TYPE_SET, &wanted), STATUS_SUCCESS);
    ASSERT_TRUE(WaitFor([&] { return ReadClip(part, 160, 120).frames() >= setAt + 10; }));
    Clip after = ReadClip(part, 160, 120);
    const double lumaAfter = after.meanLuma(after.frames() - 1, 160 * 120);
    if (wanted > value) {
        EXPECT_GT(lumaAfter, lumaBefore + 5) << "brightness " << value << " -> " << wanted;
    } else {
        EXPECT_LT(lumaAfter, lumaBefore - 5) << "brightness " << value << " -> " << wanted;
    }
    LONG read = 0;
    ASSERT_EQ(brightness(KSPROPERTY_TYPE_GET, &read), STATUS_SUCCESS);
    EXPECT_EQ(read, wanted);

    // Killing the first program mid-capture frees the pin for the next one.
    kill(capturing, SIGKILL);
    waitpid(capturing, nullptr, 0);
    forget(capturing);
    // The host notices the hang-up on its own time: until then the next program may still be refused.
    EXPECT_TRUE(WaitFor([&] {
        return capture({"--frames", "3", "--size", "160x120", "--output", dir_ + "/third.y4m"},
                       dir_ + "/third.log") == 0;
    })) << ReadFile(dir_ + "/third.log");
    EXPECT_EQ(ReadClip(dir_ + "/third.y4m", 160, 120).frames(), 3u);
}

TEST_F(DeviceHostTest, HostThatDiesFailsItsClientsWithoutAHang) {
    startHost();
    openFilter();
    const pid_t capturing = captureInBackground(
        {"--frames", "1000000", "--size", "160x120", "--output", dir_ + "/long.y4m"}, dir_ + "/long.log");
    ASSERT_TRUE(WaitFor([&] { return ReadClip(dir_ + "/long.y4m.part", 160, 120).frames() >= 2; }));
    kill(host_->pid(), SIGKILL);
    host_.reset();  // reaps it
    EXPECT_EQ(WaitExit(capturing), 1);
    forget(capturing);
    EXPECT_NE(ReadFile(dir_ + "/long.log").find("the device went away"), std::string::npos)
        << ReadFile(dir_ + "/long.log");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/long.y4m"));
    // This client's handle fails the same way; new opens find no host.
    LONG value = 0;
    EXPECT_EQ(brightness(KSPROPERTY_TYPE_GET, &value), STATUS_DEVICE_REMOVED);
    ULONG count = 0;
    EXPECT_FALSE(
        DeviceIoControl(filter_, IOCTL_KS_PROPERTY, nullptr, 0, &count, sizeof(count), nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
    std::string path;
    EXPECT_NE(KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path), STATUS_SUCCESS);
}

TEST_F(DeviceHostTest, EventsEnableAndDisableThroughTheHost) {
    startHost();
    openFilter();
    HANDLE local = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    ASSERT_NE(local, nullptr);
    KSEVENT event{};
    event.Set = KSEVENTSETID_VIDCAPTOSTI;
    event.Id = 0;
    event.Flags = KSEVENT_TYPE_BASICSUPPORT;
    ULONG returned = 0;
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), nullptr, 0,
                                         &returned),
              STATUS_SUCCESS);
    event.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = local;
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data,
                                         sizeof(data), &returned),
              STATUS_SUCCESS);
    // A handle this process does not have is refused here, before the host sees it.
    KSEVENTDATA bogus = data;
    bogus.EventHandle.Event = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_NE(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &bogus,
                                         sizeof(bogus), &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0,
                                         &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0,
                                         &returned),
              STATUS_NOT_FOUND);
    // Enabled again and left for the close to clean up.
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data,
                                         sizeof(data), &returned),
              STATUS_SUCCESS);
    EXPECT_TRUE(CloseHandle(filter_));
    filter_ = nullptr;
    EXPECT_TRUE(CloseHandle(local));
}

TEST_F(DeviceHostTest, CameraButtonFiresTheEnabledStillEventsOfClients) {
    startHost();
    openFilter();
    // A second filter handle stands for a second program on the same camera.
    std::string path;
    ASSERT_EQ(KsFindFilter(KSCATEGORY_VIDEO, u"Kovrid Camera", &path), STATUS_SUCCESS);
    HANDLE second = nullptr;
    ASSERT_EQ(KsOpenFilter(path, &second), STATUS_SUCCESS);
    struct Armed {
        HANDLE filter;
        ULONG id;
        HANDLE handle = nullptr;
        KSEVENTDATA data{};
    };
    Armed armed[] = {{filter_, 16}, {filter_, 17}, {second, 16}};
    KSEVENT event{};
    event.Set = KSEVENTSETID_StillButton;
    event.Flags = KSEVENT_TYPE_ENABLE;
    ULONG returned = 0;
    for (Armed& a : armed) {
        a.handle = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        a.data.NotificationType = KSEVENTF_EVENT_HANDLE;
        a.data.EventHandle.Event = a.handle;
        event.Id = a.id;
        ASSERT_EQ(KsSynchronousDeviceControl(a.filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &a.data,
                                             sizeof(a.data), &returned),
                  STATUS_SUCCESS);
    }
    event.Id = 24;
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event),
                                         &armed[0].data, sizeof(armed[0].data), &returned),
              STATUS_NOT_FOUND);
    // The driver's own still-image event: enabled, never raised by the button.
    HANDLE sti = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    KSEVENT stiEvent{};
    stiEvent.Set = KSEVENTSETID_VIDCAPTOSTI;
    stiEvent.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA stiData{};
    stiData.NotificationType = KSEVENTF_EVENT_HANDLE;
    stiData.EventHandle.Event = sti;
    ASSERT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_ENABLE_EVENT, &stiEvent, sizeof(stiEvent),
                                         &stiData, sizeof(stiData), &returned),
              STATUS_SUCCESS);
    // The second event of the first program is disabled before the press.
    ASSERT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_DISABLE_EVENT, &armed[1].data,
                                         sizeof(armed[1].data), nullptr, 0, &returned),
              STATUS_SUCCESS);

    auto fired = [](HANDLE h) { return KeReadStateEvent(platform::kernel::eventFromHandle(h)) != 0; };
    ASSERT_EQ(kill(host_->pid(), SIGUSR1), 0);
    EXPECT_TRUE(WaitFor([&] { return fired(armed[0].handle) && fired(armed[2].handle); }))
        << ReadFile(dir_ + "/host.log");
    // A round trip after the notices: nothing else is on its way.
    LONG value = 0;
    EXPECT_EQ(brightness(KSPROPERTY_TYPE_GET, &value), STATUS_SUCCESS);
    EXPECT_FALSE(fired(armed[1].handle));
    EXPECT_FALSE(fired(sti));

    // Pressed again after the second program closed its filter: the first program's event fires again.
    KeResetEvent(platform::kernel::eventFromHandle(armed[0].handle));
    EXPECT_TRUE(CloseHandle(second));
    ASSERT_EQ(kill(host_->pid(), SIGUSR1), 0);
    EXPECT_TRUE(WaitFor([&] { return fired(armed[0].handle); }));
    for (Armed& a : armed) EXPECT_TRUE(CloseHandle(a.handle));
    EXPECT_TRUE(CloseHandle(sti));
}

// A program's wait on the camera's button (armed through the host) and an event of its own: whichever
// is set first wakes it.
TEST_F(DeviceHostTest, WaitSeesTheHostsButtonOrTheProgramsEventFirst) {
    namespace win32 = platform::win32;
    // The host sets the button's event from another process, which the automatic clock cannot see:
    // in it, an idle moment would let the bounded wait time out at once.
    struct RealClock {
        RealClock() { platform::kernel::setClockMode(platform::kernel::ClockMode::Real); }
        ~RealClock() { platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic); }
    } realClock;
    startHost();
    openFilter();
    HANDLE button = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE program = win32::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    KSEVENT event{KSEVENTSETID_StillButton, kStillButtonFirstId, KSEVENT_TYPE_ENABLE};
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = button;
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(filter_, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data),
                                &returned, nullptr));
    const HANDLE both[2] = {button, program};
    constexpr DWORD kBound = 10'000;  // a failure bound only
    ASSERT_TRUE(win32::SetEvent(program));
    EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0 + 1);
    ASSERT_EQ(kill(host_->pid(), SIGUSR1), 0);
    EXPECT_EQ(win32::WaitForMultipleObjects(2, both, FALSE, kBound), win32::WAIT_OBJECT_0)
        << ReadFile(dir_ + "/host.log");
    EXPECT_EQ(win32::WaitForSingleObject(program, 0), win32::WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(button));  // the client still holds the event until the filter closes
    EXPECT_TRUE(CloseHandle(program));
}

TEST_F(DeviceHostTest, OverlappedRequestsCompleteThroughTheHost) {
    startHost();
    openFilter();
    KSPROPERTY request{};
    request.Set = KSPROPSETID_Pin;
    request.Id = KSPROPERTY_PIN_CTYPES;
    request.Flags = KSPROPERTY_TYPE_GET;
    HANDLE event = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    for (HANDLE with : {static_cast<HANDLE>(nullptr), event}) {
        ULONG count = 0;
        OVERLAPPED overlapped{};
        overlapped.hEvent = with;
        EXPECT_FALSE(DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), &count,
                                     sizeof(count), nullptr, &overlapped));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(filter_, &overlapped, &bytes, TRUE));
        EXPECT_EQ(bytes, sizeof(count));
        EXPECT_GE(count, 1u);
    }
    CloseHandle(event);
}

// More reads queued at once than the host's frame ring has slots: the reads beyond it are answered
// with their frames inline, and every frame arrives whole and in order.
TEST_F(DeviceHostTest, ReadsBeyondTheRingsSlotsStillCarryTheirFrames) {
    startHost();
    openFilter();
    std::vector<BYTE> ranges;
    ASSERT_EQ(KsGetPinDataRanges(filter_, 0, &ranges), STATUS_SUCCESS);
    KS_DATARANGE_VIDEO wanted{};
    for (const KS_DATARANGE_VIDEO& r : KsVideoDataRanges(ranges)) {
        if (r.VideoInfoHeader.bmiHeader.biWidth == 160 && r.VideoInfoHeader.bmiHeader.biHeight == 120) {
            wanted = r;
            break;
        }
    }
    ASSERT_EQ(wanted.VideoInfoHeader.bmiHeader.biWidth, 160);
    const ULONG frameBytes = wanted.VideoInfoHeader.bmiHeader.biSizeImage;
    ASSERT_GT(frameBytes, 0u);
    std::vector<BYTE> format;
    ASSERT_EQ(KsIntersectDataRange(filter_, 0, &wanted.DataRange, &format), STATUS_SUCCESS);
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filter_, 0, format, GENERIC_READ, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    constexpr int kReads = 40;  // the ring has at most 16 slots
    std::vector<std::vector<BYTE>> buffers(kReads, std::vector<BYTE>(frameBytes, 0));
    std::vector<KsVideoFrameHeader> headers(kReads);
    std::vector<OVERLAPPED> overlapped(kReads);
    for (int i = 0; i < kReads; ++i) {
        KsInitVideoFrameHeader(&headers[i], buffers[i].data(), frameBytes);
        overlapped[i].hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]), nullptr,
                        &overlapped[i]);
    }
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    LONGLONG last = -1;
    int whole = 0;
    for (int i = 0; i < kReads; ++i) {
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(pin, &overlapped[i], &bytes, TRUE)) << "read " << i;
        const KSSTREAM_HEADER& h = headers[i].Header;
        EXPECT_EQ(h.Data, buffers[i].data());
        if (h.DataUsed == frameBytes) {
            ++whole;
            EXPECT_GT(h.PresentationTime.Time, last) << "read " << i;
            last = h.PresentationTime.Time;
            // The simulated camera's picture is never all black.
            EXPECT_NE(std::count(buffers[i].begin(), buffers[i].end(), 0), static_cast<long>(frameBytes))
                << "read " << i;
        }
        CloseHandle(overlapped[i].hEvent);
    }
    EXPECT_EQ(whole, kReads) << ReadFile(dir_ + "/host.log");
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_TRUE(CloseHandle(pin));
}

// After a frame the host holds the clock for the client's next read. A filter property that pauses the
// stream (room security reconfigures the camera) waits for transfers only the clock completes, while
// the client's next read waits behind it: the property must end the hold, or both wait for ever.
TEST_F(DeviceHostTest, AReconfiguringPropertyAfterAFrameCompletes) {
    startHost();
    openFilter();
    std::vector<BYTE> ranges;
    ASSERT_EQ(KsGetPinDataRanges(filter_, 0, &ranges), STATUS_SUCCESS);
    KS_DATARANGE_VIDEO wanted{};
    for (const KS_DATARANGE_VIDEO& r : KsVideoDataRanges(ranges)) {
        if (r.VideoInfoHeader.bmiHeader.biWidth == 160 && r.VideoInfoHeader.bmiHeader.biHeight == 120) {
            wanted = r;
            break;
        }
    }
    ASSERT_EQ(wanted.VideoInfoHeader.bmiHeader.biWidth, 160);
    const ULONG frameBytes = wanted.VideoInfoHeader.bmiHeader.biSizeImage;
    std::vector<BYTE> format;
    ASSERT_EQ(KsIntersectDataRange(filter_, 0, &wanted.DataRange, &format), STATUS_SUCCESS);
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filter_, 0, format, GENERIC_READ, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    std::vector<BYTE> buffer(frameBytes, 0);
    KsVideoFrameHeader header{};
    KsInitVideoFrameHeader(&header, buffer.data(), frameBytes);
    // The read goes out last, as a capture application's do: the host then holds the clock after the frame.
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    OVERLAPPED overlapped{};
    overlapped.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &overlapped);
    DWORD bytes = 0;
    ASSERT_TRUE(GetOverlappedResult(pin, &overlapped, &bytes, TRUE));
    CloseHandle(overlapped.hEvent);

    const auto reconfigure = [&](const char* when) {
        std::atomic<bool> done{false};
        NTSTATUS set = STATUS_UNSUCCESSFUL;
        std::thread property([&] {
            std::vector<BYTE> record(kCamEffectsRecordSize, 0);
            KSPROPERTY p{};
            p.Set = PROPSETID_CAMEFFECTS;
            p.Id = KSPROPERTY_CAMEFFECTS_ROOM_SECURITY;
            for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
                p.Flags = flags;
                std::memcpy(record.data(), &p, sizeof(p));
                ULONG returned = 0;
                set = KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, record.data(),
                                                 kCamEffectsRecordSize, record.data(), kCamEffectsRecordSize,
                                                 &returned);
                if (!NT_SUCCESS(set)) break;
            }
            done = true;
        });
        for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            ADD_FAILURE() << "the property did not come back within 120 s " << when;
            std::abort();  // the host and this client wait for each other: nothing else would end the test
        }
        property.join();
        EXPECT_EQ(set, STATUS_SUCCESS) << when;
    };
    reconfigure("after a frame");
    // With a read out while the property runs: the frame it gets must not take the hold again while the
    // property waits for the stream to pause.
    for (int round = 0; round < 5; ++round) {
        OVERLAPPED out{};
        out.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &out);
        reconfigure("with a read out");
        DWORD got = 0;
        GetOverlappedResult(pin, &out, &got, TRUE);
        CloseHandle(out.hEvent);
    }
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_TRUE(CloseHandle(pin));
}

// Speaks the wire directly: handles of another connection, malformed requests, oversized frames.
class RawClient {
  public:
    explicit RawClient(const std::string& path) : fd_(wire::connectTo(path)) {}
    ~RawClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Sends a request and returns the reply's status and information (false when the host hung up).
    bool ask(wire::Type type, const std::vector<BYTE>& payload, NTSTATUS* status, uint64_t* information,
             uint32_t statedSize = ~0u) {
        wire::Header h{static_cast<uint32_t>(type), ++id_,
                       statedSize == ~0u ? static_cast<uint32_t>(payload.size()) : statedSize, 0};
        if (!wire::sendAll(fd_, &h, sizeof(h), payload.data(), payload.size())) return false;
        wire::Header r{};
        if (!wire::recvAll(fd_, &r, sizeof(r)) || r.type != static_cast<uint32_t>(wire::Type::Reply) ||
            r.id != id_ || r.size < 16)
            return false;
        std::vector<BYTE> body(r.size);
        if (!wire::recvAll(fd_, body.data(), body.size())) return false;
        int32_t s = 0;
        std::memcpy(&s, body.data(), 4);
        std::memcpy(information, body.data() + 8, 8);
        *status = s;
        return true;
    }
    bool hungUp() {
        char byte;
        return recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_;
    uint32_t id_ = 0;
};

std::vector<BYTE> OpenRequest(const std::string& path) {
    std::vector<BYTE> m;
    wire::Writer(&m).bytes(path.data(), path.size());
    return m;
}

std::vector<BYTE> PinInstancesRequest(uint64_t handle) {
    std::vector<BYTE> m;
    wire::Writer w(&m);
    w.u64(handle);
    w.u32(IOCTL_KS_PROPERTY);
    w.u32(sizeof(KSPIN_CINSTANCES));
    KSP_PIN p{};
    p.Property.Set = KSPROPSETID_Pin;
    p.Property.Id = KSPROPERTY_PIN_CINSTANCES;
    p.Property.Flags = KSPROPERTY_TYPE_GET;
    w.bytes(&p, sizeof(p));
    KSPIN_CINSTANCES out{};
    w.bytes(&out, sizeof(out));
    return m;
}

TEST_F(DeviceHostTest, RequestsAreCheckedAndHandlesStayWithTheirClient) {
    startHost();
    const std::vector<KsFilterInfo> filters = KsEnumerateFilters(KSCATEGORY_CAPTURE);
    ASSERT_EQ(filters.size(), 1u);
    RawClient a(socket_), b(socket_);
    ASSERT_TRUE(a.ok() && b.ok());
    NTSTATUS status = 0;
    uint64_t handle = 0, information = 0;
    ASSERT_TRUE(a.ask(wire::Type::OpenFilter, OpenRequest(filters[0].path), &status, &handle));
    ASSERT_EQ(status, STATUS_SUCCESS);
    ASSERT_TRUE(a.ask(wire::Type::Control, PinInstancesRequest(handle), &status, &information));
    EXPECT_EQ(status, STATUS_SUCCESS);
    // The same number means nothing on another connection.
    ASSERT_TRUE(b.ask(wire::Type::Control, PinInstancesRequest(handle), &status, &information));
    EXPECT_EQ(status, STATUS_INVALID_HANDLE);
    ASSERT_TRUE(b.ask(wire::Type::Close, std::vector<BYTE>(8, 0), &status, &information));
    // Malformed requests are answered as such and the connection goes on.
    std::vector<BYTE> truncated = PinInstancesRequest(handle);
    truncated.resize(truncated.size() - 2);
    ASSERT_TRUE(a.ask(wire::Type::Control, truncated, &status, &information));
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    ASSERT_TRUE(a.ask(wire::Type::Control, PinInstancesRequest(handle), &status, &information));
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Reads only on pins; a stream read on the filter is refused.
    std::vector<BYTE> read;
    wire::Writer rw(&read);
    rw.u64(handle);
    KSSTREAM_HEADER header{};
    header.Size = sizeof(header);
    rw.bytes(&header, sizeof(header));
    ASSERT_TRUE(a.ask(wire::Type::ReadStream, read, &status, &information));
    EXPECT_EQ(status, STATUS_INVALID_DEVICE_REQUEST);
    // A message larger than any the host takes ends the connection.
    NTSTATUS ignored;
    EXPECT_FALSE(a.ask(wire::Type::Control, {}, &ignored, &information, wire::kMaxPayload + 1));
    EXPECT_TRUE(a.hungUp());
    // The other client is served as before.
    ASSERT_TRUE(b.ask(wire::Type::OpenFilter, OpenRequest(filters[0].path), &status, &handle));
    EXPECT_EQ(status, STATUS_SUCCESS);
}

}  // namespace
