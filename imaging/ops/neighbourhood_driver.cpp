// Neighbourhood filters over large bands: the band with its margins in one block, the proc's result
// written back over the band without its margins. Progress and cancel are the proc's, through the
// band record.
#include <algorithm>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {

namespace {
// Frees whichever of the two work blocks exist on every way out of the driver, early returns
// included.
struct Blocks {
    BlockRecord* first = nullptr;
    BlockRecord* second = nullptr;
    ~Blocks() {
        if (first) pixDestroyBlock(first);
        if (second) pixDestroyBlock(second);
    }
};
}  // namespace

// Covers the layer in square bands. Each is read with its margins, passed to the proc and written
// back without them, so the proc sees real neighbours except at the layer's edges. Any failure
// returns 0 and drops the partial result.
PixHandle ProcessNeighbourhoodLayer(PixHandle layer, NeighbourhoodOpRecord* record) {
    LayerInfo info;
    if (!layer || !record || !record->proc || !ReadLayerInfo(layer, info)) return 0;
    if (record->lead < 0 || record->trail < 0) return 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    const PixHandle mask = LayerMask(layer);
    PixHandle maskOut = 0;
    if (mask) {
        // With keepMask the clone is attached and left alone. Otherwise maskOut is set and each
        // band gets a second pass that filters the mask too.
        LayerOwner m(pixCloneLayer(mask, record->keepMask ? 1 : 0, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        // The result layer owns the mask once it is attached, so the local owner gives it up.
        const PixHandle attached = m.release();
        if (!record->keepMask) maskOut = attached;
    }
    // Not reset between calls: a proc that changes where it leaves its output must set this each
    // time.
    int32_t resultInSource = 1;
    ProgressRecord band{};
    ProgressRecord* bandProgress = nullptr;
    if (record->progress) {
        // A copy, since each band narrows the range; the caller's start and end stay unchanged.
        band = *record->progress;
        bandProgress = &band;
    }
    const int64_t bytes = info.bits / 8, lead = record->lead, trail = record->trail;
    const int64_t W = info.width, H = info.height;
    Blocks blocks;
    int64_t s = 0;
    // Takes the first side for which both blocks can be had. A side whose size is beyond 32 bits
    // is passed over, and failing to allocate at side 1 ends the attempt.
    for (int32_t side : kBandSides) {
        s = side;
        const int64_t bw = std::min(s + lead + trail, W), bh = std::min(s + lead + trail, H);
        // Sized for the layer's own pixels, which also leaves room for the mask pass at one byte
        // per pixel.
        const int64_t size = bytes * bw * bh;
        if (size > INT32_MAX) continue;  // refused: beyond 32 bits
        blocks.first = pixCreateBlock(static_cast<int32_t>(size), 1, nullptr);
        blocks.second = blocks.first ? pixCreateBlock(static_cast<int32_t>(size), 1, nullptr) : nullptr;
        if (blocks.first && blocks.second) break;
        if (blocks.first) pixDestroyBlock(blocks.first);
        // Cleared so that the destructor does not free the same block again.
        blocks.first = nullptr;
        if (side == 1) return 0;
    }
    if (!blocks.first || !blocks.second) return 0;
    const int64_t callerStart = record->progress ? record->progress->start : 0;
    const int64_t callerEnd = record->progress ? record->progress->end : 0;
    for (int64_t y = 0; y < H; y += s) {
        // Margins stop at the layer's edges. With s = 256, lead 3 and trail 3, the band at y = 256
        // reads rows 253 to 514, while the one at y = 0 starts at row 0.
        const int64_t sourceTop = std::max<int64_t>(y - lead, 0);
        const int64_t sourceBottom = std::min(y + s + trail, H), bandBottom = std::min(y + s, H);
        int64_t rowStart = 0, rowEnd = 0;
        if (bandProgress) {
            // The row's share follows the height done: over a range of 0 to 100 with H = 1000, a
            // first band of 256 rows ends at 25.
            rowEnd = callerStart + (callerEnd - callerStart) * bandBottom / H;
            rowStart = band.start;
        }
        for (int64_t x = 0; x < W; x += s) {
            const int64_t sourceLeft = std::max<int64_t>(x - lead, 0);
            const int64_t sourceRight = std::min(x + s + trail, W), bandRight = std::min(x + s, W);
            const int64_t sw = sourceRight - sourceLeft, sh = sourceBottom - sourceTop;
            if (bandProgress) {
                band.end = static_cast<int32_t>(rowStart + (rowEnd - rowStart) * bandRight / W);
                // With a mask to filter, the layer pass gets only the first half of the band's
                // range.
                if (maskOut)
                    band.end = static_cast<int32_t>(band.start + (int64_t{band.end} - band.start) / 2);
            }
            for (int pass = 0; pass < (maskOut ? 2 : 1); ++pass) {
                const int64_t px = pass ? 1 : bytes;
                const int64_t rowBytes = sw * px;
                uint8_t* first = blocks.first->data;
                // Clears what the previous band left, so places the read does not fill are 0.
                platform::pixpltfm::pixMemZero(first, static_cast<size_t>(rowBytes * sh));
                if (pixGetLayerBits(first, pass ? mask : layer, static_cast<int32_t>(sourceLeft),
                                    static_cast<int32_t>(sourceTop), static_cast<int32_t>(sourceRight),
                                    static_cast<int32_t>(sourceBottom), static_cast<int32_t>(rowBytes)) != 0)
                    return 0;
                if (pass && bandProgress) {
                    // The mask pass takes up where the layer pass ended and runs to the band's
                    // full end.
                    band.start = band.end;
                    band.end = static_cast<int32_t>(rowStart + (rowEnd - rowStart) * bandRight / W);
                }
                if (!record->proc(first, blocks.second->data, static_cast<int32_t>(sw),
                                  static_cast<int32_t>(sh), pass ? 8 : info.bits, &resultInSource,
                                  bandProgress, record->parameter))
                    return 0;
                // Steps over the margins actually read: the offset is lead for inner bands but 0
                // at the top and left edges. The stride stays that of the widened rectangle.
                const uint8_t* out = (resultInSource ? first : blocks.second->data) +
                                     (y - sourceTop) * rowBytes + (x - sourceLeft) * px;
                if (pixSetLayerBits(out, pass ? maskOut : result.get(), static_cast<int32_t>(x),
                                    static_cast<int32_t>(y), static_cast<int32_t>(bandRight),
                                    static_cast<int32_t>(bandBottom), static_cast<int32_t>(rowBytes),
                                    -1) != 0)
                    return 0;
            }
            // The next band starts where this one ended, and the next row of bands takes its start
            // from here too.
            if (bandProgress) band.start = band.end;
        }
    }
    return result.release();
}

}  // namespace imaging::ops
