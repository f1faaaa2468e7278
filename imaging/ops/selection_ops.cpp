// Selection operations: union, difference and intersection, the bounding box, the empty border, growing
// and the box mean. Selections are 8-bit layers in picture coordinates; they are read through the
// engine's clean reads (pixGetLayerBits, blocks locked and released unchanged), so neither a selection
// nor its picture reads as changed.
#include <algorithm>
#include <vector>

#include "imaging/ops/frame.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::pixMemZero;

PixRect LayerRect(PixHandle l) {
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

bool IsSelection(PixHandle l) {
    LayerInfo info;
    return ReadLayerInfo(l, info) && info.bits == 8;
}

bool Intersect(const PixRect& a, const PixRect& b, PixRect& out) {
    out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

// The selection's bytes over area (picture coordinates) into rows of the stride; bytes outside the
// selection are left as they are.
bool ReadSelection(PixHandle sel, const PixRect& area, uint8_t* rows, int64_t stride) {
    const PixRect r = LayerRect(sel);
    PixRect part;
    if (!Intersect(r, area, part)) return true;
    uint8_t* first = rows + (int64_t{part.top} - area.top) * stride + (int64_t{part.left} - area.left);
    return pixGetLayerBits(first, sel, part.left - r.left, part.top - r.top, part.right - r.left,
                           part.bottom - r.top, static_cast<int32_t>(stride)) == 0;
}

// A free 8-bit layer over the rectangle (picture coordinates), 0 when it cannot be made.
PixHandle NewSelection(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX) return 0;
    if (right - left < 1 || bottom - top < 1 || right - left > PIX_MAX_SIDE || bottom - top > PIX_MAX_SIDE)
        return 0;
    LayerOwner l(pixCreateLayer(static_cast<int32_t>(left), static_cast<int32_t>(top),
                                static_cast<int32_t>(right), static_cast<int32_t>(bottom), nullptr));
    const int32_t eight = 8;
    if (!l.get() || pixSetLayerProperty(l.get(), PIX_LAYER_BITS, &eight, sizeof(eight), 0) < 0) return 0;
    return l.release();
}

// A new selection whose every cell holds a uniform block of 0 (no pixel memory until written).
PixHandle NewEmptySelection(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    LayerOwner l(NewSelection(left, top, right, bottom));
    if (!l.get()) return 0;
    const int32_t w = static_cast<int32_t>(right - left), h = static_cast<int32_t>(bottom - top);
    if (pixSetLayerBits(nullptr, l.get(), 0, 0, w, h, 0, 0) != 0) return 0;
    return l.release();
}

int32_t CellState(PixHandle layer, const PixRect& cell);

// Puts a block of our own into the layer; false (the block destroyed) when the layer refuses it.
bool InsertNew(BlockRecord* block, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(block, layer, nullptr);
    if (!placed) {
        pixDestroyBlock(block);
        return false;
    }
    if (placed != block) pixDestroyBlock(placed);
    pixUnlockBlock(block, 1);
    return true;
}

struct Tile {
    int32_t col, row, cols;
    PixRect rect;  // layer coordinates
};

// Every cell of the layer's grid, row by row; the visitor answers false to stop.
template <class F>
bool ForEachTile(const LayerInfo& info, F&& visit) {
    const int32_t cols = (info.width + info.tileWidth - 1) / info.tileWidth;
    for (int32_t y = 0, row = 0; y < info.height; y += info.tileHeight, ++row)
        for (int32_t x = 0, col = 0; x < info.width; x += info.tileWidth, ++col) {
            const Tile t{col, row, cols,
                         PixRect{x, y, std::min(x + info.tileWidth, info.width),
                                 std::min(y + info.tileHeight, info.height)}};
            if (!visit(t)) return false;
        }
    return true;
}

// 1 when the cell holds a block (a lock released unchanged finds it), 0 when not, -1 when the lock
// failed.
int32_t CellState(PixHandle layer, const PixRect& cell) {
    int32_t error = 0;
    BlockRecord* b = pixLockBlock(layer, cell.left, cell.top, &error);
    if (!b) return error ? -1 : 0;
    pixUnlockBlock(b, 0);
    return 1;
}

PixRect ToPicture(const PixRect& r, const PixRect& origin) {
    return {r.left + origin.left, r.top + origin.top, r.right + origin.left, r.bottom + origin.top};
}

// Fills a new layer over its whole rectangle tile by tile: combine(block bytes, stride, tile in picture
// coordinates) -> false to fail. Returns the layer, 0 on any failure.
template <class F>
PixHandle BuildSelection(const PixRect& over, F&& combine) {
    LayerOwner made(NewSelection(over.left, over.top, over.right, over.bottom));
    LayerInfo info;
    if (!made.get() || !ReadLayerInfo(made.get(), info)) return 0;
    const bool ok = ForEachTile(info, [&](const Tile& t) {
        BlockRecord* b =
            NewBlock(t.rect.left, t.rect.top, t.rect.right - t.rect.left, t.rect.bottom - t.rect.top, 1);
        if (!b) return false;
        if (!combine(b->data, int64_t{b->stride}, ToPicture(t.rect, over))) {
            pixDestroyBlock(b);
            return false;
        }
        return InsertNew(b, made.get());
    });
    return ok ? made.release() : 0;
}

PixHandle Union(PixHandle a, PixHandle b) {
    if (!a) return b;
    if (!IsSelection(a)) return 0;
    if (!b) return pixCloneLayer(a, 1, nullptr);
    if (!IsSelection(b)) return 0;
    const PixRect ra = LayerRect(a), rb = LayerRect(b);
    const PixRect u{std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
                    std::max(ra.bottom, rb.bottom)};
    std::vector<uint8_t> work;
    return BuildSelection(u, [&](uint8_t* px, int64_t stride, const PixRect& tile) {
        const int32_t w = tile.right - tile.left, h = tile.bottom - tile.top;
        work.assign(static_cast<size_t>(stride) * h, 0);
        if (!ReadSelection(a, tile, px, stride) || !ReadSelection(b, tile, work.data(), stride)) return false;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* x = px + y * stride;
            const uint8_t* v = work.data() + y * stride;
            for (int32_t i = 0; i < w; ++i) x[i] = static_cast<uint8_t>(x[i] + v[i] - x[i] * v[i] / 255);
        }
        return true;
    });
}

