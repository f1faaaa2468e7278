// Fuzz target: arbitrary compressed frames through the band decoder, both variants, plain and mirrored.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/core/band_decoder.h"

using namespace driver::core;

// Input: compression type, table index (8..15 leave the tables unbuilt), width / 16 - 1, height / 4 - 1,
// band bits (2 bytes, little-endian), flags (bit 0 mirror), then the payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    static DecoderContext scalar;
    static DecoderContext simd;
    const int type = data[0] & 3;
    const int table = data[1] & 15;
    const int width = 16 * (1 + data[2] % 40);
    const int height = 4 * (1 + data[3] % 16);
    const uint32_t bandBits = data[4] | (data[5] << 8);
    const bool mirror = data[6] & 1;
    BuildDecoderTables(scalar, type, table, DecoderVariant::Scalar);
    BuildDecoderTables(simd, type, table, DecoderVariant::Sse2);

    // The payload and pictures are exact-size heap blocks so that the sanitizer sees any stray access.
    std::vector<uint8_t> payload(data + 7, data + size);
    const size_t pictureBytes = static_cast<size_t>(width) * height * 3 / 2;
    std::vector<uint8_t> a(pictureBytes, 0x3C), b(pictureBytes, 0x3C);
    DecodeStats sa, sb;
    const BandFrameFormat format{width, height, bandBits, true};
    const bool ra = DecodeFrame(scalar, format, payload, a, mirror, &sa);
    const bool rb = DecodeFrame(simd, format, payload, b, mirror, &sb);
    // The two variants must agree on every byte and on the outcome.
    if (ra != rb || sa.damagedBands != sb.damagedBands || std::memcmp(a.data(), b.data(), pictureBytes) != 0)
        std::abort();
    return 0;
}
