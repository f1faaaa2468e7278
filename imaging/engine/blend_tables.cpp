// Blend tables, the checkerboard tile and the run heap, with the library's load and unload.
#include "imaging/engine/blend_tables.h"

#include <cstring>

namespace imaging::engine {

namespace {

// Supplies the arithmetic tables of compositing, a shared grey checkerboard block and the id of
// the run heap. The tables are computed at compile time and need no loading, whereas the tile is
// created by LibraryLoad and is null before it and after LibraryUnload.
constexpr BlendTables BuildTables() {
    BlendTables t{};
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            const int32_t i = a * 256 + b;
            // Adding 127 rounds to the nearest: for a = b = 128 this is 16511 / 255 = 64, and
            // screen then gives 128 + 128 - 64 = 192.
            t.mul[i] = static_cast<uint8_t>((a * b + 127) / 255);
            t.invMul[i] = static_cast<uint8_t>(((255 - a) * b + 127) / 255);
            t.screen[i] = static_cast<uint8_t>(a + b - t.mul[i]);
            t.div[i] = static_cast<uint16_t>(b == 0 ? 0 : (a * 256) / b);
        }
    }
    return t;
}

constexpr BlendTables kTables = BuildTables();
// The largest quotient, 255 * 256 / 1, still fits the 16-bit entries.
static_assert(kTables.div[255 * 256 + 1] == 65280);

BlockRecord* tile = nullptr;
platform::pixpltfm::PixHeapId runHeap = 0;

constexpr uint8_t kPatternA[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                   198, 206, 198, 206, 198, 206, 198, 206};
constexpr uint8_t kPatternB[16] = {198, 206, 198, 206, 198, 206, 198, 206,
                                   255, 255, 255, 255, 255, 255, 255, 255};

}  // namespace

const BlendTables& Blend() {
    return kTables;
}

const BlockRecord* CheckerTile() {
    return tile;
}

platform::pixpltfm::PixHeapId RunHeap() {
    return runHeap;
}

bool LibraryLoad() {
    // Loads are not counted: a second one keeps the tile, and a single unload frees it.
    if (tile) {
        return true;
    }
    constexpr int32_t kSide = 128, kStride = kSide * 3;
    BlockRecord* t = pixCreateBlock(kStride * kSide, 1, nullptr);
    if (!t) {
        return false;
    }
    t->left = t->top = 0;
    t->right = t->bottom = kSide;
    t->bitsPerPixel = 24;
    t->stride = kStride;
    for (int32_t r = 0; r < kSide; ++r) {
        // The patterns swap every 8 rows, so column 0 is 255 in row 0 and 198 in row 8.
        const uint8_t* pattern = (r / 8) % 2 == 0 ? kPatternA : kPatternB;
        uint8_t* row = t->data + r * kStride;
        for (int32_t c = 0; c < kSide; ++c) {
            std::memset(row + c * 3, pattern[c % 16], 3);
        }
    }
    tile = t;
    return true;
}

void LibraryUnload() {
    if (tile) {
        pixDestroyBlock(tile);
        tile = nullptr;
    }
}

namespace {

// The tile lives as long as the library is loaded.
__attribute__((constructor(200))) void onLoad() {
    LibraryLoad();
}
__attribute__((destructor(200))) void onUnload() {
    LibraryUnload();
}

}  // namespace

}  // namespace imaging::engine

extern "C" int32_t pixInitRunHeap(uint32_t heap) noexcept {
    // The first nonzero heap stays for good; later calls return 0 and change nothing.
    if (imaging::engine::runHeap != 0) {
        return 0;
    }
    imaging::engine::runHeap = heap;
    return 1;
}
