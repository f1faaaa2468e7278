// Block kernel choice: per-plane geometry of the block loop and one block's kernel, fetches and weight.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/interp/vector_field.h"
#include "driver/media/image_buffer.h"

namespace driver::interp {

// Geometry and parameters of one plane of an interpolated picture, built once per plane.
// Sample positions are in samples of this plane; block rows count 8-line luma rows.
struct InterpPlaneContext {
    bool luma;
    int32_t sx, sy;               // horizontal and vertical halving, 0 or 1
    int32_t h;                    // temporal position in 256ths
    int32_t v;                    // temporal phase 0..4
    int32_t s;                    // vector set
    int32_t W2, H2;               // plane width and height
    int32_t cols8;                // block columns; the padded width is 8 * cols8
    int32_t SP, SQ, SD;           // plane strides of the earlier, later and destination picture
    int32_t bpr, nrows;           // vector-field entries per row and rows
    int32_t AL, AR, AT, AB;       // active area, right and bottom exclusive
    int32_t bh;                   // lines per block row
    int32_t first, end;           // active block rows first .. end - 1
    int32_t leftcol, rcend;       // active block columns leftcol .. rcend - 1
    int32_t kx1, ky1, kx2, ky2;   // Q10 factors from half luma samples to quarter plane samples
    int32_t strength;             // motion-compensation strength, 1024 = full
    const MotionVector* vectors;  // bpr * nrows entries of set s
    const int32_t* weights;       // bpr * nrows entries of set s
    const uint8_t* flags;         // bpr * nrows edge flag bytes
    const uint8_t* planeP;        // first sample of the earlier picture's plane
    const uint8_t* planeQ;        // first sample of the later picture's plane
    uint8_t* planeD;              // first sample of the destination's plane
};

// One block's kernel: table entry, byte offsets of the two fetches from the block's co-located
// sample (line d, column 8j) in the earlier and the later picture, and the weight. An offset may
// reach into the other picture, so it is pointer-wide.
struct BlockKernelChoice {
    int32_t slot;
    ptrdiff_t offP;
    ptrdiff_t offQ;
    int32_t w;
};

// Plane pointer that a plane number (0 luma, 1 the chroma plane stored after luma, 2 the other)
// selects in a picture record; null for other numbers.
const uint8_t* SelectedPlane(const driver::core::CImageBuffer& image, int32_t planeNumber);

// Geometry of the plane that `planeSelector` names (plane number in bits 8 and up, subsampling
// code in bits 0-1): everything but the active area, the scale factors and the field arrays.
// The pictures must already agree in size and type. Positions outside 0..100 count as the nearer
// end. Returns false when the plane cannot be built safely: a plane missing, strides that differ
// between the sources or do not cover the padded width, or a subsampling finer than the
// picture's chroma.
[[nodiscard]] bool BuildPlaneGeometry(InterpPlaneContext& ctx, int32_t planeSelector,
                                      const driver::core::CImageBuffer& later,
                                      const driver::core::CImageBuffer& earlier,
                                      const driver::core::CImageBuffer& destination, int32_t position);

// The whole context: the geometry, then what the vector field gives. Returns false, leaving
// `ctx` unusable, when the geometry fails, the active area is not inside the picture, or the
// field's arrays do not cover the picture's grid.
[[nodiscard]] bool BuildInterpPlaneContext(InterpPlaneContext& ctx, int32_t planeSelector,
                                           const driver::core::CImageBuffer& later,
                                           const driver::core::CImageBuffer& earlier,
                                           const driver::core::CImageBuffer& destination, int32_t position,
                                           const VectorField& field);

// Kernel choice of block column j in block row i, whose active lines are d .. d + cnt - 1.
BlockKernelChoice SelectBlockKernel(const InterpPlaneContext& ctx, int32_t i, int32_t j, int32_t d,
                                    int32_t cnt);

}  // namespace driver::interp
