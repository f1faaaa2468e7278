// ASF header reader: the file properties and the content description of an ASF file's header object,
// each length checked against the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace medialib::asf {

constexpr size_t kHeaderObjectBytes = 30;  // GUID, 64-bit size, 32-bit count, two reserved bytes
constexpr size_t kTextUnits = 259;         // a text is cut to this many UTF-16 units

struct HeaderInfo {
    uint64_t headerBytes = 0;   // the header object's size
    uint64_t playDuration = 0;  // 100-ns units, preroll included
    uint64_t prerollMs = 0;
    uint32_t maxBitRate = 0;
    std::u16string text[5];  // title, author, copyright, description, rating
};

// The header object's size from its first kHeaderObjectBytes; 0 when they are not an ASF header.
uint64_t HeaderSize(std::span<const uint8_t> bytes);
// The whole header object (at least HeaderSize bytes); nullopt for anything else: another file, a cut
// header, a child object of less than 24 bytes or reaching past its parent, texts longer than their
// object, or no file properties object.
std::optional<HeaderInfo> ParseHeader(std::span<const uint8_t> bytes);

}  // namespace medialib::asf
