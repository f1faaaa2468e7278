// Property-set streams: the integers and blobs of one section, read from and written to bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform::fpx {

using Bytes = std::vector<uint8_t>;

class PropertySet {
  public:
    // The first section of a stream; nullopt when the bytes are not a property set. Types other than
    // integers and blobs are skipped.
    static std::optional<PropertySet> Parse(const uint8_t* data, size_t size);

    void setU32(uint32_t id, uint32_t value);
    void setBlob(uint32_t id, Bytes value);
    std::optional<uint32_t> u32(uint32_t id) const;
    const Bytes* blob(uint32_t id) const;

    // The stream: one section of format id `fmtid` (16 bytes, as stored).
    Bytes serialise(const uint8_t fmtid[16]) const;

  private:
    std::map<uint32_t, uint32_t> ints_;
    std::map<uint32_t, Bytes> blobs_;
};

uint32_t LoadU32(const uint8_t* p);
uint16_t LoadU16(const uint8_t* p);
void PutU32(Bytes& out, uint32_t v);
void PutU16(Bytes& out, uint16_t v);

}  // namespace platform::fpx
