// Reading opened image files into layers: the depth choice, the unscaled reader and the reader that
// scales while it reads, with the checks every provider answer passes first.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::engine {

// The engine depth for the source (8, 16, 24 or 48), or 0 when none is allowed. With the keep-palette
// flag an indexed source is 8-bit and *palette receives a new PaletteBlock (0 when it could not be
// made).
int32_t ChooseImportDepth(const platform::pixfileio::ImageInfo& info, const ImportRequest& request,
                          PixHandle* palette);

// 0 when the provider's description can be read safely: 1..8 planes, bits 8, 16, 24, 32 or 48, a
// rectangle inside the image (a layer of a layered file anywhere, sides within what a layer holds),
// palettes of at most 256 entries; else PIX_ERR_FORMAT.
int32_t CheckImageAnswers(const platform::pixfileio::ImageInfo& info,
                          const platform::pixfileio::LayerDesc& desc, bool fileLayer = false);

// A new layer of the description's rectangle at the depth, filled from every row of the started image;
// 0 with *error set (-2 no layer, PIX_ERR_NOBUFFER, PIX_ERR_IO, PIX_ERR_FORMAT, PIX_ERR_CANCELLED).
// Progress goes from the request's start to its end. `layerProperties` copies the file's layer items.
PixHandle ReadImageToLayer(platform::pixfileio::PixIOImage* image, int32_t depth, PixHandle palette,
                           const platform::pixfileio::ImageInfo& info,
                           const platform::pixfileio::LayerDesc& desc, const ImportRequest& request,
                           bool layerProperties, int32_t* error);

// Byte offsets of the source positions a nearest-neighbour scale from `sourceLength` to
// `targetLength` units takes (step sourceLength / targetLength from 0, truncated, at most the last
// unit); with `weights`, the left sample's weight in eighths of a linear pair.
void BuildScaleOffsets(int32_t sourceLength, int32_t targetLength, int32_t unitBytes, int32_t* offsets,
                       int32_t* weights);

// Copies `count` pixels of bitsPerPixel (8, 16, 24, 32 or 48; others copy nothing) from source +
// offsets[i] to the i-th pixel of target.
void CopyByOffsets(const uint8_t* source, uint8_t* target, const int32_t* offsets, int32_t count,
                   int32_t bitsPerPixel);

// As ReadImageToLayer at the request's wanted size (keep-aspect fits it to the source); the size read
// is stored as info's width and height.
PixHandle ReadImageScaled(platform::pixfileio::PixIOImage* image, int32_t depth, PixHandle palette,
                          platform::pixfileio::ImageInfo& info, const platform::pixfileio::LayerDesc& desc,
                          const ImportRequest& request, int32_t* error);

}  // namespace imaging::engine
