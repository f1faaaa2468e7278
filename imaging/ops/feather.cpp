// Feather and soft edge. The feather blurs the mask (and the pixels of a gray layer) on the band
// driver: a sparse 15-bit Gaussian for radii up to 10, three box passes for larger ones. The soft edge
// gives a layer a new mask that falls linearly over a width towards the edges of its coverage.
#include "imaging/ops/feather.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/band_filters.h"

namespace imaging::ops {

using platform::pixpltfm::pixThrow;

// The taps are sized so that, with sigma equal to r, up to radius 20 they reach three sigma each
// side: r = 1 gives n = 6, made 7. An empty result stands for no blur, and GaussianBlurSparse
// returns at once on it.
std::vector<int32_t> FeatherKernel(int32_t r) {
    int64_t n;
    if (r <= 20) {
        n = 6 * int64_t{r};
    } else if (r >= 120) {
        n = 4 * int64_t{r};
    } else {
        // 2r (1.5 - t^4), t = (r - 20) / 100, in 15-bit fixed point.
        const int64_t t = (int64_t{r - 20} << 15) / 100;
        const int64_t t4 = (((t * t) >> 15) * ((t * t) >> 15)) >> 15;
        n = (2 * int64_t{r} * ((3 << 14) - t4)) >> 15;
    }
    // An odd count leaves one centre tap, at (n - 1) / 2, so the blur does not shift the image.
    if (n % 2 == 0) ++n;
    const double sigma = std::clamp(static_cast<double>(r), 0.2, 250.0);
    if (n <= 1) return {};
    std::vector<int64_t> w(static_cast<size_t>(n));
    int64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i - (n - 1) / 2) / sigma;
        w[i] = static_cast<int64_t>(32768.0 * std::exp(-x * x / 2));
        sum += w[i];
    }
    std::vector<int32_t> out(static_cast<size_t>(n));
    // Scales the taps to a total of at most 32768, since each division rounds down. For r = 1 the
    // taps are 145, 1769, 7931, 13076, 7931, 1769, 145, together 32766. A flat 255 area therefore
    // still comes out as 255 and cannot overflow a byte.
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(w[i] * 32768 / sum);
    return out;
}

// Blurs in place with two identical passes. Each pass transposes its output, so the second works
// on the columns and also restores the orientation. Samples outside the plane count as 0 and the
// taps are not rescaled there, so bright areas fade towards the plane's borders.
void GaussianBlurSparse(uint8_t* plane, int32_t width, int32_t height, const std::vector<int32_t>& taps) {
    const int32_t n = static_cast<int32_t>(taps.size()), c = (n - 1) / 2;
    if (n <= 1) return;
    std::vector<uint8_t> temp(static_cast<size_t>(width) * height, 0);
    // One pass: rows of src (w x h) blurred, written down the columns of dst (h x w).
    auto pass = [&](const uint8_t* src, int32_t w, int32_t h, uint8_t* dst) {
        std::vector<int32_t> nonzero;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = src + static_cast<int64_t>(y) * w;
            nonzero.clear();
            for (int32_t x = 0; x < w; ++x)
                if (row[x]) nonzero.push_back(x);
            // Skipping a blank row writes nothing, which is right only because the destination was
            // zeroed beforehand: temp at its allocation, plane by the memset between the passes.
            if (nonzero.empty()) continue;
            // Index of the first nonzero sample that the window can still reach. Both x and the
            // list ascend, so it only moves forward along a row.
            size_t first = 0;
            for (int32_t x = 0; x < w; ++x) {
                while (first < nonzero.size() && nonzero[first] < x - c) ++first;
                int64_t s = 0;
                for (size_t i = first; i < nonzero.size() && nonzero[i] <= x + c; ++i)
                    s += int64_t{taps[nonzero[i] - x + c]} * row[nonzero[i]];
                // Writes row y as column y of the destination; 16384 is half of 32768, so the
                // 15-bit shift rounds to nearest.
                dst[static_cast<int64_t>(x) * h + y] = static_cast<uint8_t>((s + 16384) >> 15);
            }
        }
    };
    pass(plane, width, height, temp.data());
    std::memset(plane, 0, static_cast<size_t>(width) * height);
    pass(temp.data(), height, width, plane);
}

