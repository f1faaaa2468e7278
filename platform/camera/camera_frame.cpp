// Frame header, trailer and scene meter.
#include "platform/camera/camera_frame.h"

#include <algorithm>
#include <cstdlib>

#include "platform/camera/camera_protocol.h"

namespace platform::camera {

// Completes a frame around a payload that is already in place, and derives the header's level and
// load words from pictures. The writer sums the payload into the trailer, then fills the header; a
// frame too small for both is left untouched. The meter compares each picture with the samples
// kept from the one before, so pictures must be measured in order.
void WriteFrameHeaderAndTrailer(const FrameHeader& h, std::span<uint8_t> frame) {
    if (frame.size() < kFrameHeaderSize + kFrameTrailerSize) return;
    const size_t payloadEnd = frame.size() - kFrameTrailerSize;
    // Trailer: a 16-bit sum of the payload, the sequence byte and a marker.
    uint32_t sum = 0;
    for (size_t i = kFrameHeaderSize; i < payloadEnd; ++i) sum += frame[i];
    uint8_t* t = frame.data() + payloadEnd;
    // Just the low 16 bits of the sum survive: 0x12345 is sent as 0x23, 0x45.
    t[0] = static_cast<uint8_t>(sum >> 8);
    t[1] = static_cast<uint8_t>(sum);
    t[2] = h.sequence;
    t[3] = 0xA5;
    uint8_t* b = frame.data();
    b[0] = h.sequence;
    b[1] = h.kind;
    b[2] = static_cast<uint8_t>(static_cast<uint16_t>(h.level) >> 8);
    b[3] = static_cast<uint8_t>(h.level);
    b[4] = static_cast<uint8_t>(h.load >> 8);
    b[5] = static_cast<uint8_t>(h.load);
    // The short kind repeats the trailer's last byte, so the trailer has to be written first;
    // h.extra is ignored.
    if (h.kind == kHeaderKindShort) {
        b[6] = 0;
        b[7] = t[3];
    } else {
        b[6] = static_cast<uint8_t>(h.extra >> 8);
        b[7] = static_cast<uint8_t>(h.extra);
    }
}

int16_t SceneMeter::LevelForMeanLuma(int meanLuma) {
    const int m = std::clamp(meanLuma, 16, 235);
    // 160 for black, 0 for white; a mid-grey scene (128) gives 78, below every rate threshold.
    return static_cast<int16_t>((235 - m) * 160 / 219);
}

uint16_t SceneMeter::LoadForMotion(int meanAbsDifference) {
    // A still scene gives 300 and a mean difference of 10 gives 700; the cap keeps the cast from
    // wrapping.
    return static_cast<uint16_t>(std::min(300 + 40 * std::max(meanAbsDifference, 0), 65535));
}

SceneMeter::Reading SceneMeter::measure(const Picture& p) {
    uint64_t sum = 0;
    for (uint8_t s : p.y) sum += s;
    const int mean = p.y.empty() ? 16 : static_cast<int>(sum / p.y.size());
    // Rounded up to match the loops below: a width of 10 is sampled at 0, 4 and 8, and (10 + 3) /
    // 4 is 3.
    const size_t samples = static_cast<size_t>((p.width + 3) / 4) * static_cast<size_t>((p.height + 3) / 4);
    int motion = 0;
    std::vector<uint8_t>& now = current_;
    now.clear();
    now.reserve(samples);
    for (int y = 0; y < p.height; y += 4)
        for (int x = 0; x < p.width; x += 4) now.push_back(p.y[static_cast<size_t>(y) * p.width + x]);
    // Motion stays 0 for the first picture, after a reset, and when the sample count changes.
    if (previous_.size() == now.size() && !now.empty()) {
        uint64_t diff = 0;
        for (size_t i = 0; i < now.size(); ++i)
            diff += static_cast<uint64_t>(std::abs(now[i] - previous_[i]));
        motion = static_cast<int>(diff / now.size());
    }
    // Swapping keeps both allocations for reuse; the older samples left in current_ are cleared by
    // the next call.
    previous_.swap(now);
    return {LevelForMeanLuma(mean), LoadForMotion(motion)};
}

}  // namespace platform::camera
