// Layers with an extra mask: drawn through it alone, through its product with the layer's mask (or
// shape), or extended over the whole extra mask with the layer's background value outside it. The
// temporary layers made here belong to no picture and live for one destination block; blocks that
// are only read are released clean.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/block.h"
#include "imaging/engine/composite_blocks.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/rect_mask.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// Draws a layer through its extra mask into one destination block. CompositeExtraMaskLayer locks
// the extra mask and takes one of three paths: the mask alone, a temporary mask that already holds
// the product of both masks, or the extended layer, where the background value fills the mask's
// area outside the layer. The paths cut rectangles in picture coordinates, walk the blocks of the
// layer and of the extra mask inside them, and give the common pieces to DrawPiece. Temporary
// layers must be dropped after the drawing that reads them. Helpers work on a copy of the blit
// context, so the caller's settings survive the drawing of a piece.
bool Meet(PixRect& out, const PixRect& a, const PixRect& b) {
    return pixRectIntersect(&out, &a, &b) != 0;
}

PixRect Moved(PixRect r, int32_t dx, int32_t dy) {
    pixRectOffset(&r, dx, dy);
    return r;
}

// Looks up the product of two bytes in the shared table. Both operands must lie in 0..255, since
// they form the index directly: 200 and 255 read entry 200 * 256 + 255 = 51455.
uint8_t Mul(int32_t a, int32_t b) {
    return Blend().mul[a * 256 + b];
}

// The layer's blocks that meet rect (picture coordinates), each locked for the visit and released
// with `modified`.
template <class Visit>
void ForBlocksIn(Layer& L, const PixRect& rect, int32_t modified, Visit&& visit) {
    PixRect r{};
    if (!Meet(r, rect, L.rect())) return;
    ObjectLock<DataLayer> d(L.dataLayer(), 0);
    if (!d) return;
    std::vector<int32_t> cells;
    // SlotsIn works relative to the layer's corner, so the picture rectangle is shifted first. The
    // slots are collected before the first visit, which keeps the walk independent of what a visit
    // does.
    d->SlotsIn(Moved(r, -L.rect().left, -L.rect().top), cells);
    for (const int32_t n : cells) {
        Block* b = d->LockSlot(n);
        if (!b) continue;
        // A return inside the visitor ends this one visit and the block is still released below,
        // so visitors can leave early at will.
        visit(*b, n);
        b->Release(modified);
    }
}

// The result points at the block's record, so it may be used only while the block stays locked.
// The colour travels along for blocks that have no pixels.
Placed PlaceOf(Block& b, const Layer& L) {
    return Placed{&b.record(), L.rect().left, L.rect().top, b.colour()};
}

// A destroyed temporary layer (taken out of a picture it was put into meanwhile).
void DropTemporary(Layer* T) {
    if (!T) return;
    // The handle is read while the layer is still locked; after the release T must not be touched,
    // and the destroy call works by handle.
    const PixHandle h = T->handle();
    T->Release(1);
    pixDestroyLayer(h);
}

// A locked block-less copy of the layer, kind 0, or null.
Layer* EmptyCopy(Layer& L) {
    Layer* T = L.Clone(0);
    if (!T) return nullptr;
    const int32_t plain = 0;
    T->SetProperty(PIX_LAYER_KIND, &plain, sizeof(plain), 0);
    return T;
}

int32_t BagInt(Layer& L, int32_t id) {
    // A property that is not there reads as 0, which means no extension or a background of 0.
    int32_t v = 0;
    L.GetPropertyOrBag(id, &v, sizeof(v), nullptr);
    return v;
}

// The pieces of a region: rectangles 2..count, or rectangle 1 alone.
template <class Visit>
void ForRegionRects(PixRgn region, Visit&& visit) {
    const int32_t count = pixRgnGetRects(region);
    // With a count of 3 this visits rectangles 2 and 3, with 1 it visits rectangle 1, and with 0
    // nothing.
    for (int32_t i = count > 1 ? 2 : 1; i <= count; ++i) {
        PixRect r{};
        if (pixRgnGetRect(region, &r, i)) visit(r);
    }
}

