// Exports of float layers (a piece lifted out of a layer under a selection and composed back), the
// picture's selection and a layer's block store.
#include <algorithm>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

namespace {

PixRect RectOf(PixHandle layer) {
    PixRect r{};
    pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

int32_t IntOf(PixHandle layer, int32_t id, int32_t otherwise) {
    int32_t v = otherwise;
    if (pixGetLayerProperty(layer, id, &v, sizeof(v), nullptr) <= 0) return otherwise;
    return v;
}

void SetRect(PixHandle layer, const PixRect& r) {
    pixSetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), 0);
}

PixRect Moved(PixRect r, int32_t dx, int32_t dy) {
    pixRectOffset(&r, dx, dy);
    return r;
}

// The first byte of every pixel of the layer over area (picture coordinates), 0 where no block
// covers it.
std::vector<uint8_t> FirstBytes(Layer& l, const PixRect& area) {
    const int32_t w = area.right - area.left, h = area.bottom - area.top;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    const int32_t bpp = Block::BytesPerPixel(l.bits());
    std::vector<uint8_t> px(out.size() * static_cast<size_t>(bpp), 0);
    if (l.GetBits(px.data(), Moved(area, -l.rect().left, -l.rect().top), int64_t{w} * bpp) < 0) return out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = px[i * static_cast<size_t>(bpp)];
    return out;
}

// A block-less copy of the layer over rect, unlocked; 0 when it cannot be made.
PixHandle EmptyCopy(Layer& l, const PixRect& rect) {
    Layer* c = l.Clone(0);
    if (!c) return 0;
    const PixHandle h = c->handle();
    c->SetProperty(PIX_LAYER_RECT, &rect, sizeof(rect), 0);
    c->Release(1);
    return h;
}

// Destroys every handle still listed when the scope ends with a raise or an early return.
struct Partial {
    std::vector<PixHandle> made;
    ~Partial() {
        for (auto it = made.rbegin(); it != made.rend(); ++it) pixDestroyLayer(*it);
    }
    PixHandle keep(PixHandle h) {
        if (h) made.push_back(h);
        return h;
    }
    void release() { made.clear(); }
};

// The float of L under S (S null: a copy of L and its mask), or 0.
PixHandle MakeFloat(PixHandle layer, PixHandle selection) {
    Partial partial;
    ObjectLock<Layer> L(layer, 0);
    if (!L) return 0;
    if (!selection) {
        const PixHandle f = partial.keep(pixCloneLayer(layer, 1, nullptr));
        if (!f) return 0;
        if (L->mask()) {
            const PixHandle m = pixCloneLayer(L->mask(), 1, nullptr);
            if (!m) return 0;
            if (pixLayerAttachMask(f, m) != 0) {
                pixDestroyLayer(m);
                return 0;
            }
        }
        partial.release();
        return f;
    }
    ObjectLock<Layer> S(selection, 0);
    if (!S) return 0;
    PixRect I{};
    const PixRect lr = L->rect(), sr = S->rect();
    if (!pixRectIntersect(&I, &lr, &sr)) return 0;
    const int32_t w = I.right - I.left, h = I.bottom - I.top;

    const PixHandle f = partial.keep(EmptyCopy(*L.get(), I));
    if (!f) return 0;
    {
        // L's pixels of I.
        const int32_t bpp = Block::BytesPerPixel(L->bits());
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * static_cast<size_t>(bpp), 0);
        const int64_t stride = int64_t{w} * bpp;
        if (L->GetBits(px.data(), Moved(I, -lr.left, -lr.top), stride) < 0) return 0;
        ObjectLock<Layer> F(f, 1);
        if (!F || F->SetBits(px.data(), PixRect{0, 0, w, h}, stride, -1) < 0) return 0;
    }

    // The mask: L's mask byte (0 where its mask has no block) under a nonzero selection byte, or
    // without a mask of L the selection's own byte; 0 where no selection block lies.
    const std::vector<uint8_t> sel = FirstBytes(*S.get(), I);
    std::vector<uint8_t> bytes = sel;
    if (L->mask()) {
        ObjectLock<Layer> LM(L->mask(), 0);
        if (!LM) return 0;
        const std::vector<uint8_t> own = FirstBytes(*LM.get(), I);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = sel[i] ? own[i] : 0;
    }
    const PixHandle m = partial.keep(EmptyCopy(*L.get(), I));
    if (!m) return 0;
    {
        ObjectLock<Layer> M(m, 1);
        if (!M) return 0;
        const int32_t eight = 8, opaque = 255, plain = 0;
        M->SetProperty(PIX_LAYER_BITS, &eight, sizeof(eight), 0);
        M->SetProperty(PIX_LAYER_OPACITY, &opaque, sizeof(opaque), 0);
        M->SetProperty(PIX_LAYER_KIND, &plain, sizeof(plain), 0);
        M->FreePalette();
        if (M->SetBits(bytes.data(), PixRect{0, 0, w, h}, w, -1) < 0) return 0;
    }
    if (pixLayerAttachMask(f, m) != 0) return 0;
    partial.made.pop_back();  // the float owns its mask now
    partial.release();
    return f;
}