// The smallest rectangle (picture coordinates) holding every nonzero byte; false when none, or when a
// block cannot be read.
bool Bounds(PixHandle sel, PixRect& box) {
    LayerInfo info;
    if (!ReadLayerInfo(sel, info)) return false;
    const PixRect origin = info.rect;
    bool any = false;
    std::vector<uint8_t> px;
    const bool read = ForEachTile(info, [&](const Tile& t) {
        const int32_t state = CellState(sel, t.rect);
        if (state <= 0) return state == 0;
        const int32_t w = t.rect.right - t.rect.left, h = t.rect.bottom - t.rect.top;
        px.assign(static_cast<size_t>(w) * h, 0);
        if (pixGetLayerBits(px.data(), sel, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom, w) != 0)
            return false;
        int32_t l = INT32_MAX, tp = INT32_MAX, r = INT32_MIN, bt = INT32_MIN;
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* row = px.data() + static_cast<size_t>(y) * w;
            int32_t first = 0;
            while (first < w && !row[first]) ++first;
            if (first == w) continue;
            int32_t last = w - 1;
            while (!row[last]) --last;
            l = std::min(l, first), r = std::max(r, last + 1);
            tp = std::min(tp, y), bt = y + 1;
        }
        if (r == INT32_MIN) return true;
        const PixRect found =
            ToPicture({t.rect.left + l, t.rect.top + tp, t.rect.left + r, t.rect.top + bt}, origin);
        if (!any)
            box = found;
        else
            box = {std::min(box.left, found.left), std::min(box.top, found.top),
                   std::max(box.right, found.right), std::max(box.bottom, found.bottom)};
        any = true;
        return true;
    });
    return read && any;
}

PixHandle CutToBounds(PixHandle sel) {
    PixRect box;
    if (!Bounds(sel, box)) return 0;
    return BuildSelection(box, [&](uint8_t* px, int64_t stride, const PixRect& tile) {
        return ReadSelection(sel, tile, px, stride);
    });
}