namespace {

// A plane in one orientation with the bounding box of its nonzero samples; samples outside the box
// are 0. The box passes shrink and grow the box, so large planes that are mostly 0 stay cheap.
struct SparsePlane {
    int64_t width = 0, height = 0;           // the whole plane
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box, right and bottom exclusive
    std::vector<uint8_t> data;               // the box's rows
};

constexpr int64_t kBoxPlaneLimit = int64_t{1} << 30;

// Shrinks the box to the nonzero samples.
void Tighten(SparsePlane& p) {
    const int64_t bw = p.x1 - p.x0, bh = p.y1 - p.y0;
    int64_t nx0 = bw, nx1 = 0, ny0 = bh, ny1 = 0;
    for (int64_t y = 0; y < bh; ++y)
        for (int64_t x = 0; x < bw; ++x)
            if (p.data[y * bw + x]) {
                nx0 = std::min(nx0, x);
                nx1 = std::max(nx1, x + 1);
                ny0 = std::min(ny0, y);
                ny1 = std::max(ny1, y + 1);
            }
    // Nothing nonzero was found, so nx0 and nx1 kept their starting values. The box becomes empty,
    // which BoxPass and the copy back in BoxBlur3 both accept.
    if (nx0 >= nx1) {
        p.x1 = p.x0;
        p.y1 = p.y0;
        p.data.clear();
        return;
    }
    std::vector<uint8_t> d(static_cast<size_t>((nx1 - nx0) * (ny1 - ny0)));
    for (int64_t y = ny0; y < ny1; ++y)
        std::memcpy(&d[(y - ny0) * (nx1 - nx0)], &p.data[y * bw + nx0], static_cast<size_t>(nx1 - nx0));
    p.data.swap(d);
    // The right and bottom ends must be set before x0 and y0 move, because nx1 and ny1 are
    // relative to the old box origin.
    p.x1 = p.x0 + nx1;
    p.x0 += nx0;
    p.y1 = p.y0 + ny1;
    p.y0 += ny0;
}

// Box of a before and c after along the rows, each sum divided by a + c + 1, the result transposed.
void BoxPass(SparsePlane& p, int64_t a, int64_t c) {
    SparsePlane t;
    t.width = p.height;
    t.height = p.width;
    // An empty plane still has to swap width and height, so that the orientation stays in step
    // with the number of passes made.
    if (p.x0 >= p.x1) {
        p = t;
        return;
    }
    // Output x reads inputs x - a to x + c, so the nonzero range grows by c to the left and by a
    // to the right, cut to the plane.
    const int64_t ox0 = std::max<int64_t>(p.x0 - c, 0), ox1 = std::min(p.x1 + a, p.width);
    const int64_t bw = p.x1 - p.x0, bh = p.y1 - p.y0, ow = ox1 - ox0;
    if (ow * bh > kBoxPlaneLimit) pixThrow(1);
    t.x0 = p.y0;
    t.x1 = p.y1;
    t.y0 = ox0;
    t.y1 = ox1;
    t.data.assign(static_cast<size_t>(ow * bh), 0);
    const int64_t n = a + c + 1;
    for (int64_t y = 0; y < bh; ++y) {
        const uint8_t* row = &p.data[y * bw];
        auto at = [&](int64_t x) -> int64_t { return x >= p.x0 && x < p.x1 ? row[x - p.x0] : 0; };
        int64_t sum = 0;
        // Sums the whole window for the first output sample; after that each step adds the sample
        // entering on the right and drops the one leaving on the left.
        for (int64_t x = ox0 - a; x <= ox0 + c; ++x) sum += at(x);
        for (int64_t x = ox0; x < ox1; ++x) {
            // The division rounds down, so faint samples can vanish. A lone 255 under a 21-wide
            // window becomes 12 along the row, then 12 / 21 = 0 along the column, and Tighten
            // empties the box.
            t.data[(x - ox0) * bh + y] = static_cast<uint8_t>(sum / n);
            sum += at(x + c + 1) - at(x - a);
        }
    }
    Tighten(t);
    p = std::move(t);
}

}  // namespace

