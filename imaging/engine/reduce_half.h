// Two-to-one reduction of a layer into another: every destination pixel the truncated mean of the
// 2 x 2 source pixels under it (of those the source block at hand holds), a one-pixel fringe wholly
// outside the source replicated from its edge.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

class Layer;

// Source rect of a destination rect (every side doubled), and back (halved, rounded up).
PixRect ScaleRectUp(const PixRect& r);
PixRect ScaleRectDown(const PixRect& r);

// Reduces source into destination over rect (destination picture coordinates; null: the whole
// destination). 1 when some destination block was written from source blocks, else 0. Uniform
// destination blocks get pixels first; 16-bit samples are averaged whole.
int32_t ReduceLayerByHalf(Layer& destination, Layer& source, const PixRect* rect);

}  // namespace imaging::engine
