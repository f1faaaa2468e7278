// View caches: notices to stale rectangles, updates cell by cell through the region plan, the
// background and the coverage mask of transparent views.
#include "imaging/engine/view_cache.h"

#include <cmath>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/block.h"
#include "imaging/engine/composite.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/view.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// Converting a double outside the int32 range is undefined, so the limits are tested first. The
// negated comparison sends NaN to INT32_MIN.
int32_t Saturate(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Clamps instead of wrapping, so a far edge stays far and does not come back with the opposite
// sign.
int32_t Narrow(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The rectangles of a region: the pieces when there are several, else the one.
void RegionRects(PixRgn region, std::vector<PixRect>& out) {
    const int32_t count = pixRgnGetRects(region);
    // With several rectangles, entry 1 is not one of the pieces: a count of 4 yields entries 2, 3
    // and 4.
    for (int32_t i = count > 1 ? 2 : 1; i <= count; ++i) {
        PixRect r{};
        if (pixRgnGetRect(region, &r, i) && !pixRectIsEmpty(&r)) out.push_back(r);
    }
}

// r without cut, as rectangles (r itself when a region cannot be made).
std::vector<PixRect> Subtract(const PixRect& r, const PixRect& cut) {
    std::vector<PixRect> out;
    PixRgn a = pixRgnCreateRect(&r);
    PixRgn b = pixRgnCreateRect(&cut);
    // The difference ends up in region a. A cut that covers r leaves no rectangles; falling back
    // to r on failure means drawing too much, not leaving a gap.
    if (a && b && pixRgnSubtract(&a, &b)) {
        RegionRects(a, out);
    } else {
        out.push_back(r);
    }
    pixRgnDelete(&a);
    pixRgnDelete(&b);
    return out;
}

void DestroyLocked(Layer* layer) {
    if (layer) layer->Destroy();
}

}  // namespace

// Right and bottom are the floored corner plus the size rounded up. For a rect at the origin,
// which is what RegionPlan passes, that takes in every pixel touched: a width of 5 at 1.5 gives 8.
PixRect ScaleRectOut(const PixRect& r, double s) {
    const double l = std::floor(r.left * s), t = std::floor(r.top * s);
    return PixRect{Saturate(l), Saturate(t),
                   Saturate(l + std::ceil((static_cast<double>(r.right) - r.left) * s)),
                   Saturate(t + std::ceil((static_cast<double>(r.bottom) - r.top) * s))};
}

// 1..4 at 1.5 gives 2..6, leaving out the pixel covered in part. Thin layers can vanish: 1..2 at
// 0.5 gives 1..1.
PixRect ScaleRectIn(const PixRect& r, double s) {
    return PixRect{Saturate(std::ceil(r.left * s)), Saturate(std::ceil(r.top * s)),
                   Saturate(std::floor(r.right * s)), Saturate(std::floor(r.bottom * s))};
}

// ---- RegionPlan ----

RegionPlan::RegionPlan(Picture* picture, int32_t num, int32_t den, const int32_t* visibility)
    : picture_(picture), visibility_(visibility) {
    // Leaves entries_ empty, which makes Plan return no items.
    if (!picture_ || num <= 0 || den <= 0) return;
    const double s = static_cast<double>(num) / den;
    const int32_t n = picture_->layerCount();
    // Slot 0 is the scaled picture and slots 1..n are its layers, bottom to top. A layer that
    // cannot be locked keeps an empty rect and does not count as opaque.
    entries_.resize(static_cast<size_t>(n) + 1);
    opaque_.assign(static_cast<size_t>(n) + 1, 0);
    entries_[0] = ScaleRectOut(PixRect{0, 0, picture_->width(), picture_->height()}, s);
    for (int32_t k = 1; k <= n; ++k) {
        ObjectLock<Layer> l(picture_->LayerAt(k), 0);
        if (!l) continue;
        // only the pixels the layer covers whole: an edge pixel it covers in part mixes what lies below
        entries_[static_cast<size_t>(k)] = ScaleRectIn(l->rect(), s);
        bool drawn = l->visible() != 0;
        if (visibility_) {
            // The array must hold one entry per layer; the callers in ViewCache pass null when the
            // counts differ. An entry that is neither hidden nor shown leaves the layer's own flag
            // in force.
            const int32_t v = visibility_[k - 1];
            // a layer the view hides never hides the layers below it
            if (v == kVisHidden) drawn = false;
            if (v == kVisShown) drawn = true;
        }
        // Only a drawn layer at full opacity with neither kind of mask may stand in for all that
        // lies below it.
        opaque_[static_cast<size_t>(k)] = drawn && l->opacity() == 255 && !l->mask() && !l->extraMask();
    }
}

// Cuts r, in zoomed picture coordinates, into pieces that each name the layer to start compositing
// from, 0 meaning the background. The list is a reused member, so the reference holds only until
// the next call.
const std::vector<RegionPlan::Item>& RegionPlan::Plan(const PixRect& r) {
    items_.clear();
    if (!picture_ || entries_.empty() || pixRectIsEmpty(&r)) return items_;
    // Whatever lies beyond the picture has no layers over it and starts at the background.
    for (const PixRect& outside : Subtract(r, entries_[0])) items_.push_back({outside, 0});
    PixRect inside{};
    if (pixRectIntersect(&inside, &r, &entries_[0])) {
        Split(inside, static_cast<int32_t>(entries_.size()) - 1);
    }
    return items_;
}

void RegionPlan::Split(const PixRect& r, int32_t top) {
    int32_t k = top;
    while (k >= 1 && !opaque_[static_cast<size_t>(k)]) --k;
    PixRect inside{};
    // If r misses the layer found, lower opaque ones are not tried; the piece is composited from
    // the background up, which costs more but shows the same picture.
    if (k < 1 || !pixRectIntersect(&inside, &r, &entries_[static_cast<size_t>(k)])) {
        items_.push_back({r, 0});
        return;
    }
    items_.push_back({inside, k});
    // The next search starts below k, so the recursion is never deeper than the number of layers.
    for (const PixRect& rest : Subtract(r, entries_[static_cast<size_t>(k)])) Split(rest, k - 1);
}

// ---- ViewCache ----

PixHandle ViewCache::Create(View& view) {
    ViewCache* c = EngineObject::Allocate<ViewCache>(sizeof(ViewCache), 0, view);
    return c ? c->Release(1) : 0;
}

ViewCache::ViewCache(const ObjectBlock& block, View& view) : Picture(block) {
    Bind(view);
}

// Snapshot of the view's settings, taken at creation and again at the start of each Update. In
// between, width_, zoom_ and the others can lag behind the view, which is why some notices read
// the view itself.
void ViewCache::Bind(View& view) {
    // Kept as a handle and locked anew for each use, so a view that cannot be locked is noticed.
    view_ = view.handle();
    viewRect_ = view.rect();
    width_ = viewRect_.right - viewRect_.left;
    height_ = viewRect_.bottom - viewRect_.top;
    transparent_ = view.transparent() ? 1 : 0;
    // The view's own block is borrowed, not copied. Otherwise the checker tile stands in, so
    // background_ is set after every Bind.
    background_ = view.background() ? view.background() : const_cast<BlockRecord*>(CheckerTile());
    origin_[0] = view.originX();
    origin_[1] = view.originY();
    zoom_[0] = view.zoomNumerator();
    zoom_[1] = view.zoomDenominator();
    quality_ = view.grade() != 0 ? 1 : 0;
}

// Returns layer 1, making it on first use at the size from the last Bind. A view without area gets
// none.
PixHandle ViewCache::GetCacheLayer() {
    if (const PixHandle h = LayerAt(1)) return h;
    if (width_ <= 0 || height_ <= 0) return 0;
    const PixHandle h = Layer::Create(PixRect{0, 0, width_, height_});
    ObjectLock<Layer> l(h, 1);
    if (!l) return 0;
    try {
        int32_t bottomUp = 0;
        ObjectLock<View> v(view_, 0);
        if (ObjectLock<Picture> p(v ? v->picture() : 0, 0); p) {
            p->GetPropertyOrBag(PIX_PICTURE_BOTTOM_UP, &bottomUp, sizeof(bottomUp), nullptr);
        }
        // The cache takes its row order from the picture: bottom-up gives kind 0, anything else, a
        // missing picture included, gives kind 1.
        const int32_t kind = bottomUp == 1 ? 0 : 1;
        l->SetProperty(PIX_LAYER_KIND, &kind, sizeof(kind), 0);
        if (l->EnsureDataLayer() < 0) {
            Layer* doomed = l.get();
            l.forget();
            doomed->Destroy();
            return 0;
        }
        // The lock is given back and the guard emptied before the handle goes to InsertLayer, so
        // the guard does not release it twice.
        l->Release(1);
        l.forget();
        InsertLayer(h, 1);
    } catch (...) {
        // The guard tells how far things got: while it still holds the layer, the layer is
        // destroyed through the pointer, afterwards through the handle.
        if (l) {
            Layer* doomed = l.get();
            l.forget();
            doomed->Destroy();
        } else {
            pixDestroyLayer(h);
        }
        throw;
    }
    return h;
}

// RemoveLayer only detaches, so the layer is destroyed separately. GetCacheLayer makes a new one
// at the next Update.
void ViewCache::DropCacheLayer() {
    if (LayerAt(1)) {
        if (const PixHandle l = RemoveLayer(1)) pixDestroyLayer(l);
    }
}

// The zoomed picture's size, rounded up so that a part pixel counts: width 101 at 1/2 gives 51. It
// starts at 0,0 before scrolling, the space in which Update's window lies. Without a picture it is
// the cache's own size.
PixRect ViewCache::Extent() const {
    ObjectLock<View> v(view_, 0);
    ObjectLock<Picture> p(v ? v->picture() : 0, 0);
    if (!p) return PixRect{0, 0, width_, height_};
    const int64_t n = zoom_[0], d = zoom_[1];
    if (n <= 0 || d <= 0) return PixRect{};
    return PixRect{0, 0, Narrow((p->width() * n + d - 1) / d), Narrow((p->height() * n + d - 1) / d)};
}

// Takes r in view coordinates and marks the colour layer and its mask alike. Both are needed:
// Update picks cells by the colour layer's stale rects, while ClearCoverage zeroes what the mask's
// own say. Without a mask that step is skipped.
void ViewCache::MarkStale(const PixRect& r, bool maskFirst) {
    ObjectLock<Layer> l(LayerAt(1), 0);
    if (!l || pixRectIsEmpty(&r)) return;
    auto mark = [&](PixHandle layer) {
        ObjectLock<Layer> m(layer, 0);
        ObjectLock<DataLayer> d(m ? m->dataLayer() : 0, 0);
        if (d) d->MarkStale(r);
    };
    if (maskFirst) mark(l->mask());
    mark(l->handle());
    if (!maskFirst) mark(l->mask());
}

void ViewCache::OnNotice(int32_t code, const void* data) {
    // Without a layer nothing can be out of date, since new cells start wholly stale.
    if (!LayerAt(1)) return;
    switch (code) {
        case PIX_VIEW_DEVICE_RECT: {
            const PixRect* r = static_cast<const PixRect*>(data);
            ObjectLock<View> v(view_, 0);
            const PixRect now = v ? v->rect() : viewRect_;
            // A different rect drops the layer instead of marking it, because its cells were laid
            // out for the old size. This relies on the view sending the notice before it stores
            // the new rect.
            if (r && !pixRectIsEqual(r, &now)) DropCacheLayer();
            return;
        }
        case PIX_VIEW_ZOOM:
        case PIX_VIEW_ORIGIN:
        case PIX_VIEW_PICTURE:
        case PIX_VIEW_BACKGROUND:
        case PIX_VIEW_TRANSPARENT:  // the background comes or goes where nothing covers the view
        case PIX_LAYER_RENDER_PROC:
            MarkStale(PixRect{0, 0, width_, height_}, true);
            return;
        case PIX_LAYER_RECT:
        case PIX_LAYER_OPACITY:
        case PIX_LAYER_VISIBLE: {
            // These codes stale the whole area the picture takes up in the view; data is not
            // looked at. A picture 200 wide at 1/2 with origin 30 gives -30..70, clipped to 0..70.
            // Zoom and origin come from the view, not from the last Bind.
            ObjectLock<View> v(view_, 0);
            if (!v) return;
            const int64_t n = v->zoomNumerator(), d = v->zoomDenominator();
            ObjectLock<Picture> p(v->picture(), 0);
            PixRect r =
                p ? PixRect{0, 0, Narrow((p->width() * n + d - 1) / d), Narrow((p->height() * n + d - 1) / d)}
                  : PixRect{0, 0, width_, height_};
            pixRectOffset(&r, -v->originX(), -v->originY());
            const PixRect whole{0, 0, width_, height_};
            if (pixRectIntersect(&r, &r, &whole)) MarkStale(r, true);
            return;
        }
        case PIX_NOTIFY_PIXELS:
        case PIX_NOTIFY_VISIBILITY:
        case PIX_NOTIFY_STRUCTURE: {
            const PixRect* p = static_cast<const PixRect*>(data);
            ObjectLock<View> v(view_, 0);
            if (!p || !v) return;
            const int64_t n = v->zoomNumerator(), d = v->zoomDenominator();
            const int64_t ox = v->originX(), oy = v->originY();
            // Left and top are rounded by plain division, right and bottom up and then widened by
            // one pixel. Columns 10..21 at 1/2 with origin 0 become 5..12.
            const PixRect r{Narrow(p->left * n / d - ox), Narrow(p->top * n / d - oy),
                            Narrow((p->right * n + d - 1) / d - ox + 1),
                            Narrow((p->bottom * n + d - 1) / d - oy + 1)};
            MarkStale(r, false);
            return;
        }
        default:
            return;
    }
}

// Returns the mask of a transparent view, making it only when some pixel of the window may lack
// full cover; otherwise 0. Once made, it is kept as long as the view stays transparent and the
// cache layer lives.
PixHandle ViewCache::GetCoverageMask(Layer& cache) {
    if (!transparent_) {
        // an opaque view blends with its background: a mask left from transparent mode goes
        if (const PixHandle old = cache.mask()) {
            cache.AttachMask(0);
            pixDestroyLayer(old);
        }
        return 0;
    }
    if (cache.mask()) return cache.mask();
    ObjectLock<View> v(view_, 0);
    ObjectLock<Picture> p(v ? v->picture() : 0, 0);
    // A negative origin shows area to the left of or above the picture, which nothing covers.
    bool needed = !p || origin_[0] < 0 || origin_[1] < 0;
    if (!needed) {
        const int64_t n = zoom_[0], d = zoom_[1];
        // The scaled size is rounded down here, unlike in Extent, so a last column covered in part
        // asks for a mask: width 101 at 1/2 counts as 50, and a window 51 wide exceeds it.
        needed = int64_t{width_} + origin_[0] > p->width() * n / d ||
                 int64_t{height_} + origin_[1] > p->height() * n / d;
    }
    if (!needed) {
        const std::vector<int32_t> vis = v->visibility();
        RegionPlan plan(p.get(), zoom_[0], zoom_[1],
                        vis.size() == size_t(p->layerCount()) ? vis.data() : nullptr);
        const PixRect window{origin_[0], origin_[1], Narrow(int64_t{origin_[0]} + width_),
                             Narrow(int64_t{origin_[1]} + height_)};
        // A start below 1 marks a piece with no opaque layer to start from, where the ground could
        // show through.
        for (const RegionPlan::Item& item : plan.Plan(window)) needed = needed || item.start < 1;
    }
    if (!needed) return 0;
    // Cloning gives the mask the cache layer's geometry, which lets ClearCoverage use one cell
    // number for both.
    Layer* m = cache.Clone(0);
    if (!m) return 0;
    try {
        const int32_t eight = 8;
        m->SetProperty(PIX_LAYER_BITS, &eight, sizeof(eight), 0);
        m->FreePalette();
        // zeroed cells over the whole cache, wholly stale like the cache's new cells
        const PixRect whole{0, 0, width_, height_};
        ObjectLock<DataLayer> d(m->EnsureDataLayer() >= 0 ? m->dataLayer() : 0, 0);
        if (!d || !d->AllocateStale(whole)) {
            DestroyLocked(m);
            return 0;
        }
    } catch (...) {
        DestroyLocked(m);
        throw;
    }
    const PixHandle mh = m->handle();
    m->Release(1);
    cache.AttachMask(mh);
    // Reading the mask back shows whether it was accepted; if not, nobody else owns it and it is
    // destroyed here.
    if (cache.mask() != mh) {
        pixDestroyLayer(mh);
        return 0;
    }
    // the coverage comes from compositing: every cell is drawn again
    if (ObjectLock<DataLayer> d(cache.dataLayer(), 0); d) d->MarkStale(PixRect{0, 0, width_, height_});
    return mh;
}

// Zeroes the stale part of one mask cell before it is composited again, so coverage from the
// earlier frame does not remain. Cells are numbered from 1.
void ViewCache::ClearCoverage(Layer* mask, int32_t cell) {
    if (!mask) return;
    ObjectLock<DataLayer> d(mask->dataLayer(), 0);
    if (!d || cell > d->slotCount()) return;
    const PixRect m = d->slot(cell).stale;
    if (pixRectIsEmpty(&m)) return;
    // A cell without a block gets one from AllocateStale, already zeroed, so no write is needed.
    if (!d->slot(cell).block) {
        d->AllocateStale(m);
        return;
    }
    Block* b = d->LockSlot(cell);
    if (!b) return;
    b->WriteRect(m, nullptr, 0, 0);
    b->Release(0);
}

// Lays the ground for one piece of the plan before its layers are rendered. r is in window
// coordinates, matching the rect that Update has given the cache layer.
void ViewCache::FillBackground(Layer& cache, const PixRect& r, int32_t& start) {
    // Also under an opaque layer: where it has no blocks the background (or black, as in a fresh
    // cache, for a transparent view) shows as in a merge, not the pixels of an earlier frame.
    if (transparent_ || !background_) {
        PixRect local = r;
        pixRectOffset(&local, -cache.rect().left, -cache.rect().top);
        cache.SetBits(nullptr, local, 0, 0);
        return;
    }
    TileLayer(cache, &r, *background_);
    // The ground is already drawn, so rendering goes on from layer 1. A start above 0 is kept.
    if (start == 0) start = 1;
}

// Brings the stale cells that touch clip up to date: rebinds to the view, allocates the cells,
// then clears, fills and renders each one and takes its stale mark away.
void ViewCache::Update(const PixRect& clip) {
    ObjectLock<View> v(view_, 0);
    if (!v) return;
    // Has to come first: the layer's size, the extent, the window and the mask decision all use
    // the values it copies.
    Bind(*v.get());
    const PixRect extent = Extent();
    ObjectLock<Layer> L(GetCacheLayer(), 1);
    if (!L) return;
    if (L->EnsureDataLayer() < 0) return;
    {
        ObjectLock<DataLayer> d(L->dataLayer(), 0);
        PixRect local{};
        const PixRect whole{0, 0, width_, height_};
        // Only cells under the clip are allocated; a clip outside the view allocates none, and the
        // loop below then finds nothing to draw.
        if (!d || (pixRectIntersect(&local, &clip, &whole) && !d->AllocateStale(local))) return;
    }
    const PixRect view{0, 0, width_, height_};
    // The view's rect in zoomed picture coordinates: origin 30 and width 100 give 30..130. Plan,
    // Extent and Render all work in this space.
    PixRect window = view;
    pixRectOffset(&window, origin_[0], origin_[1]);
    // Fetched before the layer is moved to the window, so a mask cloned now starts at 0,0 and then
    // shifts together with it.
    ObjectLock<Layer> mask(GetCoverageMask(*L.get()), 1);
    ObjectLock<Picture> picture(v->picture(), 0);
    // A local copy, so the pointer given to the plan does not hang on the view's own list. A list
    // of the wrong length is ignored, and the layers' own flags decide.
    const std::vector<int32_t> visibility = v->visibility();
    const int32_t* vis = picture && visibility.size() == static_cast<size_t>(picture->layerCount())
                             ? visibility.data()
                             : nullptr;
    RegionPlan plan(picture.get(), zoom_[0], zoom_[1], vis);

    // the mask moves with the layer
    auto restore = [&] { L->SetProperty(PIX_LAYER_RECT, &view, sizeof(view), 0); };
    L->SetProperty(PIX_LAYER_RECT, &window, sizeof(window), 0);
    try {
        for (int32_t i = 1; i <= L->GetBlockCount(); ++i) {
            PixRect d{};
            {
                ObjectLock<DataLayer> data(L->dataLayer(), 0);
                if (!data || i > data->slotCount()) break;
                // Copied out under a short lock, which is gone before any drawing begins.
                d = data->slot(i).stale;
            }
            // A cell that touches the clip is redrawn over its whole stale rect, not just the
            // shared part; that is what allows its mark to be cleared completely below.
            if (pixRectIsEmpty(&d) || !pixRectIntersect(nullptr, &d, &clip)) continue;
            pixRectOffset(&d, window.left, window.top);
            ClearCoverage(mask.get(), i);
            int32_t none = 0;
            // Plan returns nothing without a picture, so the ground is laid here for the whole
            // stale rect.
            if (!picture) FillBackground(*L.get(), d, none);
            for (const RegionPlan::Item& item : plan.Plan(d)) {
                int32_t s = item.start;
                FillBackground(*L.get(), item.rect, s);
                PixRect rr{};
                if (picture && pixRectIntersect(&rr, &item.rect, &extent)) {
                    const std::vector<int32_t> copy = visibility;
                    picture->Render(*L.get(), rr, zoom_[0], zoom_[1], vis ? copy.data() : nullptr, s,
                                    static_cast<int32_t>(quality_));
                }
            }
            ++redrawnCells_;
            // Cleared only after drawing: if Render throws, the cell stays stale and the next
            // Update does it again. The mask's mark goes as well, after ClearCoverage has used it.
            if (ObjectLock<DataLayer> data(L->dataLayer(), 0); data && i <= data->slotCount())
                data->ClearStale(i);
            if (mask) {
                if (ObjectLock<DataLayer> md(mask->dataLayer(), 0); md && i <= md->slotCount())
                    md->ClearStale(i);
            }
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (picture) {
        // Done once after all cells, since one picture layer can reach into many of them.
        for (int32_t k = picture->layerCount(); k >= 1; --k) {
            if (ObjectLock<Layer> l(picture->LayerAt(k), 0); l) l->DropRendered();
        }
    }
}

// Joins the stale rects into one box around them: 0..10 and 50..60 give 0..60. A rect already in
// *out is kept and extended, so start with an empty one.
int32_t ViewCache::GetDirty(PixRect* out) {
    ObjectLock<Layer> L(LayerAt(1), 0);
    ObjectLock<DataLayer> d(L ? L->dataLayer() : 0, 0);
    if (!L) {
        *out = PixRect{0, 0, width_, height_};
        return PIX_ERR_NOMEM;
    }
    // A layer without data reports success and leaves *out as it came.
    if (!d) return 0;
    for (int32_t n = d->slotCount(); n >= 1; --n) {
        const PixRect s = d->slot(n).stale;
        if (pixRectIsEmpty(&s)) continue;
        if (pixRectIsEmpty(out)) {
            *out = s;
        } else {
            const PixRect was = *out;
            pixRectUnion(out, &was, &s);
        }
    }
    return 0;
}

}  // namespace imaging::engine
