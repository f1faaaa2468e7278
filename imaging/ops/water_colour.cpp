// Water colour: darkened tones, a mode filter over the neighbourhood (colour bins of 3-3-2 bits at 24
// bits), then a median filter for gray layers or a sharpening along the rows for 24-bit ones. Every
// pass makes a new layer on the point driver; its tile procs read across block borders, so the
// result does not depend on the block size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/frame.h"
#include "imaging/ops/table_tiles.h"

namespace imaging::ops {
namespace {

struct WaterPass {
    int32_t level;
    int32_t width, height;
    PixHandle layer;  // the layer the pass reads
    uint8_t darken[256];
};

// (block's rectangle grown by `by`, cut to the layer) read into a zeroed buffer of packed rows.
bool FetchAround(const BlockRecord* dest, const WaterPass& p, int32_t by, int32_t bytes, PixRect& box,
                 std::vector<uint8_t>& pixels) {
    box = {std::max(dest->left - by, 0), std::max(dest->top - by, 0), std::min(dest->right + by, p.width),
           std::min(dest->bottom + by, p.height)};
    const int64_t stride = int64_t{box.right - box.left} * bytes;
    pixels.assign(static_cast<size_t>(stride * (box.bottom - box.top)), 0);
    return pixGetLayerBits(pixels.data(), p.layer, box.left, box.top, box.right, box.bottom,
                           static_cast<int32_t>(stride)) == 0;
}

void CopyBlock(BlockRecord* dest, const BlockRecord* src, int32_t bytes) {
    const int32_t w = dest->right - dest->left;
    for (int32_t y = dest->top; y < dest->bottom; ++y)
        std::memcpy(dest->data + int64_t{y - dest->top} * dest->stride,
                    src->data + int64_t{y - src->top} * src->stride + int64_t{dest->left - src->left} * bytes,
                    static_cast<size_t>(w) * bytes);
}

int32_t DarkenTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = static_cast<const WaterPass*>(parameters);
    const int32_t B = bits / 8, w = dest->right - dest->left;
    CopyBlock(dest, src, B);
    for (int32_t y = 0; y < dest->bottom - dest->top; ++y) {
        uint8_t* d = dest->data + int64_t{y} * dest->stride;
        for (int32_t x = 0; x < w * B; x += B) {
            // A pixel with a byte of 250 or more stays as it is.
            if (B == 3 && (d[x] >= 250 || d[x + 1] >= 250 || d[x + 2] >= 250)) continue;
            for (int32_t k = 0; k < B; ++k) d[x + k] = p->darken[d[x + k]];
        }
    }
    return 1;
}

// Counts of values (or colour bins) with the lowest most frequent one kept as the counts change: an
// add can only raise it, a removal from it makes it looked for again.
struct ModeCounts {
    int32_t count[256];
    uint8_t colour[256][3];  // the colour last added to each bin
    int32_t best = 0;
    bool stale = false;
    void Clear() {
        std::memset(count, 0, sizeof(count));
        best = 0, stale = false;
    }
    void Add(int32_t bin) {
        const int32_t c = ++count[bin];
        if (!stale && (c > count[best] || (c == count[best] && bin < best))) best = bin;
    }
    void Remove(int32_t bin) {
        if (count[bin] > 0) --count[bin];
        if (bin == best) stale = true;
    }
    int32_t Mode() {
        if (stale) {
            best = 0;
            for (int32_t b = 1; b < 256; ++b)
                if (count[b] > count[best]) best = b;
            stale = false;
        }
        return best;
    }
};

inline int32_t ColourBin(const uint8_t* bgr) {
    return (bgr[2] & 0xE0) | ((bgr[1] >> 3) & 0x1C) | (bgr[0] >> 6);
}

int32_t ModeTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) {
    if (bits != 8 && bits != 24) return 0;
    const auto* p = static_cast<const WaterPass*>(parameters);
    const int32_t B = bits / 8, W = p->width, H = p->height;
    CopyBlock(dest, src, B);
    const int32_t b = std::min({p->level, W, H});
    if (b == 1) return 1;
    PixRect box;
    std::vector<uint8_t> pixels;
    if (!FetchAround(dest, *p, b, B, box, pixels)) return 0;
    const int64_t stride = int64_t{box.right - box.left} * B;
    // Rows within b of the layer's top or bottom keep their values; columns near the left and right
    // edges take shrunk windows: 0 .. 2x on the left (cut to the layer), x - b .. W - 1 on the right.
    auto first = [&](int32_t x) { return x < b ? 0 : x - b; };
    auto last = [&](int32_t x) { return x < b ? std::min(2 * x, W - 1) : std::min(x + b, W - 1); };
    ModeCounts counts;
    for (int32_t y = std::max(dest->top, b); y < std::min(dest->bottom, H - b); ++y) {
        counts.Clear();
        auto column = [&](int32_t cx, bool add) {
            const uint8_t* s = pixels.data() + int64_t{y - b - box.top} * stride + int64_t{cx - box.left} * B;
            for (int32_t yy = 0; yy <= 2 * b; ++yy, s += stride) {
                const int32_t bin = B == 1 ? s[0] : ColourBin(s);
                if (!add) {
                    counts.Remove(bin);
                    continue;
                }
                counts.Add(bin);
                if (B == 3) std::memcpy(counts.colour[bin], s, 3);
            }
        };
        int32_t a = first(dest->left), z = last(dest->left);
        for (int32_t cx = a; cx <= z; ++cx) column(cx, true);
        uint8_t* d = dest->data + int64_t{y - dest->top} * dest->stride;
        for (int32_t x = dest->left; x < dest->right; ++x) {
            for (const int32_t to = last(x); z < to;) column(++z, true);
            for (const int32_t from = first(x); a < from; ++a) column(a, false);
            const int32_t mode = counts.Mode();
            if (B == 1)
                d[x - dest->left] = static_cast<uint8_t>(mode);
            else
                std::memcpy(d + int64_t{x - dest->left} * 3, counts.colour[mode], 3);
        }
    }
    return 1;
}