// The composite of L and its float over the union of their rects, or 0 (L back in place either way).
PixHandle MergeWithFloat(PixHandle layer, int32_t* error) {
    ObjectLock<Layer> L(layer, 0);
    if (!L || !L->floatLayer() || !L->picture()) {
        if (error) *error = PIX_ERR_BADARG;
        return 0;
    }
    const PixHandle f = L->floatLayer(), picture = L->picture();
    const PixRect lr = L->rect(), fr = RectOf(f);
    const int32_t bits = IntOf(f, PIX_LAYER_BITS, 24);
    PixRect U = lr;
    pixRectUnion(&U, &lr, &fr);
    int32_t index = 0;
    {
        ObjectLock<Picture> P(picture, 0);
        if (!P) {
            if (error) *error = PIX_ERR_BADARG;
            return 0;
        }
        for (int32_t i = 1; i <= P->layerCount() && !index; ++i)
            if (P->LayerAt(i) == layer) index = i;
    }
    if (!index) {
        if (error) *error = PIX_ERR_BADARG;
        return 0;
    }
    const PixHandle T = pixCreatePicture(nullptr);
    if (!T) return 0;
    pixRemoveLayer(picture, index, nullptr);
    SetRect(layer, Moved(lr, -U.left, -U.top));
    SetRect(f, Moved(fr, -U.left, -U.top));
    pixInsertLayer(T, layer, 1);
    const int32_t w = U.right - U.left, h = U.bottom - U.top;
    pixSetPictureProperty(T, PIX_PICTURE_WIDTH, &w, sizeof(w), 0);
    pixSetPictureProperty(T, PIX_PICTURE_HEIGHT, &h, sizeof(h), 0);
    pixSetPictureProperty(T, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    const PixHandle merged = pixMergeLayers(T, 1, 1, nullptr, nullptr, 0, error);
    if (merged) {
        ObjectLock<Layer> M(merged, 1);
        if (M) EngineObject::CopyBag(*L.get(), M->bag());
    }
    SetRect(f, fr);
    pixRemoveLayer(T, 1, nullptr);
    SetRect(layer, lr);
    pixInsertLayer(picture, layer, index);
    // Its mask moves with it (a plain mask keeps its size and moves by the step).
    if (merged) SetRect(merged, U);
    pixDestroyPicture(T);
    return merged;
}

}  // namespace

extern "C" {

int32_t pixMergeMasks(PixHandle a, PixHandle b) noexcept {
    return GuardQuiet<int32_t>(0, [&] {
        ObjectLock<EngineObject> first(a, 1), second(b, 1);
        return 0;
    });
}

PixHandle pixCreateFloatLayer(PixHandle layer, PixHandle selection, int32_t keepSource,
                              int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        if (!layer) {
            if (error) *error = PIX_ERR_BADARG;
            return 0;
        }
        const PixHandle f = MakeFloat(layer, selection);
        if (!f) {
            if (error) *error = PIX_ERR_CUT;
            return 0;
        }
        if (!keepSource && pixCutLayer(layer, selection) < 0) {
            pixDestroyLayer(f);
            if (error) *error = PIX_ERR_CUT;
            return 0;
        }
        if (error) *error = 0;
        return f;
    });
}

int32_t pixFindLayerWithFloat(PixHandle picture) noexcept {
    return GuardQuiet<int32_t>(0, [&] {
        ObjectLock<Picture> p(picture, 0);
        if (!p) return 0;
        for (int32_t i = 1; i <= p->layerCount(); ++i) {
            ObjectLock<Layer> l(p->LayerAt(i), 0);
            if (l && l->floatLayer()) return i;
        }
        return 0;
    });
}

PixHandle pixDiscardFloatLayer(PixHandle layer, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) { return MergeWithFloat(layer, error); });
}

PixHandle pixGetDataLayer(PixHandle layer) noexcept {
    return GuardQuiet<PixHandle>(0, [&]() -> PixHandle {
        ObjectLock<Layer> l(layer, 0);
        return l ? l->dataLayer() : 0;
    });
}

int32_t pixAttachDataLayer(PixHandle layer, PixHandle store, int32_t unused) noexcept {
    (void)unused;
    return GuardQuiet<int32_t>(0, [&] {
        ObjectLock<Layer> l(layer, 1);
        if (!l) return 0;
        if (store != l->dataLayer()) l->AttachDataLayer(store);
        return 1;
    });
}

PixHandle pixGetSelection(PixHandle picture, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Picture> p(picture, 0);
        return p ? p->selection() : 0;
    });
}

PixHandle pixSetSelection(PixHandle picture, PixHandle selection, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->SetSelection(selection) : 0;
    });
}

}  // extern "C"
