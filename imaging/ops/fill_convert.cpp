// Fill with a colour at a transparency, optionally inside a selection, and the depth conversions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ops/drivers.h"
#include "imaging/ops/frame.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::PixRect;
using platform::pixpltfm::pixRectIntersect;

// Reads one 32-bit layer property. The call's result is ignored, so v starts at 0 and that is the
// answer when the call writes nothing.
int32_t GetLayerInt(PixHandle layer, int32_t id) {
    int32_t v = 0;
    pixGetLayerProperty(layer, id, &v, sizeof(v), nullptr);
    return v;
}

// Destroys the block at scope exit while b is still set, so the early returns in RunFill free
// whatever tile blocks exist by then.
struct OwnedBlock {
    BlockRecord* b = nullptr;
    ~OwnedBlock() {
        if (b) pixDestroyBlock(b);
    }
};

// The block goes into the layer, the block it displaces is destroyed; false when refused.
bool InsertInto(OwnedBlock& g, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(g.b, layer, nullptr);
    if (!placed) return false;
    if (placed != g.b) pixDestroyBlock(placed);
    pixUnlockBlock(g.b, 1);
    // The layer holds the block from here on. Left set, the pointer would make the destructor
    // destroy a block still in use.
    g.b = nullptr;
    return true;
}

// The area's bytes of an 8-bit layer into a zeroed block of the tile; at (dx, dy) in the layer's own
// coordinates. Pixels outside that layer read 0.
bool ReadBytes(BlockRecord* into, PixHandle layer, int32_t dx, int32_t dy) {
    PixRect r{};
    if (pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr) != sizeof(r)) return false;
    const PixRect own{0, 0, r.right - r.left, r.bottom - r.top};
    const PixRect want{into->left + dx, into->top + dy, into->right + dx, into->bottom + dy};
    PixRect in{};
    // No overlap is a success: the zeroed block already reads as unselected, or as mask 0.
    if (!pixRectIntersect(&in, &want, &own)) return true;
    // want may start left of or above the layer. With want.left -30 and in.left 0, the first byte
    // read lands 30 bytes into the row, and the bytes before it stay 0.
    uint8_t* at = into->data + int64_t{in.top - want.top} * into->stride + (in.left - want.left);
    return pixGetLayerBits(at, layer, in.left, in.top, in.right, in.bottom, into->stride) == 0;
}

struct Fill {
    int32_t g;     // the fill's opacity 0..255
    uint8_t f[3];  // blue, green, red; f[0] the gray value at 8 bits
    // When set, the filled pixels' mask bytes are written back as read, though the colour blend
    // still weighs them.
    bool keepMask;
};

// One tile: the pixels and mask bytes where the selection (if any) is not 0.
void FillTile(const Fill& fill, int32_t bits, const BlockRecord* src, uint8_t* dest, int64_t destStride,
              const uint8_t* maskSrc, uint8_t* maskDest, int64_t maskStride, const uint8_t* sel,
              int64_t selStride, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    const int32_t B = bits / 8;
    for (int32_t y = 0; y < h; ++y) {
        // The source block may begin before the tile, so its own left and top are subtracted; dest
        // and the mask and selection rows begin at the tile's corner.
        const uint8_t* s = src->data + int64_t{y0 + y - src->top} * src->stride + int64_t{x0 - src->left} * B;
        uint8_t* d = dest + y * destStride;
        const uint8_t* ms = maskSrc ? maskSrc + y * maskStride : nullptr;
        uint8_t* md = maskDest ? maskDest + y * maskStride : nullptr;
        const uint8_t* sl = sel ? sel + y * selStride : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            // Pixel and mask byte are copied first, so the two skips below leave the cell as it
            // was in the source.
            std::memcpy(d + x * B, s + x * B, static_cast<size_t>(B));
            if (md) md[x] = ms[x];
            // The selection is a yes or no test: a byte of 1 fills as strongly as 255.
            if (sl && sl[x] == 0) continue;
            const int32_t m = ms ? ms[x] : 255, g = fill.g;
            // Combined opacity of the fill over the pixel's mask. With m = 128 and g = 128, 16384
            // / 255 gives 64 and n is 192. Without a mask m is 255, so n is 255 and the blend
            // below is a plain one by g.
            const int32_t n = g + m - (m * g) / 255;
            if (md) md[x] = static_cast<uint8_t>(fill.keepMask ? m : n);
            // n is 0 when both the mask and the fill are 0; the skip prevents a division by zero.
            if (n == 0) continue;
            for (int32_t k = 0; k < B; ++k) {
                const int32_t c = s[x * B + k];
                // The fill's share is g / n. Since n is never below g, the result stays between
                // the old and the fill value: c = 100, fill 200, g = 128, n = 192 gives 100 +
                // 12800 / 192 = 166.
                d[x * B + k] = static_cast<uint8_t>(c + (fill.f[k] - c) * g / n);
            }
        }
    }
}

