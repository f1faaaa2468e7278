// Overlay pictures kept in one block (Y, V, U, then alpha), as uploaded and stored effect pictures are.
#pragma once

#include <cstdint>

#include "driver/media/overlay_blender.h"

namespace driver::effects {

using driver::core::OverlayPicture;

// Gives `picture` one effects-pool block of 4 x width x height bytes with alpha (3 x without), planes
// Y, V, U, alpha in that order. Keeps the block when size and alpha presence already match, else
// frees it first. True when the picture now has a block; false (picture empty) for sizes below 1.
bool AllocOverlayPicture(OverlayPicture* picture, int32_t width, int32_t height, bool withAlpha);
// Frees the block and clears the record.
void FreeOverlayPicture(OverlayPicture* picture);
// The picture has a block of this size.
bool HasOverlayBlock(const OverlayPicture& picture, int32_t width, int32_t height);
// Bytes of the picture's block (0 when it has none).
int64_t OverlayBlockBytes(const OverlayPicture& picture);
// Cubic resampling (parameter 0.5) of Y, U and V, and of alpha when both have one. Nothing for a
// side without a block.
void ResampleOverlayPicture(OverlayPicture& destination, const OverlayPicture& source);

}  // namespace driver::effects
