// What the kvpix verbs share: wide file names and PNG output through pixFileIO's writer.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/engine/pixengin.h"

namespace kvpix {

std::u16string Wide(const char* s);

// The file imported into one layer (its alpha as the layer's mask); 0 with a message on failure.
PixHandle ImportFileLayer(const char* file);

// Rows of w x h pixels at the depth (8 grey or indices with the palette, 16 grey, 24 and 48 colour),
// with an 8-bit mask of w bytes a row written as alpha when given (indexed pixels are then written
// as colour).
bool WriteRowsPng(const char* path, const uint8_t* rows, int32_t stride, int32_t w, int32_t h, int32_t bits,
                  PixHandle palette, const uint8_t* mask);

// The layer at its depth; its mask (a shape mask rasterised first) as alpha, by picture position.
bool WriteLayerPng(const char* path, PixHandle layer, PixHandle palette);

}  // namespace kvpix
