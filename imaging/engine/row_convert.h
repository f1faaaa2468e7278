// The read side of row conversion: bands of a file's rows (its planes, colour model and bits) into
// engine rows of depth 8, 16, 24 or 48, and the mask samples out of them.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::engine {

// Converts `rows` rows of the planes (each (bits / 8) x width bytes, width from the layer rectangle)
// into rows of depth / 8 x width bytes. The palette of indexed sources is the layer's when its flag is
// set, else the image's; with a palette handle indices stay indices. The converted rows: `target`, or
// the first plane itself when it already is in the engine layout; null for a pair not served.
const uint8_t* ConvertRowsToDepth(uint8_t* target, uint8_t* const* planes, int32_t depth, PixHandle palette,
                                  const platform::pixfileio::ImageInfo& info,
                                  const platform::pixfileio::LayerDesc& desc, int32_t rows);

// The mask samples of the rows as rows of width bytes: `target`, or the mask plane itself when its
// rows are packed; null when the layout has no mask.
const uint8_t* ExtractMaskRows(uint8_t* target, uint8_t* const* planes,
                               const platform::pixfileio::ImageInfo& info,
                               const platform::pixfileio::LayerDesc& desc, int32_t rows);

// Whether the converter hands the first plane back as it is: the file's rows are engine rows.
bool RowsAsTheyAre(int32_t model, int32_t bits, int32_t depth, PixHandle palette);

// Whether the converter serves (model, bits) to the depth.
bool CanConvertRows(int32_t model, int32_t bits, int32_t depth);

// Planes the converter reads for (model, bits), the mask plane not counted.
int32_t PlanesConverted(int32_t model, int32_t bits);

// Grey of a blue-first pixel: (19661 red + 38666 green + 7209 blue) >> 16.
constexpr uint8_t GreyOf(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint8_t>((19661u * red + 38666u * green + 7209u * blue) >> 16);
}

}  // namespace imaging::engine
