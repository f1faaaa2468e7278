// The compositing pipeline over blocks: sample maps, per-block offsets and pointers, uniform blocks
// read as their value, bottom-up (kind 2) blocks read upright.
#include "imaging/engine/composite.h"

#include <algorithm>
#include <array>
#include <vector>

#include "imaging/engine/blit.h"
#include "imaging/engine/block.h"
#include "imaging/engine/composite_blocks.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/rect_mask.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// One watcher serves the whole process; null means none. RunBlit calls it with false before a
// routine and with true after it, on the same context.
BlitWatcher gWatcher = nullptr;

// Runs a routine, telling the watcher.
int32_t RunBlit(BlitRoutine routine, const BlitContext& c) {
    if (gWatcher) gWatcher(c, false);
    const int32_t r = routine(c);
    if (gWatcher) gWatcher(c, true);
    return r;
}

// Callers pass the same rectangle as result and input, so the intersection has to work in place.
bool Meet(PixRect& out, const PixRect& a, const PixRect& b) {
    return pixRectIntersect(&out, &a, &b) != 0;
}

// Switches between layer coordinates and picture coordinates: adding the layer's corner leads to
// the picture, subtracting it leads back.
PixRect Moved(PixRect r, int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// Kind 2 stores its bottom row first, so a negative stride takes the routines downwards in the
// picture. It belongs with a start pointer from BlockRowOffset, which finds the upright first row.
int32_t SignedStride(const BlockRecord& r) {
    return r.kind == 2 ? -r.stride : r.stride;
}

// The six tables of one call: maps from the mapping rectangle, offsets per overlap.
struct SampleMaps {
    // The context keeps raw pointers into these vectors, so they must outlive its use and keep
    // their size once BuildSampleMaps has run.
    std::vector<int32_t> x, y, cols, rows, maskCols, maskRows;
};

// Each destination pixel maps to position * den / num. With num 2 and den 1, columns 10, 11, 12
// read source columns 5, 5, 6. The products are formed in 64 bits to avoid overflow.
void BuildSampleMaps(BlitContext& c, SampleMaps& m, const PixRect& map, BlitRatio ratio) {
    c.map = map;
    m.x.resize(static_cast<size_t>(map.right - map.left));
    m.y.resize(static_cast<size_t>(map.bottom - map.top));
    for (size_t i = 0; i < m.x.size(); ++i) {
        m.x[i] = static_cast<int32_t>((int64_t{map.left} + static_cast<int64_t>(i)) * ratio.den / ratio.num);
    }
    for (size_t j = 0; j < m.y.size(); ++j) {
        m.y[j] = static_cast<int32_t>((int64_t{map.top} + static_cast<int64_t>(j)) * ratio.den / ratio.num);
    }
    // The offset tables are as large as the maps, so any overlap within the mapping rectangle fits
    // and they can be refilled for each piece without allocating.
    m.cols.resize(m.x.size());
    m.maskCols.resize(m.x.size());
    m.rows.resize(m.y.size());
    m.maskRows.resize(m.y.size());
    c.xMap = m.x.data();
    c.yMap = m.y.data();
    c.columnOffsets = m.cols.data();
    c.rowOffsets = m.rows.data();
    c.maskColumnOffsets = m.maskCols.data();
    c.maskRowOffsets = m.maskRows.data();
    // A non-zero ratio tells SetBlitPointers to leave positions to the tables, and makes
    // SelectShapeBlitRoutine decline.
    c.ratio = 1;
}

// Offsets of the sampled pixels of C (picture coordinates) within the source and mask blocks, each
// at its own origin; samples are kept inside the blocks.
void SetSampleOffsets(BlitContext& c, const PixRect& C, const Placed& src, const Placed* mask) {
    const int32_t sb = Block::BytesPerPixel(c.sourceBits);
    // A uniform block has no pixels to address, so its tables are left alone.
    const BlockRecord* s = src.r && src.r->data ? src.r : nullptr;
    const BlockRecord* m = mask && mask->r && mask->r->data ? mask->r : nullptr;
    for (int32_t i = 0; i < C.right - C.left; ++i) {
        // The map is indexed from the mapping rectangle's left edge, but the offset tables start
        // at C: with map.left 10 and C.left 14, entry 0 uses xMap[4].
        const int32_t x = c.xMap[C.left - c.map.left + i];
        // Subtracting ox turns a picture column into the block's own coordinates. Source columns
        // are scaled to bytes, while a mask has one byte per pixel.
        if (s) c.columnOffsets[i] = (std::clamp(x - src.ox, s->left, s->right - 1) - s->left) * sb;
        if (m) c.maskColumnOffsets[i] = std::clamp(x - mask->ox, m->left, m->right - 1) - m->left;
    }
    for (int32_t j = 0; j < C.bottom - C.top; ++j) {
        const int32_t y = c.yMap[C.top - c.map.top + j];
        // Row offsets go through BlockRowOffset, so bottom-up blocks are sampled upright with no
        // special case in the routines.
        if (s) {
            c.rowOffsets[j] =
                static_cast<int32_t>(BlockRowOffset(*s, std::clamp(y - src.oy, s->top, s->bottom - 1)));
        }
        if (m) {
            c.maskRowOffsets[j] =
                static_cast<int32_t>(BlockRowOffset(*m, std::clamp(y - mask->oy, m->top, m->bottom - 1)));
        }
    }
}

void SetBlitPointers(BlitContext& c, const Placed& dst, const Placed* alpha, const Placed* src,
                     const Placed* mask, const PixRect& C) {
    // The context is reused from piece to piece, so the uniform values are reset; one left from
    // the previous block would be taken for this one.
    c.uniformColour = -1;
    c.uniformMask = -1;
    c.destination = PlacedPixel(dst, C.left, C.top, Block::BytesPerPixel(c.destinationBits));
    c.destinationStride = SignedStride(*dst.r);
    c.destinationAlpha = nullptr;
    if (alpha) {
        c.destinationAlpha = PlacedPixel(*alpha, C.left, C.top, 1);
        c.alphaStride = SignedStride(*alpha->r);
    }
    c.source = nullptr;
    if (src->r && src->r->data) {
        // Scaled drawing starts from the block's first byte, because its offset tables count from
        // there. Unscaled drawing starts at the pixel under C's corner.
        c.source =
            c.ratio ? src->r->data : PlacedPixel(*src, C.left, C.top, Block::BytesPerPixel(c.sourceBits));
        c.sourceStride = SignedStride(*src->r);
    } else {
        // Without pixels the colour stands in. It can be negative when the block has none, which
        // ByUniform refuses.
        c.uniformColour = src->colour;
    }
    c.sourceMask = nullptr;
    if (mask) {
        if (mask->r && mask->r->data) {
            c.sourceMask = c.ratio ? mask->r->data : PlacedPixel(*mask, C.left, C.top, 1);
            c.maskStride = SignedStride(*mask->r);
        } else {
            // A uniform mask uses the low byte of its colour, and a negative colour counts as 0,
            // which hides the source.
            c.uniformMask = mask->colour < 0 ? 0 : (mask->colour & 255);
        }
    }
    c.width = C.right - C.left;
    c.height = C.bottom - C.top;
    c.current = C;
}

// The part of B (destination) whose sampled source pixels lie in `source`.
PixRect Sampling(const BlitContext& c, const PixRect& B, const PixRect& source) {
    // The binary searches need ascending maps and give half-open ranges. At 2:1, columns 0..8 map
    // to 0,0,1,1,2,2,3,3, so a source range 1..3 gives 2..6. Neighbouring source blocks therefore
    // share an edge without a gap or overlap.
    const int32_t* xb = c.xMap + (B.left - c.map.left);
    const int32_t* xe = c.xMap + (B.right - c.map.left);
    const int32_t* yb = c.yMap + (B.top - c.map.top);
    const int32_t* ye = c.yMap + (B.bottom - c.map.top);
    return {B.left + static_cast<int32_t>(std::lower_bound(xb, xe, source.left) - xb),
            B.top + static_cast<int32_t>(std::lower_bound(yb, ye, source.top) - yb),
            B.left + static_cast<int32_t>(std::lower_bound(xb, xe, source.right) - xb),
            B.top + static_cast<int32_t>(std::lower_bound(yb, ye, source.bottom) - yb)};
}

// Layers tagged LAYX with an extra mask go through it, every other one the plain way.
int32_t CompositeAnyLayerOntoBlock(Layer& S, Layer* M, const Placed& dst, const Placed* alpha,
                                   const PixRect& B, BlitRatio ratio, BlitContext& c, bool extraMask) {
    // All three conditions are needed: the flag lets a caller ask for the plain way even for a
    // layer that has such a mask.
    if (extraMask && S.tag() == kTagLayerExtraMask && S.extraMask())
        return CompositeExtraMaskLayer(S, M, dst, alpha, B, ratio, c);
    return CompositeLayerOntoBlock(S, M, dst, alpha, B, ratio, c);
}

}  // namespace

