// Two-to-one reduction, block pair by block pair: box means where the source block holds the whole
// neighbourhood, the mean of the pixels it holds (or a copy of the one) at its seams and edges, and
// the destination's fringe outside the source replicated from the source's edge pixels.
#include "imaging/engine/reduce_half.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/composite_blocks.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/layer.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

bool Meet(PixRect& out, const PixRect& a, const PixRect& b) {
    return pixRectIntersect(&out, &a, &b) != 0;
}

PixRect Moved(PixRect r, int32_t dx, int32_t dy) {
    pixRectOffset(&r, dx, dy);
    return r;
}

int32_t HalfUp(int32_t v) {
    return static_cast<int32_t>(v >= 0 ? (int64_t{v} + 1) / 2 : -((-int64_t{v}) / 2));
}

// Sample width and samples per pixel of a depth; 0 samples for depths the means do not serve.
struct Layout {
    int32_t bytes;    // per pixel
    int32_t sample;   // 1 or 2 bytes
    int32_t samples;  // per pixel
};

Layout LayoutOf(int32_t bits) {
    switch (bits) {
        case 8:
            return {1, 1, 1};
        case 16:
            return {2, 2, 1};
        case 24:
            return {3, 1, 3};
        case 48:
            return {6, 2, 3};
        default:
            return {Block::BytesPerPixel(bits), 1, 0};
    }
}

uint32_t Sample(const uint8_t* p, int32_t size) {
    return size == 2 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : p[0];
}

void Put(uint8_t* p, int32_t size, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    if (size == 2) p[1] = static_cast<uint8_t>(v >> 8);
}

// A block placed in picture coordinates.
struct At {
    Block* block;
    int32_t ox, oy;
    PixRect rect() const { return Moved(block->rect(), ox, oy); }
    uint8_t* pixel(int32_t x, int32_t y, int32_t bytes) const {
        const BlockRecord& r = block->record();
        return r.data + BlockRowOffset(r, y - oy) + (int64_t{x} - ox - r.left) * bytes;
    }
};

// Destination pixels of L from the source pixels of their neighbourhoods inside the source block:
// the truncated mean of the four (or two), a copy of a lone one.
void ReducePixels(const At& dst, const At& src, const PixRect& L, const Layout& f) {
    const PixRect U = src.rect();
    const bool box = 2 * int64_t{L.left} >= U.left && 2 * int64_t{L.top} >= U.top &&
                     2 * int64_t{L.right} <= U.right && 2 * int64_t{L.bottom} <= U.bottom;
    for (int32_t y = L.top; y < L.bottom; ++y) {
        uint8_t* d = dst.pixel(L.left, y, f.bytes);
        const int32_t y0 = 2 * y, y1 = 2 * y + 1;
        const bool in0 = y0 >= U.top && y0 < U.bottom, in1 = y1 >= U.top && y1 < U.bottom;
        const uint8_t* r0 = in0 ? src.pixel(U.left, y0, f.bytes) : nullptr;
        const uint8_t* r1 = in1 ? src.pixel(U.left, y1, f.bytes) : nullptr;
        for (int32_t x = L.left; x < L.right; ++x, d += f.bytes) {
            const int32_t x0 = 2 * x, x1 = 2 * x + 1;
            const uint8_t* p[4];
            int32_t n = 0;
            const bool c0 = box || (x0 >= U.left && x0 < U.right), c1 = box || (x1 >= U.left && x1 < U.right);
            const int64_t o0 = (int64_t{x0} - U.left) * f.bytes, o1 = (int64_t{x1} - U.left) * f.bytes;
            if (box || in0) {
                if (c0) p[n++] = r0 + o0;
                if (c1) p[n++] = r0 + o1;
            }
            if (box || in1) {
                if (c0) p[n++] = r1 + o0;
                if (c1) p[n++] = r1 + o1;
            }
            if (n == 0) continue;
            if (n == 1) {
                std::memcpy(d, p[0], static_cast<size_t>(f.bytes));
                continue;
            }
            for (int32_t s = 0; s < f.samples; ++s) {
                uint32_t sum = 0;
                for (int32_t k = 0; k < n; ++k) sum += Sample(p[k] + s * f.sample, f.sample);
                Put(d + s * f.sample, f.sample, sum / static_cast<uint32_t>(n));
            }
        }
    }
}

// The source block holding picture point (x, y), locked with its pixels, or null.
Block* BlockAtPoint(Layer& L, DataLayer& d, int32_t x, int32_t y) {
    const int32_t n = d.SlotAt(x - L.rect().left, y - L.rect().top);
    return n ? d.LockSlot(n) : nullptr;
}