// Approximates a Gaussian by three box blurs in each direction, in place. The box width b is about
// 1.88 r, rounded: r = 11 gives 21 and r = 13 gives 24. A width of 1 or less leaves the plane as
// it is.
void BoxBlur3(uint8_t* plane, int32_t width, int32_t height, int32_t r) {
    const int64_t b = (int64_t{r} * 61602 + 16384) >> 15;
    if (b <= 1) return;
    const int64_t d = b / 2;
    SparsePlane p;
    // A border of d on each side is enough. The last pass reads at most d beyond the original
    // plane, and the first spreads samples no further than that, so cutting at the border loses
    // nothing the result needs.
    p.width = width + 2 * d;
    p.height = height + 2 * d;
    p.x0 = d;
    p.y0 = d;
    p.x1 = d + width;
    p.y1 = d + height;
    p.data.assign(plane, plane + static_cast<size_t>(width) * height);
    Tighten(p);
    // For odd b all three windows are centred and b wide. For even b the first two lean half a
    // pixel in opposite directions, which cancels out, and the third is b + 1 wide and centred: b
    // = 24 gives widths 24, 24 and 25.
    const int64_t windows[3][2] = {{b % 2 ? d : d - 1, d}, {d, b % 2 ? d : d - 1}, {d, d}};
    for (const auto& w : windows) {
        BoxPass(p, w[0], w[1]);  // along rows
        // The first call left the plane transposed, so the same row pass now runs along the
        // columns and turns the plane upright again.
        BoxPass(p, w[0], w[1]);  // along columns
    }
    // The box covers only the nonzero part of the result, so the rest of the plane must be
    // cleared. The loops then drop whatever spread into the border and shift back by d.
    std::memset(plane, 0, static_cast<size_t>(width) * height);
    const int64_t bw = p.x1 - p.x0;
    for (int64_t y = std::max(p.y0, d); y < std::min(p.y1, d + height); ++y)
        for (int64_t x = std::max(p.x0, d); x < std::min(p.x1, d + width); ++x)
            plane[(y - d) * width + (x - d)] = p.data[(y - p.y0) * bw + (x - p.x0)];
}