// For a block with top 0 and bottom 10, row 0 lies at 9 strides in kind 2 and at 0 in the others.
// The row must lie within the block.
int64_t BlockRowOffset(const BlockRecord& r, int32_t y) {
    return r.kind == 2 ? (int64_t{r.bottom} - 1 - y) * r.stride : (int64_t{y} - r.top) * r.stride;
}

PixRect PlacedRect(const Placed& p) {
    return Moved(PixRect{p.r->left, p.r->top, p.r->right, p.r->bottom}, p.ox, p.oy);
}

// Undoes the placement first, then addresses the pixel in the block's own coordinates. The block
// must have data.
uint8_t* PlacedPixel(const Placed& p, int32_t x, int32_t y, int32_t bytes) {
    const BlockRecord& r = *p.r;
    return r.data + BlockRowOffset(r, y - p.oy) + (int64_t{x} - p.ox - r.left) * bytes;
}

// A block without pixels is readable when it has a colour, whatever its depth; one with pixels
// must match the depth exactly.
bool ReadableBlock(Block* b, int32_t bits) {
    if (!b) return false;
    if (!b->hasData()) return b->colour() >= 0;
    return b->record().bitsPerPixel == bits && b->Addressable();
}

// This is more than a test: a uniform block gets real pixels here, since the routines write
// through a pointer.
bool WritableBlock(Block* b, int32_t bits) {
    if (!b) return false;
    if (!b->hasData() && !b->MakePixels()) return false;
    return b->record().bitsPerPixel == bits && b->Addressable();
}

