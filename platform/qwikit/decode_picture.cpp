// Format detection and the dispatching decoder.
#include <cstring>

#include "platform/qwikit/codecs.h"

namespace platform::qwikit {

// Matches the leading bytes against known signatures, then hands the whole buffer to the decoder
// for that format. Unknown or too short input ends as nullopt.
FileFormat SniffFormat(std::span<const uint8_t> b) {
    // The length test comes before memcmp, so short or empty input never matches. Lengths are
    // passed explicitly because the TIFF signatures contain a zero byte, where strlen would stop.
    const auto starts = [&](const char* sig, size_t n) {
        return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
    };
    if (starts("BM", 2)) return FileFormat::Bmp;
    if (starts("\xFF\xD8\xFF", 3)) return FileFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8)) return FileFormat::Png;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return FileFormat::Gif;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return FileFormat::Tiff;
    if (starts("8BPS", 4)) return FileFormat::Psd;
    return FileFormat::Unknown;
}

// Only the JPEG decoder receives the options; for other formats they have no effect.
std::optional<Picture> DecodePicture(std::span<const uint8_t> bytes, const DecodeOptions& options) {
    switch (SniffFormat(bytes)) {
        case FileFormat::Bmp:
            return DecodeBmp(bytes);
        case FileFormat::Jpeg:
            return DecodeJpeg(bytes, options);
        case FileFormat::Png:
            return DecodePng(bytes);
        case FileFormat::Gif:
            return DecodeGif(bytes);
        case FileFormat::Tiff:
            return DecodeTiff(bytes);
        case FileFormat::Psd:
            return DecodePsd(bytes);
        default:
            return std::nullopt;
    }
}

}  // namespace platform::qwikit
