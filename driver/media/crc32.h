// CRC-32 that guards the driver's data files: polynomial 0x04C11DB7, MSB first, no reflection, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace driver::core {

// Continues `value` over `length` bytes; every use starts from 0. "123456789" gives 0x89A1897F.
uint32_t Crc32Update(const void* data, size_t length, uint32_t value);

}  // namespace driver::core