// The median of the (2s + 1)-square, rows and columns clamped to the layer; the histogram slides along
// each row and the median moves from the previous one.
int32_t MedianTile(BlockRecord* dest, BlockRecord*, int32_t bits, void* parameters) {
    if (bits != 8) return 0;
    const auto* p = static_cast<const WaterPass*>(parameters);
    const int32_t s = p->level, W = p->width, H = p->height;
    PixRect box;
    std::vector<uint8_t> pixels;
    if (!FetchAround(dest, *p, s, 1, box, pixels)) return 0;
    const int64_t stride = box.right - box.left;
    const int32_t half = ((2 * s + 1) * (2 * s + 1) + 1) / 2;
    int32_t hist[256];
    for (int32_t y = dest->top; y < dest->bottom; ++y) {
        std::memset(hist, 0, sizeof(hist));
        int32_t median = 0, below = 0;  // below: values under the median
        auto column = [&](int32_t cx, int32_t delta) {
            cx = std::clamp(cx, 0, W - 1);
            for (int32_t yy = y - s; yy <= y + s; ++yy) {
                const int32_t v = pixels[static_cast<size_t>((std::clamp(yy, 0, H - 1) - box.top) * stride +
                                                             (cx - box.left))];
                hist[v] += delta;
                if (v < median) below += delta;
            }
        };
        for (int32_t cx = dest->left - s; cx <= dest->left + s; ++cx) column(cx, 1);
        uint8_t* d = dest->data + int64_t{y - dest->top} * dest->stride;
        for (int32_t x = dest->left; x < dest->right; ++x) {
            if (x > dest->left) {
                column(x - s - 1, -1);
                column(x + s, 1);
            }
            while (below >= half) below -= hist[--median];
            while (below + hist[median] < half) below += hist[median++];
            d[x - dest->left] = static_cast<uint8_t>(median);
        }
    }
    return 1;
}

