// The write side of row conversion: engine bands as they are, copied into plane 0, or split into
// red, green and blue planes.
#include "imaging/engine/row_write.h"

#include <cstddef>
#include <cstring>

#include "platform/pixfileio/pixfileio.h"

namespace imaging::engine {

namespace pfio = platform::pixfileio;

namespace {

// The index is widened before the multiplication, so the offset of a far row does not overflow 32
// bits.
uint8_t* Row(uint8_t* base, int32_t i, int32_t stride) {
    return base + static_cast<ptrdiff_t>(i) * stride;
}

// Engine pixels of 24 bits lie in memory as blue, green, red, while the target planes are ordered
// red, green, blue, so the first byte goes to plane 2. The same targetRowBytes applies to all
// three planes.
void SplitToPlanes24(int32_t width, int32_t rows, const uint8_t* source, int32_t sourceRowBytes,
                     uint8_t** planes, int32_t targetRowBytes) {
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* red = Row(planes[0], y, targetRowBytes);
        uint8_t* green = Row(planes[1], y, targetRowBytes);
        uint8_t* blue = Row(planes[2], y, targetRowBytes);
        for (int32_t x = 0; x < width; ++x, s += 3) {
            blue[x] = s[0];
            green[x] = s[1];
            red[x] = s[2];
        }
    }
}

// Each row is walked once per plane. Samples are moved as two single bytes, which keeps their byte
// order and asks for no 16-bit alignment of either side.
void SplitToPlanes48(int32_t width, int32_t rows, const uint8_t* source, int32_t sourceRowBytes,
                     uint8_t** planes, int32_t targetRowBytes) {
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        for (int32_t c = 0; c < 3; ++c) {
            // Plane 0 is red, the engine's third sample.
            uint8_t* t = Row(planes[c], y, targetRowBytes);
            // Plane 0 starts at byte 4 of the 6-byte pixel, plane 1 at byte 2 and plane 2 at byte
            // 0.
            const uint8_t* from = s + 2 * (2 - c);
            for (int32_t x = 0; x < width; ++x) {
                t[2 * x] = from[6 * x];
                t[2 * x + 1] = from[6 * x + 1];
            }
        }
    }
}

}  // namespace

// Tries the cheapest way first: hand back `source`, then copy rows into plane 0, then split into
// three planes. Callers must go on with the returned array, since `targetPlanes` stays unwritten
// when `source` comes back.
uint8_t** ConvertRowsForWriter(int32_t width, int32_t rows, uint8_t** source, int32_t depth,
                               int32_t sourceRowBytes, uint8_t** targetPlanes, int32_t model, int32_t bits,
                               int32_t targetRowBytes, int32_t targetPlaneCount) {
    if (width <= 0 || rows <= 0 || !source || !source[0] || targetPlaneCount < 1) return nullptr;
    // Whole bytes per pixel: 3 for depth 24, so a row of width 10 copies 30 bytes and leaves the
    // target's row padding as it was.
    const int32_t bytes = depth / 8;
    bool same = false;
    // Gray and indexed rows share the one-byte layout, so one test covers both.
    if (depth == 8 && bits == 8 && (model == pfio::kModelGray || model == pfio::kModelIndexed))
        same = true;
    else if (depth == 16 && model == pfio::kModelGray && bits == 16)
        same = true;
    else if (depth == 24 && model == pfio::kModelInterleaved && bits == 24)
        same = true;
    else if (depth == 48 && model == pfio::kModelInterleaved && bits == 48)
        same = true;
    if (same) {
        // Both conditions are needed: the writer steps through rows by targetRowBytes, and a
        // second plane would have no pointer in `source`.
        if (sourceRowBytes == targetRowBytes && targetPlaneCount == 1) return source;
        // A mask plane beside the pixels, or other row sizes: the pixels go into plane 0.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(Row(targetPlanes[0], y, targetRowBytes),
                        source[0] + static_cast<ptrdiff_t>(y) * sourceRowBytes,
                        static_cast<size_t>(width) * static_cast<size_t>(bytes));
        return targetPlanes;
    }
    // For the planar model `bits` counts one sample, so depth 24 pairs with 8 and depth 48 with
    // 16; for the interleaved model above it counts the whole pixel.
    if (model == pfio::kModelPlanar && targetPlaneCount >= 3) {
        if (depth == 24 && bits == 8) {
            SplitToPlanes24(width, rows, source[0], sourceRowBytes, targetPlanes, targetRowBytes);
            return targetPlanes;
        }
        if (depth == 48 && bits == 16) {
            SplitToPlanes48(width, rows, source[0], sourceRowBytes, targetPlanes, targetRowBytes);
            return targetPlanes;
        }
    }
    return nullptr;
}

// The mask comes right after the colour planes, so its index equals their number: 3 for planar, 1
// for gray.
int32_t MaskPlaneOf(int32_t model) {
    if (model == pfio::kModelPlanar) return 3;
    if (model == pfio::kModelGray) return 1;
    return -1;
}

// Does nothing for a model without a mask plane. Otherwise `targetPlanes` must reach that index,
// so four entries for planar and two for gray, with one mask byte per pixel.
void WriteMaskPlane(int32_t width, int32_t rows, const uint8_t* maskRows, int32_t maskRowBytes,
                    uint8_t** targetPlanes, int32_t model, int32_t targetRowBytes) {
    const int32_t plane = MaskPlaneOf(model);
    if (plane < 0) return;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(Row(targetPlanes[plane], y, targetRowBytes),
                    maskRows + static_cast<ptrdiff_t>(y) * maskRowBytes, static_cast<size_t>(width));
}

// The count leaves out the mask, so a caller that adds one needs one more plane than this returns.
int32_t PlanesForModel(int32_t model, int32_t bits) {
    switch (model) {
        case pfio::kModelPlanar:
            return 3;
        case pfio::kModelInterleaved:
            return bits == 8 ? 3 : 1;
        case pfio::kModelIndexed:
        case pfio::kModelGray:
            return 1;
        default:
            return 0;
    }
}

}  // namespace imaging::engine