namespace {

// Band callback for the neighbourhood driver. It filters inside the source buffer, leaves the work
// buffer alone and says so through resultInSource; returning 0 stops the run on cancel.
int32_t FeatherBand(uint8_t* source, uint8_t*, int32_t width, int32_t height, int32_t bits,
                    int32_t* resultInSource, ProgressRecord* band, intptr_t parameter) {
    if (Cancelled(band)) return 0;
    const int32_t r = static_cast<int32_t>(parameter);
    // 24-bit pixels are copied: only the mask (and a gray layer's pixels) are feathered.
    if (bits == 8) {
        if (r <= 10)
            GaussianBlurSparse(source, width, height, FeatherKernel(r));
        else
            BoxBlur3(source, width, height, r);
    }
    if (HasProgress(band)) band->progress(band->end, band->user);
    *resultInSource = 1;
    return 1;
}

// ---- Soft edge ----

struct BlockOwner {
    BlockRecord* b = nullptr;
    bool locked = false;  // a layer's block, unlocked clean; else destroyed
    ~BlockOwner() {
        if (!b) return;
        if (locked)
            pixUnlockBlock(b, 0);
        else
            pixDestroyBlock(b);
    }
};

// On success the layer holds the block and o is emptied, so its destructor leaves the block alone.
// On failure o still owns the block and destroys it. If the insert hands back a different block,
// that one is destroyed here.
bool InsertInto(BlockOwner& o, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(o.b, layer, nullptr);
    if (!placed) return false;
    if (placed != o.b) pixDestroyBlock(placed);
    pixUnlockBlock(o.b, 1);
    o.b = nullptr;
    return true;
}

// The new mask bytes of the tile (x, y, w, h) of a W x H layer.
bool SoftEdgeTile(BlockRecord* out, PixHandle mask, int32_t W, int32_t H, int32_t width, const uint8_t* T) {
    const int32_t x = out->left, y = out->top, w = out->right - out->left, h = out->bottom - out->top;
    if (!mask) {
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int32_t px = x + i, py = y + j;
                // Without a mask the coverage is the plain rectangle, so the nearest edge decides
                // and no rays are needed. With width 3, pixels going inwards from the border get L
                // = 1, 2, 3, 4 and mask values 63, 127, 191, 255.
                const int64_t edge = std::min({px, W - 1 - px, py, H - 1 - py});
                const int64_t L = std::min<int64_t>(int64_t{width} + 1, edge + 1);
                out->data[int64_t{j} * out->stride + i] = T[255 * L];
            }
        return true;
    }
    // The mask over the tile grown by the width, cut to the layer.
    const int32_t gx0 = std::max(x - width, 0), gy0 = std::max(y - width, 0);
    const int32_t gx1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w + width, W));
    const int32_t gy1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + h + width, H));
    const int64_t gw = gx1 - gx0, gh = gy1 - gy0;
    WorkBuffer grown, sums;
    if (!grown.Allocate(gw * gh) || !sums.Allocate(gw * gh * 4)) return false;
    if (pixGetLayerBits(grown.data(), mask, gx0, gy0, gx1, gy1, static_cast<int32_t>(gw)) != 0) return false;
    const uint8_t* m = grown.data();
    auto* S = reinterpret_cast<int32_t*>(sums.data());
    // Holds the smallest result of the eight directions for each pixel, starting from 255, the
    // largest value in the table.
    std::vector<uint8_t> best(static_cast<size_t>(w) * h, 255);
    static constexpr int32_t kDirs[8][2] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& dir : kDirs) {
        const int32_t dx = dir[0], dy = dir[1];
        // Suffix sums along the direction: S[q] = m[q] + S[q + dir], 0 beyond the grown block (which is
        // the layer's edge wherever a ray can reach it).
        auto inside = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && i < gw && j < gh; };
        for (int64_t jj = 0; jj < gh; ++jj) {
            // Rows and columns are walked from the end the direction points to, because S at the
            // next pixel along the ray must be ready before it is used.
            const int64_t j = dy > 0 ? gh - 1 - jj : jj;
            for (int64_t ii = 0; ii < gw; ++ii) {
                const int64_t i = dx > 0 ? gw - 1 - ii : ii;
                const int64_t ni = i + dx, nj = j + dy;
                S[j * gw + i] = m[j * gw + i] + (inside(ni, nj) ? S[nj * gw + ni] : 0);
            }
        }
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int64_t pi = x + i - gx0, pj = y + j - gy0;
                const int64_t ei = pi + int64_t{dx} * (width + 1), ej = pj + int64_t{dy} * (width + 1);
                // Subtracting the suffix sum width + 1 steps on leaves the sum of the width + 1
                // mask bytes starting at the pixel itself. It is at most 255 * (width + 1), the
                // last index of T.
                const int64_t sum = S[pj * gw + pi] - (inside(ei, ej) ? S[ej * gw + ei] : 0);
                uint8_t& b = best[static_cast<size_t>(j) * w + i];
                b = std::min(b, T[sum]);
            }
    }
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i) {
            const int64_t pi = x + i - gx0, pj = y + j - gy0;
            // Uncovered pixels stay 0 whatever the rays found. With width 3, a one-pixel hole in a
            // full mask would otherwise get 765 / 4 = 191 from its neighbours.
            out->data[int64_t{j} * out->stride + i] =
                m[pj * gw + pi] ? best[static_cast<size_t>(j) * w + i] : 0;
        }
    return true;
}

