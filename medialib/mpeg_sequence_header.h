// The MPEG video sequence header: size, frame rate and bit rate of the first one in a block of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace medialib {

struct MpegVideoInfo {
    uint16_t wWidth;
    uint16_t wHeight;
    uint32_t dwBitRate;  // bit/s
    double dFrameRate;   // 0 for a frame-rate code of no table row
};

// 1 when a sequence header start code with the seven bytes after it lies within `size`.
int ParseMpegSequenceHeader(const uint8_t* data, size_t size, MpegVideoInfo* info);

}  // namespace medialib
