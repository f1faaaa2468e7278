// Data files of the driver's store for tests: language data and image files with valid CRCs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/media/crc32.h"
#include "driver/media/file_store.h"

namespace driver::core::testing {

// Builds language data and image files in memory, byte for byte, so that tests need no files on
// disk. Numbers are written low byte first into a zeroed buffer, and the checksum goes in last,
// because it covers the other fields.
inline void Put32(std::vector<BYTE>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<BYTE>(v >> (8 * i));
}

inline std::vector<BYTE> LanguageFile(const std::vector<std::u16string>& names, uint32_t count4 = 3,
                                      uint32_t count1 = 2) {
    std::vector<BYTE> b(kLanguageDataSize, 0);
    std::memcpy(b.data(), "VIVR_DAT", 8);
    Put32(b, 8, 1);
    Put32(b, 16, 1);
    Put32(b, 20, count4);
    Put32(b, 24, count1);
    // Name n starts at 1056 + 32 * n and holds up to 16 UTF-16 units; longer names are cut, and a
    // name of exactly 16 gets no terminator.
    for (size_t n = 0; n < names.size(); ++n) {
        for (size_t i = 0; i < names[n].size() && i < 16; ++i) {
            b[1056 + 32 * n + 2 * i] = static_cast<BYTE>(names[n][i]);
            b[1056 + 32 * n + 2 * i + 1] = static_cast<BYTE>(names[n][i] >> 8);
        }
    }
    b[40] = 0x5A;  // something in the kind-4 table
    // The CRC is taken while its own field at 28 is still zero.
    Put32(b, 28, Crc32Update(b.data(), b.size(), 0));
    return b;
}

struct Part {
    uint32_t count, width, height, type;
};

inline std::vector<BYTE> ImageFile(Part p1, Part p2, std::vector<BYTE> data, int dataSizeDelta = 0) {
    std::vector<BYTE> h(kVbmHeaderSize, 0);
    std::memcpy(h.data(), "VIVR_IMG", 8);
    Put32(h, 8, 1);
    Put32(h, 20, p1.count);
    Put32(h, 24, p1.width);
    Put32(h, 28, p1.height);
    // A nonzero delta makes the header misstate the data length while the CRC still matches.
    Put32(h, 32, static_cast<uint32_t>(data.size() + dataSizeDelta));
    Put32(h, 40, p1.type);
    Put32(h, 44, p2.count);
    Put32(h, 48, p2.width);
    Put32(h, 52, p2.height);
    Put32(h, 56, p2.type);
    uint32_t crc = Crc32Update(h.data(), h.size(), 0);
    crc = Crc32Update(data.data(), data.size(), crc);
    Put32(h, 36, crc);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

inline std::vector<BYTE> Pattern(size_t n) {
    std::vector<BYTE> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<BYTE>(i * 7 + 3);
    return d;
}

}  // namespace driver::core::testing