// Each 24-bit row, its first and last row and column kept, in place from the left: every byte becomes
// (4 c - left - right) >> 1 clamped, the left neighbour already sharpened. The rows are read and
// written through the blocks the layer holds, run by run of held cells: a cell without a block reads
// 0, and its pixels would sharpen to 0 (nothing but negative terms), so each run starts after a 0.
// False on a cancel.
bool SharpenRows(PixHandle layer, const LayerInfo& info, const ProgressRecord* progress) {
    const int32_t W = info.width, H = info.height, tw = info.tileWidth;
    const int32_t cols = (W + tw - 1) / tw;
    std::vector<BlockRecord*> blocks(static_cast<size_t>(cols));
    std::vector<uint8_t> row;
    for (int32_t top = 0; top < H; top += info.tileHeight) {
        if (Cancelled(progress)) return false;
        for (int32_t c = 0; c < cols; ++c) blocks[c] = pixLockBlock(layer, c * tw, top, nullptr);
        for (int32_t c0 = 0; c0 < cols;) {
            if (!blocks[c0]) {
                ++c0;
                continue;
            }
            int32_t c1 = c0;
            while (c1 + 1 < cols && blocks[c1 + 1]) ++c1;
            // Columns a .. b - 1 held; the buffer holds a - 1 .. b (0 where outside or empty).
            const int32_t a = c0 * tw, b = std::min((c1 + 1) * tw, W);
            row.assign(static_cast<size_t>(b - a + 2) * 3, 0);
            for (int32_t y = std::max(top, 1); y < std::min(top + info.tileHeight, H - 1); ++y) {
                for (int32_t c = c0; c <= c1; ++c) {
                    const BlockRecord* k = blocks[c];
                    const int32_t x0 = c * tw, n = std::min(tw, W - x0);
                    std::memcpy(row.data() + int64_t{x0 - a + 1} * 3,
                                k->data + int64_t{y - k->top} * k->stride + int64_t{x0 - k->left} * 3,
                                static_cast<size_t>(n) * 3);
                }
                const int32_t from = std::max(a, 1), to = std::min(b, W - 1);  // sharpened columns
                for (int64_t i = int64_t{from - a + 1} * 3; i < int64_t{to - a + 1} * 3; ++i)
                    row[i] =
                        static_cast<uint8_t>(std::clamp((4 * row[i] - row[i - 3] - row[i + 3]) >> 1, 0, 255));
                for (int32_t c = c0; c <= c1; ++c) {
                    BlockRecord* k = blocks[c];
                    const int32_t x0 = c * tw, n = std::min(tw, W - x0);
                    std::memcpy(k->data + int64_t{y - k->top} * k->stride + int64_t{x0 - k->left} * 3,
                                row.data() + int64_t{x0 - a + 1} * 3, static_cast<size_t>(n) * 3);
                }
            }
            c0 = c1 + 1;
        }
        for (BlockRecord* b : blocks)
            if (b) pixUnlockBlock(b, 1);
    }
    return true;
}

PixHandle RunWaterColour(PixHandle layer, int32_t level, int32_t darkness, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    const bool gray = info.bits == 8;
    const int32_t passes = 1 + (darkness > 0 ? 1 : 0) + (gray ? 1 : 0);
    // Each pass's share of the caller's range, from a local copy.
    ProgressRecord shares[3];
    ProgressRecord* share[3] = {nullptr, nullptr, nullptr};
    if (progress) {
        const int64_t start = progress->start, range = int64_t{progress->end} - progress->start;
        const int64_t ends[3] = {start + range / passes,
                                 gray ? start + range * (darkness > 0 ? 2 : 1) / passes : progress->end,
                                 progress->end};
        int64_t from = start;
        for (int32_t i = 0, pass = darkness > 0 ? 0 : 1; pass < 3; ++pass) {
            if (pass == 2 && !gray) break;
            shares[i] = *progress;
            shares[i].start = static_cast<int32_t>(from);
            shares[i].end = static_cast<int32_t>(ends[pass]);
            from = ends[pass];
            share[i] = &shares[i];
            ++i;
        }
    }
    int32_t next = 0;
    WaterPass p{level, info.width, info.height, layer, {}};
    LayerOwner darkened;
    if (darkness > 0) {
        const float power = 1.0f + static_cast<float>(darkness) * 0.33333334f;
        for (int32_t v = 0; v < 256; ++v)
            p.darken[v] = static_cast<uint8_t>(std::clamp(
                static_cast<int32_t>(powf(static_cast<float>(v) * 0.003921569f, power) * 255.0f), 0, 255));
        darkened.reset(RunPointDriver(layer, DarkenTile, &p, share[next++]));
        if (!darkened.get()) return 0;
        p.layer = darkened.get();
    }
    LayerOwner moded(RunPointDriver(p.layer, ModeTile, &p, share[next++]));
    darkened.reset(0);
    if (!moded.get()) return 0;
    if (!gray) return SharpenRows(moded.get(), info, progress) ? moded.release() : 0;
    p.layer = moded.get();
    return RunPointDriver(moded.get(), MedianTile, &p, share[next]);
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtWaterColor(PixHandle layer, const WaterColorParams* params, ProgressRecord* progress,
                        int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (!GrayOr24(layer)) return Refuse(out, PXT_THROW_DEPTH), 0;
    const int32_t level = std::clamp(params->level, 1, 6), darkness = std::clamp(params->darkness, 0, 10);
    return SecondGuard(out, [&] { return RunWaterColour(layer, level, darkness, progress); });
}
