// Property sets: a header, one section offset, then the section's id/offset pairs and typed values.
#include "platform/fpx/property_set.h"

#include <cstring>

namespace platform::fpx {

namespace {

// Reads and writes property-set streams, with integers and blobs held in two maps keyed by id.
// Parse checks offsets and lengths against the section before following them and returns nothing
// if one fails; serialise lays out the same structure from the maps. Offsets inside a section
// count from the section's start, and the Load and Put helpers are little-endian.
constexpr uint32_t kVtI2 = 2;
constexpr uint32_t kVtI4 = 3;
constexpr uint32_t kVtUi2 = 0x12;
constexpr uint32_t kVtUi4 = 0x13;
constexpr uint32_t kVtBlob = 0x41;
constexpr size_t kHeaderBytes = 28;
constexpr size_t kSectionListBytes = 20;

void Align4(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

}  // namespace

uint32_t LoadU32(const uint8_t* p) {
    // The top byte is widened first, since shifting it by 24 as an int could reach the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LoadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

std::optional<PropertySet> PropertySet::Parse(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes + kSectionListBytes || LoadU16(data) != 0xFFFE) return std::nullopt;
    if (LoadU32(data + 24) < 1) return std::nullopt;
    const uint32_t at = LoadU32(data + kHeaderBytes + 16);
    // Subtracting after the comparison avoids the overflow that at + 8 could have.
    if (at > size || size - at < 8) return std::nullopt;
    const uint8_t* s = data + at;
    const size_t avail = size - at;
    const uint32_t sectionBytes = LoadU32(s);
    const uint32_t count = LoadU32(s + 4);
    // The bound on count keeps the id and offset pairs inside the section, so 12 + 8 * i cannot
    // overflow: a section of 40 bytes allows at most 4 pairs.
    if (sectionBytes < 8 || sectionBytes > avail || count > (sectionBytes - 8) / 8) return std::nullopt;
    PropertySet set;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = LoadU32(s + 8 + 8 * i);
        const uint32_t off = LoadU32(s + 12 + 8 * i);
        if (off > sectionBytes || sectionBytes - off < 8) return std::nullopt;
        const uint8_t* v = s + off;
        const uint32_t type = LoadU32(v);
        if (type == kVtUi4 || type == kVtI4) {
            set.ints_[id] = LoadU32(v + 4);
        } else if (type == kVtUi2 || type == kVtI2) {
            // Signed 16-bit values are not sign-extended: a stored -1 reads back as 65535.
            set.ints_[id] = LoadU16(v + 4);
        } else if (type == kVtBlob) {
            const uint32_t n = LoadU32(v + 4);
            if (n > sectionBytes - off - 8) return std::nullopt;
            set.blobs_[id] = Bytes(v + 8, v + 8 + n);
        }
    }
    return set;
}

void PropertySet::setU32(uint32_t id, uint32_t value) {
    ints_[id] = value;
}

void PropertySet::setBlob(uint32_t id, Bytes value) {
    blobs_[id] = std::move(value);
}

std::optional<uint32_t> PropertySet::u32(uint32_t id) const {
    const auto it = ints_.find(id);
    if (it == ints_.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into this set's map, so it lasts no longer than the set.
const Bytes* PropertySet::blob(uint32_t id) const {
    const auto it = blobs_.find(id);
    return it == blobs_.end() ? nullptr : &it->second;
}

Bytes PropertySet::serialise(const uint8_t fmtid[16]) const {
    // Values first, to know their offsets; ids in ascending order.
    std::map<uint32_t, Bytes> values;
    for (const auto& [id, v] : ints_) {
        Bytes b;
        PutU32(b, kVtUi4);
        PutU32(b, v);
        values[id] = std::move(b);
    }
    for (const auto& [id, v] : blobs_) {
        Bytes b;
        PutU32(b, kVtBlob);
        PutU32(b, static_cast<uint32_t>(v.size()));
        b.insert(b.end(), v.begin(), v.end());
        // The size word leaves the padding out: a blob of 5 bytes stores size 5 and takes 16 bytes
        // with its type and size words.
        Align4(b);
        // An id set both as integer and as blob is written once, as the blob.
        values[id] = std::move(b);
    }
    Bytes section;
    PutU32(section, 0);  // size, set below
    PutU32(section, static_cast<uint32_t>(values.size()));
    // Values start after the two leading words and the pairs. With two integers the offsets are 24
    // and 32 and the section ends at 40.
    uint32_t off = static_cast<uint32_t>(8 + 8 * values.size());
    for (const auto& [id, b] : values) {
        PutU32(section, id);
        PutU32(section, off);
        off += static_cast<uint32_t>(b.size());
    }
    for (const auto& [id, b] : values) section.insert(section.end(), b.begin(), b.end());
    const uint32_t n = static_cast<uint32_t>(section.size());
    std::memcpy(section.data(), &n, 4);

    Bytes out;
    PutU16(out, 0xFFFE);
    PutU16(out, 0);
    PutU32(out, 0x00020005);  // system: 32-bit, version 5
    out.insert(out.end(), 16, 0);
    PutU32(out, 1);
    out.insert(out.end(), fmtid, fmtid + 16);
    // The section follows at once, at byte 48; Parse reads this offset at byte 44.
    PutU32(out, static_cast<uint32_t>(kHeaderBytes + kSectionListBytes));
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

}  // namespace platform::fpx
