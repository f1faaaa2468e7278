// The simulated camera on the USB bus: descriptors, vendor requests, the mode command, and a stream
// of frames (header, payload, trailer) cut into one packet per bus frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/camera/camera_frame.h"
#include "platform/camera/camera_registers.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/packetizer.h"
#include "platform/camera/payload_encoder.h"
#include "platform/camera/picture.h"
#include "platform/camera/picture_controls.h"
#include "platform/camera/picture_source.h"
#include "platform/usb/usb_device.h"

namespace platform::camera {

class SimulatedCamera final : public usb::UsbDevice {
  public:
    struct Options {
        uint16_t vendorId = 0xFFF0;
        uint16_t productId = 0x0001;
        uint16_t release = 0x0100;
        CameraIdentity identity{};
        uint8_t headerKind = 1;  // 1 or 2
    };
    struct Stats {
        uint64_t busFrames = 0;     // packets asked for while streaming
        uint64_t framesSent = 0;    // frames started on the wire
        uint64_t framesFailed = 0;  // frames the encoder could not build
        uint64_t dataPackets = 0;   // packets with data
    };
    // What went out for one frame, for tests and tools.
    struct SentFrame {
        uint32_t sequence;
        const Picture& picture;          // after scaling and controls
        std::span<const uint8_t> bytes;  // header, payload, trailer (after injected faults)
        const CameraMode& mode;
    };
    using FrameObserver = std::function<void(const SentFrame&)>;

    SimulatedCamera();
    explicit SimulatedCamera(Options options);
    ~SimulatedCamera() override;

    // The scene the camera films (the moving test pattern by default).
    void setSource(std::unique_ptr<PictureSource> source);
    // The encoder of compressed modes, the band encoder by default (null: all-zero payloads, which
    // decode as flat black bands).
    void setCompressedEncoder(std::unique_ptr<PayloadEncoder> encoder);
    // Called from the bus thread for every frame that starts; keep it short.
    void setFrameObserver(FrameObserver observer);

    // Faults on the wire: the next `count` frames lose their last `bytes` bytes, or carry `bytes` more.
    void truncateFrames(uint32_t count, uint32_t bytes);
    void lengthenFrames(uint32_t count, uint32_t bytes);

    std::optional<CameraMode> mode() const;
    uint8_t alternateSetting() const;
    Stats stats() const;
    ControlValues controls() const;
    // The still button: a press is reported on the status endpoint, in the caller's thread. False when
    // the bus takes no report (not attached).
    bool pressStillButton();

    // Direct access for set-up before streaming; not synchronised with the bus thread.
    CameraRegisters& registers() { return registers_; }

    // UsbDevice.
    std::span<const uint8_t> deviceDescriptor() const override { return device_; }
    std::span<const uint8_t> configurationDescriptor() const override { return configuration_; }
    usb::ControlOutcome controlRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<uint8_t> data,
                                       size_t& transferred) override;
    bool setConfiguration(uint8_t value) override;
    bool setInterface(uint8_t interfaceNumber, uint8_t alternateSetting) override;
    size_t isochronousIn(uint8_t endpointAddress, std::span<uint8_t> packet) override;

  private:
    void restartStream();
    // Renders, encodes and starts the next frame; false when it could not be built.
    bool buildFrame();

    const Options options_;
    const std::vector<uint8_t> device_;
    const std::vector<uint8_t> configuration_;

    mutable std::mutex mutex_;
    CameraRegisters registers_;
    PictureControls controls_;
    uint32_t controlsGeneration_ = ~0u;
    std::unique_ptr<PictureSource> source_;
    RawPayloadEncoder raw_;
    std::unique_ptr<PayloadEncoder> compressed_;
    PayloadEncoder* encoder_ = nullptr;
    FrameObserver observer_;
    SceneMeter meter_;
    FramePacketizer packetizer_;

    uint8_t configuration_value_ = 0;
    uint8_t alternate_ = 0;
    std::optional<CameraMode> mode_;
    bool encoderReady_ = false;

    uint64_t streamMs_ = 0;    // bus frames since the stream (re)started
    uint64_t frameIndex_ = 0;  // frames started since then
    uint32_t sequence_ = 0;
    Picture scene_;
    Picture picture_;
    uint32_t truncateCount_ = 0, truncateBytes_ = 0;
    uint32_t lengthenCount_ = 0, lengthenBytes_ = 0;
    Stats stats_;
};

}  // namespace platform::camera
