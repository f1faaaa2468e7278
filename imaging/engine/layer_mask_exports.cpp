// Exports of a layer's dependent layers and shapes: mask, float layer, extra mask, raster and cut.
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"

using namespace imaging::engine;

namespace {

// A layer that does not lock gives 0, which is also the answer when no extra mask was there
// before, so a caller cannot tell the two apart.
template <class Body>
PixHandle OnLayer(PixHandle layer, Body&& body) {
    return GuardQuiet<PixHandle>(0, [&]() -> PixHandle {
        ObjectLock<Layer> l(layer, 1);
        return l ? body(*l.get()) : 0;
    });
}

}  // namespace

extern "C" {

// A mask of 0 detaches the current mask without destroying it, while attaching a different mask
// destroys the old one.
int32_t pixLayerAttachMask(PixHandle layer, PixHandle mask) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 1);
        if (!l) return PIX_ERR_NOMEM;
        l->AttachMask(mask);
        return 0;
    });
}

PixHandle pixLayerGetMask(PixHandle layer, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Layer> l(layer, 1);
        return l ? l->mask() : 0;
    });
}

int32_t pixLayerAttachFloat(PixHandle layer, PixHandle floating) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 1);
        if (!l) return PIX_ERR_NOMEM;
        l->AttachFloat(floating);
        return 0;
    });
}

PixHandle pixLayerGetFloat(PixHandle layer, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Layer> l(layer, 1);
        return l ? l->floatLayer() : 0;
    });
}

PixHandle pixInsertMaskEx(PixHandle layer, PixHandle extra) noexcept {
    return OnLayer(layer, [extra](Layer& l) { return l.InsertMaskEx(extra); });
}

PixHandle pixRemoveMaskEx(PixHandle layer) noexcept {
    return OnLayer(layer, [](Layer& l) { return l.RemoveMaskEx(); });
}

// The answer is about the layer that holds an extra mask: InsertMaskEx tags the holder, not the
// layer handed in as the extra.
int32_t pixIsExternLayer(PixHandle layer) noexcept {
    return GuardQuiet<int32_t>(0, [&] {
        ObjectLock<Layer> l(layer, 0);
        return l && l->tag() == kTagLayerExtraMask ? 1 : 0;
    });
}

int32_t pixLayerRaster(PixHandle layer) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 1);
        return l ? l->Raster() : PIX_ERR_NOMEM;
    });
}

int32_t pixCutLayer(PixHandle layer, PixHandle selection) noexcept {
    return Guarded(
        [&] {
            if (!layer) return PIX_ERR_BADARG;
            // Selection 0 ends here with 0, so the branch of Layer::Cut that clears the mask for
            // selection 0 is not reached through this export.
            if (!selection) return 0;
            ObjectLock<Layer> l(layer, 1);
            if (!l) return PIX_ERR_NOMEM;
            // Locking the selection first lets a dead handle answer 0. Layer::Cut alone would
            // answer 1, after giving a layer without a mask a new one.
            ObjectLock<Layer> s(selection, 0);
            return s ? l->Cut(selection) : 0;
        },
        [](int32_t) { return PIX_ERR_GENERIC; });
}

}  // extern "C"
