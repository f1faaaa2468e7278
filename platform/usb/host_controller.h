// The simulated USB bus: one host controller, one attached device, URBs through the device's PDO.
//
// Control URBs (descriptors, configuration, interface, pipe requests, vendor requests) complete in the
// caller's thread before IoCallDriver returns. Isochronous IN transfers queue per pipe; the controller's
// thread moves one bus frame per millisecond of the platform clock (sleepUntil, so a virtual clock
// runs as fast as the pipeline lets it), asks the device for that frame's packet and completes a
// transfer at DISPATCH_LEVEL once its packets are filled. Frames with no transfer queued are lost.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/kernel/irp.h"
#include "platform/kernel/sync.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_device.h"

namespace platform::usb {

// The bus runs at full speed: one isochronous packet of at most 1023 bytes per frame and endpoint.
inline constexpr uint16_t kFullSpeedIsochronousMaxPacket = 1023;

// Status of every request after a surprise removal, and of transfers it ended.
inline constexpr NTSTATUS kRemovedStatus = STATUS_NO_SUCH_DEVICE;

// Which control requests a fault applies to; -1 matches any value.
struct ControlMatch {
    int request = -1;  // bRequest (6 get descriptor, 11 set interface, vendor codes)
    int value = -1;
    int index = -1;
};

enum class ControlFault {
    Stall,    // URB status USBD_STATUS_STALL_PID, IRP STATUS_UNSUCCESSFUL
    Timeout,  // never completes until the IRP is cancelled
};

struct ControlRecord {
    USB_DEFAULT_PIPE_SETUP_PACKET setup;
    std::vector<uint8_t> data;  // bytes sent (out) or returned (in)
    USBD_STATUS status;
};

struct BusStats {
    uint64_t frames = 0;              // bus frames (milliseconds) run while streaming
    uint64_t packetsDelivered = 0;    // packets placed in a queued transfer
    uint64_t packetsLost = 0;         // packets produced with no transfer queued
    uint64_t packetErrors = 0;        // packets marked with an injected error
    uint64_t packetsCorrupted = 0;    // packets whose bytes were inverted under a success status
    uint64_t transfersCompleted = 0;  // isochronous transfers completed after filling
    uint64_t controlRequests = 0;
    uint64_t framesMissed = 0;  // real-time frames skipped because the host fell behind
};

class HostController {
  public:
    HostController();
    ~HostController();
    HostController(const HostController&) = delete;
    HostController& operator=(const HostController&) = delete;

    // Plugs a device in (it must outlive the controller or be unplugged by surpriseRemove()).
    void attach(UsbDevice* device);
    // The physical device object the function driver sends its URBs to.
    PDEVICE_OBJECT physicalDeviceObject() const { return pdo_; }

    // Who hears the interrupt IN reports of the attached device (status changes such as a button),
    // called in the reporting thread. Reports are dropped before the device is configured, after a
    // surprise removal and while nobody listens.
    void setInterruptListener(UsbDevice::InterruptSink listener);

    // Every later request fails with kRemovedStatus / USBD_STATUS_DEVICE_GONE; queued transfers and
    // pending control requests complete with the same status.
    void surpriseRemove();

    // Fault injection. `count` requests matching `match` get the fault (-1: all until cleared).
    void injectControlFault(ControlFault fault, ControlMatch match = {}, int count = 1);
    void clearControlFaults();
    // The pipe halts: queued and new transfers complete with USBD_STATUS_STALL_PID until a reset.
    void stallPipe(uint8_t endpointAddress);
    // After `skip` more packets of the endpoint delivered into transfers, `count` packets carry
    // `status` (the data stays in the buffer and Length keeps the produced length, as a damaged
    // packet would). Holds across interface selections.
    void injectPacketErrors(uint8_t endpointAddress, uint32_t count, USBD_STATUS status = USBD_STATUS_CRC,
                            uint32_t skip = 0);
    // After `skip` more packets of the endpoint, `count` non-empty packets arrive with a success status but
    // every byte inverted, as damage the bus did not detect would. Holds across interface selections.
    void corruptPackets(uint8_t endpointAddress, uint32_t count, uint32_t skip = 0);

