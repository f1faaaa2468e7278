// What a device attached to the simulated bus offers the host controller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "platform/usb/usb_descriptors.h"

namespace platform::usb {

enum class ControlOutcome {
    Ack,    // data stage and status stage completed
    Stall,  // the device refused the request
};

class UsbDevice {
  public:
    virtual ~UsbDevice() = default;

    virtual std::span<const uint8_t> deviceDescriptor() const = 0;
    // The whole configuration: configuration, interface and endpoint descriptors.
    virtual std::span<const uint8_t> configurationDescriptor() const = 0;

    // A non-standard request on the default pipe. `data` is the data stage (wLength bytes): filled for
    // device-to-host requests, read for host-to-device ones. `transferred` gets the bytes moved.
    [[nodiscard]] virtual ControlOutcome controlRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                                        std::span<uint8_t> data, size_t& transferred) = 0;

    // Standard requests the bus issues on behalf of select-configuration and select-interface URBs.
    [[nodiscard]] virtual bool setConfiguration(uint8_t value) = 0;
    [[nodiscard]] virtual bool setInterface(uint8_t interfaceNumber, uint8_t alternateSetting) = 0;

    // One bus frame (one millisecond) of an isochronous IN endpoint: the device writes its packet into
    // `packet` (the endpoint's maximum size) and returns its length. Called every frame while the endpoint
    // is part of the selected alternate setting, whether or not the host has a transfer queued.
    virtual size_t isochronousIn(uint8_t endpointAddress, std::span<uint8_t> packet) = 0;

    // Where the device's interrupt IN reports go; the controller it is attached to sets it.
    using InterruptSink = std::function<void(uint8_t endpointAddress, std::span<const uint8_t> data)>;
    void setInterruptSink(InterruptSink sink) {
        std::lock_guard lock(sinkLock_);
        sink_ = std::move(sink);
    }

  protected:
    // A status change on an interrupt IN endpoint, reported in the caller's thread; false when the
    // device is attached to nothing.
    bool reportInterrupt(uint8_t endpointAddress, std::span<const uint8_t> data) {
        std::lock_guard lock(sinkLock_);
        if (!sink_) return false;
        sink_(endpointAddress, data);
        return true;
    }

  private:
    std::mutex sinkLock_;  // held while a report is delivered, so a detach waits for it
    InterruptSink sink_;
};

}  // namespace platform::usb
