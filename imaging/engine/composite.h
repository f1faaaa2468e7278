// The compositing pipeline: one layer drawn into another over a rectangle at a ratio, block by
// block, and a layer painted with one block repeated on a grid.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

class Layer;

// Draws source into destination over rect (the destination's picture coordinates) at num / den (a
// source point p lands at p num / den). 1 when a routine drew something; 1 without a destination,
// source or rect; 0 when nothing was drawn or a resource failed. The destination's mask layer takes
// the coverage.
int32_t CompositeLayer(Layer* destination, Layer* source, const PixRect* rect, int32_t num, int32_t den);

// Repeats the tile over the layer's rect (cut to the clip when given) on a grid anchored at picture
// (0, 0). The tile's record is not changed.
void TileLayer(Layer& layer, const PixRect* clip, BlockRecord& tile);

}  // namespace imaging::engine