struct SubtractWalk {
    PixHandle b;
    PixRect origin;  // the copy's rectangle
    PixRect bRect;
    std::vector<uint8_t> work;
    std::vector<PixRect> uniform;  // blocks of one colour, without pixels in the walk
    bool failed = false;
};

int32_t SubtractBlock(BlockRecord* block, uintptr_t user) {
    auto* s = reinterpret_cast<SubtractWalk*>(user);
    if (!block->data) {
        s->uniform.push_back({block->left, block->top, block->right, block->bottom});
        return 1;
    }
    const PixRect area = ToPicture({block->left, block->top, block->right, block->bottom}, s->origin);
    PixRect cut;
    if (!Intersect(area, s->bRect, cut)) return 1;
    const int32_t w = cut.right - cut.left, h = cut.bottom - cut.top;
    s->work.assign(static_cast<size_t>(w) * h, 0);
    if (!ReadSelection(s->b, cut, s->work.data(), w)) {
        s->failed = true;
        return 0;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* x = block->data + int64_t{cut.top - area.top + y} * block->stride + (cut.left - area.left);
        const uint8_t* v = s->work.data() + static_cast<size_t>(y) * w;
        for (int32_t i = 0; i < w; ++i) x[i] = static_cast<uint8_t>(x[i] * (255 - v[i]) / 255);
    }
    return 1;
}

PixHandle Subtract(PixHandle a, PixHandle b) {
    if (!a || !IsSelection(a) || (b && !IsSelection(b))) return 0;
    LayerOwner copy(pixCloneLayer(a, 1, nullptr));
    if (!copy.get()) return 0;
    PixRect common;
    if (!b || !Intersect(LayerRect(a), LayerRect(b), common)) return copy.release();
    // The copy is ours: its own enumeration may mark it changed.
    SubtractWalk walk{b, LayerRect(copy.get()), LayerRect(b), {}, {}, false};
    if (pixEnumBlocks(copy.get(), SubtractBlock, reinterpret_cast<uintptr_t>(&walk)) != 0 || walk.failed)
        return 0;
    // Uniform blocks get their pixels through a lock of their own.
    for (const PixRect& cell : walk.uniform) {
        BlockRecord* block = pixLockBlock(copy.get(), cell.left, cell.top, nullptr);
        if (!block) return 0;
        const int32_t ok = block->data ? SubtractBlock(block, reinterpret_cast<uintptr_t>(&walk)) : 0;
        pixUnlockBlock(block, 1);
        if (!ok || walk.failed) return 0;
    }
    return CutToBounds(copy.get());
}

PixHandle Intersection(PixHandle a, PixHandle b) {
    if (!a || !b || !IsSelection(a) || !IsSelection(b)) return 0;
    PixRect r;
    if (!Intersect(LayerRect(a), LayerRect(b), r)) return 0;
    bool any = false;
    std::vector<uint8_t> work;
    LayerOwner made(BuildSelection(r, [&](uint8_t* px, int64_t stride, const PixRect& tile) {
        const int32_t w = tile.right - tile.left, h = tile.bottom - tile.top;
        work.assign(static_cast<size_t>(stride) * h, 0);
        if (!ReadSelection(a, tile, px, stride) || !ReadSelection(b, tile, work.data(), stride)) return false;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* x = px + y * stride;
            const uint8_t* v = work.data() + y * stride;
            for (int32_t i = 0; i < w; ++i) {
                x[i] = static_cast<uint8_t>(x[i] * v[i] / 255);
                any |= x[i] != 0;
            }
        }
        return true;
    }));
    return any ? made.release() : 0;
}

// The shared checks of border, expand and smooth: the code in *out, true to go on.
bool CheckSelection(PixHandle sel, const int32_t* value, int32_t* out) {
    int32_t code = 0;
    if (!sel || !value || *value < 0)
        code = PXT_THROW_BADARG;
    else if (!IsSelection(sel))
        code = PXT_THROW_DEPTH;
    if (code && out) *out = code;
    return code == 0;
}

void SetOut(int32_t* out, int32_t code) {
    if (out) *out = code;
}

enum class Walk { Done, Cancelled, Failed };

