// Cuts frames into isochronous packets by the rule the host's frame assembly relies on: every packet
// of a frame has one length L, the last one is shorter, a zero-length packet follows a frame whose
// length is a multiple of L, and zero-length packets fill the idle frames. A packet longer than its
// predecessor therefore always starts a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::camera {

class FramePacketizer {
  public:
    // Starts sending `frame` (copied into storage kept across frames) with packets of `packetLength`.
    void start(std::span<const uint8_t> frame, uint32_t packetLength);
    // The frame's storage, for building a frame in place; then startInPlace().
    std::vector<uint8_t>& storage() { return frame_; }
    void startInPlace(size_t frameBytes, uint32_t packetLength);
    // Drops the frame being sent.
    void abort();
    bool busy() const { return sent_ < size_ || trailingZero_; }
    // The next bus frame's packet into `packet`; returns its length (0 while idle).
    size_t next(std::span<uint8_t> packet);

  private:
    std::vector<uint8_t> frame_;
    size_t size_ = 0;
    size_t sent_ = 0;
    uint32_t length_ = 0;
    bool trailingZero_ = false;
};

}  // namespace platform::camera