// T's pixels over what of r0 lies outside X's rect become 0.
void ZeroOutside(Layer& T, const PixRect& r0, const PixRect& x) {
    PixRgn a = pixRgnCreateRect(&r0);
    PixRgn b = pixRgnCreateRect(&x);
    // Afterwards a holds what is left of r0. If x covers only the left half of r0, the right half
    // is the one piece to clear.
    if (a && b && pixRgnSubtract(&a, &b)) {
        ForRegionRects(
            a, [&](const PixRect& r) { T.SetBits(nullptr, Moved(r, -T.rect().left, -T.rect().top), 0, 0); });
    }
    pixRgnDelete(&a);
    pixRgnDelete(&b);
}

// The opacity of X folded into k.
int32_t WithOpacity(int32_t k, const Layer& X) {
    // At 255 the factor stays exactly k; otherwise both opacities become one byte, so each pixel
    // is scaled once.
    return X.opacity() < 255 ? Mul(X.opacity(), k) : k;
}

// S through X into the destination block over B (within the source rect `within` when given).
int32_t CompositeThroughExtraMask(Layer& S, Layer& X, const Placed& dst, const Placed* alpha,
                                  const PixRect& B, BlitRatio ratio, const BlitContext& outer,
                                  const PixRect* within) {
    PixRect I{}, R{};
    // The two misses return different values: 1 when the layer and the extra mask have no common
    // area at all, 0 when they have one but it does not reach this block.
    if (!Meet(I, S.rect(), X.rect())) return 1;
    if (!Meet(R, SourceRectOf(outer, B, ratio), I)) return 0;
    if (within && !Meet(R, R, *within)) return 0;
    BlitContext c = outer;
    // These settings describe S as the source. The shape is cleared because X is the mask of each
    // piece here.
    c.sourceBits = S.bits();
    c.opacity = WithOpacity(S.opacity(), X);
    c.shape = nullptr;
    int32_t result = 0;
    // The walk is nested: the outer visit cuts R to one block of S, the inner one cuts that to one
    // block of X. Each piece Cs therefore has a single source block and a single mask block. X is
    // read as one byte per pixel, whatever the depth of S.
    ForBlocksIn(S, R, 0, [&](Block& sb, int32_t) {
        if (!ReadableBlock(&sb, c.sourceBits)) return;
        PixRect Bs{};
        if (!Meet(Bs, PlacedRect(PlaceOf(sb, S)), R)) return;
        const Placed sp = PlaceOf(sb, S);
        ForBlocksIn(X, Bs, 0, [&](Block& xb, int32_t) {
            if (!ReadableBlock(&xb, 8)) return;
            const Placed xp = PlaceOf(xb, X);
            PixRect Cs{};
            if (Meet(Cs, Bs, PlacedRect(xp)) && DrawPiece(c, dst, alpha, B, ratio, sp, &xp, Cs)) result = 1;
        });
    });
    return result;
}

// The colour composited through X over U (source coordinates).
int32_t FillThroughExtraMask(Layer& X, const Placed& dst, const Placed* alpha, const PixRect& B,
                             BlitRatio ratio, const BlitContext& outer, const PixRect& U, int32_t colour) {
    BlitContext c = outer;
    // The fill is given the destination's own depth and no palette, so its value is used as it
    // stands. Only X's opacity counts here; the layer's own opacity does not weaken the
    // background.
    c.sourceBits = outer.destinationBits;
    c.palette = nullptr;
    c.opacity = X.opacity();
    c.shape = nullptr;
    const int32_t bytes = Block::BytesPerPixel(c.destinationBits);
    // A null record marks a source of one uniform colour. A background of -1 becomes 0xFFFFFF at
    // three or more bytes per pixel and 255 below that.
    const Placed fill{nullptr, 0, 0, bytes >= 3 ? colour & 0xFFFFFF : colour & 255};
    int32_t result = 0;
    ForBlocksIn(X, U, 0, [&](Block& xb, int32_t) {
        if (!ReadableBlock(&xb, 8)) return;
        const Placed xp = PlaceOf(xb, X);
        PixRect Cs{};
        if (Meet(Cs, U, PlacedRect(xp)) && DrawPiece(c, dst, alpha, B, ratio, fill, &xp, Cs)) result = 1;
    });
    return result;
}

