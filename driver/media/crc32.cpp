// CRC-32, table driven; the table is built at compile time.
#include "driver/media/crc32.h"

#include <array>

namespace driver::core {

namespace {

// Builds a 256-entry table at compile time, one entry per top byte, and runs buffers through it
// byte by byte to update a checksum.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) {
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        }
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(const void* data, size_t length, uint32_t value) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        // The index stays within 0..255. From value 0, byte 1 picks entry 1 and gives 0x04C11DB7.
        value = (value << 8) ^ kTable[(value >> 24) ^ p[i]];
    }
    return value;
}

}  // namespace driver::core
