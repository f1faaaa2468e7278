// The GIF87a/GIF89a decoder of the GIF source: a file's bytes become the list of its images, each a
// rectangle of colour indexes with its palette, delay, position, transparency and disposal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/win32/windef.h"

namespace medialib {

struct GifImageFrame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint16_t delay = 0;  // hundredths of a second, 0 without a graphic control extension
    uint8_t transparent = 0;
    uint8_t transparentIndex = 0;
    uint8_t disposal = 0;         // 0-7 as stored
    uint8_t tableBits = 1;        // colour-table bits 1-8 of the table in use
    uint32_t palette = 0;         // index into GifImage::palettes
    std::vector<uint8_t> pixels;  // width x height indexes, top row first
};

struct GifImage {
    int width = 0, height = 0;  // logical screen
    int backgroundIndex = 0;
    // Colour tables as 256 entries of blue | green << 8 | red << 16 (missing entries black).
    std::vector<std::vector<uint32_t>> palettes;
    std::vector<GifImageFrame> frames;
};

struct GifLimits {
    int maxSide = 16384;                      // a larger logical screen stops the decoding
    uint64_t maxBytes = uint64_t{512} << 20;  // decoded frames in all
};

// False when the file is refused (signature, no image, a first image that cannot be decoded or that
// lies beyond the limits); otherwise the images decoded until the end, the first failure or a limit.
bool DecodeGif(std::span<const uint8_t> file, GifImage& out, const GifLimits& limits = {});

// Frame `index` as a packed DIB (1, 4 or 8 bits by its table, bottom-up); null when out of range.
HGLOBAL GifFrameDib(const GifImage& image, size_t index);

}  // namespace medialib