// Builds a new layer cell by cell: the pixel blocks are cloned unchanged and a fresh mask tile is
// computed for each cell. The owners release partial work on every early return.
PixHandle SoftEdge(PixHandle layer, int32_t width, ProgressRecord* progress, int32_t* out) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) {
        if (out) *out = 1;
        return 0;
    }
    WorkBuffer table;
    const int64_t size = int64_t{width} * 255 + 256;
    if (!table.Allocate(size)) {
        if (out) *out = 1;
        return 0;
    }
    // Turns a sum over width + 1 mask bytes into their mean, rounded down. A uniform mask of 128
    // with width 3 sums to 512 and stays 128, so partial coverage survives away from edges.
    for (int64_t i = 0; i < size; ++i) table.data()[i] = static_cast<uint8_t>(i / (width + 1));
    auto fail = [out]() -> PixHandle {
        if (out) *out = 1;
        return 0;
    };
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    LayerOwner newMask(
        pixCreateLayer(info.rect.left, info.rect.top, info.rect.right, info.rect.bottom, nullptr));
    const int32_t eight = 8;
    // The mask takes the layer's tile size because its blocks are created below on the layer's own
    // grid.
    if (!result.get() || !newMask.get() ||
        pixSetLayerProperty(newMask.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0 ||
        pixSetLayerProperty(newMask.get(), PIX_LAYER_BLOCK_WIDTH, &info.tileWidth, 4, 0) < 0 ||
        pixSetLayerProperty(newMask.get(), PIX_LAYER_BLOCK_HEIGHT, &info.tileHeight, 4, 0) < 0)
        return fail();
    const PixHandle mask = LayerMask(layer);
    const int32_t cols = (info.width + info.tileWidth - 1) / info.tileWidth;
    const int32_t rows = (info.height + info.tileHeight - 1) / info.tileHeight;
    const int32_t count = LayerBlockCount(layer);
    int64_t k = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = r * info.tileHeight;
        const int32_t h = r == rows - 1 ? info.height - y : info.tileHeight;
        for (int32_t c = 0; c < cols; ++c, ++k) {
            const int32_t x = c * info.tileWidth;
            const int32_t w = c == cols - 1 ? info.width - x : info.tileWidth;
            // Cancel is checked every 15 columns. It returns 0 without writing *out, whereas a
            // failure writes 1.
            if (c % 15 == 0 && Cancelled(progress)) return 0;
            BlockOwner src{pixLockBlock(layer, x, y, nullptr), true};
            // A cell without a pixel block stays without one in the result, but its mask tile is
            // still made.
            if (src.b) {
                BlockOwner copy{pixCloneBlock(src.b, nullptr)};
                if (!copy.b || !InsertInto(copy, result.get())) return fail();
            }
            BlockOwner maskBlock{NewBlock(x, y, w, h, 1)};
            if (!maskBlock.b ||
                !SoftEdgeTile(maskBlock.b, mask, info.width, info.height, width, table.data()) ||
                !InsertInto(maskBlock, newMask.get()))
                return fail();
            // The block count can be smaller than the number of cells in a sparse layer, so the
            // total grows with k: 4 blocks at the sixth cell report 6 of 6.
            if (HasProgress(progress)) ReportProgress(progress, k + 1, std::max<int64_t>(count, k + 1));
        }
    }
    if (!AttachMask(result.get(), newMask.get())) return fail();
    // Once attached, the mask belongs to the result, so its own handle must be let go before
    // newMask is destroyed.
    newMask.release();
    if (out) *out = 0;
    return result.release();
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtFeather(PixHandle layer, const int32_t* radius, ProgressRecord* progress,
                     int32_t* out) noexcept {
    if (!FirstGuard(out, [&] {
            if (!layer || !radius || *radius > kMaxFeatherRadius) pixThrow(PXT_THROW_BADARG);
            RequireDepth(layer, true, {24});
        }))
        return 0;
    return DriverGuard(out, [&] {
        // Zero and negative radii are accepted and treated as 1.
        const int32_t r = std::max(*radius, 1);
        // Margins of 3r cover both filters: the Gaussian reaches exactly 3r, and the three boxes
        // reach less, 30 pixels against 33 for r = 11.
        NeighbourhoodOpRecord record{progress, KeepMaskFlag(layer), 3 * r, 3 * r, FeatherBand, r};
        return ProcessNeighbourhoodLayer(layer, &record);
    });
}

// Unlike the feather, a negative width is refused. Width 0 is allowed and reproduces the existing
// mask, or gives 255 throughout when there is none.
PixHandle pxtSoftEdge(PixHandle layer, const int32_t* width, ProgressRecord* progress,
                      int32_t* out) noexcept {
    int32_t code = 0;
    if (!layer || !width || *width < 0 || *width > kMaxFeatherRadius)
        code = PXT_THROW_BADARG;
    else if (!IsGrayLayer(layer) && LayerBits(layer) != 24)
        code = PXT_THROW_DEPTH;
    if (code) {
        if (out) *out = code;
        return 0;
    }
    // The function is noexcept, so an exception from the work, such as a failed vector allocation,
    // must be turned into code 1 here or it would end the process.
    try {
        return SoftEdge(layer, *width, progress, out);
    } catch (...) {
        if (out) *out = 1;
        return 0;
    }
}
