// Picture adjustment of a clip's DIB: crop, colour tone, brightness and contrast, in that order.
#pragma once

#include <array>
#include <cstdint>

#include "platform/win32/windef.h"

namespace slidora {

// Applies the crop (when right != left and bottom != top), the tone (when -100..100; -999 means none)
// and brightness with contrast (when both lie in -100..100). Ownership passes in and out: each step that
// makes a new DIB frees the previous one; null when a step failed.
HGLOBAL AdjustPictureDib(HGLOBAL dib, short brightness, short contrast, short tone, RECT crop);
// A new DIB tinted by the tone's hue; 24- and 32-bit DIBs directly, 1-, 4-, 8- and 16-bit ones widened
// to 24 bits first. Null on failure.
HGLOBAL ApplyColorTone(HGLOBAL dib, short tone);
// channel 1 all, 2 red, 3 green, any other blue. The same handle when both values are 0; a new DIB for
// 24-bit, 8-bit and 4-bit DIBs; null for other depths or on failure.
HGLOBAL ApplyBrightnessContrast(HGLOBAL dib, int channel, int brightness, int contrast);

// The tint (blue, green, red) of a tone, and the level table of a brightness and contrast.
std::array<int, 3> ToneTint(int tone);
std::array<uint8_t, 256> LevelTable(int brightness, int contrast);

}  // namespace slidora
