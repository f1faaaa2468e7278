// Pictures: layer list, properties and their copy, notices, views and the action history.
#include "imaging/engine/picture.h"

#include <cstring>

#include "imaging/engine/action.h"
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/view.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

// Keeps a picture's layers and views in two handle lists and passes changes of the layer list on
// to the views. Callers count layers from 1 while the handle list counts from 0, so the code
// converts at that border. An insert or removal sets the layer's owner, sends a structure notice,
// renumbers from the changed place on and then lets the views adjust. The picture destroys the
// layers it still holds, so a removed layer is no longer its concern. Undo history sits under a
// root action made on the first insert, which does the stepping itself.
PixHandle Picture::Create() {
    Picture* p = EngineObject::Allocate<Picture>(sizeof(Picture), 0);
    return p ? p->Release(1) : 0;
}

Picture::Picture(const ObjectBlock& block) : EngineObject(block, kTagPicture) {}

// The order matters: the history goes while layers and views still exist, the views are detached
// next, and the layers go last, when no view is left to hear about them.
Picture::~Picture() {
    for (PixHandle* owned : {&selection_, &extraLayer_}) {
        if (*owned) {
            pixDestroyLayer(*owned);
            *owned = 0;
        }
    }
    PixHandle block = 0;
    // The block is freed only when the bag returns a full, nonzero handle; the entry is then
    // zeroed so that it no longer names freed memory.
    if (bag().Get(PIX_PICTURE_OWNED_BLOCK, &block, sizeof(block), nullptr) == sizeof(block) && block) {
        pixHeapFree(0, block);
        const PixHandle none = 0;
        bag().Set(PIX_PICTURE_OWNED_BLOCK, &none, sizeof(none), 0);
    }
    ClearActions();
    // Each view exactly once loses its picture.
    while (views_.count() > 0) {
        // Taking the view off the list before locking it lets the loop end even when a view cannot
        // be locked.
        const PixHandle v = views_.removeAt(views_.count() - 1);
        if (ObjectLock<EngineObject> view(v, 1); view) {
            const PixHandle none = 0;
            view->SetPropertyOrBag(PIX_VIEW_PICTURE, &none, sizeof(none), 0);
        }
    }
    // RemoveLayer sends notices and calls TellViews, which reach nobody now that views_ is empty.
    RemoveAllLayers();
    layers_.clear();
    views_.clear();
}

// Returns 0 for a null value or an id not listed here. The layer and view counts are missing
// because they follow from the lists. A current layer beyond the layer count is accepted here and
// lowered when GetProperty reads it.
int32_t Picture::SetProperty(int32_t id, const void* value, uint32_t size, uint32_t) {
    if (!value) {
        return 0;
    }
    switch (id) {
        case PIX_PICTURE_FORMAT:
            return TakeBuiltIn(value, size, format_);
        case PIX_PICTURE_WIDTH:
            return TakeBuiltIn(value, size, width_);
        case PIX_PICTURE_HEIGHT:
            return TakeBuiltIn(value, size, height_);
        case PIX_PICTURE_MODIFIED:
            return TakeBuiltIn(value, size, modified_);
        case PIX_PICTURE_EXTRA_LAYER:
            return TakeBuiltIn(value, size, extraLayer_);
        case PIX_PICTURE_BITS:
            return TakeBuiltIn(value, size, bits_);
        case PIX_PICTURE_UNDO_LIMIT:
            return TakeBuiltIn(value, size, undoLimit_);
        case PIX_PICTURE_PALETTE:
            return TakeBuiltIn(value, size, palette_);
        case PIX_PICTURE_CURRENT_LAYER:
            return TakeBuiltIn(value, size, currentLayer_);
        case PIX_PICTURE_CLIENT_VALUE:
            return TakeBuiltIn(value, size, clientValue_);
        default:
            return 0;
    }
}

