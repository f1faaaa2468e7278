// Inside the compositing pipeline: blocks placed in picture coordinates, the pointers and sample
// offsets of one overlap, and the per-destination-block paths (plain, shape, extra mask).
#pragma once

#include <cstdint>

#include "imaging/engine/blit.h"
#include "imaging/engine/pixengin.h"

namespace imaging::engine {

class Block;
class Layer;
class RectMask;

struct BlitRatio {
    int32_t num, den;
    bool scaled() const { return num != den; }
};

// A block's record with the origin that turns its rect into picture coordinates; colour is the
// uniform value of a block without pixels (a null record with a colour is a uniform source).
struct Placed {
    const BlockRecord* r = nullptr;
    int32_t ox = 0, oy = 0;
    int32_t colour = -1;
};

// Byte offset from the data start of the block's row at local y (kind 2 stores rows bottom-up).
int64_t BlockRowOffset(const BlockRecord& r, int32_t y);
// The block's rect in picture coordinates.
PixRect PlacedRect(const Placed& p);
// The pixel of picture point (x, y) in the placed block.
uint8_t* PlacedPixel(const Placed& p, int32_t x, int32_t y, int32_t bytes);
// A source (or mask) block is readable when it has addressable pixels or a uniform colour.
bool ReadableBlock(Block* b, int32_t bits);
// A destination block usable for writing: pixels made for a uniform one, the stored depth as asked.
bool WritableBlock(Block* b, int32_t bits);

// The source rect (the source layer's picture coordinates) that destination rect B samples.
PixRect SourceRectOf(const BlitContext& c, const PixRect& B, BlitRatio ratio);

// Draws the part of destination rect B whose samples fall in `inSource` (source coordinates, inside
// the source block and the mask block) from the source through the mask (null: none). 1 when the
// routine reported success.
int32_t DrawPiece(BlitContext& c, const Placed& dst, const Placed* alpha, const PixRect& B, BlitRatio ratio,
                  const Placed& src, const Placed* mask, const PixRect& inSource);

// Source S through its mask layer M (or none) into the destination block over B; shape masks
// through the shape routines at 1:1 (their rasterised rows elsewhere).
int32_t CompositeLayerOntoBlock(Layer& S, Layer* M, const Placed& dst, const Placed* alpha, const PixRect& B,
                                BlitRatio ratio, BlitContext& c);
// A layer with an extra mask through it (extra_mask.cpp): nonzero when something was drawn.
int32_t CompositeExtraMaskLayer(Layer& S, Layer* M, const Placed& dst, const Placed* alpha, const PixRect& B,
                                BlitRatio ratio, BlitContext& c);
// CompositeLayer, with the extra-mask path taken for layers that have one or not.
int32_t CompositeLayerThrough(Layer* destination, Layer* source, const PixRect* rect, int32_t num,
                              int32_t den, bool extraMask);

// Mask products over C (picture coordinates; both blocks 8-bit, placed): D := Mul(D, Mul(k, F)).
// Uniform blocks stay uniform when both are and C covers D; a factor of 255 leaves D, 0 clears C.
void MultiplyMaskBlock(Block& D, int32_t ox, int32_t oy, const Placed& F, int32_t k, const PixRect& C);
// Over C: the shape's coverage times the source mask (times k): 0 outside the shape's rows and runs,
// Mul(w, v) on the first two runs, v between them. D must hold pixels.
void ClipMaskBlockToShape(Block& D, int32_t ox, int32_t oy, const RectMask& shape, const Placed& F, int32_t k,
                          const PixRect& C);

}  // namespace imaging::engine
