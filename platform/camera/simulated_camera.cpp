// The simulated camera: control requests, mode changes, and per-millisecond packet production.
#include "platform/camera/simulated_camera.h"

#include <algorithm>
#include <cstring>

#include "platform/camera/band_payload_encoder.h"
#include "platform/camera/camera_descriptors.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/scaler.h"

namespace platform::camera {

using usb::ControlOutcome;

SimulatedCamera::SimulatedCamera() : SimulatedCamera(Options{}) {}

// No mode is set and the alternate setting is 0 at first, so isochronousIn() returns nothing until
// the host has sent a mode command and selected a streaming alternate setting.
SimulatedCamera::SimulatedCamera(Options options)
    : options_(options),
      device_(BuildDeviceDescriptor({options.vendorId, options.productId, options.release})),
      configuration_(BuildConfigurationDescriptor()),
      registers_(options.identity),
      source_(std::make_unique<PatternSource>()),
      compressed_(std::make_unique<BandPayloadEncoder>()) {}

SimulatedCamera::~SimulatedCamera() = default;

void SimulatedCamera::setSource(std::unique_ptr<PictureSource> source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

void SimulatedCamera::setCompressedEncoder(std::unique_ptr<PayloadEncoder> encoder) {
    std::lock_guard lock(mutex_);
    compressed_ = std::move(encoder);
    // encoder_ may still point at the encoder just destroyed. In a compressed mode it must be
    // redirected and configured before the next frame; in a raw mode it points at raw_ and stays
    // valid.
    if (mode_ && mode_->compressed) {
        encoder_ = compressed_.get();
        encoderReady_ = encoder_ && encoder_->configure(*mode_);
    }
}

void SimulatedCamera::setFrameObserver(FrameObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void SimulatedCamera::truncateFrames(uint32_t count, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    // buildFrame() uses up one count per frame it completes. While truncation is pending,
    // lengthening waits its turn.
    truncateCount_ = count;
    truncateBytes_ = bytes;
}

void SimulatedCamera::lengthenFrames(uint32_t count, uint32_t bytes) {
    std::lock_guard lock(mutex_);
    lengthenCount_ = count;
    lengthenBytes_ = bytes;
}

std::optional<CameraMode> SimulatedCamera::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

uint8_t SimulatedCamera::alternateSetting() const {
    std::lock_guard lock(mutex_);
    return alternate_;
}

SimulatedCamera::Stats SimulatedCamera::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

bool SimulatedCamera::pressStillButton() {
    // Touches nothing guarded by mutex_, so the report goes out without the lock held.
    const uint8_t report = kStatusStillButtonPressed;
    return reportInterrupt(kStatusEndpoint, std::span<const uint8_t>(&report, 1));
}

ControlValues SimulatedCamera::controls() const {
    std::lock_guard lock(mutex_);
    return registers_.values();
}

ControlOutcome SimulatedCamera::controlRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                               std::span<uint8_t> data, size_t& transferred) {
    std::lock_guard lock(mutex_);
    transferred = 0;
    // Bits 5 and 6 hold the type, bits 0 to 4 the recipient and bit 7 the direction: 0x40 is a
    // vendor request to the device, host to device.
    const int type = (setup.bmRequestType >> 5) & 3;
    const int recipient = setup.bmRequestType & 0x1F;
    if (type != BMREQUEST_VENDOR || recipient != BMREQUEST_TO_DEVICE) return ControlOutcome::Stall;
    if (setup.bRequest != kSetMode) return registers_.handle(setup, data, transferred);
    const bool in = (setup.bmRequestType & 0x80) != 0;
    if (in || setup.wIndex != kModeIndex || setup.wValue != kModeCommandValue) return ControlOutcome::Stall;
    const auto mode = ParseModeCommand(data);
    // Refused before any member changes, so the previous mode and its stream carry on.
    if (!mode) return ControlOutcome::Stall;
    mode_ = mode;
    // With no compressed encoder this is null and encoderReady_ becomes false; buildFrame()
    // handles that case separately.
    encoder_ = mode->compressed ? compressed_.get() : static_cast<PayloadEncoder*>(&raw_);
    encoderReady_ = encoder_ && encoder_->configure(*mode);
    restartStream();
    transferred = data.size();
    return ControlOutcome::Ack;
}

bool SimulatedCamera::setConfiguration(uint8_t value) {
    std::lock_guard lock(mutex_);
    if (value > 1) return false;
    configuration_value_ = value;
    // Any accepted configuration, 1 as well as 0, returns to alternate setting 0 and so stops the
    // stream until setInterface() is called again.
    alternate_ = 0;
    restartStream();
    return true;
}

bool SimulatedCamera::setInterface(uint8_t interfaceNumber, uint8_t alternateSetting) {
    std::lock_guard lock(mutex_);
    // The accepted value later indexes kAlternatePacketSize, so its range is checked here.
    if (interfaceNumber != kVideoInterface || alternateSetting > kAlternateCount || configuration_value_ == 0)
        return false;
    alternate_ = alternateSetting;
    restartStream();
    return true;
}

// Call with mutex_ held. The half-sent frame is dropped and the frame clock starts again at 0, so
// the next frame is due at once. sequence_ is kept, so frame numbers run on across restarts.
void SimulatedCamera::restartStream() {
    packetizer_.abort();
    streamMs_ = 0;
    frameIndex_ = 0;
    meter_.reset();
}

// Needs mutex_ held, mode_ set and an idle packetizer, because the frame is written into the
// storage that packets are read from.
bool SimulatedCamera::buildFrame() {
    const CameraMode& m = *mode_;
    // A source with nothing to give yields an empty scene, which ScalePicture() turns into black,
    // so the stream keeps running.
    if (!source_ || !source_->next(scene_)) scene_ = Picture{};
    ScalePicture(scene_, m.width, m.height, picture_);
    if (registers_.identity().mirrorByte == 0) MirrorPicture(picture_);
    // Rebuilding the tables costs 256 steps with pow(), so it happens only when the register
    // generation has moved.
    if (controlsGeneration_ != registers_.generation()) {
        controls_.update(registers_.values());
        controlsGeneration_ = registers_.generation();
    }
    controls_.apply(picture_);
    // Measured after the controls, so the header values describe the picture as sent.
    const SceneMeter::Reading reading = meter_.measure(picture_);

    const size_t frameBytes = m.frameBytes();
    std::vector<uint8_t>& frame = packetizer_.storage();
    const size_t extra = lengthenCount_ ? lengthenBytes_ : 0;
    // Grown before the span below is taken, since a later resize could move the storage under it.
    if (frame.size() < frameBytes + extra) frame.resize(frameBytes + extra);
    const std::span<uint8_t> payload(frame.data() + kFrameHeaderSize, m.payloadBytes());
    bool ok = true;
    // The null-encoder case counts as success and sends zeros.
    if (m.compressed && !compressed_) {
        std::fill(payload.begin(), payload.end(), 0);
    } else {
        ok = encoderReady_ && encoder_ && encoder_->encode(picture_, payload);
    }
    if (!ok) {
        // sequence_ does not advance, so a failed frame leaves no gap in the numbers the host
        // sees.
        ++stats_.framesFailed;
        return false;
    }
    FrameHeader h;
    // The two header fields keep the low 8 and 16 bits: frame 300 is sent as 44 and 300.
    h.sequence = static_cast<uint8_t>(sequence_);
    h.kind = options_.headerKind;
    h.level = reading.level;
    h.load = reading.load;
    h.extra = static_cast<uint16_t>(sequence_);
    WriteFrameHeaderAndTrailer(h, std::span<uint8_t>(frame.data(), frameBytes));
    size_t size = frameBytes;
    if (truncateCount_) {
        --truncateCount_;
        // Cut after the header and trailer were written for the full size, so the trailer goes
        // first. The min() stops the size wrapping below 0.
        size -= std::min<size_t>(truncateBytes_, size);
    } else if (lengthenCount_) {
        --lengthenCount_;
        std::fill(frame.begin() + static_cast<ptrdiff_t>(frameBytes),
                  frame.begin() + static_cast<ptrdiff_t>(frameBytes + extra), 0x55);
        size += extra;
    }
    // Runs with mutex_ held, so the observer must not call methods of this class that lock it. The
    // picture and bytes are reused for the next frame and must be copied to outlive the call.
    if (observer_) observer_(SentFrame{sequence_, picture_, std::span<const uint8_t>(frame.data(), size), m});
    const uint32_t maxPacket = kAlternatePacketSize[alternate_];
    // A packet length of 0 means the most the alternate setting allows, which also caps any other
    // value.
    const uint32_t length = std::min<uint32_t>(m.packetWord ? m.packetWord : maxPacket, maxPacket);
    packetizer_.startInPlace(size, length);
    ++sequence_;
    ++stats_.framesSent;
    return true;
}

size_t SimulatedCamera::isochronousIn(uint8_t endpointAddress, std::span<uint8_t> packet) {
    std::lock_guard lock(mutex_);
    if (endpointAddress != kVideoEndpoint || alternate_ == 0 || !mode_ || !registers_.values().cameraSwitch)
        return 0;
    // Each call stands for one bus frame of 1 ms, and the clock also runs while a frame is being
    // sent.
    const uint64_t ms = streamMs_++;
    ++stats_.busFrames;
    if (!packetizer_.busy()) {
        // Frame n is due at n * 1000 / fps ms; a frame that ran long delays the next one.
        const uint64_t due = frameIndex_ * 1000 / static_cast<uint64_t>(mode_->framesPerSecond);
        if (ms >= due) {
            (void)buildFrame();
            // Counts failed frames too, so a failure costs its time slot instead of being retried
            // every millisecond.
            ++frameIndex_;
        }
    }
    // A frame built just above sends its first packet in this same call.
    const size_t n = packetizer_.next(packet);
    if (n) ++stats_.dataPackets;
    return n;
}

}  // namespace platform::camera