int32_t Picture::GetProperty(int32_t id, void* out, uint32_t size, uint32_t) {
    switch (id) {
        case PIX_PICTURE_FORMAT:
            return PutBuiltIn(out, size, format_);
        case PIX_PICTURE_WIDTH:
            return PutBuiltIn(out, size, width_);
        case PIX_PICTURE_HEIGHT:
            return PutBuiltIn(out, size, height_);
        case PIX_PICTURE_MODIFIED:
            return PutBuiltIn(out, size, modified_);
        case PIX_PICTURE_LAYER_COUNT:
            return PutBuiltIn(out, size, layerCount());
        case PIX_PICTURE_EXTRA_LAYER:
            return PutBuiltIn(out, size, extraLayer_);
        case PIX_PICTURE_BITS:
            return PutBuiltIn(out, size, bits_);
        case PIX_PICTURE_UNDO_LIMIT:
            return PutBuiltIn(out, size, undoLimit_);
        case PIX_PICTURE_PALETTE: {
            // A palette whose block is gone reads as none.
            const PixHandle p = palette_ && pixHeapSize(0, palette_) ? palette_ : 0;
            return PutBuiltIn(out, size, p);
        }
        case PIX_PICTURE_CURRENT_LAYER:
            // A buffer too small is refused before the clamp below, so a refused read leaves the
            // picture unchanged; size 0 passes this check.
            if (size > 0 && size < sizeof(int32_t)) {
                return PIX_ERR_BADARG;
            }
            // Reading can change the stored value: with 3 layers a current layer of 5 becomes 3
            // and stays 3 if layers are added later. An empty picture gives 0.
            if (currentLayer_ > layerCount()) {
                currentLayer_ = layerCount();
            }
            return PutBuiltIn(out, size, currentLayer_);
        case PIX_PICTURE_VIEW_COUNT:
            return PutBuiltIn(out, size, static_cast<int32_t>(views_.count()));
        case PIX_PICTURE_CLIENT_VALUE:
            return PutBuiltIn(out, size, clientValue_);
        default:
            return 0;
    }
}

PixHandle Picture::LayerAt(int32_t index) const {
    return index >= 1 && index <= layerCount() ? layers_.at(static_cast<uint32_t>(index - 1)) : 0;
}

PixRect Picture::NoticeRect(PixHandle layer) {
    ObjectLock<Layer> l(layer, 0);
    return l ? l->rect() : PixRect{};
}

// Places before from have not moved and keep their numbers. A from beyond the count does nothing,
// as after the last layer is removed.
void Picture::Renumber(int32_t from) {
    for (int32_t p = from; p <= layerCount(); ++p) {
        pixSetLayerProperty(LayerAt(p), PIX_LAYER_INDEX, &p, sizeof(p), 0);
    }
}

int32_t Picture::InsertLayer(PixHandle layer, int32_t index) {
    if (!layer || !ObjectLock<Layer>(layer, 0)) {
        return PIX_ERR_BADARG;
    }
    // The owner is set before the layer is in the list, so the failure path below has to set it
    // back to 0 before raising.
    Layer::SetPicture(layer, handle());
    // The unsigned subtraction sends 0 and negative indexes to the end as well: index 0 wraps to
    // 4294967295, which is above the count and is cut to it. With 3 layers, index 9 gives pos 8,
    // cut to 3, and the result is 4.
    uint32_t pos = static_cast<uint32_t>(index) - 1;
    if (pos > layers_.count()) {
        pos = layers_.count();
    }
    if (!layers_.insert(pos, layer)) {
        ObjectLock<Layer> l(layer, 1);
        const PixHandle none = 0;
        if (l) {
            l->SetProperty(PIX_LAYER_PICTURE, &none, sizeof(none), 0);
        }
        pixThrow(PIX_ERR_NOMEM);
    }
    const int32_t at = static_cast<int32_t>(pos) + 1;
    {
        // The inner scope ends this lock before Renumber reaches the same layer through its
        // handle.
        ObjectLock<Layer> l(layer, 1);
        if (l) {
            // The newest layer with a palette decides the picture's palette; a layer without one
            // leaves it as it was.
            if (l->palette()) {
                palette_ = l->palette();
            }
            const PixRect r = l->rect();
            ChangeNotice(PIX_NOTIFY_STRUCTURE, &r);
        }
    }
    Renumber(at);
    TellViews(1, at);
    return at;
}

