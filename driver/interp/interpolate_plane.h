// Plane interpolation block loop: one plane of a picture between two source pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/interp/kernels/interp_kernel_table.h"
#include "driver/interp/vector_field.h"
#include "driver/media/image_buffer.h"

namespace driver::interp {

// What the block loop reads of the frame interpolator that calls it. Block rows are always 8 luma
// lines: the interpolator's block-row code is 0 in this system and is not read.
struct InterpolatorPlaneState {
    const void* owner = nullptr;                          // passed to every kernel, never read
    const kernels::InterpKernelTable* kernels = nullptr;  // filled once at construction
    uint8_t* workBuffer = nullptr;                        // 64-byte aligned, (width + 7) / 8 * 128 bytes
    size_t workBufferSize = 0;
    int32_t position = 0;                // 0 earlier picture .. 100 later picture
    const VectorField* field = nullptr;  // may be null
};

enum class [[nodiscard]] PlaneResult{
    kBuilt,     // the destination's plane holds the interpolated plane
    kUntouched  // nothing was written; the destination keeps its previous contents
};

// Builds one plane of `destination` at the interpolator's position from frames[0] (the later
// picture) and frames[1] (the earlier one) along the vector field. planeSelector: plane number
// (0 luma, 1 the chroma plane stored after luma, 2 the other) in bits 8 and up, subsampling
// code in bits 0-1 (0 none, 1 horizontal, 2 both). Writes lines 0 .. H2 - 1 of the plane over the
// padded width 8 * ((W2 + 7) / 8). Leaves everything untouched when the pictures differ in size
// or type, no usable field is attached, the plane does not exist, or the pictures, field or
// working buffer cannot hold the plane safely.
PlaneResult InterpolatePlane(const InterpolatorPlaneState& interpolator,
                             const driver::core::CImageBuffer* const frames[2],
                             driver::core::CImageBuffer* destination, int32_t planeSelector);

// The fallback without motion: every sample of the plane (padded width) becomes the temporal mix
// of the co-located samples at `position`. Same selector and picture checks as InterpolatePlane,
// no field needed.
PlaneResult TemporalMixPlane(int32_t position, const driver::core::CImageBuffer* const frames[2],
                             driver::core::CImageBuffer* destination, int32_t planeSelector);

}  // namespace driver::interp
