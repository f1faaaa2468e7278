// Packetizer of the camera's frames.
#include "platform/camera/packetizer.h"

#include <algorithm>
#include <cstring>

namespace platform::camera {

void FramePacketizer::start(std::span<const uint8_t> frame, uint32_t packetLength) {
    if (frame_.size() < frame.size()) frame_.resize(frame.size());
    std::copy(frame.begin(), frame.end(), frame_.begin());
    startInPlace(frame.size(), packetLength);
}

void FramePacketizer::startInPlace(size_t frameBytes, uint32_t packetLength) {
    size_ = std::min(frameBytes, frame_.size());
    sent_ = 0;
    length_ = packetLength ? packetLength : 1;
    trailingZero_ = false;
}

void FramePacketizer::abort() {
    size_ = sent_ = 0;
    trailingZero_ = false;
}

size_t FramePacketizer::next(std::span<uint8_t> packet) {
    if (sent_ >= size_) {
        trailingZero_ = false;
        return 0;
    }
    const size_t limit = std::min<size_t>(length_, packet.size());
    const size_t n = std::min(limit, size_ - sent_);
    std::memcpy(packet.data(), frame_.data() + sent_, n);
    sent_ += n;
    // A frame ending on a full packet needs an empty one before the next frame can start.
    if (sent_ == size_ && n == limit) trailingZero_ = true;
    return n;
}

}  // namespace platform::camera
