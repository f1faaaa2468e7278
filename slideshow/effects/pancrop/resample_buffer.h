// The pan/crop resampler: a separable, axis-aligned mapping of a destination block onto a source picture
// (start and step per axis), per-axis sample tables of byte offsets and 8-bit weights, and eight
// table-driven kernels chosen by pixel size, unit steps and the filter flag.
#pragma once

#include <cstdint>

namespace slidora {

// Sample-table modes.
enum SampleMode : int { kSampleNearest = 0, kSampleClampLinear = 1, kSampleFade = 4, kSampleCoarse = 10 };

// n entries for a source axis of `sourceSize` pixels: offsets (index x multiplier) and, but in the
// nearest and coarse modes, weights (one 8-bit weight in all four bytes of a word); `last` the first entry
// at the clamp point, `first` (fade mode; 0 otherwise) the count of leading entries before the picture.
// Steps of 100.00000001 and more take the coarse mode, which writes weight 0 where weights are given.
void BuildSampleTable(uint32_t n, uint32_t sourceSize, uint32_t* weights, uint32_t* offsets,
                      uint32_t multiplier, double start, double step, uint32_t* first, uint32_t* last,
                      int mode);

// count pixels of the source pixel's bytes (equal sizes), byte for byte; nothing when count <= 0.
void FillPixelRun(uint8_t* destination, const uint8_t* source, uint32_t destinationBytesPerPixel,
                  uint32_t sourceBytesPerPixel, int count);

// a + floor((b - a) w / 256).
inline uint8_t Lerp(int a, int b, int w) {
    return static_cast<uint8_t>(a + (((b - a) * w) >> 8));
}

enum class ResampleKernel {
    None,
    CopyPixelRows,
    NearestX,
    NearestY,
    NearestXY,
    LinearX,
    LinearY,
    LinearXY,
    Linear32,
};
// The kernel the dispatch picks (after the entry rules have been applied).
ResampleKernel ChooseResampleKernel(uint32_t destinationBytesPerPixel, double stepX, double stepY,
                                    int filter);

// Fills columns x rows destination pixels; filter 0 nearest, 1 linear. A block of one column or one row
// takes step 1.0 and no blending along that axis. Source and destination pixels are both 3 or both 4
// bytes; anything else, zero sizes, non-finite or huge (beyond 2^30) starts and steps draw nothing.
void ResampleBuffer(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                    uint32_t destinationBytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                    uint32_t sourceHeight, int32_t sourcePitch, uint32_t sourceBytesPerPixel, double startX,
                    double stepX, double startY, double stepY, int filter);
// The same without the entry rules.
void ResampleDispatch(uint8_t* destination, uint32_t columns, uint32_t rows, int32_t destinationPitch,
                      uint32_t destinationBytesPerPixel, const uint8_t* source, uint32_t sourceWidth,
                      uint32_t sourceHeight, int32_t sourcePitch, uint32_t sourceBytesPerPixel, double startX,
                      double stepX, double startY, double stepY, int filter);

}  // namespace slidora