PixRect SourceRectOf(const BlitContext& c, const PixRect& B, BlitRatio ratio) {
    // The right and bottom edges come from the last sampled pixel plus one: at 2:1, columns 0..8
    // end at xMap[7] + 1 = 4. B must not be empty, or the index of the last pixel would fall
    // before the first.
    if (!ratio.scaled()) return B;
    // the maps are monotonic
    return {c.xMap[B.left - c.map.left], c.yMap[B.top - c.map.top], c.xMap[B.right - 1 - c.map.left] + 1,
            c.yMap[B.bottom - 1 - c.map.top] + 1};
}

// Turns the source overlap into a destination piece, clips it to the block and to B, fills the
// context and runs the matching routine. It gives 1 only when a routine ran and reported success,
// which later decides whether the block is released as modified.
int32_t DrawPiece(BlitContext& c, const Placed& dst, const Placed* alpha, const PixRect& B, BlitRatio ratio,
                  const Placed& src, const Placed* mask, const PixRect& inSource) {
    PixRect C = ratio.scaled() ? Sampling(c, B, inSource) : inSource;
    if (!Meet(C, C, PlacedRect(dst)) || !Meet(C, C, B)) return 0;
    // The pointers are set before the routine is selected, because the selection is handed this
    // context.
    SetBlitPointers(c, dst, alpha, &src, mask, C);
    if (ratio.scaled()) SetSampleOffsets(c, C, src, mask);
    BlitRoutine routine = SelectBlitRoutine(c.destinationBits, c);
    return routine && RunBlit(routine, c) ? 1 : 0;
}