void Picture::TellViews(int32_t inserted, int32_t index) {
    for (uint32_t i = 0; i < views_.count(); ++i) {
        if (ObjectLock<View> v(views_.at(i), 1); v) v->OnLayerListChanged(inserted, index);
    }
}

// Neither palette_ nor currentLayer_ is adjusted here; GetProperty checks both when they are read.
PixHandle Picture::RemoveLayer(int32_t index) {
    if (index < 1 || index > layerCount()) {
        return 0;
    }
    const PixHandle layer = layers_.removeAt(static_cast<uint32_t>(index - 1));
    if (ObjectLock<Layer> l(layer, 1); l) {
        const PixHandle none = 0;
        l->SetProperty(PIX_LAYER_PICTURE, &none, sizeof(none), 0);
        const PixRect r = l->rect();
        ChangeNotice(PIX_NOTIFY_STRUCTURE, &r);
    }
    // The following layers have moved down by one: after removing layer 2 of 4, the old layers 3
    // and 4 become 2 and 3.
    Renumber(index);
    TellViews(0, index);
    return layer;
}

int32_t Picture::SwapLayer(int32_t a, int32_t b) {
    if (a < 1 || a > layerCount() || b < 1 || b > layerCount()) {
        return PIX_ERR_BADARG;
    }
    const PixHandle la = LayerAt(a), lb = LayerAt(b);
    layers_.set(static_cast<uint32_t>(a - 1), lb);
    layers_.set(static_cast<uint32_t>(b - 1), la);
    // Only two places change, so both numbers are written directly instead of through Renumber.
    pixSetLayerProperty(lb, PIX_LAYER_INDEX, &a, sizeof(a), 0);
    pixSetLayerProperty(la, PIX_LAYER_INDEX, &b, sizeof(b), 0);
    // The current layer follows the layer, not the place: when 1 and 3 are swapped, a current
    // layer of 1 becomes 3.
    if (currentLayer_ == a) {
        currentLayer_ = b;
    } else if (currentLayer_ == b) {
        currentLayer_ = a;
    }
    if (la) {
        const PixRect ra = NoticeRect(la);
        ChangeNotice(PIX_NOTIFY_STRUCTURE, &ra);
        if (lb) {
            const PixRect rb = NoticeRect(lb);
            ChangeNotice(PIX_NOTIFY_STRUCTURE, &rb);
        }
    }
    return 0;
}

void Picture::RemoveAllLayers() {
    // Going from the end means no remaining layer has to be renumbered.
    for (int32_t i = layerCount(); i >= 1; --i) {
        pixDestroyLayer(RemoveLayer(i));
    }
}

void Picture::CopyProperties(Picture& source) {
    CopyBag(source, bag());
    // A copy never owns the source's block.
    const PixHandle none = 0;
    if (bag().Set(PIX_PICTURE_OWNED_BLOCK, &none, sizeof(none), 0) <= 0) {
        pixThrow(PIX_ERR_NOMEM);
    }
    uint8_t scratch[kScratchSize];
    // The extra layer is left out on purpose: the destructor destroys it, so a copied handle would
    // have two owners. The undo limit and modified flag are not in this list either.
    for (const int32_t id : {PIX_PICTURE_WIDTH, PIX_PICTURE_HEIGHT, PIX_PICTURE_CURRENT_LAYER,
                             PIX_PICTURE_FORMAT, PIX_PICTURE_PALETTE, PIX_PICTURE_BITS}) {
        // The result is the value's length in bytes, which becomes the size for the set; ids that
        // yield nothing are skipped.
        const int32_t n = source.GetPropertyOrBag(id, scratch, 0, nullptr);
        if (n > 0) {
            SetPropertyOrBag(id, scratch, static_cast<uint32_t>(n), 0);
        }
    }
}

