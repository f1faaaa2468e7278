// ASF header reader: walks the header object's children within their sizes.
#include "medialib/asfwriter/asf_header.h"

#include <array>
#include <cstring>

namespace medialib::asf {

namespace {

using Guid = std::array<uint8_t, 16>;

// GUIDs as stored (the first three fields little-endian).
constexpr Guid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFilePropertiesObject{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kContentDescriptionObject{0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

constexpr size_t kObjectHead = 24;            // GUID and 64-bit size
constexpr size_t kFilePropertiesBytes = 104;  // up to the maximum bit rate
constexpr size_t kPlayDurationAt = 64;
constexpr size_t kPrerollAt = 80;
constexpr size_t kMaxBitRateAt = 100;
constexpr size_t kContentDescriptionHead = 34;  // object head and five 16-bit lengths

uint64_t le(std::span<const uint8_t> b, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t{b[at + i]} << (8 * i);
    return v;
}

bool isGuid(std::span<const uint8_t> b, const Guid& g) {
    return b.size() >= g.size() && std::memcmp(b.data(), g.data(), g.size()) == 0;
}

std::u16string utf16(std::span<const uint8_t> b) {
    std::u16string s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s += static_cast<char16_t>(b[i] | b[i + 1] << 8);
    while (!s.empty() && s.back() == 0) s.pop_back();
    if (const size_t nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
    if (s.size() > kTextUnits) s.resize(kTextUnits);
    return s;
}

bool readContentDescription(std::span<const uint8_t> object, HeaderInfo& info) {
    if (object.size() < kContentDescriptionHead) return false;
    size_t at = kContentDescriptionHead;
    for (int i = 0; i < 5; ++i) {
        const size_t n = static_cast<size_t>(le(object, kObjectHead + 2 * static_cast<size_t>(i), 2));
        if (n > object.size() - at) return false;
        info.text[i] = utf16(object.subspan(at, n));
        at += n;
    }
    return true;
}

}  // namespace

uint64_t HeaderSize(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderObjectBytes || !isGuid(bytes, kHeaderObject)) return 0;
    const uint64_t size = le(bytes, 16, 8);
    return size >= kHeaderObjectBytes ? size : 0;
}

std::optional<HeaderInfo> ParseHeader(std::span<const uint8_t> bytes) {
    const uint64_t size = HeaderSize(bytes);
    if (size == 0 || size > bytes.size()) return std::nullopt;
    HeaderInfo info;
    info.headerBytes = size;
    const std::span<const uint8_t> header = bytes.first(static_cast<size_t>(size));
    const uint64_t count = le(header, 24, 4);
    bool haveProperties = false;
    size_t at = kHeaderObjectBytes;
    for (uint64_t i = 0; i < count && at < header.size(); ++i) {
        if (header.size() - at < kObjectHead) return std::nullopt;
        const uint64_t objectSize = le(header, at + 16, 8);
        if (objectSize < kObjectHead || objectSize > header.size() - at) return std::nullopt;
        const std::span<const uint8_t> object = header.subspan(at, static_cast<size_t>(objectSize));
        if (isGuid(object, kFilePropertiesObject)) {
            if (object.size() < kFilePropertiesBytes) return std::nullopt;
            info.playDuration = le(object, kPlayDurationAt, 8);
            info.prerollMs = le(object, kPrerollAt, 8);
            info.maxBitRate = static_cast<uint32_t>(le(object, kMaxBitRateAt, 4));
            haveProperties = true;
        } else if (isGuid(object, kContentDescriptionObject)) {
            if (!readContentDescription(object, info)) return std::nullopt;
        }
        at += static_cast<size_t>(objectSize);
    }
    if (!haveProperties) return std::nullopt;
    return info;
}

}  // namespace medialib::asf
