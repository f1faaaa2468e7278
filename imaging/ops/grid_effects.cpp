// The embossed grid (optionally with wavering lines) and the impressionist patches: point operations
// whose random draws come from the process-wide generator, unseeded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"
#include "imaging/ops/table_tiles.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

// ---- Grid ----

struct GridParameter {
    // Holds one entry for each layer column, as rowWalk does for each layer row. GridTile tests
    // this pointer alone, so the two must be set or left null together.
    const int32_t* columnWalk;  // null without wavering
    const int32_t* rowWalk;
    // Serves as a bit mask, so the cell size must be a power of two; pxt3DGrid passes 15, 31 or
    // 63.
    int32_t m;  // cell size - 1
    int32_t s;  // the step added or taken
};

// Picks one delta per pixel from its place within the grid cell and adds it to each channel.
// Places are counted in layer coordinates, not from the block's corner, so the lines meet across
// block borders.
int32_t GridTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto* p = static_cast<const GridParameter*>(parameters);
    const int32_t B = bits / 8, m = p->m;
    for (int32_t yy = 0; yy < rows.height; ++yy) {
        const int32_t y = dest->top + yy;
        const uint8_t* s = rows.src + yy * rows.srcStride;
        uint8_t* d = rows.dest + yy * rows.destStride;
        for (int32_t xx = 0; xx < rows.width; ++xx) {
            const int32_t x = dest->left + xx;
            int32_t delta = 0;
            if (!p->columnWalk) {
                // Rows and columns 0 and m stay as they are, and the ring just inside them is
                // shaded. With m = 15 and s = 60, row 1 gets -60, row 14 gets +60, column 1 gets
                // +60 and column 14 gets -60. Rows are tested first, so the corner at row 1,
                // column 1 gets -60.
                const int32_t v = y & m, h = x & m;
                if (v != 0 && v != m && h != 0 && h != m)
                    delta = v == 1 ? -p->s : v == m - 1 ? p->s : h == 1 ? p->s : h == m - 1 ? -p->s : 0;
            } else {
                // Each row shifts the vertical lines by its own walk value and each column shifts
                // the horizontal ones. The sums can be negative, but the mask still brings them
                // into 0 to m: -1 & 15 is 15. Here columns are tested before rows, and the signs
                // are the reverse of the straight grid's.
                const int32_t h = (x + p->rowWalk[y]) & m, v = (y + p->columnWalk[x]) & m;
                if (v != 0 && v != m && h != 0 && h != m)
                    delta = h == 1 ? -p->s : h == m - 1 ? p->s : v == 1 ? p->s : v == m - 1 ? -p->s : 0;
            }
            // The sum is clamped as an int before it is narrowed: 200 + 92 is stored as 255, where
            // a bare cast would wrap to 36.
            for (int32_t k = 0; k < B; ++k)
                d[xx * B + k] = static_cast<uint8_t>(std::clamp(s[xx * B + k] + delta, 0, 255));
        }
    }
    return 1;
}

// A random walk of n steps: +1 when a draw's low two bits are 1, -1 when they are 2.
void Walk(int32_t* walk, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Draws of 0 and 3 leave the walk level, so neighbouring entries differ by at most 1 and a
        // wavering line never jumps by more than a pixel.
        const int r = Rand() & 3;
        v += r == 1 ? 1 : r == 2 ? -1 : 0;
        walk[i] = v;
    }
}

// ---- Impressionist patches ----

struct Patches {
    int32_t b, cols, rows, width, height, bytes;
    // Borrowed, like colours, from RunPatches' work buffers, which must stay alive until the
    // driver returns.
    const int32_t* points;   // x, y per cell, row by row
    const uint8_t* colours;  // 3 bytes per cell
};

// Gives each pixel the average colour of the cells that NearestCells picks for it. The source
// pixels are not read here; their colours come in through the cell means taken beforehand.
int32_t PatchTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto* p = static_cast<const Patches*>(parameters);
    const int32_t B = bits / 8;
    // Room for nine cell indices, so the count returned by NearestCells must not exceed nine.
    int32_t kept[9];
    for (int32_t yy = 0; yy < rows.height; ++yy) {
        const int32_t y = dest->top + yy;
        uint8_t* d = rows.dest + yy * rows.destStride;
        for (int32_t xx = 0; xx < rows.width; ++xx) {
            const int32_t x = dest->left + xx;
            int32_t best = 0;
            const int32_t count = NearestCells(x, y, p->b, p->cols, p->rows, p->points, p->width, p->height,
                                               2 * p->b, &best, kept);
            for (int32_t k = 0; k < B; ++k) {
                int32_t sum = 0;
                for (int32_t i = 0; i < count; ++i) sum += p->colours[3 * kept[i] + k];
                // A pixel with no cell becomes 0 instead of dividing by zero. The average is
                // truncated: 10, 20 and 25 give 55 / 3 = 18.
                d[xx * B + k] = static_cast<uint8_t>(count ? sum / count : 0);
            }
        }
    }
    return 1;
}

