// The process-wide lookup tables of compositing, the checkerboard tile of transparent areas and the
// run heap where block pixels live; made when the library loads, freed when it unloads.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

struct BlendTables {
    uint8_t mul[256 * 256];     // (a*b + 127) / 255
    uint8_t invMul[256 * 256];  // ((255-a)*b + 127) / 255
    uint8_t screen[256 * 256];  // a + b - mul
    uint16_t div[256 * 256];    // a*256 / b, 0 for b = 0
};

// Entry [a][b] is at a * 256 + b.
const BlendTables& Blend();
// The shared 128 by 128 24-bit checkerboard block; null when it could not be made.
const BlockRecord* CheckerTile();
// The heap of block pixels (0 until pixInitRunHeap names one).
platform::pixpltfm::PixHeapId RunHeap();

// Library load and unload (also usable by programs that link the engine statically).
bool LibraryLoad();
void LibraryUnload();

}  // namespace imaging::engine
