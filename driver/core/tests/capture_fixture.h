// The driver on the simulated bus with the simulated camera, and a small capture client for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/ks_device.h"
#include "driver/core/ks_filter_pin.h"
#include "driver/effects/webcam_module.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"

namespace driver::core::testing {

using namespace platform::ks;
using platform::win32::DeviceIoControl;
using platform::win32::GetOverlappedResult;

// The real effects module without effect components, as the fixture's driver makes it.
inline CVideoComponent* MakeTestModule(int32_t model) {
    return CreateWebcamModule(model);
}

// The module factory the fixture's driver installs; a test may put in its own before SetUp.
inline ModuleFactory gFixtureModuleFactory = MakeTestModule;

// The driver entry of the tests: installs the module factory, then starts the driver proper.
inline NTSTATUS TestDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    SetModuleFactory(gFixtureModuleFactory);
    return KovridDriverEntry(driverObject, registryPath);
}

class DriverFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        mark_ = platform::kernel::PoolStats::mark();
        bus_ = std::make_unique<platform::usb::HostController>();
        camera_ = std::make_unique<platform::camera::SimulatedCamera>();
        bus_->attach(camera_.get());
        ASSERT_EQ(pnp_.loadDriver(TestDriverEntry, u"kovrid"), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.addDevice(bus_->physicalDeviceObject(), u"Kovrid Camera", &device_), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    }
    void TearDown() override {
        for (HANDLE h : handles_) {
            CloseHandle(h);
        }
        handles_.clear();
        EXPECT_EQ(pnp_.unloadDriver(), STATUS_SUCCESS);
        bus_.reset();
        camera_.reset();
        auto leaks = platform::kernel::PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << platform::kernel::PoolStats::describe(leaks);
    }

    HANDLE OpenFilter() {
        std::string path;
        EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"kovrid camera", &path), STATUS_SUCCESS);
        HANDLE filter = nullptr;
        EXPECT_EQ(KsOpenFilter(path, &filter), STATUS_SUCCESS);
        if (filter != nullptr) {
            handles_.push_back(filter);
        }
        return filter;
    }

    // The pin's answer for declared range `index` at `interval`.
    std::vector<BYTE> Intersect(HANDLE filter, int index, LONGLONG interval = 333333) {
        KS_DATARANGE_VIDEO wanted = PinDataRange(index);
        wanted.VideoInfoHeader.AvgTimePerFrame = interval;
        std::vector<BYTE> format;
        EXPECT_EQ(KsIntersectDataRange(filter, 0, &wanted.DataRange, &format), STATUS_SUCCESS);
        return format;
    }

    NTSTATUS CreatePin(HANDLE filter, const std::vector<BYTE>& format, HANDLE* pin) {
        NTSTATUS status = KsCreatePin(filter, 0, format, GENERIC_READ, pin);
        if (NT_SUCCESS(status)) {
            handles_.push_back(*pin);
        }
        return status;
    }

    // Sets a 40-byte record's value (at `offset`) of a VideoProcAmp or camera-control item.
    NTSTATUS SetItem(HANDLE filter, const GUID& set, ULONG id, ULONG offset, LONG value) {
        std::vector<BYTE> record(40, 0);
        KSPROPERTY p{};
        p.Set = set;
        p.Id = id;
        p.Flags = KSPROPERTY_TYPE_SET;
        std::memcpy(record.data(), &p, sizeof(p));
        std::memcpy(record.data() + offset, &value, 4);
        ULONG n = 0;
        return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, record.data(), 40, record.data(), 40,
                                          &n);
    }

    void Close(HANDLE h) {
        CloseHandle(h);
        std::erase(handles_, h);
    }

    // The fixture's read event `i` (of kReadEvents), made on first use.
    static constexpr int kReadEvents = 4;
    HANDLE ReadEvent(int i) {
        if (events_[i] == nullptr) {
            events_[i] = platform::kernel::createEventHandle(NotificationEvent, FALSE);
            handles_.push_back(events_[i]);
        }
        return events_[i];
    }

    // A ring of reads of `frameBytes` on a pin, each completing on its own read event.
    struct ReadRing {
        static constexpr int kBuffers = kReadEvents;
        ReadRing(DriverFixture& fixture, HANDLE pinHandle, ULONG bytesPerFrame)
            : pin(pinHandle), frameBytes(bytesPerFrame), buffers(kBuffers, std::vector<BYTE>(bytesPerFrame)) {
            for (int i = 0; i < kBuffers; ++i) events[i] = fixture.ReadEvent(i);
        }
        void Queue(int i) {
            KsInitVideoFrameHeader(&headers[i], buffers[i].data(), frameBytes);
            overlapped[i] = {};
            overlapped[i].hEvent = events[i];
            DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]), nullptr,
                            &overlapped[i]);
        }
        void QueueAll() {
            for (int i = 0; i < kBuffers; ++i) Queue(i);
        }

        HANDLE pin;
        ULONG frameBytes;
        std::vector<std::vector<BYTE>> buffers;
        KsVideoFrameHeader headers[kBuffers];
        OVERLAPPED overlapped[kBuffers]{};
        HANDLE events[kBuffers]{};
    };

    // Runs the pin and reads `count` frames of `frameBytes` (ring of 4 buffers); frames that came
    // back empty are counted in *empty.
    std::vector<std::vector<BYTE>> Capture(HANDLE pin, int count, ULONG frameBytes, int* empty = nullptr) {
        ReadRing ring(*this, pin, frameBytes);
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
        ring.QueueAll();
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
        std::vector<std::vector<BYTE>> frames;
        int emptyFrames = 0;
        for (int n = 0; static_cast<int>(frames.size()) < count && n < count * 4; ++n) {
            const int i = n % ReadRing::kBuffers;
            DWORD bytes = 0;
            if (!GetOverlappedResult(pin, &ring.overlapped[i], &bytes, TRUE)) {
                break;
            }
            if (ring.headers[i].Header.DataUsed == frameBytes) {
                frames.push_back(ring.buffers[i]);
            } else {
                ++emptyFrames;
            }
            ring.Queue(i);
        }
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
        EXPECT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        for (int i = 0; i < ReadRing::kBuffers; ++i) {
            DWORD bytes = 0;
            GetOverlappedResult(pin, &ring.overlapped[i], &bytes, TRUE);
        }
        if (empty != nullptr) {
            *empty = emptyFrames;
        }
        return frames;
    }

    platform::kernel::PoolStats::Mark mark_{};
    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<platform::camera::SimulatedCamera> camera_;
    PnpManager pnp_;
    PKSDEVICE device_ = nullptr;
    std::vector<HANDLE> handles_;
    HANDLE events_[kReadEvents]{};
};

}  // namespace driver::core::testing