// Finds the source cells under B and draws them one by one, together with their mask. A cell that
// cannot be read is skipped, and the result is 1 as soon as one piece was drawn.
int32_t CompositeLayerOntoBlock(Layer& S, Layer* M, const Placed& dst, const Placed* alpha, const PixRect& B,
                                BlitRatio ratio, BlitContext& c) {
    c.shape = nullptr;
    PixRect R{};
    if (!Meet(R, SourceRectOf(c, B, ratio), S.rect())) return 0;
    ObjectLock<DataLayer> sd(S.dataLayer(), 0);
    if (!sd) return 0;
    // A mask of kind 3 is described by a shape, so no data layer is locked for it.
    const bool shapeMask = M && M->kind() == 3;
    // A shape drawn by the shape routines where they serve, else through its rasterised rows.
    ObjectLock<RectMask> shape(shapeMask && SelectShapeBlitRoutine(c.destinationBits, c) ? M->shape() : 0, 0);
    ObjectLock<DataLayer> md(M && !shapeMask ? M->dataLayer() : 0, 0);
    const int32_t sx = S.rect().left, sy = S.rect().top;
    std::vector<int32_t> cells;
    // Slots are looked up in the source layer's own coordinates, hence the shift by its corner.
    sd->SlotsIn(Moved(R, -sx, -sy), cells);
    int32_t result = 0;
    for (const int32_t n : cells) {
        Block* sb = sd->LockSlot(n);
        if (!ReadableBlock(sb, c.sourceBits)) {
            if (sb) sb->Release(0);
            continue;
        }
        const PixRect sRect = Moved(sb->rect(), sx, sy);
        Block* mb = nullptr;
        Placed mp;
        bool maskOk = true;
        if (M && !shape) {
            if (shapeMask) {
                PixRect part{};
                // The rows are made for this part alone, in picture coordinates, so mp's offsets
                // stay 0. The block belongs to this loop and is destroyed below.
                mb = Meet(part, sRect, R) ? M->ShapeRowsToBlock(part) : nullptr;
            } else {
                // The mask cell is taken by the source's slot number, so this relies on both
                // layers being tiled alike.
                mb = md ? md->LockSlot(n) : nullptr;
                mp.ox = M->rect().left;
                mp.oy = M->rect().top;
            }
            // A mask block of the wrong depth makes the cell be skipped; drawing it without its
            // mask would show hidden pixels.
            if (mb && !ReadableBlock(mb, 8)) maskOk = false;
            if (mb) {
                mp.r = &mb->record();
                mp.colour = mb->colour();
            }
        }
        PixRect inSource{};
        if (maskOk && Meet(inSource, R, sRect) && (!mp.r || Meet(inSource, inSource, PlacedRect(mp)))) {
            const Placed sp{&sb->record(), sx, sy, sb->colour()};
            Placed missing;  // a mask layer without a block here masks everything out
            missing.colour = 0;
            const Placed* mask = M && !shape ? (mb ? &mp : &missing) : nullptr;
            c.shape = shape.get();
            if (DrawPiece(c, dst, alpha, B, ratio, sp, mask, inSource)) result = 1;
            // Cleared again because the lock that owns the shape ends with this function, while
            // the context lives on in the caller.
            c.shape = nullptr;
        }
        if (mb) {
            mb->Release(0);
            if (shapeMask) mb->Destroy();
        }
        sb->Release(0);
    }
    return result;
}

namespace {

// Platform lock of a heap block, released with the scope.
class HeapLock {
  public:
    // A zero handle locks nothing, and get() is null both then and after a failed lock, so callers
    // must look at the handle to tell the two apart.
    explicit HeapLock(PixHandle h) : h_(h), p_(h ? pixHeapLock(0, h, 0) : nullptr) {}
    ~HeapLock() {
        if (p_) pixHeapUnlock(0, h_, 0);
    }
    // A copy would unlock the same handle twice.
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;
    void* get() const { return p_; }

  private:
    PixHandle h_;
    void* p_;
};

}  // namespace

int32_t CompositeLayer(Layer* D, Layer* S, const PixRect* rect, int32_t num, int32_t den) {
    return CompositeLayerThrough(D, S, rect, num, den, true);
}

