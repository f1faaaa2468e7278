// Frame header and trailer on the wire, and the scene meter behind the header's level and load words.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/camera/picture.h"

namespace platform::camera {

struct FrameHeader {
    uint8_t sequence = 0;  // byte 0, not read by the host
    uint8_t kind = 1;      // byte 1: 1 full, 2 short
    int16_t level = 0;     // bytes 2-3, big-endian, signed
    uint16_t load = 0;     // bytes 4-5, big-endian
    uint16_t extra = 0;    // bytes 6-7 (kind 1); kind 2 puts the last trailer byte in byte 7
};

// Header into frame[0..8) and trailer into the last 4 bytes; `frame` holds header, payload, trailer.
void WriteFrameHeaderAndTrailer(const FrameHeader& header, std::span<uint8_t> frame);

// Level falls as the scene gets brighter (dark scenes ask for longer exposures, so lower rates);
// load rises with the motion between consecutive pictures.
class SceneMeter {
  public:
    struct Reading {
        int16_t level;
        uint16_t load;
    };
    Reading measure(const Picture& picture);
    void reset() { previous_.clear(); }

    static int16_t LevelForMeanLuma(int meanLuma);
    static uint16_t LoadForMotion(int meanAbsDifference);

  private:
    std::vector<uint8_t> previous_;  // every 4th luma sample of every 4th line of the last picture
    std::vector<uint8_t> current_;
};

}  // namespace platform::camera
