// Rendering a picture's layers into a layer and merging them into a new one.
#include <cmath>

#include "imaging/engine/block.h"
#include "imaging/engine/composite.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// The position is 1-based and a given table needs an entry for each layer up to the count. A table
// value other than the two tested, like a null table, leaves the choice to the layer's own flag.
bool Drawn(const Layer& layer, const int32_t* visibility, int32_t position) {
    if (!visibility) return layer.visible() != 0;
    const int32_t v = visibility[position - 1];
    if (v == kVisHidden) return false;
    if (v == kVisShown) return true;
    return layer.visible() != 0;
}

void DestroyLocked(Layer* layer) {
    if (layer) layer->Destroy();
}

// Converting a double outside the int32 range is undefined, so values saturate first. The negated
// comparison also catches NaN, which becomes INT32_MIN.
int32_t Clamp(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

void Picture::Render(Layer& dest, const PixRect& rect, int32_t num, int32_t den, const int32_t* visibility,
                     int32_t start, int32_t quality) {
    if (num <= 0 || den <= 0) return;
    const int32_t n = layerCount();
    // Enlarging three or more layers with a nonzero quality composites them once at 1:1 and scales
    // that single result. MergeRegion calls back here with 1/1, where den < num is false, so the
    // nesting ends after one level.
    if (den < num && quality && n >= 3) {
        const double f = static_cast<double>(den) / num;
        // The destination rectangle goes back to picture coordinates, rounded outwards plus one
        // pixel a side. At 2/1, left 11 gives floor(5.5) - 1 = 4 and right 20 gives 10 + 1 = 11.
        const PixRect want{Clamp(std::floor(rect.left * f) - 1), Clamp(std::floor(rect.top * f) - 1),
                           Clamp(std::ceil(rect.right * f) + 1), Clamp(std::ceil(rect.bottom * f) + 1)};
        const PixRect whole{0, 0, width_, height_};
        PixRect area{};
        if (!pixRectIntersect(&area, &want, &whole)) return;
        Layer* flat = MergeRegion(&area, 1, 1, nullptr, quality, visibility);
        if (!flat) return;
        try {
            // the layers' opacities are in its pixels already (not the current layer's once more)
            const int32_t opaque = 255;
            flat->SetProperty(PIX_LAYER_OPACITY, &opaque, sizeof(opaque), 0);
            flat->Draw(dest, rect, num, den, quality);
        } catch (...) {
            DestroyLocked(flat);
            throw;
        }
        DestroyLocked(flat);
        return;
    }
    // Ascending order matters: each layer is drawn over the result of those before it. One that
    // cannot be locked is skipped and the rest still drawn.
    for (int32_t i = start < 1 ? 1 : start; i <= n; ++i) {
        ObjectLock<Layer> layer(LayerAt(i), 0);
        if (!layer || !Drawn(*layer.get(), visibility, i)) continue;
        if (layer->IsShape()) {
            layer->DrawShape(dest, rect, num, den);
        } else {
            layer->Draw(dest, rect, num, den, quality);
        }
    }
}

// Builds the layer MergeRegion draws into, as a clone of the current layer with its own depth,
// rectangle, kind and pixels. The caller owns the result; null means there is nothing to cover or
// a step failed.
Layer* Picture::CreateMergeTarget(int32_t num, int32_t den, BlockRecord* background,
                                  const PixRect& pictureRect) {
    if (pixRectIsEmpty(&pictureRect) || num <= 0 || den <= 0) return nullptr;
    // For non-negative coordinates, left and top round up and right and bottom round down, so no
    // target pixel reaches outside the scaled rectangle. At 1/2, 3..8 becomes 2..4, while 3..4
    // becomes 2..2, which is empty and gives null. The products are 64-bit so they cannot
    // overflow.
    const auto up = [&](int32_t v) { return static_cast<int32_t>((int64_t{num} * v + den - 1) / den); };
    const auto down = [&](int32_t v) { return static_cast<int32_t>(int64_t{num} * v / den); };
    const PixRect target{up(pictureRect.left), up(pictureRect.top), down(pictureRect.right),
                         down(pictureRect.bottom)};
    if (pixRectIsEmpty(&target)) return nullptr;

    // Part of the target may stay transparent: a layer that is not fully opaque, or an area no layer covers.
    bool transparent = false;
    // Starts as the whole rectangle at the first overlapping layer, then loses each opaque layer's
    // rectangle. For 0..100, layers at 0..60 and 40..100 of full height leave nothing, so no mask
    // is needed.
    PixRgn uncovered = nullptr;
    for (int32_t i = 1; i <= layerCount() && !transparent; ++i) {
        ObjectLock<Layer> layer(LayerAt(i), 0);
        const PixRect lr = layer ? layer->rect() : PixRect{};
        if (!layer || !pixRectIntersect(nullptr, &lr, &pictureRect)) continue;
        if (layer->opacity() != 255 || layer->mask()) {
            transparent = true;
            break;
        }
        if (!uncovered) uncovered = pixRgnCreateRect(&pictureRect);
        PixRgn piece = pixRgnCreateRect(&lr);
        if (uncovered && piece) pixRgnSubtract(&uncovered, &piece);
        pixRgnDelete(&piece);
    }
    if (uncovered && !pixRgnIsEmpty(uncovered)) transparent = true;
    pixRgnDelete(&uncovered);

    // A current layer above the count gives no base layer.
    if (currentLayer_ < 1 || currentLayer_ > layerCount()) return nullptr;
    ObjectLock<Layer> base(LayerAt(currentLayer_), 0);
    if (!base) return nullptr;
    Layer* t = base->Clone(0);
    if (!t) return nullptr;
    try {
        const int32_t kind = 0;
        // The clone brings the current layer's values, so the picture's depth replaces a possibly
        // different one, and kind 0 keeps a cloned shape layer from still counting as a shape.
        t->SetProperty(PIX_LAYER_BITS, &bits_, sizeof(bits_), 0);
        t->SetProperty(PIX_LAYER_RECT, &target, sizeof(target), 0);
        t->SetProperty(PIX_LAYER_KIND, &kind, sizeof(kind), 0);
        // SetBits takes layer coordinates, so the target's size is used from origin 0: 2..4
        // becomes 0..2.
        const PixRect whole{0, 0, target.right - target.left, target.bottom - target.top};
        // The mask is cloned from the target to share its rectangle, then made 8-bit and filled
        // with 0, meaning nothing is covered yet. A background is tiled over the whole target, so
        // that case needs none.
        if (!background && transparent) {
            Layer* m = t->Clone(0);
            if (!m) {
                DestroyLocked(t);
                return nullptr;
            }
            const int32_t eight = 8;
            m->SetProperty(PIX_LAYER_BITS, &eight, sizeof(eight), 0);
            m->SetProperty(PIX_LAYER_KIND, &kind, sizeof(kind), 0);
            m->FreePalette();
            const int32_t r = m->SetBits(nullptr, whole, 0, 0);
            // The handle is read while the mask is still locked, because the pointer must not be
            // used after Release.
            const PixHandle mh = m->handle();
            m->Release(1);
            t->AttachMask(mh);
            if (r < 0 || t->mask() != mh) {
                // Once attached, the mask belongs to the target and goes with it; only a mask that
                // was not attached is destroyed separately.
                if (t->mask() != mh) pixDestroyLayer(mh);
                DestroyLocked(t);
                return nullptr;
            }
        }
        if (t->SetBits(nullptr, whole, 0, 0) < 0) {
            DestroyLocked(t);
            return nullptr;
        }
        if (background) TileLayer(*t, &target, *background);
    } catch (...) {
        DestroyLocked(t);
        throw;
    }
    return t;
}

// A null rectangle means the whole picture. The returned layer is the caller's to destroy, and a
// raise while drawing destroys it here first.
Layer* Picture::MergeRegion(const PixRect* pictureRect, int32_t num, int32_t den, BlockRecord* background,
                            int32_t quality, const int32_t* visibility) {
    const PixRect area = pictureRect ? *pictureRect : PixRect{0, 0, width_, height_};
    Layer* target = CreateMergeTarget(num, den, background, area);
    if (!target) return nullptr;
    try {
        // the target covers the scaled rectangle
        Render(*target, target->rect(), num, den, visibility, 1, quality);
    } catch (...) {
        DestroyLocked(target);
        throw;
    }
    return target;
}

// Lends the caller's block to a temporary layer covering the same picture rectangle, so Render
// draws straight into the caller's pixels without a copy.
void Picture::GetBits(BlockRecord* record, const PixRect& pictureRect) {
    if (!record) return;
    Block* block = Block::FromRecord(record);
    if (!block) return;
    const PixRect where{record->left, record->top, record->right, record->bottom};
    const int32_t w = where.right - where.left, h = where.bottom - where.top;
    // a block another layer holds is not lent out
    ObjectLock<Layer> layer(w > 0 && h > 0 && !block->owner() ? Layer::Create(where) : 0, 1);
    if (!layer) {
        block->Release(0);
        return;
    }
    // Runs after success and after a raise alike. The block must leave the store before the layer
    // is destroyed, or the caller's pixels would go with it.
    auto restore = [&] {
        if (ObjectLock<DataLayer> d(layer->dataLayer(), 1); d && d->slotCount() >= 1) {
            if (Block* back = d->TakeSlot(1)) back->Release(0);
        }
        record->left = where.left;
        record->top = where.top;
        record->right = where.right;
        record->bottom = where.bottom;
        Layer* doomed = layer.get();
        // The lock has to let go of the layer first, otherwise its destructor would release an
        // object already destroyed.
        layer.forget();
        doomed->Destroy();
        block->Release(0);
    };
    try {
        layer->SetProperty(PIX_LAYER_BITS, &record->bitsPerPixel, sizeof(int32_t), 0);
        // Blocks as large as the layer make one block cover it all, which is why restore looks in
        // slot 1.
        layer->SetProperty(PIX_LAYER_BLOCK_WIDTH, &w, sizeof(w), 0);
        layer->SetProperty(PIX_LAYER_BLOCK_HEIGHT, &h, sizeof(h), 0);
        // Inside a layer a block's rectangle is in layer coordinates: 10,20,110,70 becomes
        // 0,0,100,50 until restore puts the picture coordinates back.
        record->left = 0;
        record->top = 0;
        record->right = w;
        record->bottom = h;
        if (Block* displaced = layer->InsertBlock(block)) displaced->Destroy();
        Render(*layer.get(), pictureRect, 1, 1, nullptr, 1, 0);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

}  // namespace imaging::engine