// One fringe line of the destination block over s: the column or row that lies outside the source,
// each position p from the source's edge pixel at 2p (clamped to the source's corners).
void ExtendBorder(Layer& S, DataLayer& sd, const At& dst, const PixRect& s, bool column, int32_t line,
                  int32_t edge, int32_t bytes) {
    const PixRect sr = S.rect();
    const int32_t from = column ? s.top : s.left, to = column ? s.bottom : s.right;
    const int32_t lo = column ? sr.top : sr.left, hi = (column ? sr.bottom : sr.right) - 1;
    Block* held = nullptr;
    At src{nullptr, sr.left, sr.top};
    for (int32_t p = from; p < to; ++p) {
        const int32_t along = static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{p}, lo, hi));
        const int32_t x = column ? edge : along, y = column ? along : edge;
        const PixRect heldRect = held ? src.rect() : PixRect{};
        if (!held || !pixRectIsPtIn(&heldRect, x, y)) {
            if (held) held->Release(0);
            held = BlockAtPoint(S, sd, x, y);
            src.block = held;
            if (!held) continue;
        }
        uint8_t* d = dst.pixel(column ? line : p, column ? p : line, bytes);
        if (held->hasData()) {
            std::memcpy(d, src.pixel(x, y, bytes), static_cast<size_t>(bytes));
        } else {
            const int32_t c = held->colour();
            FillPixels(d, 1, dst.block->record().bitsPerPixel, static_cast<uint8_t>(c >> 16),
                       static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
        }
    }
    if (held) held->Release(0);
}

int32_t ReduceIntoBlock(Layer& S, DataLayer& sd, const At& dst, const PixRect& s) {
    const PixRect sr = S.rect();
    PixRect R2 = ScaleRectUp(s);
    const int32_t bytes = Block::BytesPerPixel(S.bits());
    if (R2.left < sr.left) ExtendBorder(S, sd, dst, s, true, s.left, sr.left, bytes);
    if (R2.top < sr.top) ExtendBorder(S, sd, dst, s, false, s.top, sr.top, bytes);
    if (R2.bottom > sr.bottom) ExtendBorder(S, sd, dst, s, false, s.bottom - 1, sr.bottom - 1, bytes);
    if (R2.right > sr.right) ExtendBorder(S, sd, dst, s, true, s.right - 1, sr.right - 1, bytes);
    if (!Meet(R2, R2, sr)) return 0;
    const Layout f = LayoutOf(S.bits());
    std::vector<int32_t> cells;
    sd.SlotsIn(Moved(R2, -sr.left, -sr.top), cells);
    int32_t result = 0;
    for (const int32_t n : cells) {
        Block* sb = sd.LockSlot(n);
        if (!sb) continue;
        const At src{sb, sr.left, sr.top};
        PixRect part{}, L{};
        if (Meet(part, R2, src.rect()) && Meet(L, ScaleRectDown(part), s) && Meet(L, L, dst.rect())) {
            if (!sb->hasData()) {
                dst.block->WriteRect(Moved(L, -dst.ox, -dst.oy), nullptr, 0, sb->colour());
                result = 1;
            } else if (sb->Addressable() && sb->record().bitsPerPixel == dst.block->record().bitsPerPixel) {
                if (f.samples) ReducePixels(dst, src, L, f);
                result = 1;
            }
        }
        sb->Release(0);
    }
    return result;
}

}  // namespace

PixRect ScaleRectUp(const PixRect& r) {
    auto up = [](int32_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(2 * int64_t{v}, INT32_MIN, INT32_MAX));
    };
    return {up(r.left), up(r.top), up(r.right), up(r.bottom)};
}

PixRect ScaleRectDown(const PixRect& r) {
    return {HalfUp(r.left), HalfUp(r.top), HalfUp(r.right), HalfUp(r.bottom)};
}

int32_t ReduceLayerByHalf(Layer& D, Layer& S, const PixRect* rect) {
    PixRect r{};
    if (!Meet(r, rect ? *rect : D.rect(), D.rect())) return 0;
    if (D.EnsureDataLayer() < 0 || S.EnsureDataLayer() < 0) return 0;
    ObjectLock<DataLayer> dd(D.dataLayer(), 0), sd(S.dataLayer(), 0);
    if (!dd || !sd) return 0;
    std::vector<int32_t> cells;
    dd->SlotsIn(Moved(r, -D.rect().left, -D.rect().top), cells);
    int32_t answer = 0;
    for (const int32_t n : cells) {
        Block* db = dd->LockSlot(n);
        if (!db) continue;
        int32_t result = 0;
        const At dst{db, D.rect().left, D.rect().top};
        PixRect s{};
        if (WritableBlock(db, D.bits()) && Meet(s, r, dst.rect()))
            result = ReduceIntoBlock(S, *sd.get(), dst, s);
        db->Release(result);
        answer |= result;
    }
    return answer;
}

}  // namespace imaging::engine