// A copy of S over R with its mask and opacity applied over its background value; S itself when
// there is nothing to apply. Locked; null when it cannot be made.
Layer* BakeLayer(Layer& S, Layer* M, const PixRect& R) {
    // The caller must compare the result with &S before dropping it, because this return hands
    // back the layer itself and no copy.
    if (!M && S.opacity() == 255) return &S;
    Layer* T = EmptyCopy(S);
    if (!T) return nullptr;
    // S's opacity is applied while baking. The copy must be opaque, or CompositeThroughExtraMask
    // would multiply the opacity in a second time.
    const int32_t opaque = 255;
    T->SetProperty(PIX_LAYER_OPACITY, &opaque, sizeof(opaque), 0);
    // The background has to be in place before S is composited over it, so that pixels the mask
    // hides show the background and not an empty copy.
    if (T->SetBits(nullptr, Moved(R, -S.rect().left, -S.rect().top), 0, BagInt(S, PIX_LAYER_BACKGROUND)) <
        0) {
        DropTemporary(T);
        return nullptr;
    }
    CompositeLayerThrough(T, &S, &R, 1, 1, false);
    return T;
}

// M's bytes times X's over R0 = M's rect within B (0 outside X); a new locked mask, or null.
Layer* CombineMasks(Layer& M, Layer& X, const PixRect& Bsrc) {
    PixRect R0{}, R{};
    // Null also means that M does not reach this block; the caller then draws nothing.
    if (!Meet(R0, M.rect(), Bsrc)) return nullptr;
    Layer* T = EmptyCopy(M);
    if (!T) return nullptr;
    const int32_t k = X.opacity();
    if (Meet(R, R0, X.rect())) {
        ForBlocksIn(M, R, 0, [&](Block& mb, int32_t) {
            // M's own block stays as it is; the product is made in a clone. The clone covers the
            // whole block, so it still holds plain M bytes outside R.
            Block* copy = mb.Clone();
            if (!copy) return;
            PixRect Bx{};
            // A uniform block of 0 stays 0 under any factor, so it goes into T without a look at
            // X.
            if (Meet(Bx, PlacedRect(PlaceOf(*copy, M)), R) && !(!mb.hasData() && mb.colour() == 0)) {
                ForBlocksIn(X, Bx, 0, [&](Block& xb, int32_t) {
                    if (!ReadableBlock(&xb, 8)) return;
                    const Placed xp = PlaceOf(xb, X);
                    PixRect C{};
                    if (Meet(C, Bx, PlacedRect(xp)))
                        MultiplyMaskBlock(*copy, M.rect().left, M.rect().top, xp, k, C);
                });
            }
            // T takes the copy over. A different block that comes back from the insertion is no
            // longer needed and is destroyed.
            Block* old = T->InsertBlock(copy);
            if (old && old != copy) old->Destroy();
            copy->Release(0);
        });
    }
    // Clears the part of R0 that X does not reach, where the cloned blocks still carry M's
    // unmultiplied bytes.
    ZeroOutside(*T, R0, X.rect());
    return T;
}

// The shape of M times X over S's rect within B (0 outside X); a new locked mask, or null.
Layer* CombineShapeMask(Layer& S, Layer& M, Layer& X, const PixRect& Bsrc) {
    // The shape stays locked until the function ends, because its rows are read during the walk
    // below.
    ObjectLock<RectMask> shape(M.shape(), 0);
    PixRect R0{}, R{};
    if (!shape || !Meet(R0, S.rect(), Bsrc)) return nullptr;
    Layer* T = EmptyCopy(S);
    if (!T) return nullptr;
    // T was cloned from S and would keep its depth and palette, but a mask needs one byte per
    // pixel and no palette.
    const int32_t eight = 8;
    T->SetProperty(PIX_LAYER_BITS, &eight, sizeof(eight), 0);
    T->FreePalette();
    // T starts without blocks, and ForBlocksIn visits only blocks that exist. Filling R0 with 0
    // provides them and also leaves 0 wherever nothing is written later.
    if (T->SetBits(nullptr, Moved(R0, -T->rect().left, -T->rect().top), 0, 0) < 0) {
        DropTemporary(T);
        return nullptr;
    }
    const int32_t k = X.opacity();
    if (Meet(R, R0, X.rect())) {
        // Released as modified, unlike the blocks of X, because the visit writes the mask bytes
        // into T.
        ForBlocksIn(*T, R, 1, [&](Block& tb, int32_t) {
            if (!WritableBlock(&tb, 8)) return;
            PixRect Tr{};
            if (!Meet(Tr, PlacedRect(PlaceOf(tb, *T)), R)) return;
            ForBlocksIn(X, Tr, 0, [&](Block& xb, int32_t) {
                if (!ReadableBlock(&xb, 8)) return;
                const Placed xp = PlaceOf(xb, X);
                PixRect C{};
                if (Meet(C, Tr, PlacedRect(xp)))
                    ClipMaskBlockToShape(tb, T->rect().left, T->rect().top, *shape.get(), xp, k, C);
            });
        });
    }
    ZeroOutside(*T, R0, X.rect());
    return T;
}