// Cell points drawn row by row (x first) and each cell's mean colour over the window about it.
PixHandle RunPatches(PixHandle layer, int32_t b, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const int32_t B = info.bits / 8;
    // The extra column and row cover the remainder at the right and bottom edges: width 100 with b
    // = 30 gives 4 columns. When b divides the width exactly, the last column starts outside the
    // layer. The sampling radius r is 5 for b = 30 and is held at 1 for b below 6.
    const int32_t cols = info.width / b + 1, rows = info.height / b + 1, r = std::max(b / 6, 1);
    const int64_t cells = int64_t{cols} * rows;
    // A cell takes two 32-bit coordinates and three colour bytes, even on a gray layer. The sample
    // buffer is sized for a whole 2r by 2r window, and clipping can only make that smaller.
    WorkBuffer points, colours, sample;
    if (!points.Allocate(cells * 8) || !colours.Allocate(cells * 3) ||
        !sample.Allocate(int64_t{2 * r} * 2 * r * B))
        return 0;
    auto* pts = reinterpret_cast<int32_t*>(points.data());
    uint8_t* col = colours.data();
    for (int32_t gy = 0; gy < rows; ++gy)
        for (int32_t gx = 0; gx < cols; ++gx) {
            const int64_t cell = int64_t{gy} * cols + gx;
            // x must be drawn before y, and cells row by row, for a given generator state to yield
            // the same pattern. The point stays inside its own cell but may fall outside the layer
            // in the last column or row.
            const int32_t px = gx * b + Rand() % b;
            const int32_t py = gy * b + Rand() % b;
            pts[2 * cell] = px, pts[2 * cell + 1] = py;
            const int32_t left = std::max(px - r, 0), right = std::min(px + r, info.width);
            const int32_t top = std::max(py - r, 0), bottom = std::min(py + r, info.height);
            uint8_t* c = col + 3 * cell;
            // Set before the skip below, so a cell whose window misses the layer still has a
            // defined colour.
            c[0] = c[1] = c[2] = 0;
            // With width 90, b = 30 and r = 5, a point at x = 96 gives left 91 and right 90 and is
            // skipped, while x = 94 still samples column 89.
            if (left >= right || top >= bottom) continue;
            const int32_t w = right - left, h = bottom - top;
            std::memset(sample.data(), 0, static_cast<size_t>(w) * h * B);
            if (pixGetLayerBits(sample.data(), layer, left, top, right, bottom, w * B) != 0) return 0;
            for (int32_t k = 0; k < B; ++k) {
                int64_t sum = 0;
                for (int32_t i = 0; i < w * h; ++i) sum += sample.data()[i * B + k];
                c[k] = static_cast<uint8_t>(sum / (int64_t{w} * h));
            }
        }
    Patches p{b, cols, rows, info.width, info.height, B, pts, col};
    return RunPointDriver(layer, PatchTile, &p, progress);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxt3DGrid(PixHandle layer, const GridParams* params, ProgressRecord* progress,
                    int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    try {
        LayerInfo info;
        if (!ReadLayerInfo(layer, info)) return Refuse(out, 1), 0;
        // Out-of-range settings are pulled to the nearest limit, not refused.
        const int32_t cell = std::clamp(params->cell, 1, 3), strength = std::clamp(params->strength, 0, 2);
        const bool waver = std::clamp(params->wavering, 0, 1) == 1;
        WorkBuffer walks;
        // One buffer holds both walks: width entries for the columns, then height entries for the
        // rows.
        if (waver && !walks.Allocate((int64_t{info.width} + info.height) * 4)) return Refuse(out, 1), 0;
        // Cell settings 1, 2 and 3 give cells of 16, 32 and 64 pixels; strengths 0, 1 and 2 give
        // steps of 92, 60 and 28.
        GridParameter p{nullptr, nullptr, (8 << cell) - 1, 92 - 32 * strength};
        if (waver) {
            auto* w = reinterpret_cast<int32_t*>(walks.data());
            Walk(w, info.width);
            Walk(w + info.width, info.height);
            p.columnWalk = w, p.rowWalk = w + info.width;
        }
        return RunPointDriver(layer, GridTile, &p, progress);
    } catch (...) {
        return Refuse(out, 1), 0;
    }
}

PixHandle pxtImpressionistic(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                             int32_t* out) noexcept {
    if (!layer || !size) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    try {
        // The lower limit of 3 also keeps the remainder by b in RunPatches from dividing by zero.
        made = RunPatches(layer, std::clamp(*size, 3, 300), progress);
    } catch (...) {
        made = 0;
    }
    if (out) *out = made ? 0 : 1;
    return made;
}
