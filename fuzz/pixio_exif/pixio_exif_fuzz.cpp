// EXIF APP1 payloads: the thumbnail's place found with bounds, and the thumbnail open over a file
// made of the payload.
#include <vector>

#include "fuzz/pixio_read.h"
#include "platform/pixfileio/exif_thumb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::pixfileio;
    const auto thumb = FindExifThumbnail({data, size});
    if (!thumb.empty() && (thumb.data() < data || thumb.data() + thumb.size() > data + size))
        __builtin_trap();
    // The payload as the APP1 segment of a JPEG file that ends there.
    if (size + 2 > 0xFFFF) return 0;
    std::vector<uint8_t> file = {
        0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>((size + 2) >> 8), static_cast<uint8_t>(size + 2)};
    file.insert(file.end(), data, data + size);
    fuzz::PixioReadAll(file.data(), file.size(), kFormatJpeg, 4, 4);
    return 0;
}
