// JPEG data of a picture band for a PDF page (libjpeg-turbo).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/surface.h"

namespace platform::print {

// The part (x, y, width, height) of a picture (row 0 at the top), already inside it; empty on failure.
std::vector<uint8_t> EncodeJpegPart(const gdi::Surface& picture, int x, int y, int width, int height,
                                    int quality);

}  // namespace platform::print