// The selection's cells that hold a block, in grid order with their 1-based grid position; cancel is
// polled at every 15th position and progress reported after each.
template <class F>
Walk WalkSelection(PixHandle sel, const LayerInfo& info, ProgressRecord* progress, F&& visit) {
    const int64_t total = LayerBlockCount(sel);
    Walk result = Walk::Done;
    ForEachTile(info, [&](const Tile& t) {
        const int64_t k = int64_t{t.col} + int64_t{t.row} * t.cols + 1;
        const int32_t state = CellState(sel, t.rect);
        if (state == 0) return true;
        if (state < 0) {
            result = Walk::Failed;
            return false;
        }
        if (k % 15 == 0 && Cancelled(progress)) {
            result = Walk::Cancelled;
            return false;
        }
        if (!visit(t)) {
            result = Walk::Failed;
            return false;
        }
        ReportProgress(progress, k, total);
        return true;
    });
    return result;
}

// Spreads each nonzero source byte over the (2d + 1)-square of work (the source block grown by d) by
// the union; 255 bytes fill their squares. Source bytes are taken diagonal by diagonal: row i from
// column i, then column i from row i + 1.
void DilateTile(const uint8_t* src, int32_t w, int32_t h, uint8_t* work, int64_t ww, int32_t d,
                const uint8_t (*u)[256]) {
    const int32_t side = 2 * d + 1;
    // Partial bytes first, in visiting order (a union with 255 stays 255, so the full squares can go last).
    auto spread = [&](int32_t x, int32_t y) {
        const uint8_t v = src[static_cast<int64_t>(y) * w + x];
        if (v == 0 || v == 255) return;
        for (int32_t j = 0; j < side; ++j) {
            uint8_t* row = work + (int64_t{y} + j) * ww + x;
            for (int32_t i = 0; i < side; ++i) row[i] = u[row[i]][v];
        }
    };
    const int32_t n = std::min(w, h);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t x = i; x < w; ++x) spread(x, i);
        for (int32_t y = i + 1; y < h; ++y) spread(i, y);
    }
    // Full squares: a work byte is 255 when a 255 lies in the source square [X - 2d, X] x [Y - 2d, Y].
    std::vector<int32_t> sat(static_cast<size_t>(w + 1) * (h + 1), 0);
    bool any = false;
    for (int32_t y = 0; y < h; ++y) {
        int32_t run = 0;
        for (int32_t x = 0; x < w; ++x) {
            const bool full = src[static_cast<int64_t>(y) * w + x] == 255;
            any |= full;
            run += full;
            sat[static_cast<size_t>(y + 1) * (w + 1) + x + 1] =
                sat[static_cast<size_t>(y) * (w + 1) + x + 1] + run;
        }
    }
    if (!any) return;
    const int64_t wh = int64_t{h} + 2 * d;
    for (int64_t Y = 0; Y < wh; ++Y) {
        const int64_t y0 = std::max<int64_t>(Y - 2 * d, 0), y1 = std::min<int64_t>(Y, h - 1);
        if (y0 > y1) continue;
        const int32_t* top = &sat[static_cast<size_t>(y0) * (w + 1)];
        const int32_t* bottom = &sat[static_cast<size_t>(y1 + 1) * (w + 1)];
        uint8_t* row = work + Y * ww;
        for (int64_t X = 0; X < ww; ++X) {
            const int64_t x0 = std::max<int64_t>(X - 2 * d, 0), x1 = std::min<int64_t>(X, w - 1);
            if (x0 > x1) continue;
            if (bottom[x1 + 1] - bottom[x0] - top[x1 + 1] + top[x0] > 0) row[X] = 255;
        }
    }
}

struct UnionTable {
    uint8_t u[256][256];
    UnionTable() {
        for (int x = 0; x < 256; ++x)
            for (int v = 0; v < 256; ++v) u[x][v] = static_cast<uint8_t>(x + v - x * v / 255);
    }
};

