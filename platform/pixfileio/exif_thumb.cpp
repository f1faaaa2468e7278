// The EXIF thumbnail: markers scanned up to the first frame header, the APP1 IFDs read with bounds.
#include "platform/pixfileio/exif_thumb.h"

#include <array>

namespace platform::pixfileio {
namespace {

// Finds a JPEG's embedded preview without decoding the main image. ReadExifThumbnail walks the
// segments from the start of the stream and loads each APP1 payload into memory; FindExifThumbnail
// then follows the TIFF header to IFD0 and on to IFD1, which describes the preview. TiffView does
// the bounds checks and the byte order for those reads. The span found points into the payload
// buffer, so the stream function copies it out before that buffer dies.
constexpr uint16_t kTagThumbOffset = 0x0201;
constexpr uint16_t kTagThumbLength = 0x0202;
// Segments looked at before the frame header; an EXIF block comes first in practice.
constexpr int kMaxSegments = 32;

class TiffView {
  public:
    TiffView(std::span<const uint8_t> b, bool little) : b_(b), little_(little) {}
    // The subtraction runs only once `at` is known to be within the data, so it cannot wrap. A
    // failed read leaves `v` as it was.
    bool u16(size_t at, uint16_t& v) const {
        if (at > b_.size() || b_.size() - at < 2) return false;
        v = little_ ? static_cast<uint16_t>(b_[at] | b_[at + 1] << 8)
                    : static_cast<uint16_t>(b_[at] << 8 | b_[at + 1]);
        return true;
    }
    bool u32(size_t at, uint32_t& v) const {
        uint16_t a = 0, b = 0;
        if (!u16(at, a) || !u16(at + 2, b)) return false;
        v = little_ ? (uint32_t{b} << 16 | a) : (uint32_t{a} << 16 | b);
        return true;
    }

  private:
    std::span<const uint8_t> b_;
    bool little_;
};

}  // namespace

std::span<const uint8_t> FindExifThumbnail(std::span<const uint8_t> app1) {
    static constexpr std::array<uint8_t, 6> kExif{'E', 'x', 'i', 'f', 0, 0};
    // 14 bytes are the 6-byte signature and the 8-byte TIFF header, so tiff[0] and tiff[1] exist
    // below.
    if (app1.size() < 14 || !std::equal(kExif.begin(), kExif.end(), app1.begin())) return {};
    const std::span<const uint8_t> tiff = app1.subspan(6);
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return {};
    const TiffView t(tiff, little);
    uint32_t ifd0 = 0, ifd1 = 0;
    uint16_t count = 0;
    if (!t.u32(4, ifd0) || ifd0 < 8 || !t.u16(ifd0, count)) return {};
    // The link to the next IFD follows the 2-byte count and the 12-byte entries: IFD0 at 8 with 10
    // entries has it at 8 + 2 + 120 = 130.
    if (!t.u32(size_t{ifd0} + 2 + size_t{count} * 12, ifd1)) return {};
    // IFD1 must lie beyond IFD0: a pointer back is a loop.
    if (ifd1 <= ifd0 || !t.u16(ifd1, count)) return {};
    uint32_t offset = 0, length = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = size_t{ifd1} + 2 + size_t{i} * 12;
        uint16_t tag = 0, type = 0;
        uint32_t value = 0;
        if (!t.u16(entry, tag) || !t.u16(entry + 2, type) || !t.u32(entry + 8, value)) return {};
        // Type 3 is a 16-bit value in the first two bytes of the field. Read as 32 bits in a
        // big-endian file, 0x1234 would come out as 0x12340000.
        if (type == 3) {
            uint16_t shortValue = 0;
            t.u16(entry + 8, shortValue);
            value = shortValue;
        }
        if (tag == kTagThumbOffset) offset = value;
        if (tag == kTagThumbLength) length = value;
    }
    if (offset == 0 || length < 4 || offset > tiff.size() || tiff.size() - offset < length) return {};
    return tiff.subspan(offset, length);
}

std::vector<uint8_t> ReadExifThumbnail(StreamProcs* stream) {
    std::vector<uint8_t> out;
    const int32_t at = stream->seek(stream, 0, 1);
    if (at < 0 || stream->seek(stream, 0, 0) != 0) return out;
    uint8_t marker[4] = {};
    if (stream->read(stream, marker, 2) == 2 && marker[0] == 0xFF && marker[1] == 0xD8) {
        for (int i = 0; i < kMaxSegments; ++i) {
            if (stream->read(stream, marker, 4) != 4 || marker[0] != 0xFF) break;
            // The length counts its own two bytes, so the payload is length - 2.
            const int32_t length = marker[2] << 8 | marker[3];
            // Frame headers and scans end the tables part.
            if (length < 2 ||
                (marker[1] >= 0xC0 && marker[1] <= 0xCF && marker[1] != 0xC4 && marker[1] != 0xCC) ||
                marker[1] == 0xDA)
                break;
            if (marker[1] != 0xE1) {
                if (stream->seek(stream, length - 2, 1) < 0) break;
                continue;
            }
            std::vector<uint8_t> app1(static_cast<size_t>(length - 2));
            if (stream->read(stream, app1.data(), length - 2) != length - 2) break;
            const auto thumb = FindExifThumbnail(app1);
            // An APP1 without a thumbnail, such as an XMP block, does not end the search.
            if (!thumb.empty()) {
                out.assign(thumb.begin(), thumb.end());
                break;
            }
        }
    }
    stream->seek(stream, at, 0);
    return out;
}

}  // namespace platform::pixfileio
