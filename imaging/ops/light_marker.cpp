// The light marker: the largest value of each channel over a window of c + 1 pixels, x - c/2 to
// x - c/2 + c clipped to the layer, along the rows and then along the columns.
#include <algorithm>
#include <cstring>

#include "imaging/ops/frame.h"
#include "imaging/ops/table_tiles.h"

namespace imaging::ops {
namespace {

struct MarkerPass {
    PixHandle layer;  // read around each block
    // The window's length less one; RunMarker receives it already clamped to 2 to 32.
    int32_t c;
    bool vertical;
    int32_t width, height;
};

// Fills one block of a single pass. It reads from the layer in the parameter instead of the source
// block, since the window reaches into neighbouring blocks.
int32_t MarkerTile(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    if ((bits != 8 && bits != 24) || !dest || !dest->data) return 0;
    const auto* p = static_cast<const MarkerPass*>(parameters);
    // The two always add up to c, with the odd pixel going to the trailing side: c = 5 gives lead
    // 2 and trail 3, a window of six pixels.
    const int32_t B = bits / 8, lead = p->c / 2, trail = p->c - p->c / 2;
    const int32_t w = dest->right - dest->left, h = dest->bottom - dest->top;
    // The block's rectangle widened along the pass's direction.
    PixRect r{dest->left, dest->top, dest->right, dest->bottom};
    if (p->vertical)
        r.top = std::max(r.top - lead, 0), r.bottom = std::min(r.bottom + trail, p->height);
    else
        r.left = std::max(r.left - lead, 0), r.right = std::min(r.right + trail, p->width);
    // Kept in 64 bits so that the buffer size is not computed in 32-bit arithmetic.
    const int64_t rw = r.right - r.left, rh = r.bottom - r.top, stride = rw * B;
    WorkBuffer buffer;
    if (!buffer.Allocate(stride * rh)) return 0;
    std::memset(buffer.data(), 0, static_cast<size_t>(stride * rh));  // cells without a block read 0
    if (pixGetLayerBits(buffer.data(), p->layer, r.left, r.top, r.right, r.bottom,
                        static_cast<int32_t>(stride)) != 0)
        return 0;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* d = dest->data + int64_t{y} * dest->stride;
        const int32_t ly = dest->top + y;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t lx = dest->left + x;
            const int32_t at = p->vertical ? ly : lx, extent = p->vertical ? p->height : p->width;
            // Both ends are inclusive and stay within the rectangle read above. With c = 5 and an
            // extent of 100, position 0 looks at 0 to 3 and position 99 at 97 to 99.
            const int32_t from = std::max(at - lead, 0), to = std::min(at - lead + p->c, extent - 1);
            for (int32_t k = 0; k < B; ++k) {
                uint8_t best = 0;
                for (int32_t i = from; i <= to; ++i) {
                    // Layer coordinates become buffer coordinates by taking off the corner of the
                    // widened rectangle; only the pass's own axis follows i.
                    const int64_t bx = p->vertical ? lx - r.left : i - r.left;
                    const int64_t by = p->vertical ? i - r.top : ly - r.top;
                    best = std::max(best, buffer.data()[by * stride + bx * B + k]);
                }
                d[x * B + k] = best;
            }
        }
    }
    return 1;
}

// Runs the row pass, then the column pass over its result. A maximum of row maxima is the maximum
// of the whole square, so two short scans replace one over (c + 1) x (c + 1) pixels.
PixHandle RunMarker(PixHandle layer, int32_t c, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    ProgressRecord first{}, second{};
    ProgressRecord *p1 = nullptr, *p2 = nullptr;
    if (progress) {
        // Each pass reports over half of the caller's range: 0 to 100 splits into 0 to 50 and 50
        // to 100. The passes get copies, so the caller's own range is not altered.
        const int64_t mid = progress->start + (int64_t{progress->end} - progress->start) / 2;
        first = second = *progress;
        first.end = second.start = static_cast<int32_t>(mid);
        p1 = &first, p2 = &second;
    }
    MarkerPass rows{layer, c, false, info.width, info.height};
    // The owner keeps the intermediate layer alive while the second pass reads it and frees it on
    // return.
    LayerOwner across(RunPointDriver(layer, MarkerTile, &rows, p1));
    if (!across.get()) return 0;
    MarkerPass columns{across.get(), c, true, info.width, info.height};
    return RunPointDriver(across.get(), MarkerTile, &columns, p2);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtLightMarker(PixHandle layer, const int32_t* width, ProgressRecord* progress,
                         int32_t* out) noexcept {
    if (!layer || !width) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    if (!IsGrayLayer(layer) && LayerBits(layer) != 24) {
        if (out) *out = PXT_THROW_DEPTH;
        return 0;
    }
    PixHandle made = 0;
    try {
        made = RunMarker(layer, std::clamp(*width, 2, 32), progress);
    } catch (...) {
        made = 0;
    }
    // A failure at any stage, exceptions included, is reported as 1, and success as 0.
    if (out) *out = made ? 0 : 1;
    return made;
}