// Each output byte: the (2r + 1)-square sum around it over the selection (outside 0) / (2r + 1)^2.
bool BoxMeanTile(PixHandle sel, const LayerInfo& info, const PixRect& tile, uint8_t* out, int64_t stride,
                 int64_t r) {
    // Beyond this radius every sum, at most 29999^2 x 255, is below the square's area: all bytes 0.
    if (r > 1000000) return true;
    // The tile grown by r, cut to the selection (layer coordinates).
    const int64_t x0 = std::max<int64_t>(tile.left - r, 0),
                  x1 = std::min<int64_t>(tile.right + r, info.width);
    const int64_t y0 = std::max<int64_t>(tile.top - r, 0),
                  y1 = std::min<int64_t>(tile.bottom + r, info.height);
    const int64_t bw = x1 - x0, bh = y1 - y0;
    WorkBuffer buffer;
    if (!buffer.Allocate(bw * bh)) return false;
    uint8_t* px = buffer.data();
    pixMemZero(px, static_cast<size_t>(bw * bh));
    if (pixGetLayerBits(px, sel, static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                        static_cast<int32_t>(y1), static_cast<int32_t>(bw)) != 0)
        return false;
    const int64_t side = 2 * r + 1;
    const int64_t area = side * side;
    const int32_t tw = tile.right - tile.left;
    // Column sums over the rows of the output row's window, kept as the window moves down.
    std::vector<int64_t> col(static_cast<size_t>(bw), 0);
    int64_t winTop = tile.top - r, winBottom = tile.top + r;  // inclusive, layer rows
    for (int64_t y = std::max(winTop, y0); y <= std::min(winBottom, y1 - 1); ++y)
        for (int64_t x = 0; x < bw; ++x) col[x] += px[(y - y0) * bw + x];
    for (int32_t ty = tile.top; ty < tile.bottom; ++ty) {
        if (ty > tile.top) {
            const int64_t leave = winTop, enter = winBottom + 1;
            ++winTop, ++winBottom;
            if (leave >= y0 && leave < y1)
                for (int64_t x = 0; x < bw; ++x) col[x] -= px[(leave - y0) * bw + x];
            if (enter >= y0 && enter < y1)
                for (int64_t x = 0; x < bw; ++x) col[x] += px[(enter - y0) * bw + x];
        }
        // The row's first sum in full, then column in and column out.
        int64_t sum = 0;
        for (int64_t x = std::max<int64_t>(tile.left - r, x0); x <= std::min<int64_t>(tile.left + r, x1 - 1);
             ++x)
            sum += col[x - x0];
        uint8_t* o = out + int64_t{ty - tile.top} * stride;
        for (int32_t i = 0; i < tw; ++i) {
            if (i > 0) {
                const int64_t leave = int64_t{tile.left} + i - 1 - r, enter = int64_t{tile.left} + i + r;
                if (leave >= x0 && leave < x1) sum -= col[leave - x0];
                if (enter >= x0 && enter < x1) sum += col[enter - x0];
            }
            o[i] = static_cast<uint8_t>(sum / area);
        }
    }
    return true;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtSelectOperation(PixHandle a, PixHandle b, int32_t mode) noexcept {
    try {
        switch (mode) {
            case 0:
                return b;
            case 1:
                return Union(a, b);
            case 2:
                return Subtract(a, b);
            case 3:
                return Intersection(a, b);
            default:
                return 0;
        }
    } catch (...) {
        return 0;
    }
}

PixHandle pxtSelectBounding(PixHandle selection) noexcept {
    try {
        return selection && IsSelection(selection) ? CutToBounds(selection) : 0;
    } catch (...) {
        return 0;
    }
}

PixHandle pxtSelectBorder(PixHandle selection, const int32_t* width, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!CheckSelection(selection, width, out)) return 0;
    try {
        LayerInfo info;
        ReadLayerInfo(selection, info);
        const int64_t w = *width;
        LayerOwner made(NewEmptySelection(info.rect.left - w, info.rect.top - w, info.rect.right + w,
                                          info.rect.bottom + w));
        if (!made.get()) {
            SetOut(out, 1);
            return 0;
        }
        // Nothing is drawn: the walk only polls and reports. A cancel stops it and keeps the layer.
        if (WalkSelection(selection, info, progress, [](const Tile&) { return true; }) == Walk::Failed) {
            SetOut(out, 1);
            return 0;
        }
        SetOut(out, 0);
        return made.release();
    } catch (...) {
        SetOut(out, 1);
        return 0;
    }
}