int32_t CompositeLayerThrough(Layer* D, Layer* S, const PixRect* rect, int32_t num, int32_t den,
                              bool extraMask) {
    // Missing arguments count as nothing to do and give 1, while an unusable ratio gives 0.
    if (!D || !S || !rect) return 1;
    if (num <= 0 || den <= 0) return 0;
    BlitContext c;
    ObjectLock<Layer> alphaLayer(D->mask(), 0);
    ObjectLock<Layer> maskLayer(S->mask(), 0);
    PixRect R{};
    if (!Meet(R, *rect, D->rect())) return 0;
    HeapLock palette(S->palette());
    // A palette that exists but cannot be locked stops the drawing, since going on would treat the
    // layer as having none.
    if (S->palette() && !palette.get()) return 0;
    // The palette as the routines read it: its count cut to the entries its block holds and to 256.
    std::array<uint32_t, 257> colours{};
    if (palette.get()) {
        const uint32_t bytes = pixHeapSize(0, S->palette());
        // Checked before the subtraction below, because bytes - 4 is unsigned and would wrap round
        // to a huge count.
        if (bytes < 4) return 0;
        const uint32_t* p = static_cast<const uint32_t*>(palette.get());
        // A block of 20 bytes that claims 256 colours is cut to (20 - 4) / 4 = 4. The array's 257
        // places hold the count and up to 256 colours, with the rest left at 0.
        const uint32_t count = std::min({p[0], (bytes - 4) / 4, 256u});
        colours[0] = count;
        std::copy(p + 1, p + 1 + count, colours.begin() + 1);
    }
    c.destinationBits = D->bits();
    c.sourceBits = S->bits();
    c.palette = palette.get() ? colours.data() : nullptr;
    c.opacity = S->opacity();
    const BlitRatio ratio{num, den};
    SampleMaps maps;
    // The maps cover all of R, so the pieces drawn below can index them without a range check.
    if (ratio.scaled()) BuildSampleMaps(c, maps, R, ratio);
    if (D->EnsureDataLayer() < 0) return 0;
    ObjectLock<DataLayer> dd(D->dataLayer(), 0);
    if (!dd) return 0;
    Layer* A = alphaLayer.get();
    // Alpha is written only to an 8-bit mask layer whose data layer is available; otherwise the
    // colours are mixed without it.
    ObjectLock<DataLayer> ad(A && A->bits() == 8 && A->EnsureDataLayer() == 0 ? A->dataLayer() : 0, 0);
    const int32_t dx = D->rect().left, dy = D->rect().top;
    std::vector<int32_t> cells;
    dd->SlotsIn(Moved(R, -dx, -dy), cells);
    int32_t result = 0;
    for (const int32_t n : cells) {
        Block* db = dd->LockSlot(n);
        // A destination cell that cannot be written is passed over, and the others are still
        // drawn.
        if (!WritableBlock(db, c.destinationBits)) {
            if (db) db->Release(0);
            continue;
        }
        Block* ab = nullptr;
        if (ad) {
            ab = ad->LockSlot(n);
            // The cell number comes from the destination's tiling, so it is compared with the
            // alpha layer's slot count before the slot is read.
            if (!ab) {
                // a transparent alpha block made where the mask layer had none (that cell only)
                if (n <= ad->slotCount() && A->SetBits(nullptr, ad->slot(n).grid, 0, 0) == 0)
                    ab = ad->LockSlot(n);
            }
            // An unusable alpha block is let go and the cell is drawn as if it had none.
            if (ab && !WritableBlock(ab, 8)) {
                ab->Release(0);
                ab = nullptr;
            }
        }
        const Placed dp{&db->record(), dx, dy, -1};
        Placed ap;
        if (ab) ap = Placed{&ab->record(), A->rect().left, A->rect().top, -1};
        PixRect B{};
        int32_t r = 0;
        if (Meet(B, R, Moved(db->rect(), dx, dy))) {
            // With an alpha block, drawing is limited to the area that both blocks cover, so that
            // colour and alpha change together.
            PixRect inAlpha = B;
            if (!ab || Meet(inAlpha, B, Moved(ab->rect(), ap.ox, ap.oy))) {
                r = CompositeAnyLayerOntoBlock(*S, maskLayer.get(), dp, ab ? &ap : nullptr, ab ? inAlpha : B,
                                               ratio, c, extraMask);
            }
        }
        if (r) result = 1;
        // Only cells that were drawn are released as modified; users of the store get no notice
        // for the others.
        if (ab) ab->Release(r ? 1 : 0);
        db->Release(r ? 1 : 0);
    }
    return result;
}

