// Exports of views: create, copy, destroy, properties, the visibility list, the quality grade, the
// dirty rectangle and the point conversions.
#include "imaging/engine/export_frame.h"
#include "imaging/engine/view.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

extern "C" {

// A null from View::Create becomes a raise of PIX_ERR_NOMEM inside the guard, so the failure
// leaves through the guard and its error argument and not as a bare 0.
PixHandle pixCreateView(uintptr_t target, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle& made) {
        made = View::Create(target);
        if (!made) pixThrow(PIX_ERR_NOMEM);
        return made;
    });
}

// Two ways to fail: a view that cannot be locked gives 0 without a raise, while a clone that
// cannot be made raises PIX_ERR_NOMEM. The lock takes 0 as its second argument where the other
// view exports pass 1.
PixHandle pixCloneView(PixHandle view, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<View> v(view, 0);
        if (!v) return 0;
        View* copy = v->Clone();
        if (!copy) pixThrow(PIX_ERR_NOMEM);
        return copy->Release(1);
    });
}

int32_t pixDestroyView(PixHandle view) noexcept {
    return GuardStatus([&] {
        ObjectLock<View> v(view, 1);
        if (v) {
            View* doomed = v.get();
            // v goes out of scope after Destroy has returned. The pointer is copied out and the
            // lock made to forget the view first, so the lock's own cleanup does not reach an
            // object that is already gone.
            v.forget();
            doomed->Destroy();
        }
        return 0;
    });
}

int32_t pixGetViewProperty(PixHandle view, int32_t id, void* out, int32_t size, int32_t* result) noexcept {
    return GuardStatus([&] {
        // A negative size is refused before the cast: -1 would turn into 4294967295 and pass for a
        // huge buffer. A view that cannot be locked answers 0 here, not an error code.
        if (size < 0) return PIX_ERR_BADARG;
        ObjectLock<View> v(view, 1);
        return v ? v->GetPropertyOrBag(id, out, static_cast<uint32_t>(size), result) : 0;
    });
}

int32_t pixSetViewProperty(PixHandle view, int32_t id, const void* value, int32_t size,
                           int32_t extra) noexcept {
    return GuardStatus([&] {
        if (size < 0) return PIX_ERR_BADARG;
        ObjectLock<View> v(view, 1);
        return v ? v->SetPropertyOrBag(id, value, static_cast<uint32_t>(size), static_cast<uint32_t>(extra))
                 : 0;
    });
}

int32_t pixGetLayerVisibility(PixHandle view, int32_t index) noexcept {
    return GuardStatus([&] {
        ObjectLock<View> v(view, 1);
        // Unlike the property exports, a view that cannot be locked is reported as PIX_ERR_BADARG,
        // which keeps it apart from a visibility of 0.
        return v ? v->GetLayerVisibility(index) : PIX_ERR_BADARG;
    });
}

int32_t pixSetLayerVisibility(PixHandle view, int32_t index, int32_t value) noexcept {
    return GuardStatus([&] {
        ObjectLock<View> v(view, 1);
        return v ? v->SetLayerVisibility(index, value) : PIX_ERR_BADARG;
    });
}

int32_t pixViewSetShowQualityGrade(PixHandle view, int32_t grade) noexcept {
    return GuardStatus([&] {
        // A zero handle is a bad argument, while a nonzero handle that does not lock gives
        // PIX_ERR_NOMEM below.
        if (!view || (grade != 0 && grade != 1)) return PIX_ERR_BADARG;
        ObjectLock<View> v(view, 1);
        if (!v) return PIX_ERR_NOMEM;
        v->SetShowQualityGrade(grade);
        return 0;
    });
}

int32_t pixViewGetDirty(PixHandle view, PixRect* out) noexcept {
    return GuardStatus([&] {
        if (!view || !out) return PIX_ERR_BADARG;
        *out = PixRect{};
        // The rectangle has been cleared by now, so a caller whose view does not lock finds an
        // empty rectangle beside the error and not its own old values.
        ObjectLock<View> v(view, 1);
        return v ? v->GetDirty(out) : PIX_ERR_NOMEM;
    });
}

int32_t pixDrawView(PixHandle view, HDC target, const PixRect* area, int32_t useCache) noexcept {
    return GuardStatus([&] {
        // A null area is let through to Draw, but a given area that is empty is refused. A view
        // that cannot be locked draws nothing and still returns 0.
        if (area && pixRectIsEmpty(area)) return PIX_ERR_BADARG;
        ObjectLock<View> v(view, 1);
        if (v) v->Draw(target, area, useCache);
        return 0;
    });
}

PixHandle pixGetViewCache(PixHandle view, int32_t mode) noexcept {
    return GuardQuiet<PixHandle>(0, [&]() -> PixHandle {
        // mode only decides whether the call goes on. It is not handed to UpdatedCacheLayer, so 1,
        // 2 and 3 take the same path.
        if (mode < 1 || mode > 3) return 0;
        ObjectLock<View> v(view, 1);
        return v ? v->UpdatedCacheLayer() : 0;
    });
}

int32_t pixShowSelection(PixHandle view, HDC target, const PixRect* clip, int32_t drawMode) noexcept {
    // a raise is never reported as drawn
    return GuardQuiet<int32_t>(PIX_ERR_NOBUFFER, [&] {
        ObjectLock<View> v(view, 1);
        return v ? v->ShowSelection(target, clip, drawMode) : PIX_ERR_NOBUFFER;
    });
}

int32_t pixGetZoomLevel(int32_t, int32_t, int32_t) noexcept {
    return 0;
}

void pixDrawMoveBorder(int32_t, int32_t, int32_t) noexcept {}

void pixPPtoVP(PixHandle view, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        ObjectLock<View> v(view, 1);
        if (v && points && count > 0) v->PictureToView(points, count);
        return 0;
    });
}

void pixVPtoPP(PixHandle view, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        ObjectLock<View> v(view, 1);
        if (v && points && count > 0) v->ViewToPicture(points, count);
        return 0;
    });
}

void pixLPtoPP(PixHandle layer, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        if (points && count > 0) LayerToPicture(layer, points, count);
        return 0;
    });
}

void pixPPtoLP(PixHandle layer, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        if (points && count > 0) PictureToLayer(layer, points, count);
        return 0;
    });
}

void pixVPtoLP(PixHandle view, PixHandle layer, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        ObjectLock<View> v(view, 1);
        // The layer is tried before the first conversion because both steps write in place:
        // stopping between them would leave the points in picture coordinates. The temporary lock
        // ends with this condition, so it is a test and does not hold the layer during
        // PictureToLayer.
        if (!v || !points || count <= 0 || !ObjectLock<EngineObject>(layer, 0)) return 0;
        v->ViewToPicture(points, count);
        PictureToLayer(layer, points, count);
        return 0;
    });
}

void pixLPtoVP(PixHandle layer, PixHandle view, PixPoint* points, int32_t count) noexcept {
    GuardQuiet<int32_t>(0, [&] {
        ObjectLock<View> v(view, 1);
        if (!v || !points || count <= 0 || !ObjectLock<EngineObject>(layer, 0)) return 0;
        // The mirror of pixVPtoLP: picture coordinates are the common ground, so the layer step
        // has to come before the view step.
        LayerToPicture(layer, points, count);
        v->PictureToView(points, count);
        return 0;
    });
}

}  // extern "C"