int32_t CompositeWithCombinedMask(Layer& S, Layer& M, Layer& X, const Placed& dst, const Placed* alpha,
                                  const PixRect& B, BlitRatio ratio, BlitContext& c) {
    const PixRect Bsrc = SourceRectOf(c, B, ratio);
    // A mask of kind 3 is described by spans and is drawn into bytes first; other masks are
    // multiplied block by block.
    Layer* combined = M.kind() == 3 ? CombineShapeMask(S, M, X, Bsrc) : CombineMasks(M, X, Bsrc);
    if (!combined) return 0;
    // The combined mask already contains M's shape and X's opacity, so a shape left in the context
    // would be applied twice.
    c.shape = nullptr;
    const int32_t r = CompositeLayerOntoBlock(S, combined, dst, alpha, B, ratio, c);
    DropTemporary(combined);
    return r;
}

int32_t CompositeExtendedLayer(Layer& S, Layer* M, Layer& X, const Placed& dst, const Placed* alpha,
                               const PixRect& B, BlitRatio ratio, BlitContext& c) {
    const PixRect Bsrc = SourceRectOf(c, B, ratio);
    PixRect probe{};
    if (!Meet(probe, Bsrc, S.rect()) && !Meet(probe, Bsrc, X.rect())) return 0;
    const int32_t g = BagInt(S, PIX_LAYER_BACKGROUND);
    const PixRect xr = X.rect(), sr = S.rect();
    PixRgn P = pixRgnCreateRect(&xr);
    PixRgn Q = pixRgnCreateRect(&sr);
    PixRgn Sr = pixRgnCreateRect(&sr);
    int32_t result = 0;
    // P becomes X's rect without S's. With X at 0..100 and S at 20..60 in both directions, P is
    // the frame around S, filled with the background, while Q stays S's rect and gets the layer's
    // pixels.
    if (P && Q && Sr && pixRgnSubtract(&P, &Sr)) {
        ForRegionRects(P, [&](const PixRect& r) {
            PixRect U{};
            if (Meet(U, r, Bsrc) && FillThroughExtraMask(X, dst, alpha, B, ratio, c, U, g)) result = 1;
        });
        ForRegionRects(Q, [&](const PixRect& r) {
            PixRect V{};
            if (!Meet(V, r, Bsrc)) return;
            // Baking over V puts the background under the masked pixels, so inside S the hidden
            // parts match the frame around it.
            Layer* T = BakeLayer(S, M, V);
            if (!T) return;
            // V is passed as the limit because a baked T holds pixels only there.
            if (CompositeThroughExtraMask(*T, X, dst, alpha, B, ratio, c, &V)) result = 1;
            if (T != &S) DropTemporary(T);
        });
    }
    pixRgnDelete(&P);
    pixRgnDelete(&Q);
    pixRgnDelete(&Sr);
    return result;
}

}  // namespace

int32_t CompositeExtraMaskLayer(Layer& S, Layer* M, const Placed& dst, const Placed* alpha, const PixRect& B,
                                BlitRatio ratio, BlitContext& c) {
    ObjectLock<Layer> X(S.extraMask(), 0);
    if (!X) return 0;
    int32_t r = 0;
    // Extension is tested first and takes M along, null or not; the mask decides the path only for
    // layers that are not extended.
    if (BagInt(S, PIX_LAYER_EXTEND))
        r = CompositeExtendedLayer(S, M, *X.get(), dst, alpha, B, ratio, c);
    else if (!M)
        r = CompositeThroughExtraMask(S, *X.get(), dst, alpha, B, ratio, c, nullptr);
    else
        r = CompositeWithCombinedMask(S, *M, *X.get(), dst, alpha, B, ratio, c);
    c.shape = nullptr;
    return r;
}

