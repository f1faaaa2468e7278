// Palette quantisation: 24-bit pictures reduced to one 8-bit indexed layer (median cut over a 5-bit
// colour histogram, or a fixed palette) or to one grey layer, in bands of 8 rows composited over white.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::engine {

using platform::pixfileio::PaletteBlock;

constexpr int32_t kColourCells = 32768;

// Cell of a blue-first pixel: (R >> 3, G >> 3, B >> 3) numbered (R5 * 32 + G5) * 32 + B5.
constexpr int32_t CellOf(uint8_t blue, uint8_t green, uint8_t red) {
    return ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
}

// Palettes: 0 built for the picture, 1 sixteen standard colours, 2 the 216 cube, 3 the 252 palette,
// 4 black and white (entry 0 white, entry 1 black).
enum PaletteKind : int32_t {
    kPaletteOptimal,
    kPaletteStandard16,
    kPaletteCube,
    kPalette252,
    kPaletteBlackWhite
};
// Mappings: 0 nearest (threshold without a map), 1 ordered, 2 error diffusion, 3 ordered black and
// white, 4 error diffusion black and white, 5 dot diffusion black and white.
enum DitherMode : int32_t {
    kDitherNone,
    kDitherOrdered,
    kDitherDiffuse,
    kDitherBwOrdered,
    kDitherBwDiffuse,
    kDitherBwDot
};

// A box of colour cells: low (inclusive) and high (exclusive) cell per axis, red, green, blue.
struct ColourBox {
    uint8_t low[3];
    uint8_t high[3];
    uint8_t state;  // 0 splittable, 2 used for an entry
    uint32_t count;
};

// A new 8-bit picture with one layer and its palette (a copy of the picture's properties), or 0 with
// *error: PIX_ERR_BADARG for a kind above 4, kind 4 with modes 1 or 2, or a mode above 5;
// PIX_ERR_NOMEM. Modes 3 to 5 always write the black-and-white palette.
PixHandle ReduceToPalette(PixHandle picture, int32_t mode, int32_t kind, int32_t colours, int32_t* error);

// A new grey picture of 8 or 16 bits, g = (2B + 9G + 5R + 8) >> 4 (white stays 255); 0 for other
// bits or when memory runs out.
PixHandle ReduceToGray(PixHandle picture, int32_t bits);

// Grey of a blue-first pixel as ReduceToGray makes it.
constexpr uint8_t ReducedGrey(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint8_t>((2u * blue + 9u * green + 5u * red + 8u) >> 4);
}

// Fills the palette (and the map, except for kind 4) for the kind; 1, or 0 when memory ran out.
int32_t MakePalette(PixHandle picture, PaletteBlock* palette, uint8_t* map, int32_t kind, int32_t colours);

// Median cut of the histogram into palette->count entries (1..256 wanted on entry); the count
// becomes the number of entries written. 1, or 0 when the boxes cannot be allocated.
int32_t BuildPalette(const uint32_t* histogram, PaletteBlock* palette, uint8_t* map);

// The boxes the split starts from: the whole cube below 16 colours, else the occupied cells of the
// 2x2x2 (below 32) or 4x4x4 grid, the 2x2x2 one when the finer grid holds more than `count`. Room for
// max(count, 64) boxes; the number made.
int32_t InitialBoxes(const uint32_t* histogram, int32_t count, ColourBox* boxes);

// Splits the populous box with the largest spread at its median along its longest side, or narrows
// it when all its pixels lie on one side; the new box count, or -1 when no box can be split.
int32_t SplitBox(const uint32_t* histogram, ColourBox* boxes, int32_t n);

// One entry per box, most populous first; the number written (never above the palette's count).
int32_t MakePaletteEntries(const uint32_t* histogram, ColourBox* boxes, int32_t boxCount,
                           PaletteBlock* palette);

// For every cell the first palette entry nearest to (8 R5, 8 G5, 8 B5); 0 everywhere for count 0.
void BuildNearestMap(const PaletteBlock& palette, uint8_t* map);

// The standard 8x8 ordered-dither matrix (values 0..63).
extern const uint8_t kBayer[8][8];

// Luminance of the black-and-white methods, 0..255.
uint8_t BwLuminance(uint8_t blue, uint8_t green, uint8_t red);

// Maps the band (picture rows band.top..band.bottom, columns 0..band.right) of 24-bit source rows
// covering sourceRect into 8-bit indices at out (outStride). Mode 2 wants sourceRect to be the band
// grown by 8 and cut to the picture; the other modes want exactly the band. Null map: threshold in
// mode 0 (modes 1 and 2 need one and leave out as it is).
void MapBand(const uint8_t* source, int32_t sourceStride, const PixRect& sourceRect, const PixRect& band,
             const PaletteBlock& palette, const uint8_t* map, int32_t mode, uint8_t* out, int32_t outStride);

}  // namespace imaging::engine
