// Operations on packed DIBs: new, true-colour and grey conversion, crop, high-quality resample.
#pragma once

#include <optional>

#include "platform/qwikit/dib.h"

namespace platform::qwikit {

// A picture filled with a colour (0x00BBGGRR). 8-bit pictures get a grey palette and the colour's red byte
// as index; 1- and 4-bit pictures a grey ramp and the nearest index; 16-bit 5-5-5; 32-bit a 0 fourth byte.
std::optional<Dib> NewDib(int width, int height, int bitCount, uint32_t colour);

// 24-bit copy of a picture of the given depth (1, 4, 8 or 16); null for any other depth.
std::optional<Dib> ToTrueColor(const DibView& view, int requiredBitCount);
// 24-bit copy of any picture (used before operations that work on colours).
Dib AnyToTrueColor(const DibView& view);
// 8-bit grey copy: grey = (76 R + 150 G + 29 B) / 255, rounded.
std::optional<Dib> ToGray(const DibView& view);

// The part inside the rectangle (x, y from the top); null when it is empty after clamping to the picture.
std::optional<Dib> Crop(const DibView& view, int x, int y, int width, int height);

// Lanczos-3 resample to width x height (downscaling widens the filter by the scale, as image tools do).
// Grey 8-bit stays grey, 32-bit keeps its fourth byte channel, everything else becomes 24-bit.
std::optional<Dib> Resample(const DibView& view, int width, int height);

// Fitted size of a width x height picture in a box (aspect kept, at least 1 x 1).
void FitInBox(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight);

}  // namespace platform::qwikit
