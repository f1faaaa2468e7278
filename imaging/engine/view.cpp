// Views: properties with their change notices, the visibility list, the process-wide display
// factors and the point conversions.
#include "imaging/engine/view.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"
#include "imaging/engine/view_cache.h"
#include "imaging/engine/view_display.h"

using namespace platform::pixpltfm;

namespace imaging::engine {

namespace {

// The display factors (thousandths) shared by every view.
int32_t gDisplayFactors[3] = {1000, 1000, 1000};

}  // namespace

// Points at the live array, so a later gamma change through any view shows in it.
const int32_t* DisplayFactors() {
    return gDisplayFactors;
}

// The view is made locked; Release(1) gives up that lock and yields the handle.
PixHandle View::Create(uintptr_t target) {
    View* v = EngineObject::Allocate<View>(sizeof(View), 0, target);
    return v ? v->Release(1) : 0;
}

View::View(const ObjectBlock& block, uintptr_t target) : EngineObject(block, kTagView), target_(target) {}

// The cache is a Picture and is destroyed as one. The picture on show is only unregistered,
// undoing the AddView of SetProperty, while the background block is destroyed along with the view.
View::~View() {
    if (cache_) pixDestroyPicture(cache_);
    if (picture_) {
        if (ObjectLock<Picture> p(picture_, 1); p) p->RemoveView(handle());
    }
    if (background_) pixDestroyBlock(background_);
}

// Each case reads the value into a local first, so a rejected value leaves the view as it was. The
// result is what TakeBuiltIn returned, PIX_ERR_BADARG for a bad zoom, or 0 for a null value or an
// unknown id.
int32_t View::SetProperty(int32_t id, const void* value, uint32_t size, uint32_t) {
    if (!value) return 0;
    // Stores the value of T after a notice when it differs.
    auto store = [&](auto& field) -> int32_t {
        using T = std::remove_reference_t<decltype(field)>;
        T now{};
        const int32_t n = TakeBuiltIn(value, size, now);
        if (n <= 0) return n;
        if (std::memcmp(&now, &field, sizeof(T)) != 0) {
            // The notice must come before the assignment: for a new device rect,
            // ViewCache::OnNotice compares the value sent with the rect the view still has, and
            // would find them equal if the field were already written.
            OnChange(id, &now);
            field = now;
        }
        return n;
    };
    switch (id) {
        case PIX_VIEW_DEVICE_RECT:
            return store(rect_);
        case PIX_VIEW_ZOOM: {
            int32_t z[2] = {};
            const int32_t n = TakeBuiltIn(value, size, &z, sizeof(z), sizeof(z));
            if (n <= 0) return n;
            // a zoom term of 0 or below would divide by zero in every conversion
            if (z[0] <= 0 || z[1] <= 0) return PIX_ERR_BADARG;
            // Terms are compared one by one, not as a ratio, so going from 1/1 to 2/2 also sends a
            // notice and makes the cache stale.
            if (z[0] != zoom_[0] || z[1] != zoom_[1]) {
                OnChange(id, z);
                zoom_[0] = z[0];
                zoom_[1] = z[1];
            }
            return n;
        }
        case PIX_VIEW_ORIGIN: {
            int32_t o[2] = {};
            const int32_t n = TakeBuiltIn(value, size, &o, sizeof(o), sizeof(o));
            if (n <= 0) return n;
            if (o[0] != origin_[0] || o[1] != origin_[1]) {
                OnChange(id, o);
                origin_[0] = o[0];
                origin_[1] = o[1];
            }
            return n;
        }
        // Order: notice to the cache, off the old picture's view list, onto the new one's, then
        // fresh visibility entries. Setting the same picture again sends no picture notice but
        // still registers anew and resets the entries.
        case PIX_VIEW_PICTURE: {
            PixHandle p = 0;
            const int32_t n = TakeBuiltIn(value, size, p);
            if (n <= 0) return n;
            if (p != picture_) OnChange(id, &p);
            if (picture_) {
                if (ObjectLock<Picture> old(picture_, 1); old) old->RemoveView(handle());
            }
            picture_ = p;
            // A handle of 0 detaches the view. ResetVisibility then returns at once and the old
            // entries stay in the list.
            if (p) {
                ObjectLock<Picture> now(p, 1);
                if (now) now->AddView(handle());
            }
            ResetVisibility();
            return n;
        }
        case PIX_VIEW_TARGET:
            return store(target_);
        case PIX_VIEW_BACKGROUND:
            return store(background_);
        case PIX_VIEW_TRANSPARENT:
            return store(transparent_);
        case PIX_VIEW_GAMMA_RED:
        case PIX_VIEW_GAMMA_GREEN:
        case PIX_VIEW_GAMMA_BLUE:
            // The index is red minus id, so the three codes must count down from red to reach 0, 1
            // and 2. The value goes straight into the shared array, for every view and without a
            // notice.
            return TakeBuiltIn(value, size, gDisplayFactors[PIX_VIEW_GAMMA_RED - id]);
        default:
            return 0;
    }
}

int32_t View::GetProperty(int32_t id, void* out, uint32_t size, uint32_t) {
    switch (id) {
        case PIX_VIEW_DEVICE_RECT:
            return PutBuiltIn(out, size, rect_);
        case PIX_VIEW_ZOOM:
            return PutBuiltIn(out, size, zoom_, sizeof(zoom_), sizeof(zoom_));
        case PIX_VIEW_ORIGIN:
            return PutBuiltIn(out, size, origin_, sizeof(origin_), sizeof(origin_));
        case PIX_VIEW_PICTURE:
            return PutBuiltIn(out, size, picture_);
        case PIX_VIEW_TARGET:
            return PutBuiltIn(out, size, target_);
        case PIX_VIEW_TRANSPARENT:
            return PutBuiltIn(out, size, transparent_);
        case PIX_VIEW_GAMMA_RED:
        case PIX_VIEW_GAMMA_GREEN:
        case PIX_VIEW_GAMMA_BLUE:
            // Same countdown index as in SetProperty; the figure is process-wide, not this view's
            // own.
            return PutBuiltIn(out, size, gDisplayFactors[PIX_VIEW_GAMMA_RED - id]);
        default:
            return 0;
    }
}

// Built through Create with target 0, so picture, origin, rect and background keep their defaults.
View* View::Clone() const {
    ObjectLock<View> copy(Create(0), 1);
    if (!copy) return nullptr;
    copy->zoom_[0] = zoom_[0];
    copy->zoom_[1] = zoom_[1];
    copy->grade_ = grade_;
    View* made = copy.get();
    // The guard lets go without unlocking, so the lock passes to the caller, who has to release
    // it.
    copy.forget();
    return made;
}

int32_t View::GetLayerVisibility(int32_t index) const {
    if (index < 1 || index > static_cast<int32_t>(visibility_.size())) return PIX_ERR_BADARG;
    return visibility_[static_cast<size_t>(index - 1)];
}

// The value is stored as given, with no range check, and the notice goes out even when it equals
// the old one.
int32_t View::SetLayerVisibility(int32_t index, int32_t value) {
    if (index < 1 || index > static_cast<int32_t>(visibility_.size())) return PIX_ERR_BADARG;
    const int32_t old = visibility_[static_cast<size_t>(index - 1)];
    // Stored before the notice, unlike the properties: this notice carries only the layer's rect,
    // and the entry itself is read at the next update.
    visibility_[static_cast<size_t>(index - 1)] = value;
    int32_t error = 0;
    if (const PixHandle l = picture_ ? pixGetLayer(picture_, index, &error) : 0) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        OnChange(PIX_NOTIFY_VISIBILITY, &r);
    }
    return old;
}