// Builds the result tile by tile in a pixel-less clone and does not write to the source layer's
// pixels. A failure or a cancel returns 0, and LayerOwner then destroys the partial result.
PixHandle RunFill(PixHandle layer, const FillRecord& record, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    Fill fill{};
    // Transparency in percent becomes opacity, rounded by the extra 50: 0 gives 255, 50 gives
    // 12800 / 100 = 128, and 100 gives 0. Values over 100 count as 100.
    fill.g = (25550 - 255 * std::min<int32_t>(record.transparency, 100)) / 100;
    if (info.bits == 24) {
        fill.f[0] = record.blue, fill.f[1] = record.green, fill.f[2] = record.red;
    } else {
        // The weights add up to 256, so white stays 255 after the shift; pure red gives 19635 >> 8
        // = 76.
        fill.f[0] = static_cast<uint8_t>((77 * record.red + 151 * record.green + 28 * record.blue) >> 8);
    }
    fill.keepMask = GetLayerInt(layer, PIX_LAYER_KEEP_MASK) != 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    const PixHandle mask = LayerMask(layer);
    PixHandle maskOut = 0;
    if (mask) {
        // The mask's cells the fill does not reach keep their bytes.
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        // Once attached, the mask clone goes with the result, so its owner lets go; maskOut
        // remains as the handle the tile loop writes through.
        maskOut = m.release();
    }
    PixRect selRect{};
    if (record.selection)
        pixGetLayerProperty(record.selection, PIX_LAYER_RECT, &selRect, sizeof(selRect), nullptr);
    // Shift from the layer's own coordinates to the selection's. With the layer's left at 100 and
    // the selection's at 130, dx is -30, so layer column 40 reads selection column 10.
    const int32_t dx = info.rect.left - selRect.left, dy = info.rect.top - selRect.top;
    const int64_t total = LayerBlockCount(layer);
    int64_t done = 0;
    const int32_t B = info.bits / 8;
    for (int32_t y = 0, row = 0; y < info.height; y += info.tileHeight, ++row) {
        const int32_t h = std::min(info.tileHeight, info.height - y);
        for (int32_t x = 0, col = 0; x < info.width; x += info.tileWidth, ++col) {
            const int32_t w = std::min(info.tileWidth, info.width - x);
            // Cancel is polled at columns 0, 15, 30 and so on, hence at least once for each row of
            // tiles, and before the block is locked.
            if (col % 15 == 0 && Cancelled(progress)) return 0;
            BlockRecord* s = pixLockBlock(layer, x, y, nullptr);
            if (!s) continue;  // an empty cell stays empty
            // Unlocks the source block on each way out of the iteration, including the early
            // returns below.
            struct Unlock {
                BlockRecord* b;
                ~Unlock() { pixUnlockBlock(b, 0); }
            } unlock{s};
            // FillTile indexes the source without bounds checks, so the block has to cover the
            // whole tile.
            if (!s->data || s->left > x || s->top > y || s->right < x + w || s->bottom < y + h) return 0;
            OwnedBlock dest{NewBlock(x, y, w, h, B)};
            OwnedBlock maskSrc{mask ? NewBlock(x, y, w, h, 1) : nullptr};
            OwnedBlock maskDest{mask ? NewBlock(x, y, w, h, 1) : nullptr};
            OwnedBlock sel{record.selection ? NewBlock(x, y, w, h, 1) : nullptr};
            if (!dest.b || (mask && (!maskSrc.b || !maskDest.b)) || (record.selection && !sel.b)) return 0;
            if (mask && !ReadBytes(maskSrc.b, mask, 0, 0)) return 0;
            if (record.selection && !ReadBytes(sel.b, record.selection, dx, dy)) return 0;
            FillTile(fill, info.bits, s, dest.b->data, dest.b->stride, mask ? maskSrc.b->data : nullptr,
                     mask ? maskDest.b->data : nullptr, mask ? maskDest.b->stride : 0,
                     record.selection ? sel.b->data : nullptr, record.selection ? sel.b->stride : 0, x, y, w,
                     h);
            if (!InsertInto(dest, result.get())) return 0;
            // The mask may be cut in blocks of its own size: its bytes are written, not its block.
            if (mask &&
                pixSetLayerBits(maskDest.b->data, maskOut, x, y, x + w, y + h, maskDest.b->stride, -1) != 0)
                return 0;
            // Skipped empty cells are not counted, which matches total, the layer's block count.
            ReportProgress(progress, ++done, total);
        }
    }
    return result.release();
}