// A source layer that cannot be locked is skipped and later ones close up: if layer 2 of 3 is
// skipped, layer 3 is asked for at 3 but appended at 2.
void Picture::CopyLayers(Picture& source) {
    for (int32_t i = 1; i <= source.layerCount(); ++i) {
        ObjectLock<Layer> from(source.LayerAt(i), 0);
        if (!from) {
            continue;
        }
        Layer* clone = from->Clone(1);
        if (!clone) {
            pixThrow(PIX_ERR_NOMEM);
        }
        const PixHandle h = clone->Release(1);
        // A clone that could not be inserted has no other owner, so it is destroyed here. Clones
        // inserted earlier stay in this picture for the caller to deal with.
        try {
            InsertLayer(h, i);
        } catch (...) {
            pixDestroyLayer(h);
            throw;
        }
    }
}

// Searches from the last layer down. The handle returned still belongs to that layer.
PixHandle Picture::LastLayerPalette() const {
    for (int32_t i = layerCount(); i >= 1; --i) {
        ObjectLock<Layer> l(LayerAt(i), 0);
        if (l && l->palette()) {
            return l->palette();
        }
    }
    return 0;
}

// Every notice marks the picture modified, whatever its code, and does so after the views have
// been told.
void Picture::ChangeNotice(int32_t code, const void* data) {
    for (uint32_t i = 0; i < views_.count(); ++i) {
        if (ObjectLock<View> v(views_.at(i), 1); v) v->OnChange(code, data);
    }
    modified_ = 1;
}

// A view already listed is ignored, so it gets each notice once and RemoveView can stop at its
// first match.
void Picture::AddView(PixHandle view) {
    for (uint32_t i = 0; i < views_.count(); ++i) {
        if (views_.at(i) == view) {
            return;
        }
    }
    if (!views_.append(view)) {
        pixThrow(PIX_ERR_NOMEM);
    }
}

void Picture::RemoveView(PixHandle view) {
    for (uint32_t i = 0; i < views_.count(); ++i) {
        if (views_.at(i) == view) {
            views_.removeAt(i);
            return;
        }
    }
}

// The undo limit is read only when the root is made. A later change of the property takes effect
// after ClearActions, with the next insert. A null action still creates the root and then returns
// 0.
int32_t Picture::InsertAction(PixHandle action) {
    if (!rootAction_) {
        const PixHandle root = pixCreateAction(nullptr, 0, nullptr);
        if (!root) {
            return 0;
        }
        ObjectLock<Action> r(root, 1);
        // A limit below 1 would keep no history: the action's own default applies.
        r->SetLimit(undoLimit_ >= 1 ? undoLimit_ : Action::kDefaultLimit);
        rootAction_ = root;
    }
    if (!action) {
        return 0;
    }
    ObjectLock<Action> r(rootAction_, 1);
    if (!r) {
        return PIX_ERR_LOCK;
    }
    return r->Insert(action);
}

// Without a history this returns 0 and leaves both outputs untouched, whereas SeekAction and
// UndoRedo answer PIX_STATE_OUTSIDE.
int32_t Picture::GetAction(int32_t offset, ActionRecord* record, PixHandle* action) {
    if (!rootAction_) {
        return 0;
    }
    ObjectLock<Action> r(rootAction_, 0);
    return r ? r->GetChild(offset, record, action) : PIX_ERR_LOCK;
}

int32_t Picture::SeekAction(int32_t delta) {
    if (!rootAction_) {
        return PIX_STATE_OUTSIDE;
    }
    ObjectLock<Action> r(rootAction_, 1);
    return r ? r->Move(delta) : PIX_ERR_LOCK;
}

int32_t Picture::UndoRedo(int32_t direction) {
    if (!rootAction_) {
        return PIX_STATE_OUTSIDE;
    }
    ObjectLock<Action> r(rootAction_, 1);
    return r ? r->Step(direction) : PIX_ERR_LOCK;
}

void Picture::ClearActions() {
    if (rootAction_) {
        // The field is cleared before the root is destroyed, so a call coming back to the picture
        // meanwhile finds no history rather than a dying one.
        const PixHandle root = rootAction_;
        rootAction_ = 0;
        pixDestroyAction(root);
    }
}

void NotifyPicture(PixHandle picture, int32_t code, const void* data) {
    if (ObjectLock<Picture> p(picture, 1); p) {
        p->ChangeNotice(code, data);
    }
}

}  // namespace imaging::engine