void SetBlitWatcher(BlitWatcher watcher) {
    gWatcher = watcher;
}

// Repeats the tile across the area, drawing each copy into the destination cells it touches.
// Copies start at multiples of the tile size from the picture's origin, not the layer's corner, so
// areas tiled separately still line up.
void TileLayer(Layer& L, const PixRect* clip, BlockRecord& tile) {
    PixRect area = L.rect();
    if (clip && !Meet(area, *clip, L.rect())) return;
    if (area.right <= area.left || area.bottom <= area.top) return;
    BlitContext c;
    c.destinationBits = L.bits();
    c.sourceBits = tile.bitsPerPixel;
    c.opacity = 255;
    // A trial selection with just the depths and opacity set ends the call early when no routine
    // serves them, before anything is locked or created.
    if (!SelectBlitRoutine(c.destinationBits, c)) return;
    const int32_t W = tile.right - tile.left, H = tile.bottom - tile.top;
    if (W <= 0 || H <= 0) return;
    Block* tb = Block::FromRecord(&tile);
    if (!tb) return;
    // The tile needs usable pixels or a colour. These tests come before EnsureDataLayer, so a
    // refused tile does not cause a data layer to be made.
    if ((tile.data && !tb->Addressable()) || (!tile.data && tb->colour() < 0) || L.EnsureDataLayer() < 0) {
        tb->Release(0);
        return;
    }
    auto floorTo = [](int32_t v, int32_t step) {
        // Plain division rounds towards zero, which would start too far right for negative
        // positions. With v -5 and step 4 this gives -((5 + 3) / 4) = -2, so tiling starts at -8
        // and covers -5.
        const int64_t q = v >= 0 ? v / step : -((-int64_t{v} + step - 1) / step);
        return static_cast<int32_t>(q * step);
    };
    ObjectLock<DataLayer> dd(L.dataLayer(), 0);
    const int32_t dx = L.rect().left, dy = L.rect().top;
    for (int64_t y = floorTo(area.top, H); y < area.bottom; y += H) {
        for (int64_t x = floorTo(area.left, W); x < area.right; x += W) {
            const PixRect place{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + W),
                                static_cast<int32_t>(y + H)};
            PixRect part{};
            if (!dd || !Meet(part, place, area)) continue;
            std::vector<int32_t> cells;
            dd->SlotsIn(Moved(part, -dx, -dy), cells);
            for (const int32_t n : cells) {
                Block* db = dd->LockSlot(n);
                if (!WritableBlock(db, c.destinationBits)) {
                    if (db) db->Release(0);
                    continue;
                }
                PixRect C{};
                int32_t r = 0;
                if (Meet(C, part, Moved(db->rect(), dx, dy))) {
                    const Placed dp{&db->record(), dx, dy, -1};
                    // the tile's own rect is (0, 0, W, H) in its pixels; placed at (x, y)
                    const Placed sp{&tile, place.left - tile.left, place.top - tile.top, tb->colour()};
                    // The offset in sp carries the tile's own corner to the place: a tile whose
                    // left is 5, placed at 20, gets 15. Without alpha or mask planes the tile is
                    // drawn at opacity 255.
                    SetBlitPointers(c, dp, nullptr, &sp, nullptr, C);
                    if (BlitRoutine routine = SelectBlitRoutine(c.destinationBits, c))
                        r = RunBlit(routine, c);
                }
                db->Release(r ? 1 : 0);
            }
        }
    }
    // One lock on the tile spans the whole loop, so its pixels stay in place while the copies are
    // drawn.
    tb->Release(0);
}

}  // namespace imaging::engine