// ---- Depth conversion ----

using RowConvert = void (*)(uint8_t* d, const uint8_t* s, int64_t pixels);

// Weights 1/8, 9/16 and 5/16 for the three bytes in order. Each term is truncated by itself, so
// three bytes of 255 give 31 + 15 + 127 + 15 + 63 = 251, and the sum cannot overflow a byte.
uint8_t Gray(const uint8_t* p) {
    return static_cast<uint8_t>(p[0] / 8 + p[1] / 16 + p[1] / 2 + p[2] / 16 + p[2] / 4);
}
void From24ToGray(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = Gray(s + 3 * i);
}
// Keeps the second byte of each sample, the high one in little-endian order.
void From16ToGray(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[i] = s[2 * i + 1];
}
// Writing the byte twice multiplies it by 257, so 255 becomes 65535 and From16ToGray gives back
// the exact value.
void FromGrayTo16(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[2 * i] = d[2 * i + 1] = s[i];
}
void FromGrayTo24(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
}
// Works on samples, not pixels: three to a pixel, the second byte of each kept.
void From48To24(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < 3 * n; ++i) d[i] = s[2 * i + 1];
}
void From24To48(uint8_t* d, const uint8_t* s, int64_t n) {
    for (int64_t i = 0; i < 3 * n; ++i) d[2 * i] = d[2 * i + 1] = s[i];
}

// Indexed by the target number, so the order must match the cases in PickConversion.
constexpr int32_t kTargetBits[] = {8, 16, 24, 48};

// The row conversion of the pair, null when the pair is not converted.
RowConvert PickConversion(PixHandle layer, int32_t target) {
    // An 8-bit layer whose picture has a palette is not gray by IsGrayLayer, so it finds no
    // conversion here.
    const int32_t bits = LayerBits(layer);
    switch (target) {
        case 0:
            return bits == 24 ? From24ToGray : bits == 16 ? From16ToGray : nullptr;
        case 1:
            return IsGrayLayer(layer) ? FromGrayTo16 : nullptr;
        case 2:
            return IsGrayLayer(layer) ? FromGrayTo24 : bits == 48 ? From48To24 : nullptr;
        case 3:
            return bits == 24 ? From24To48 : nullptr;
        default:
            return nullptr;
    }
}

