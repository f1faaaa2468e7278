// Built-in 8x8 font: glyphs for 0x20..0x7F, one byte per row, bit 7 leftmost.
#pragma once

#include <cstdint>

namespace driver::core {

inline constexpr int kFontFirstChar = 0x20;
inline constexpr int kFontGlyphCount = 96;

extern const uint8_t Font8x8[kFontGlyphCount][8];

// Glyph rows for a byte; characters outside 0x20..0x7F use the space glyph.
inline const uint8_t* GlyphFor(unsigned char c) {
    int i = (c >= kFontFirstChar && c < kFontFirstChar + kFontGlyphCount) ? c - kFontFirstChar : 0;
    return Font8x8[i];
}

}  // namespace driver::core
