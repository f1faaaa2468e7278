// Mode command layout; note the mixed byte order (band fields big-endian, packet word little-endian).
#include "platform/camera/mode_command.h"

#include "platform/camera/camera_protocol.h"

namespace platform::camera {

// Converts between the 12-byte mode command and its fields. Parsing splits the packed bytes, then
// uses the size code to pick the picture size and whether it is compressed; building packs a table
// row the opposite way. A round trip need not return the same size index, because several indices
// share a code: 0 and 1 both become 4, which parses as 0.
std::optional<CameraMode> ParseModeCommand(std::span<const uint8_t> b) {
    if (b.size() != kModeCommandSize) return std::nullopt;
    CameraMode m;
    // The size code is in the upper five bits, the rate code in the lower three: 0x0A gives size
    // code 1 and rate code 2, a raw picture at 20 frames per second.
    const int sizeCode = b[0] >> 3;
    m.rateCode = b[0] & 7;
    static constexpr int kFps[6] = {30, 25, 20, 15, 10, 5};
    // Three bits can also hold 6 and 7, which would read past the end of kFps.
    if (m.rateCode > 5) return std::nullopt;
    m.framesPerSecond = kFps[m.rateCode];
    m.modeByteC = b[1];
    m.compressionType = static_cast<uint8_t>((b[2] >> 3) & 3);
    m.tableIndex = static_cast<uint8_t>((b[2] >> 5) & 7);
    m.bandBits = static_cast<uint16_t>((b[3] << 8) | b[4]);
    m.bandWord = static_cast<uint16_t>((b[5] << 8) | b[6]);
    m.modeByteA = b[7];
    m.modeByteB = static_cast<uint8_t>(b[8] >> 3);
    m.packetWord = static_cast<uint16_t>(b[9] | (b[10] << 8));
    m.lastByte = b[11];
    switch (sizeCode) {
        case 4:  // 640x480 raw and compressed share the code; the band size tells them apart
            m.sizeIndex = 0;
            m.compressed = m.bandBits != 0;
            break;
        case 1:
            m.sizeIndex = 2;
            break;
        case 0:
            m.sizeIndex = 2;
            m.compressed = true;
            break;
        case 3:
            m.sizeIndex = 4;
            break;
        case 2:
            m.sizeIndex = 4;
            m.compressed = true;
            break;
        default:
            return std::nullopt;
    }
    m.width = kCaptureSizes[static_cast<size_t>(m.sizeIndex)].width;
    m.height = kCaptureSizes[static_cast<size_t>(m.sizeIndex)].height;
    // Only size codes 0 and 2 can fail here, as code 4 derives compressed from the band size.
    if (m.compressed && m.bandBits == 0) return std::nullopt;
    if (!m.compressed) {
        m.bandBits = 0;
    }
    return m;
}

std::array<uint8_t, 12> BuildModeCommand(int cameraSizeIndex, int cameraRateIndex, const CameraModeRow& row) {
    std::array<uint8_t, 12> c{};
    // Each size has a raw and a compressed entry: size 4 compressed gives 9, hence code 2. A
    // negative size index becomes a huge unsigned number and fails the range check below.
    const size_t code = static_cast<size_t>(cameraSizeIndex * 2 + (row.compressed ? 1 : 0));
    const uint8_t size = code < SizeCode.size() ? SizeCode[code] : 0;
    const uint8_t rate =
        cameraRateIndex >= 0 && cameraRateIndex < 9 ? RateCode[static_cast<size_t>(cameraRateIndex)] : 0;
    c[0] = static_cast<uint8_t>((size << 3) | rate);
    c[1] = row.modeByteC;
    // Type 1 with table 5 gives 0xA8. The type must stay within 0..3, or it would spill into the
    // table bits.
    c[2] = static_cast<uint8_t>(((row.tableIndex << 2) | row.compressionType) << 3);
    c[3] = static_cast<uint8_t>(row.bandBits >> 8);
    c[4] = static_cast<uint8_t>(row.bandBits);
    c[5] = static_cast<uint8_t>(row.bandWord >> 8);
    c[6] = static_cast<uint8_t>(row.bandWord);
    c[7] = row.modeByteA;
    c[8] = static_cast<uint8_t>(row.modeByteB << 3);
    c[9] = static_cast<uint8_t>(row.packetWord);
    c[10] = static_cast<uint8_t>(row.packetWord >> 8);
    c[11] = static_cast<uint8_t>(row.lastWord);
    return c;
}

}  // namespace platform::camera
