// Exports of rectangle masks: create, destroy, rasterise, a row and the bounds.
#include "imaging/engine/export_frame.h"
#include "imaging/engine/rect_mask.h"

using namespace imaging::engine;

extern "C" {

PixHandle pixCreateRectMask(const PixRect* shape, int32_t, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle& made) {
        // A zero handle says nothing about its cause, so every 0 from Create is reported as
        // PIX_ERR_NOMEM.
        made = RectMask::Create(shape);
        if (!made) platform::pixpltfm::pixThrow(PIX_ERR_NOMEM);
        return made;
    });
}

int32_t pixDestroyRectMask(PixHandle mask) noexcept {
    return GuardStatus([&] {
        // Locked by hand rather than through ObjectLock, so no release runs on the mask after
        // Destroy.
        RectMask* m = LockAs<RectMask>(mask);
        if (!m) return PIX_ERR_NOMEM;
        m->Destroy();
        return 0;
    });
}

int32_t pixRasterRectMask(PixHandle mask, const double transform[9]) noexcept {
    if (!mask) return 0;
    return GuardStatus([&] {
        ObjectLock<RectMask> m(mask, 1);
        if (!m) return PIX_ERR_NOMEM;
        if (!transform) return PIX_ERR_BADARG;
        // No clip is passed, so the rows are not limited. Running out of memory inside Rasterize
        // also ends as PIX_ERR_RASTER, since its 0 does not tell the causes apart.
        return m->Rasterize(transform, nullptr) ? 0 : PIX_ERR_RASTER;
    });
}

int32_t pixQueryMaskLineInfo(PixHandle mask, int32_t y, MaskRow** out) noexcept {
    return GuardStatus([&] {
        ObjectLock<RectMask> m(mask, 0);
        if (!m) return PIX_ERR_NOMEM;
        // A row outside the bounds, or a mask holding no rows, puts null in *out without an error
        // status, so the pointer needs its own test.
        if (out) *out = m->GetRow(y);
        return 0;
    });
}

int32_t pixGetMaskBoundRect(PixHandle mask, PixRect* out) noexcept {
    return GuardStatus([&] {
        ObjectLock<RectMask> m(mask, 0);
        if (!m) return PIX_ERR_NOMEM;
        if (out) *out = m->bounds();
        return 0;
    });
}

}  // extern "C"
