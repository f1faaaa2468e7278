// The EXIF thumbnail of a JPEG file: a bounded walk of its APP1 segment, IFD0 to IFD1.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace platform::pixfileio {

// The thumbnail's bytes inside an APP1 payload ("Exif\0\0" and the TIFF data); empty when there is
// none or the structure is unsound (offsets outside the payload, an IFD that points back).
std::span<const uint8_t> FindExifThumbnail(std::span<const uint8_t> app1);

// The thumbnail of the JPEG file on the stream (a copy), empty when none; the position is put back.
std::vector<uint8_t> ReadExifThumbnail(StreamProcs* stream);

}  // namespace platform::pixfileio
