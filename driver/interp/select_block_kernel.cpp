// Block kernel choice: plane context, block vector, error measure, weight, clamped fetches, slot.
#include "driver/interp/select_block_kernel.h"

#include <algorithm>
#include <cstdint>

#include "driver/interp/kernels/interp_kernel_table.h"

namespace driver::interp {

namespace {

using driver::core::CImageBuffer;

// Fetches may come from the other picture, which can lie anywhere in the address space.
ptrdiff_t AddressDistance(const uint8_t* from, const uint8_t* to) {
    return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

// One fetch after clamping: integer sample (X, Y) of the plane, sub-sample phase, penalty.
struct ClampedFetch {
    int64_t X;
    int64_t Y;
    int32_t frac;
    int64_t penalty;
};

struct ClampBox {
    int64_t xlo, xhi, ylo, yhi;
};

// Clamps a fetch at quarter-sample position (x, y) into the box; a clamped axis loses its phase.
ClampedFetch ClampFetch(int64_t x, int64_t y, const ClampBox& box, int32_t cnt) {
    ClampedFetch f{};
    int32_t fx = 0;
    int32_t fy = 0;
    if (x < 4 * box.xlo) {
        f.X = box.xlo;
        f.penalty += 4 * box.xlo - x;
    } else if (x > 4 * box.xhi) {
        f.X = box.xhi;
        f.penalty += x - 4 * box.xhi;
    } else {
        f.X = x >> 2;
        fx = static_cast<int32_t>(x & 3);
    }
    const int64_t ytop = box.yhi - cnt;  // last line a block of cnt lines may start on
    if (y < 4 * box.ylo) {
        f.Y = box.ylo;
        f.penalty += 4 * box.ylo - y;
    } else if (y > 4 * ytop) {
        f.Y = ytop;
        f.penalty += y - 4 * ytop;
    } else {
        f.Y = y >> 2;
        fy = static_cast<int32_t>(y & 3);
    }
    f.frac = fx + 4 * fy;
    return f;
}

int32_t EdgeStrength(const uint8_t* flags, int64_t k) {
    return flags[k] & kEdgeStrengthMask;
}

// Saturates an exact intermediate to the int32 range.
int32_t Saturate32(__int128 value) {
    return static_cast<int32_t>(std::clamp<__int128>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

const uint8_t* SelectedPlane(const CImageBuffer& image, int32_t planeNumber) {
    switch (planeNumber) {
        case 0:
            return image.planeY;
        case 1:
            return image.planeV;  // stored right after luma in a planar 4:2:0 block
        case 2:
            return image.planeU;
        default:
            return nullptr;
    }
}

bool BuildPlaneGeometry(InterpPlaneContext& ctx, int32_t planeSelector, const CImageBuffer& later,
                        const CImageBuffer& earlier, const CImageBuffer& destination, int32_t position) {
    const int32_t planeNumber = planeSelector >> 8;
    const int32_t code = planeSelector & 3;
    if (planeNumber < 0 || planeNumber > 2) return false;

    ctx = {};
    ctx.luma = code == 0;
    ctx.sx = code != 0 ? 1 : 0;
    ctx.sy = code >= 2 ? 1 : 0;

    // The position is not range-checked where it is set; outside 0..100 the phase would index
    // past the kernel table.
    const int32_t pos = std::clamp<int32_t>(position, 0, 100);
    ctx.h = (pos * 654) >> 8;
    ctx.v = (ctx.h + 32) >> 6;

    const int32_t W = earlier.width;
    const int32_t HP = earlier.height;
    if (W <= 0 || HP <= 0) return false;
    ctx.W2 = W >> ctx.sx;
    ctx.H2 = HP >> ctx.sy;
    const int64_t cols8 = (static_cast<int64_t>(ctx.W2) + 7) / 8;
    const int64_t padded = 8 * cols8;
    ctx.cols8 = static_cast<int32_t>(cols8);

    if (planeNumber != 0) {
        // A chroma plane holds width / divisor columns and height / divisor rows.
        const int32_t type = earlier.pixelType;
        if (ctx.W2 > W / driver::core::ChromaWidthDivisor(type) ||
            ctx.H2 > HP / driver::core::ChromaHeightDivisor(type)) {
            return false;
        }
    }

    // Both sources are read with one stride; every line is written over the padded width.
    if (earlier.stride != later.stride) return false;
    ctx.SP = earlier.stride >> ctx.sx;
    ctx.SQ = later.stride >> ctx.sx;
    ctx.SD = destination.stride >> ctx.sx;
    if (ctx.SP < padded || ctx.SD < padded) return false;

    ctx.planeP = SelectedPlane(earlier, planeNumber);
    ctx.planeQ = SelectedPlane(later, planeNumber);
    ctx.planeD = const_cast<uint8_t*>(SelectedPlane(destination, planeNumber));
    if (ctx.planeP == nullptr || ctx.planeQ == nullptr || ctx.planeD == nullptr) return false;

    ctx.bpr = static_cast<int32_t>((static_cast<int64_t>(W) + 7) / 8);
    ctx.nrows = static_cast<int32_t>((static_cast<int64_t>(HP) + 7) / 8);
    ctx.bh = 8 >> ctx.sy;
    return true;
}

bool BuildInterpPlaneContext(InterpPlaneContext& ctx, int32_t planeSelector, const CImageBuffer& later,
                             const CImageBuffer& earlier, const CImageBuffer& destination, int32_t position,
                             const VectorField& field) {
    if (!BuildPlaneGeometry(ctx, planeSelector, later, earlier, destination, position)) return false;
    const int32_t pos = std::clamp<int32_t>(position, 0, 100);
    ctx.s = (field.setCount == 1 || pos < 30) ? 0 : (pos <= 70 ? 1 : 2);
    const int32_t W = earlier.width;
    const int32_t HP = earlier.height;

    const int32_t left = field.areaLeft;
    const int32_t top = field.areaTop;
    const int32_t right = field.areaRight;
    const int32_t bottom = field.areaBottom;
    if (left < 0 || left >= right || right > W || top < 0 || top >= bottom || bottom > HP) return false;
    ctx.AL = (left + 1) >> ctx.sx;
    ctx.AR = (right - 1) >> ctx.sx;
    ctx.AT = top >> ctx.sy;
    ctx.AB = bottom >> ctx.sy;
    ctx.first = top >> 3;
    ctx.end = static_cast<int32_t>((static_cast<int64_t>(bottom) + 7) >> 3);
    ctx.leftcol = ctx.AL >> 3;
    ctx.rcend = static_cast<int32_t>((static_cast<int64_t>(ctx.AR) + 7) >> 3);

    ctx.kx1 = (ctx.h << 10) >> (7 + ctx.sx);
    ctx.ky1 = (ctx.h << 10) >> (7 + ctx.sy);
    ctx.kx2 = ctx.kx1 - (2048 >> ctx.sx);
    ctx.ky2 = ctx.ky1 - (2048 >> ctx.sy);
    ctx.strength = field.blendScale;

    // The arrays are indexed by the picture's grid, so they must hold at least that many cells.
    const size_t cells = static_cast<size_t>(ctx.bpr) * static_cast<size_t>(ctx.nrows);
    const auto vectors = field.Vectors(ctx.s);
    const auto weights = field.Errors(ctx.s);
    const auto flags = field.Flags();
    if (vectors.size() < cells || weights.size() < cells || flags.size() < cells) return false;
    ctx.vectors = vectors.data();
    ctx.weights = weights.data();
    ctx.flags = flags.data();
    return true;
}

BlockKernelChoice SelectBlockKernel(const InterpPlaneContext& ctx, int32_t i, int32_t j, int32_t d,
                                    int32_t cnt) {
    const int64_t rowStart = static_cast<int64_t>(i) * ctx.bpr;
    const int64_t n = rowStart + (static_cast<int64_t>(j) << ctx.sx);
    // Right-hand neighbour: for chroma the second of the block's two luma entries. A chroma
    // column can only lack it when the luma width is not a multiple of 16; it then repeats n.
    const int64_t second = (n + 1 < rowStart + ctx.bpr) ? n + 1 : n;

    // 1. Block vector.
    int32_t vx = ctx.vectors[n].x;
    int32_t vy = ctx.vectors[n].y;
    if (!ctx.luma) {
        vx = (vx + ctx.vectors[second].x + 1) / 2;
        vy = (vy + ctx.vectors[second].y + 1) / 2;
    }

    // 2. Error measure from the block's and its neighbours' edge strengths (picture edges).
    const int32_t en = EdgeStrength(ctx.flags, n);
    int32_t V = 2 * en;
    if (i != 0 && i != ctx.nrows - 1) {
        V = std::max(en, EdgeStrength(ctx.flags, n - ctx.bpr)) +
            std::max(en, EdgeStrength(ctx.flags, n + ctx.bpr));
    }
    int32_t O = 2 * V;
    if (j != 0 && j != ctx.cols8 - 1) {
        O = std::max(V, 2 * EdgeStrength(ctx.flags, n - 1)) +
            std::max(V, 2 * EdgeStrength(ctx.flags, second));
    }

    // 3. Smoothed weight; the active area's edges stand the centre in for missing neighbours.
    const int64_t w0 = ctx.weights[n];
    int64_t sum = 2 * w0;
    if (i == ctx.first || i == ctx.end - 1) {
        sum += 2 * w0;
    } else {
        sum += static_cast<int64_t>(ctx.weights[n - ctx.bpr]) + ctx.weights[n + ctx.bpr];
    }
    if (j == ctx.leftcol || j == ctx.rcend - 1) {
        sum += 2 * w0;
    } else {
        sum += static_cast<int64_t>(ctx.weights[n - 1]) + ctx.weights[second];
    }
    const int64_t c = sum / 128;

    // 4. Kernel weight; the product is exact so that large weights or strengths cannot wrap.
    // |256 - c| below 2^24 keeps it inside 64 bits (|128 - O| <= 128, |strength| <= 2^31).
    int32_t w;
    if (c > -(int64_t{1} << 23) && c < (int64_t{1} << 23)) {
        const int64_t product = (256 - c) * (128 - O) * static_cast<int64_t>(ctx.strength);
        w = Saturate32(256 - product / 131072);
    } else {
        const __int128 product = static_cast<__int128>(256 - c) * (128 - O) * ctx.strength;
        w = Saturate32(256 - product / 131072);
    }
    const int32_t kind = kernels::kernelKindForWeight(w);

    // 5. Fetch positions in quarter samples of the plane.
    const int64_t x0 = static_cast<int64_t>(8) * j * 4096 + 512;
    const int64_t y0 = static_cast<int64_t>(d) * 4096 + 512;
    const int64_t xP = (static_cast<int64_t>(vx) * ctx.kx1 + x0) >> 10;
    const int64_t yP = (static_cast<int64_t>(vy) * ctx.ky1 + y0) >> 10;
    const int64_t xQ = (static_cast<int64_t>(vx) * ctx.kx2 + x0) >> 10;
    const int64_t yQ = (static_cast<int64_t>(vy) * ctx.ky2 + y0) >> 10;

    // 6. Clamp box: away from the active area's edges, but always covering the block itself.
    const int64_t bx = static_cast<int64_t>(8) * j;
    const ClampBox box{std::min<int64_t>(ctx.AL + 4, bx), std::max<int64_t>(ctx.AR - 12, bx),
                       std::min<int64_t>(ctx.AT + 2, d),
                       std::max<int64_t>(ctx.AB - 2, static_cast<int64_t>(d) + cnt)};
    ClampedFetch fp = ClampFetch(xP, yP, box, cnt);
    ClampedFetch fq = ClampFetch(xQ, yQ, box, cnt);
    if (!ctx.luma) {
        fp.frac = 0;
        fq.frac = 0;
    }

    // 7. The less clamped fetch stands in for the other one.
    const uint8_t* colocP = ctx.planeP + static_cast<ptrdiff_t>(d) * ctx.SP + bx;
    const uint8_t* colocQ = ctx.planeQ + static_cast<ptrdiff_t>(d) * ctx.SQ + bx;
    const uint8_t* sampleP = ctx.planeP + static_cast<ptrdiff_t>(fp.Y) * ctx.SP + fp.X;
    const uint8_t* sampleQ = ctx.planeQ + static_cast<ptrdiff_t>(fq.Y) * ctx.SQ + fq.X;

    BlockKernelChoice choice{};
    choice.w = w;
    choice.offP = static_cast<ptrdiff_t>((fp.Y - d) * ctx.SP + (fp.X - bx));
    choice.offQ = static_cast<ptrdiff_t>((fq.Y - d) * ctx.SQ + (fq.X - bx));
    if (fp.penalty < fq.penalty) {
        fq.frac = fp.frac;
        choice.offQ = AddressDistance(colocQ, sampleP);
    } else if (fq.penalty < fp.penalty) {
        fp.frac = fq.frac;
        choice.offP = AddressDistance(colocP, sampleQ);
    }

    // 8. Table entry.
    choice.slot = kernels::kernelEntry(ctx.v, kind, fp.frac, fq.frac);
    return choice;
}

}  // namespace driver::interp