// The list is rebuilt before any notice is sent. Only old entries that differed from kVisLayer and
// still have a layer at their position cause one; entries beyond the new count go without.
void View::ResetVisibility() {
    if (!picture_) return;
    ObjectLock<Picture> p(picture_, 0);
    if (!p) return;
    const std::vector<int32_t> old = visibility_;
    visibility_.assign(static_cast<size_t>(p->layerCount()), kVisLayer);
    // an entry that changes shows or hides its layer: the cache redraws it
    for (size_t i = 0; i < old.size() && i < visibility_.size(); ++i) {
        if (old[i] == kVisLayer) continue;
        ObjectLock<Layer> l(p->LayerAt(static_cast<int32_t>(i) + 1), 0);
        if (!l) continue;
        const PixRect r = l->rect();
        OnChange(PIX_NOTIFY_VISIBILITY, &r);
    }
}

// Indexes start at 1, and anything lower acts as 1. Inserting at 2 into a, b, c gives a,
// kVisLayer, b, c; inserting past the end appends, and removing past the end does nothing. Keeping
// the count equal to the layer count matters, since ViewCache ignores a list of another length.
void View::OnLayerListChanged(int32_t inserted, int32_t index) {
    const size_t at = static_cast<size_t>(index < 1 ? 0 : index - 1);
    if (inserted) {
        visibility_.insert(
            visibility_.begin() + static_cast<std::ptrdiff_t>(std::min(at, visibility_.size())), kVisLayer);
    } else if (at < visibility_.size()) {
        visibility_.erase(visibility_.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// The cache reads the grade in Bind, at its next Update, and keeps only whether it is nonzero.
void View::SetShowQualityGrade(int32_t grade) {
    grade_ = grade;
    OnChange(PIX_NOTIFY_QUALITY, nullptr);
}

// Takes the cache's write lock for the length of the call. What data points to depends on the
// code: the new value for a property, a rect in picture coordinates for a visibility notice.
void View::OnChange(int32_t code, const void* data) {
    if (!cache_) return;
    if (ObjectLock<ViewCache> c(cache_, 1); c) c->OnNotice(code, data);
}

// With a cache, its stale rectangles are joined to what *out already holds, so pass an empty
// rectangle in. Without one, *out is overwritten.
int32_t View::GetDirty(PixRect* out) {
    if (!cache_) {
        *out = PixRect{0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
        return 0;
    }
    ObjectLock<ViewCache> c(cache_, 0);
    return c ? c->GetDirty(out) : PIX_ERR_NOMEM;
}

// From the first successful call on, OnChange has a receiver. After a failure cache_ stays 0 and
// the next call tries again.
PixHandle View::GetCache() {
    if (!cache_) cache_ = ViewCache::Create(*this);
    return cache_;
}

void View::Draw(HDC target, const PixRect* clip, int32_t useCache) {
    const PixRect area = clip ? *clip : PixRect{0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top};
    if (pixRectIsEmpty(&area)) return;
    if (useCache) {
        const PixHandle cache = GetCache();
        {
            ObjectLock<ViewCache> c(cache, 1);
            if (!c) return;
            c->Update(area);
        }
        DrawFromCache(target, cache, area);
        return;
    }
    ObjectLock<Picture> p(picture_, 0);
    if (!p || p->width() <= 0 || p->height() <= 0) return;
    // The one-off layer spans the whole picture however small the clip is, so the cost follows the
    // picture size; DrawLayer does the scaling to the view.
    const PixRect whole{0, 0, p->width(), p->height()};
    ObjectLock<Layer> layer(Layer::Create(whole), 1);
    if (!layer) return;
    auto destroy = [&] {
        Layer* doomed = layer.get();
        // The guard must forget the layer before Destroy, or it would release an object that is
        // gone.
        layer.forget();
        doomed->Destroy();
    };
    try {
        // No data pointer means a fill with the colour, here white, as the ground under the
        // layers.
        if (layer->SetBits(nullptr, whole, 0, 0xffffff) >= 0) {
            p->Render(*layer.get(), whole, 1, 1, nullptr, 1, 0);
            DrawLayer(target, *layer.get(), area);
        }
    } catch (...) {
        destroy();
        throw;
    }
    destroy();
}

// Gives 0 as well when Update could not make the cache layer.
PixHandle View::UpdatedCacheLayer() {
    ObjectLock<ViewCache> c(GetCache(), 1);
    if (!c) return 0;
    c->Update(PixRect{0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top});
    return c->LayerAt(1);
}

// Zoom first, then scroll. At zoom 3/2 and origin 10, x = 7 becomes 21 / 2 = 10, then 0. The
// division drops the fraction towards zero.
void View::PictureToView(PixPoint* points, int32_t count) const {
    const int32_t n = zoom_[0], d = zoom_[1];
    if (n != d && d == 0) return;
    for (int32_t i = 0; i < count; ++i) {
        PixPoint& p = points[i];
        if (n == d) {  // in 64 bits, wrapped back as the scaled branch is
            p.x = static_cast<int32_t>(int64_t{p.x} - origin_[0]);
            p.y = static_cast<int32_t>(int64_t{p.y} - origin_[1]);
        } else {
            p.x = static_cast<int32_t>(int64_t{n} * p.x / d - origin_[0]);
            p.y = static_cast<int32_t>(int64_t{n} * p.y / d - origin_[1]);
        }
    }
}

// Reverse order: scroll first, then zoom. At zoom 3/2 and origin 10, view x = 0 becomes 10 * 2 / 3
// = 6, where PictureToView had started from 7, so a round trip can lose a pixel.
void View::ViewToPicture(PixPoint* points, int32_t count) const {
    const int32_t n = zoom_[0], d = zoom_[1];
    if (n != d && n == 0) return;
    for (int32_t i = 0; i < count; ++i) {
        PixPoint& p = points[i];
        if (n == d) {
            p.x = static_cast<int32_t>(int64_t{p.x} + origin_[0]);
            p.y = static_cast<int32_t>(int64_t{p.y} + origin_[1]);
        } else {
            p.x = static_cast<int32_t>((int64_t{p.x} + origin_[0]) * d / n);
            p.y = static_cast<int32_t>((int64_t{p.y} + origin_[1]) * d / n);
        }
    }
}

// Adds the layer's left and top: x = 5 in a layer whose left is 20 becomes 25. Points stay
// untouched when the layer cannot be locked.
void LayerToPicture(PixHandle layer, PixPoint* points, int32_t count) {
    ObjectLock<Layer> l(layer, 1);
    if (!l) return;
    for (int32_t i = 0; i < count; ++i) {
        points[i].x = static_cast<int32_t>(int64_t{points[i].x} + l->rect().left);
        points[i].y = static_cast<int32_t>(int64_t{points[i].y} + l->rect().top);
    }
}

// The exact reverse of LayerToPicture, with the same silent return for a layer that cannot be
// locked.
void PictureToLayer(PixHandle layer, PixPoint* points, int32_t count) {
    ObjectLock<Layer> l(layer, 1);
    if (!l) return;
    for (int32_t i = 0; i < count; ++i) {
        points[i].x = static_cast<int32_t>(int64_t{points[i].x} - l->rect().left);
        points[i].y = static_cast<int32_t>(int64_t{points[i].y} - l->rect().top);
    }
}

}  // namespace imaging::engine
