// A small test driver for the capture application tests, loaded through the Plug and Play manager, what
// it records for the tests, and the fixture that starts it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"

namespace platform::ks::capture_rig {

constexpr LONG kWidth = 160;
constexpr LONG kHeight = 120;
constexpr ULONG kFrameBytes = kWidth * kHeight * 2;
constexpr LONGLONG kFrameDuration = 333333;

struct DriverLog {
    std::mutex lock;
    std::vector<std::pair<KSSTATE, KSSTATE>> transitions;
    std::vector<PVOID> cloneOrder;               // data buffers of the clones, as the work items took them
    std::vector<std::vector<PVOID>> cloneLists;  // the pin's clone list after each Process pass
    std::atomic<int> deviceAdds{0}, deviceStarts{0}, deviceStops{0}, surpriseRemovals{0};
    std::atomic<int> processCalls{0}, deviceContextFrees{0}, pinContextFrees{0};
    std::atomic<LONG> brightness{36};
    std::atomic<LONGLONG> pictureNumber{0};
    std::atomic<bool> holdProcessing{false};  // Process takes no frame while set
    std::atomic<PKSPIN> lastPin{nullptr};
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        transitions.clear();
        cloneOrder.clear();
        cloneLists.clear();
        deviceAdds = deviceStarts = deviceStops = surpriseRemovals = processCalls = 0;
        deviceContextFrees = pinContextFrees = 0;
        brightness = 36;
        pictureNumber = 0;
        holdProcessing = false;
    }
};
extern DriverLog gLog;

// A video range of the driver's format at a size.
KS_DATARANGE_VIDEO makeRange(LONG width = kWidth, LONG height = kHeight);
// The pin's own range and allocator framing.
extern const KS_DATARANGE_VIDEO kRange;
extern const KSALLOCATOR_FRAMING_EX kFraming;

NTSTATUS testDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// ---- The capture application.

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        gLog.clear();
        bus_ = platform::kernel::createDriverObject(u"testbus");
        ASSERT_EQ(IoCreateDevice(bus_, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo_),
                  STATUS_SUCCESS);
        pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
        ASSERT_EQ(pnp_.loadDriver(testDriverEntry, u"kvtest"), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.addDevice(pdo_, u"Test Camera", &device_), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    }

    void TearDown() override {
        for (HANDLE h : handles_) CloseHandle(h);
        EXPECT_EQ(pnp_.unloadDriver(), STATUS_SUCCESS);
        IoDeleteDevice(pdo_);
        platform::kernel::deleteDriverObject(bus_);
    }

    HANDLE openFilter() {
        std::string path;
        EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"test camera", &path), STATUS_SUCCESS);
        HANDLE filter = nullptr;
        EXPECT_EQ(KsOpenFilter(path, &filter), STATUS_SUCCESS);
        handles_.push_back(filter);
        return filter;
    }

    std::vector<BYTE> intersectFormat(HANDLE filter) {
        KS_DATARANGE_VIDEO wanted = makeRange();
        std::vector<BYTE> format;
        EXPECT_EQ(KsIntersectDataRange(filter, 0, &wanted.DataRange, &format), STATUS_SUCCESS);
        return format;
    }

    NTSTATUS createPin(HANDLE filter, const std::vector<BYTE>& format, HANDLE* pin) {
        NTSTATUS status = KsCreatePin(filter, 0, format, GENERIC_READ, pin);
        if (NT_SUCCESS(status)) handles_.push_back(*pin);
        return status;
    }

    void closeHandle(HANDLE h) {
        EXPECT_TRUE(CloseHandle(h));
        std::erase(handles_, h);
    }

    PnpManager pnp_;
    PDRIVER_OBJECT bus_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSDEVICE device_ = nullptr;
    std::vector<HANDLE> handles_;
};

}  // namespace platform::ks::capture_rig
