// Pointillism: round dots on white, centred on a jittered grid, each coloured with a noisy mean of
// the source about its centre. Draws from the process-wide generator, unseeded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/table_tiles.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

// What a tile needs to draw its dots. The two pointers borrow RunDots's work buffers, so a Dots
// must not outlive them.
struct Dots {
    int32_t a, b, cols, rows, width, height;
    const int32_t* centres;  // x, y per cell, row by row
    const uint8_t* colours;  // 3 bytes per cell
};

int32_t DotTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    TileRows rows;
    if ((bits != 8 && bits != 24) || !GetTileRows(dest, src, bits / 8, rows)) return 0;
    const auto* p = static_cast<const Dots*>(parameters);
    const int32_t B = bits / 8;
    int32_t kept[9];
    for (int32_t yy = 0; yy < rows.height; ++yy) {
        // Positions are taken in layer coordinates, so a dot that crosses a tile border is drawn
        // alike on both sides.
        const int32_t y = dest->top + yy;
        uint8_t* d = rows.dest + yy * rows.destStride;
        for (int32_t xx = 0; xx < rows.width; ++xx) {
            const int32_t x = dest->left + xx;
            int32_t best = 0;
            const int32_t count = NearestCells(x, y, p->b, p->cols, p->rows, p->centres, p->width, p->height,
                                               2 * p->a, &best, kept);
            for (int32_t k = 0; k < B; ++k) {
                int32_t v = 255;
                // Pixels farther than a / 2 from the nearest centre keep the white 255.
                if (p->a / 2 >= best && count > 0) {
                    int32_t sum = 0;
                    // Cells equally kept for the pixel are averaged: 100 and 201 give 150. Colours
                    // lie three bytes apart even for a grey layer.
                    for (int32_t i = 0; i < count; ++i) sum += p->colours[3 * kept[i] + k];
                    v = sum / count;
                    // Only a pixel that belongs to one dot gets the rim: 100 becomes (100 + 255) /
                    // 2 = 177.
                    if (count == 1 && best == p->a / 2) v = (v + 255) / 2;  // the paler rim
                }
                d[xx * B + k] = static_cast<uint8_t>(v);
            }
        }
    }
    return 1;
}

PixHandle RunDots(PixHandle layer, int32_t a, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const int32_t B = info.bits / 8;
    // Grid pitch, about four fifths of the size, so neighbouring dots can overlap: 10 gives 8.
    // Small sizes are bumped by one, 3 going from 2 to 3, and since the caller clamps the size to
    // at least 3, b is never 0 in the divisions below.
    int32_t b = 8 * a / 10;
    if (b < 4) ++b;
    const int32_t r = std::max(1, a / 6);
    // The extra cell covers the remainder: a width of 100 with pitch 8 gives 12 + 1 = 13 columns.
    const int32_t cols = info.width / b + 1, rows = info.height / b + 1;
    const int64_t cells = int64_t{cols} * rows;
    WorkBuffer centres, colours, sample;
    // Eight bytes hold a centre's two int32_t values. The sample buffer fits the largest window,
    // 2r by 2r, before it is cut at the edges.
    if (!centres.Allocate(cells * 8) || !colours.Allocate(cells * 3) ||
        !sample.Allocate(int64_t{2 * r} * 2 * r * B))
        return 0;
    auto* c = reinterpret_cast<int32_t*>(centres.data());
    uint8_t* col = colours.data();
    for (int32_t gy = 0; gy < rows; ++gy)
        for (int32_t gx = 0; gx < cols; ++gx) {
            const int64_t cell = int64_t{gy} * cols + gx;
            // The draws run in a fixed order, x, y, then one per channel. Reordering them changes
            // the picture a given generator state produces.
            const int32_t x = gx * b + Rand() % b;
            const int32_t y = gy * b + Rand() % b;
            c[2 * cell] = x, c[2 * cell + 1] = y;
            const int32_t left = std::max(x - r, 0), right = std::min(x + r, info.width);
            const int32_t top = std::max(y - r, 0), bottom = std::min(y + r, info.height);
            int64_t mean[3] = {0, 0, 0};
            // In the last column or row a centre can fall so far outside the layer that no pixels
            // are left to sample; the mean then stays 0.
            if (left < right && top < bottom) {
                const int32_t w = right - left, h = bottom - top;
                // Cleared so that bytes the read leaves untouched count as 0 and not as the
                // previous cell's sample.
                std::memset(sample.data(), 0, static_cast<size_t>(w) * h * B);
                if (pixGetLayerBits(sample.data(), layer, left, top, right, bottom, w * B) != 0) return 0;
                for (int32_t k = 0; k < B; ++k) {
                    for (int32_t i = 0; i < w * h; ++i) mean[k] += sample.data()[i * B + k];
                    mean[k] /= int64_t{w} * h;
                }
            }
            // Noise shifts each channel's mean from 50 down upwards, then clamps it to a byte: a
            // draw of 0 turns a mean of 120 into 70.
            uint8_t* out = col + 3 * cell;
            for (int32_t k = 0; k < B; ++k)
                out[k] = static_cast<uint8_t>(std::clamp<int64_t>(
                    static_cast<int64_t>(Rand() / 32767.0 * 100 + static_cast<double>(mean[k]) - 50), 0,
                    255));
            if (B == 1) out[1] = out[2] = out[0];
        }
    // The buffers behind c and col are freed when this function returns, so the driver has to
    // finish its work within the call below.
    Dots p{a, b, cols, rows, info.width, info.height, c, col};
    return RunPointDriver(layer, DotTile, &p, progress);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtPointillism(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                         int32_t* out) noexcept {
    if (!layer || !size) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    PixHandle made = 0;
    // The entry point is noexcept, so an exception escaping RunDots would end the process; here it
    // becomes an ordinary failure.
    try {
        made = RunDots(layer, std::clamp(*size, 3, 300), progress);
    } catch (...) {
        made = 0;
    }
    // Once the arguments pass, the codes are just 0 for a result and 1 for no result, whatever the
    // cause.
    if (out) *out = made ? 0 : 1;
    return made;
}