// Bands of 8 rows through the row conversion. Only the cells the source holds blocks for are
// converted, so a sparse layer stays sparse.
PixHandle RunConvert(PixHandle layer, RowConvert convert, int32_t targetBits, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    LayerOwner result(pixCloneLayer(layer, 0, nullptr));
    if (!result.get()) return 0;
    ResetLayerKind(result.get());
    const int32_t none = 0;
    // The depth is set before pixels are written and then read back, because the writes below pack
    // their rows for targetBits.
    if (pixSetLayerProperty(result.get(), PIX_LAYER_BITS, &targetBits, sizeof(targetBits), 0) < 0 ||
        GetLayerInt(result.get(), PIX_LAYER_BITS) != targetBits)
        return 0;
    pixSetLayerProperty(result.get(), PIX_LAYER_PALETTE, &none, sizeof(none), 0);
    const int32_t cols = (info.width + info.tileWidth - 1) / info.tileWidth;
    const int32_t rows = (info.height + info.tileHeight - 1) / info.tileHeight;
    // One flag for each cell, row by row, found by trying to lock the source block there.
    std::vector<uint8_t> held(static_cast<size_t>(cols) * rows);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (BlockRecord* b = pixLockBlock(layer, c * info.tileWidth, r * info.tileHeight, nullptr)) {
                held[static_cast<size_t>(r) * cols + c] = 1;
                pixUnlockBlock(b, 0);
            }
    const int64_t inBytes = info.bits / 8, outBytes = targetBits / 8;
    WorkBuffer in, out;
    // Room for a full-width band of 8 rows. Rows are packed without padding, and the runs below
    // are at most that wide and high.
    if (!in.Allocate(8 * inBytes * info.width) || !out.Allocate(8 * outBytes * info.width)) return 0;
    const int64_t bands = (int64_t{info.height} + 7) / 8;
    for (int64_t k = 0; k < bands; ++k) {
        if (k % 15 == 0 && Cancelled(progress)) return 0;
        const int32_t top = static_cast<int32_t>(k * 8), bottom = std::min(top + 8, info.height);
        for (int32_t y = top; y < bottom;) {
            const int32_t r = y / info.tileHeight;
            // A band is cut where a row of tiles ends, so one row of flags covers the part. With
            // tiles 100 high, the band 96 to 104 is done as 96 to 100 and 100 to 104.
            const int32_t partBottom = std::min(bottom, (r + 1) * info.tileHeight);
            for (int32_t c = 0; c < cols;) {
                if (!held[static_cast<size_t>(r) * cols + c]) {
                    ++c;
                    continue;
                }
                // Neighbouring held cells are converted in one go: flags 1, 1, 0, 1 give a run of
                // columns 0 and 1, then column 3 alone.
                int32_t end = c;
                while (end < cols && held[static_cast<size_t>(r) * cols + end]) ++end;
                // The last tile may reach past the layer's edge, so the run is cut at the width.
                const int32_t left = c * info.tileWidth, right = std::min(end * info.tileWidth, info.width);
                const int64_t n = right - left, h = partBottom - y;
                if (pixGetLayerBits(in.data(), layer, left, y, right, partBottom,
                                    static_cast<int32_t>(n * inBytes)) != 0)
                    return 0;
                for (int64_t i = 0; i < h; ++i)
                    convert(out.data() + i * n * outBytes, in.data() + i * n * inBytes, n);
                if (pixSetLayerBits(out.data(), result.get(), left, y, right, partBottom,
                                    static_cast<int32_t>(n * outBytes), -1) != 0)
                    return 0;
                c = end;
            }
            y = partBottom;
        }
        ReportProgress(progress, k + 1, bands);
    }
    // The mask is copied with its pixels and keeps its own depth; the row conversion does not
    // touch it.
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(result.get(), m.get())) return 0;
        m.release();
    }
    return result.release();
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

// *out is written for refused arguments and depths. A failed or cancelled run shows as a 0 return
// with *out left as it was.
PixHandle pxtFillColor(PixHandle layer, const FillRecord* record, ProgressRecord* progress,
                       int32_t* out) noexcept {
    if (!layer || !record) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    // A selection must be an 8-bit layer: its bytes are read into 8-bit blocks.
    if (record->selection &&
        (pixCheckBaseObjectType(record->selection, 0) != 1 || LayerBits(record->selection) != 8)) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    // RunFill relies on this test: Fill holds three colour bytes, and FillTile reads one for each
    // byte of a pixel.
    if (!IsGrayLayer(layer) && LayerBits(layer) != 24) {
        if (out) *out = PXT_THROW_DEPTH;
        return 0;
    }
    // The function is noexcept, so an exception leaving it would end the program; it becomes a 0
    // return here.
    try {
        return RunFill(layer, *record, progress);
    } catch (...) {
        return 0;
    }
}

PixHandle pxtConvertLayer(PixHandle layer, int32_t target, ProgressRecord* progress, int32_t* out) noexcept {
    // The range check also protects the kTargetBits lookup below.
    if (!layer || target < 0 || target > 3) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    const RowConvert convert = PickConversion(layer, target);
    if (!convert) {
        if (out) *out = PXT_THROW_DEPTH;
        return 0;
    }
    try {
        return RunConvert(layer, convert, kTargetBits[target], progress);
    } catch (...) {
        return 0;
    }
}

PixHandle pxtConvertLayer24ToGray(PixHandle layer, int32_t* out) noexcept {
    if (!layer) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    // Another depth returns 0 without writing *out.
    if (LayerBits(layer) != 24) return 0;
    try {
        return RunConvert(layer, From24ToGray, 8, nullptr);
    } catch (...) {
        return 0;
    }
}