    BusStats stats() const;
    std::vector<ControlRecord> controlLog() const;
    void clearControlLog();
    // Bus frame number (milliseconds since the first isochronous frame).
    ULONG frameNumber() const;

  private:
    struct Pipe;
    struct InterruptLink;  // shared with the attached device's sink; outlives the controller
    struct PendingControl;
    struct Completion {
        PIRP irp;
        NTSTATUS status;
    };

    static NTSTATUS DispatchInternal(PDEVICE_OBJECT device, PIRP irp);
    static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
    static void CancelQueued(PDEVICE_OBJECT device, PIRP irp);

    NTSTATUS submit(PIRP irp, PURB urb);
    NTSTATUS finish(PIRP irp, PURB urb, USBD_STATUS usbd, NTSTATUS status);
    // Control transfer through fault injection, logging and the device.
    NTSTATUS control(PIRP irp, PURB urb, const USB_DEFAULT_PIPE_SETUP_PACKET& setup, uint8_t* data,
                     ULONG* length, std::unique_lock<std::mutex>& lock);
    NTSTATUS getDescriptor(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);
    NTSTATUS selectConfiguration(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);
    NTSTATUS selectInterface(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);
    NTSTATUS vendorRequest(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);
    NTSTATUS pipeRequest(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);
    NTSTATUS queueIsochronous(PIRP irp, PURB urb, std::unique_lock<std::mutex>& lock);

    // Interface descriptor (number, alternate) of the device's configuration, or null.
    const USB_INTERFACE_DESCRIPTOR* findInterface(uint8_t number, uint8_t alternate) const;
    // Builds the pipes of an alternate into `info` (checked for room); false when it has no room.
    std::vector<const USB_ENDPOINT_DESCRIPTOR*> endpointsOf(const USB_INTERFACE_DESCRIPTOR* iface) const;
    // Every isochronous endpoint of the alternate within the full-speed packet limit.
    bool fitsFullSpeed(const USB_INTERFACE_DESCRIPTOR* iface) const;
    bool openPipes(const USB_INTERFACE_DESCRIPTOR* iface, USBD_INTERFACE_INFORMATION* info, size_t room);
    Pipe* pipeFromHandle(USBD_PIPE_HANDLE handle) const;
    // Takes every queued transfer of the pipe out for completion with `status`.
    void flushPipe(Pipe& pipe, NTSTATUS status, USBD_STATUS usbd, std::vector<Completion>& out);
    void closePipes(std::vector<Completion>& out);
    void complete(std::vector<Completion>& done, KIRQL level);
    void updateActivity();
    bool streaming() const;

    void run();
    void runFrame(std::vector<Completion>& done);

    PDRIVER_OBJECT busDriver_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;

    mutable std::mutex mutex_;
    UsbDevice* device_ = nullptr;
    bool removed_ = false;
    bool configured_ = false;
    uint8_t configurationValue_ = 0;
    std::vector<uint8_t> config_;               // copy of the device's configuration descriptor
    std::vector<std::unique_ptr<Pipe>> pipes_;  // every pipe ever opened; handles stay valid
    std::vector<Pipe*> openPipes_;              // pipes of the selected alternates
    std::vector<PendingControl> pendingControl_;

    struct Fault {
        ControlFault fault;
        ControlMatch match;
        int remaining;
    };
    std::vector<Fault> faults_;
    struct PacketFault {
        uint32_t skip;
        uint32_t count;
        USBD_STATUS status;
    };
    std::map<uint8_t, PacketFault> packetFaults_;  // by endpoint address, across interface changes
    std::map<uint8_t, PacketFault> packetDamage_;  // the same for corruptPackets (status unused)
    std::vector<ControlRecord> log_;
    BusStats stats_;
    ULONG frame_ = 0;

    UsbDevice::InterruptSink interruptListener_;
    std::shared_ptr<InterruptLink> interruptLink_;
    // Delivers a report of `device` when it is the attached, configured device.
    void deliverInterrupt(const UsbDevice* device, uint8_t endpointAddress, std::span<const uint8_t> data);

    KEVENT activity_{};  // signalled while an isochronous pipe is open or on shutdown
    KEVENT stop_{};      // signalled on shutdown
    bool stopping_ = false;
    std::thread thread_;
    int configurationHandle_ = 0;  // its address is the configuration handle
};

}  // namespace platform::usb