// Multiplies D's bytes over C by F's bytes scaled with k. D remains a uniform block where that is
// possible, and pixels are made only when the result may differ within the block.
void MultiplyMaskBlock(Block& D, int32_t ox, int32_t oy, const Placed& F, int32_t k, const PixRect& C) {
    const bool fUniform = !F.r || !F.r->data;
    // For a uniform F the factor is worked out once; a negative colour counts as 0. A factor of
    // 255 changes nothing, so D is left untouched.
    const int32_t uF = fUniform ? Mul(k, F.colour < 0 ? 0 : F.colour & 255) : -1;
    if (fUniform && uF == 255) return;
    const Placed dp{&D.record(), ox, oy, D.colour()};
    const PixRect whole = PlacedRect(dp);
    if (!D.hasData()) {
        PixRect cut{};
        // Only if C covers the whole block can a single new colour stand for all of it. A partial
        // cut or a varying F needs real pixels.
        const bool covers = Meet(cut, C, whole) && pixRectIsEqual(&cut, &whole);
        if (fUniform && covers) {
            D.setColour(Mul(D.colour() < 0 ? 0 : D.colour() & 255, uF));
            return;
        }
        if (!D.MakePixels()) return;
    }
    PixRect area{};
    if (!Meet(area, C, whole)) return;
    const BlendTables& t = Blend();
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* d = PlacedPixel(dp, area.left, y, 1);
        const uint8_t* f = fUniform ? nullptr : PlacedPixel(F, area.left, y, 1);
        const int32_t n = area.right - area.left;
        if (fUniform && uF == 0) {
            std::memset(d, 0, static_cast<size_t>(n));
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            // Two steps per pixel: F's byte is scaled by k, then D's byte by that result.
            const int32_t v = fUniform ? uF : t.mul[k * 256 + f[i]];
            d[i] = t.mul[d[i] * 256 + v];
        }
    }
}

// Overwrites D's bytes over C with shape coverage times F's byte times k. D must already have
// pixels; without them nothing is done.
void ClipMaskBlockToShape(Block& D, int32_t ox, int32_t oy, const RectMask& shape, const Placed& F, int32_t k,
                          const PixRect& C) {
    const Placed dp{&D.record(), ox, oy, -1};
    PixRect area{};
    if (!D.hasData() || !Meet(area, C, PlacedRect(dp))) return;
    const bool fUniform = !F.r || !F.r->data;
    const int32_t u = fUniform ? (F.colour < 0 ? 0 : F.colour & 255) : -1;
    const int32_t n = area.right - area.left;
    // u is -1 when F has pixels, so this shortcut is taken only for a uniform mask of 0.
    if (u == 0) {
        for (int32_t y = area.top; y < area.bottom; ++y) std::memset(PlacedPixel(dp, area.left, y, 1), 0, n);
        return;
    }
    const BlendTables& t = Blend();
    // F's value at picture column x, scaled by k. f points at the column area.left, hence the
    // subtraction.
    auto v = [&](const uint8_t* f, int64_t x) -> int32_t {
        const int32_t s = f ? f[x - area.left] : u;
        return k < 255 ? t.mul[k * 256 + s] : s;
    };
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* d = PlacedPixel(dp, area.left, y, 1);
        const uint8_t* f = fUniform ? nullptr : PlacedPixel(F, area.left, y, 1);
        // The row is cleared first, so columns outside the spans, and rows without any, end up 0.
        std::memset(d, 0, static_cast<size_t>(n));
        const MaskRow* row = shape.GetRow(y);
        if (!row || row->spanCount <= 0) continue;
        auto run = [&](const MaskSpan& span) {
            // The sum is taken in 64 bits so a span near the integer limit cannot wrap. A span
            // wholly outside the area gives from >= to and writes nothing.
            const int64_t from = std::max<int64_t>(span.x, area.left);
            const int64_t to = std::min<int64_t>(int64_t{span.x} + span.count, area.right);
            for (int64_t x = from; x < to; ++x)
                d[x - area.left] = t.mul[span.coverage[x - span.x] * 256 + v(f, x)];
        };
        run(row->spans[0]);
        if (row->spanCount < 2) continue;
        // Columns between the two spans are fully covered and take F's value unscaled by coverage.
        // With spans at 10 and 20 of three columns each, 10..12 and 20..22 use coverage and 13..19
        // do not.
        const int64_t from = std::max<int64_t>(int64_t{row->spans[0].x} + row->spans[0].count, area.left);
        const int64_t to = std::min<int64_t>(row->spans[1].x, area.right);
        for (int64_t x = from; x < to; ++x) d[x - area.left] = static_cast<uint8_t>(v(f, x));
        run(row->spans[1]);
    }
}

}  // namespace imaging::engine
