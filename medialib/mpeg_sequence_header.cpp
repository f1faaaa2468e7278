// The MPEG video sequence header scan, bounded by the bytes it is given.
#include "medialib/mpeg_sequence_header.h"

namespace medialib {

int ParseMpegSequenceHeader(const uint8_t* b, size_t size, MpegVideoInfo* info) {
    if (!b || !info) return 0;
    // The fields need the seven bytes after the start code.
    for (size_t i = 0; i + 11 <= size; ++i) {
        if (b[i] || b[i + 1] || b[i + 2] != 1 || b[i + 3] != 0xB3) continue;
        const uint8_t* f = b + i + 4;
        static constexpr double kRates[16] = {
            0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60, 0, 0, 0, 0, 0, 0, 0};
        info->wWidth = static_cast<uint16_t>(f[0] * 16 + (f[1] >> 4));
        info->wHeight = static_cast<uint16_t>((f[1] & 0x0F) * 256 + f[2]);
        info->dFrameRate = kRates[f[3] & 0x0F];
        info->dwBitRate = ((uint32_t{f[4]} << 10) + (uint32_t{f[5]} << 2) + (f[6] >> 6)) * 400;
        return 1;
    }
    return 0;
}

}  // namespace medialib