PixHandle pxtSelectExpand(PixHandle selection, const int32_t* distance, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!CheckSelection(selection, distance, out)) return 0;
    try {
        LayerInfo info;
        ReadLayerInfo(selection, info);
        const int32_t d = *distance;
        LayerOwner made(NewSelection(info.rect.left - int64_t{d}, info.rect.top - int64_t{d},
                                     info.rect.right + int64_t{d}, info.rect.bottom + int64_t{d}));
        if (!made.get()) {
            SetOut(out, 1);
            return 0;
        }
        static const UnionTable table;
        std::vector<uint8_t> src;
        const Walk walk = WalkSelection(selection, info, progress, [&](const Tile& t) {
            const int32_t w = t.rect.right - t.rect.left, h = t.rect.bottom - t.rect.top;
            src.assign(static_cast<size_t>(w) * h, 0);
            if (pixGetLayerBits(src.data(), selection, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom,
                                w) != 0)
                return false;
            // The work block: the block grown by d, in the new layer's coordinates (shifted by d).
            const int64_t ww = int64_t{w} + 2 * d, wh = int64_t{h} + 2 * d;
            WorkBuffer work;
            if (ww > INT32_MAX || !work.Allocate(ww * wh)) return false;
            pixMemZero(work.data(), static_cast<size_t>(ww * wh));
            const int32_t l = t.rect.left, tp = t.rect.top;
            const int32_t r = static_cast<int32_t>(l + ww), b = static_cast<int32_t>(tp + wh);
            if (pixGetLayerBits(work.data(), made.get(), l, tp, r, b, static_cast<int32_t>(ww)) != 0)
                return false;
            DilateTile(src.data(), w, h, work.data(), ww, d, table.u);
            return pixSetLayerBits(work.data(), made.get(), l, tp, r, b, static_cast<int32_t>(ww), -1) == 0;
        });
        // The cells no square reached read 0 too (uniform blocks). They are filled last: a write into a
        // uniform block whose pixels cannot be made is not reported by the engine.
        LayerInfo grown;
        const bool filled =
            walk == Walk::Done && ReadLayerInfo(made.get(), grown) && ForEachTile(grown, [&](const Tile& t) {
                const int32_t state = CellState(made.get(), t.rect);
                return state > 0 ||
                       (state == 0 && pixSetLayerBits(nullptr, made.get(), t.rect.left, t.rect.top,
                                                      t.rect.right, t.rect.bottom, 0, 0) == 0);
            });
        if (!filled) {
            SetOut(out, 1);
            return 0;
        }
        SetOut(out, 0);
        return made.release();
    } catch (...) {
        SetOut(out, 1);
        return 0;
    }
}

PixHandle pxtSelectSmooth(PixHandle selection, const int32_t* radius, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!CheckSelection(selection, radius, out)) return 0;
    try {
        LayerInfo info;
        ReadLayerInfo(selection, info);
        LayerOwner made(pixCloneLayer(selection, 0, nullptr));
        if (!made.get()) {
            SetOut(out, 1);
            return 0;
        }
        const int64_t r = *radius;
        const int64_t total = LayerBlockCount(selection);
        int64_t k = 0;
        bool cancelled = false;
        const bool ok = ForEachTile(info, [&](const Tile& t) {
            if (t.col % 15 == 0 && Cancelled(progress)) return !(cancelled = true);
            BlockRecord* b =
                NewBlock(t.rect.left, t.rect.top, t.rect.right - t.rect.left, t.rect.bottom - t.rect.top, 1);
            if (!b) return false;
            if (!BoxMeanTile(selection, info, t.rect, b->data, b->stride, r)) {
                pixDestroyBlock(b);
                return false;
            }
            if (!InsertNew(b, made.get())) return false;
            ReportProgress(progress, ++k, total);
            return true;
        });
        if (!ok || cancelled) {
            SetOut(out, 1);
            return 0;
        }
        SetOut(out, 0);
        return made.release();
    } catch (...) {
        SetOut(out, 1);
        return 0;
    }
}

PixHandle pxtRemoveHoles(PixHandle, const void*, int32_t*) noexcept {
    return 0;
}
