// Overlay blending of pixel buffers: a 32-bit overlay with per-pixel alpha over a 24- or 32-bit source
// into a 24- or 32-bit destination, row by row. Per colour byte out = s + floor(a x (o - s) / 256).
#pragma once

#include <cstdint>

namespace slidora {

// Buffers are (first byte, width, height, row length in bytes, depth in bits); a negative depth means
// the rows are stored bottom-up, so the buffer's first row is its last stored row. Only the common
// top-left part is blended. 1 on success (also when there is nothing to blend), 0 for unsupported depths.
int MaskedBlendBuffers(uint8_t* destination, int destinationWidth, int destinationHeight,
                       int destinationPitch, int destinationDepth, const uint8_t* source, int sourceWidth,
                       int sourceHeight, int sourcePitch, int sourceDepth, const uint8_t* overlay,
                       int overlayWidth, int overlayHeight, int overlayPitch, int overlayDepth);

// One row: three bytes a pixel written (never a byte past the row's last pixel) / four, the fourth 255.
// The source has sourceBytes (3 or 4) a pixel. Source and destination may be the same row.
void BlendRowTo24(uint8_t* destination, const uint8_t* source, const uint8_t* overlay, int count,
                  int sourceBytes);
void BlendRowTo32(uint8_t* destination, const uint8_t* source, const uint8_t* overlay, int count,
                  int sourceBytes);

namespace kernels {

using BlendRowFn = void (*)(uint8_t* destination, const uint8_t* source, const uint8_t* overlay, int count,
                            int sourceBytes);
struct BlendKernels {
    const char* name;
    BlendRowFn to24;
    BlendRowFn to32;
};
const BlendKernels& ScalarBlendKernels();
const BlendKernels& VectorBlendKernels();
// The variant the row routines use, chosen at first use.
const BlendKernels& ActiveBlendKernels();
// MaskedBlendBuffers through the given variant's rows.
int MaskedBlendWith(const BlendKernels& k, uint8_t* destination, int destinationWidth, int destinationHeight,
                    int destinationPitch, int destinationDepth, const uint8_t* source, int sourceWidth,
                    int sourceHeight, int sourcePitch, int sourceDepth, const uint8_t* overlay,
                    int overlayWidth, int overlayHeight, int overlayPitch, int overlayDepth);

}  // namespace kernels

}  // namespace slidora
