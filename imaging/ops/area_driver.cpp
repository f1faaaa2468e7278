// The area driver: each block-sized tile with its margins is read into one work buffer, the proc
// writes the tile's pixels over it or into the second buffer, and they go into the result.
#include <algorithm>

#include "imaging/ops/frame.h"

using namespace imaging::ops;
using platform::pixpltfm::pixMemZero;

// The record's proc gets the tile with its margins in the first buffer, a second buffer of the
// same size and both rectangles. Until the final release the new layer belongs to its LayerOwner,
// so a cancel or a failed step returns 0 and no half-made layer.
PixHandle PxtProc_PixelCorrelation_Layer(PixHandle layer, AreaOpRecord* record) noexcept {
    LayerInfo info;
    if (!layer || !record || !record->proc || !ReadLayerInfo(layer, info)) return 0;
    if (record->lead < 0 || record->trail < 0) return 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    const PixHandle mask = LayerMask(layer);
    PixHandle maskOut = 0;
    if (mask) {
        // With keepMask the clone is attached and maskOut stays 0, so the mask skips the proc.
        // Without it the clone is the target of pass 1. m owns the clone until AttachMask has
        // succeeded.
        LayerOwner m(pixCloneLayer(mask, record->keepMask ? 1 : 0, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        const PixHandle attached = m.release();
        if (!record->keepMask) maskOut = attached;
    }
    ProgressRecord* progress = record->progress;
    // Set once, not per tile: a proc that leaves the flag alone has its output read from the first
    // buffer, and a value it writes holds for later calls until it writes another.
    int32_t resultInSource = 1;
    int64_t count = 0;
    const int64_t total = LayerBlockCount(layer);
    const int64_t bytes = info.bits / 8;
    const int64_t lead = record->lead, trail = record->trail;
    // The largest source rectangle, capped by the layer. With lead and trail 2 and tiles 256 wide,
    // a layer 1000 wide needs 260 columns and one 100 wide needs 100.
    const int64_t bw = std::min<int64_t>(lead + trail + info.tileWidth, info.width);
    const int64_t bh = std::min<int64_t>(lead + trail + info.tileHeight, info.height);
    WorkBuffer a, b;
    if (!a.Allocate(bytes * bw * bh) || !b.Allocate(bytes * bw * bh)) return 0;
    for (int64_t y = 0; y < info.height; y += info.tileHeight) {
        // Margins are cut at the layer's edges and not padded, so the proc has to compare the two
        // rectangles to learn how much margin it has.
        const int64_t sourceTop = std::max<int64_t>(y - lead, 0);
        const int64_t sourceBottom = std::min<int64_t>(y + info.tileHeight + trail, info.height);
        const int64_t tileBottom = std::min<int64_t>(y + info.tileHeight, info.height);
        for (int64_t x = 0; x < info.width; x += info.tileWidth) {
            if (Cancelled(progress)) return 0;
            const int64_t sourceLeft = std::max<int64_t>(x - lead, 0);
            const int64_t sourceRight = std::min<int64_t>(x + info.tileWidth + trail, info.width);
            const int64_t tileRight = std::min<int64_t>(x + info.tileWidth, info.width);
            const PixRect sourceRect{static_cast<int32_t>(sourceLeft), static_cast<int32_t>(sourceTop),
                                     static_cast<int32_t>(sourceRight), static_cast<int32_t>(sourceBottom)};
            const PixRect tileRect{static_cast<int32_t>(x), static_cast<int32_t>(y),
                                   static_cast<int32_t>(tileRight), static_cast<int32_t>(tileBottom)};
            const int64_t sw = sourceRight - sourceLeft, sh = sourceBottom - sourceTop;
            // Pass 0 the layer, pass 1 the mask when it goes through the proc.
            for (int pass = 0; pass < (maskOut ? 2 : 1); ++pass) {
                const int64_t px = pass ? 1 : bytes;
                const int64_t rowBytes = sw * px;
                // Cells the source holds nothing for read 0, not the previous tile's pixels.
                pixMemZero(a.data(), static_cast<size_t>(rowBytes * sh));
                if (pixGetLayerBits(a.data(), pass ? mask : layer, sourceRect.left, sourceRect.top,
                                    sourceRect.right, sourceRect.bottom, static_cast<int32_t>(rowBytes)) != 0)
                    return 0;
                if (!record->proc(a.data(), b.data(), &sourceRect, &tileRect, pass ? 8 : info.bits,
                                  &resultInSource, record->parameter))
                    return 0;
                // Steps over the margin actually read. For the 24-bit tile at x = 256 with lead 2,
                // sourceLeft is 254 and 6 bytes are skipped; at x = 0 nothing is. The same offset
                // serves both buffers, so the proc must lay out the second one with the source
                // rectangle's rows.
                const uint8_t* out = (resultInSource ? a.data() : b.data()) + (y - sourceTop) * rowBytes +
                                     (x - sourceLeft) * px;
                if (pixSetLayerBits(out, pass ? maskOut : result.get(), tileRect.left, tileRect.top,
                                    tileRect.right, tileRect.bottom, static_cast<int32_t>(rowBytes), -1) != 0)
                    return 0;
            }
            ++count;
            ReportProgress(progress, count, total);
        }
    }
    return result.release();
}
