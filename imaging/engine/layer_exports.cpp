// Exports of layers: create, copy, destroy, wrap a caller's bitmap, pixels and properties.
#include <algorithm>
#include <cstdlib>

#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

namespace {

// Gives C callers handle-based access to layers: making, copying and destroying them, and moving
// pixels and properties in and out. The exported functions are noexcept, so engine work that may
// throw runs inside a guard. A handle is locked while it is used, and one that does not lock gives
// 0. Pixel transfers pass CheckRequest before they reach GetBits or SetBits, and property calls go
// on to the locked object once their size is accepted.
bool SideOk(int64_t side) {
    return side >= 1 && side <= PIX_MAX_SIDE;
}

// A request and its stride checked against the layer: 0 to go on, 1 when there is nothing to do,
// or an error code.
int32_t CheckRequest(const Layer& l, const void* rows, const PixRect& r, int32_t stride) {
    // The subtraction is done in 64 bits because the caller's sides may lie anywhere in the
    // int32_t range.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    const PixRect whole{0, 0, l.width(), l.height()};
    // This comes before the pointer test, so an empty request, or one wholly outside the layer,
    // counts as nothing to do even with a null buffer.
    if (w <= 0 || h <= 0 || !pixRectIntersect(nullptr, &r, &whole)) {
        return 1;
    }
    if (!rows) {
        return PIX_ERR_BADARG;
    }
    // Rows must not overlap: a stride shorter than a clipped row is refused.
    const int64_t row = std::min<int64_t>(w, l.width()) * Block::BytesPerPixel(l.bits());
    // The stride is judged by its magnitude, so negative ones pass too. On a 24-bit layer 100
    // wide, a request 300 wide needs min(300, 100) * 3 = 300 bytes, and both 300 and -300 are
    // accepted. INT32_MIN is refused by itself, as it has no positive counterpart in 32 bits.
    if (stride == INT32_MIN || std::llabs(int64_t{stride}) < row) {
        return PIX_ERR_BADARG;
    }
    return 0;
}

}  // namespace

extern "C" {

PixHandle pixCreateLayer(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t* error) noexcept {
    // A refused size returns before the guard is entered, so error is not written in that case.
    if (!SideOk(int64_t{right} - left) || !SideOk(int64_t{bottom} - top)) {
        return 0;
    }
    return GuardProduce<PixHandle>(error, [&](PixHandle& made) {
        made = Layer::Create(PixRect{left, top, right, bottom});
        if (!made) {
            pixThrow(PIX_ERR_NOMEM);
        }
        return made;
    });
}

PixHandle pixCloneLayer(PixHandle layer, int32_t withPixels, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        ObjectLock<Layer> l(layer, 0);
        if (!l) {
            return 0;
        }
        Layer* copy = l->Clone(withPixels);
        if (!copy) {
            pixThrow(PIX_ERR_NOMEM);
        }
        // Clone hands the copy over locked; Release gives up that lock, and its result is the
        // handle the caller gets.
        return copy->Release(1);
    });
}

int32_t pixDestroyLayer(PixHandle layer) noexcept {
    return GuardStatus([&] {
        PixHandle picture = 0;
        int32_t index = 0;
        {
            // Picture and index are copied out under a lock that ends with this block, so the
            // layer is not held here while pixRemoveLayer works on it.
            ObjectLock<Layer> l(layer, 1);
            if (!l) {
                return 0;
            }
            picture = l->picture();
            index = l->index();
        }
        if (picture && pixRemoveLayer(picture, index, nullptr) != layer) {
            // Its picture lists it elsewhere or not at all: it leaves the picture all the same.
            const PixHandle none = 0;
            ObjectLock<Layer>(layer, 1)->SetProperty(PIX_LAYER_PICTURE, &none, sizeof(none), 0);
        }
        ObjectLock<Layer> l(layer, 1);
        if (l) {
            Layer* doomed = l.get();
            // The guard has to let go of the object first, or it would try to unlock a destroyed
            // layer at the end of the scope.
            l.forget();
            doomed->Destroy();
        }
        return 0;
    });
}

PixHandle pixDib2Layer(const DibLayerRecord* record, int32_t) noexcept {
    return GuardQuiet<PixHandle>(0, [&]() -> PixHandle {
        if (!record || !SideOk(record->width) || !SideOk(record->height) ||
            !SideOk(int64_t{record->x} + record->width - record->x)) {
            return 0;
        }
        const int64_t right = int64_t{record->x} + record->width,
                      bottom = int64_t{record->y} + record->height;
        // The far sides are summed in 64 bits and must fit int32_t again: x = 2147483600 with
        // width 100 gives 2147483700, which is above 2147483647 and is refused.
        if (right > INT32_MAX || bottom > INT32_MAX) {
            return 0;
        }
        const PixHandle h = Layer::Create(
            PixRect{record->x, record->y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)});
        ObjectLock<Layer> l(h, 1);
        if (!l) {
            return 0;
        }
        // Both values sit in int32_t locals because the calls below pass the address of four
        // bytes.
        const int32_t kind = 2, opacity = record->opacity;
        // The block size is set to the bitmap's size before the block goes in, so a single block
        // covers the whole layer.
        l->SetPropertyOrBag(PIX_LAYER_BLOCK_WIDTH, &record->width, 4, 0);
        l->SetPropertyOrBag(PIX_LAYER_BLOCK_HEIGHT, &record->height, 4, 0);
        l->SetPropertyOrBag(PIX_LAYER_BITS, &record->bitsPerPixel, 4, 0);
        l->SetPropertyOrBag(PIX_LAYER_VISIBLE, &record->visible, 4, 0);
        l->SetPropertyOrBag(PIX_LAYER_OPACITY, &opacity, 4, 0);
        l->SetPropertyOrBag(PIX_LAYER_KIND, &kind, 4, 0);
        // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, (240 +
        // 31) / 32 = 8 words, so 32 bytes.
        const int64_t stride = (int64_t{record->bitsPerPixel} * record->width + 31) / 32 * 4;
        // Without pixels, or with a stride outside int32_t, no block is made; the layer is still
        // returned with its properties set.
        Block* b = record->pixels && stride > 0 && stride <= INT32_MAX ? Block::Create(0, 1) : nullptr;
        if (b) {
            BlockRecord& r = b->record();
            r.left = r.top = 0;
            r.right = record->width;
            r.bottom = record->height;
            r.stride = static_cast<int32_t>(stride);
            // No pixels are copied here: the block is given the caller's own pointer, so the
            // bitmap must stay valid as long as the block uses it.
            b->borrowPixels(record->pixels);
            Block* old = nullptr;
            try {
                old = l->InsertBlock(b);
            } catch (...) {
                // Clearing b after the destroy keeps the steps below from touching the block
                // again.
                b->Destroy();
                b = nullptr;
            }
            // A block that InsertBlock hands back is no longer in the layer, so it is destroyed
            // here.
            if (old) {
                old->Destroy();
            }
            // Owner 0 means the layer did not take the block, which would then belong to nobody; a
            // block that was taken only has its lock released.
            if (b && b->owner() == 0) {
                b->Destroy();
            } else if (b) {
                b->Release(0);
            }
        }
        return h;
    });
}

int32_t pixGetLayerBits(void* destination, PixHandle layer, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t destinationStride) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 0);
        if (!l) {
            return 0;
        }
        const PixRect r{left, top, right, bottom};
        const int32_t check = CheckRequest(*l.get(), destination, r, destinationStride);
        if (check != 0) {
            // The 1 for nothing to do becomes 0 for the caller, while error codes pass through
            // unchanged.
            return check > 0 ? 0 : check;
        }
        return l->GetBits(static_cast<uint8_t*>(destination), r, destinationStride);
    });
}

int32_t pixSetLayerBits(const void* source, PixHandle layer, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t sourceStride, int32_t colour) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 1);
        if (!l) {
            return 0;
        }
        const PixRect r{left, top, right, bottom};
        const int32_t check = source ? CheckRequest(*l.get(), source, r, sourceStride)
                                     : CheckRequest(*l.get(), &r, r, INT32_MAX);
        if (check != 0) {
            return check > 0 ? 0 : check;
        }
        return l->SetBits(static_cast<const uint8_t*>(source), r, sourceStride, colour);
    });
}

int32_t pixGetLayerProperty(PixHandle layer, int32_t id, void* out, int32_t size, int32_t* result) noexcept {
    return GuardStatus([&] {
        // The size is cast to unsigned below, where -1 would turn into 4294967295.
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Layer> l(layer, 1);
        return l ? l->GetPropertyOrBag(id, out, static_cast<uint32_t>(size), result) : 0;
    });
}

int32_t pixSetLayerProperty(PixHandle layer, int32_t id, const void* value, int32_t size,
                            int32_t extra) noexcept {
    return GuardStatus([&] {
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Layer> l(layer, 1);
        return l ? l->SetPropertyOrBag(id, value, static_cast<uint32_t>(size), static_cast<uint32_t>(extra))
                 : 0;
    });
}

int32_t pixGetTextProperty(PixHandle object, int32_t id, void* out, int32_t size, int32_t* result) noexcept {
    return GuardStatus([&] {
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        // The lock asks for an EngineObject rather than a Layer, so the text property calls are
        // not tied to layers.
        ObjectLock<EngineObject> o(object, 1);
        return o ? o->GetPropertyOrBag(id, out, static_cast<uint32_t>(size), result) : 0;
    });
}

int32_t pixSetTextProperty(PixHandle object, int32_t id, const void* value, int32_t size,
                           int32_t extra) noexcept {
    return GuardStatus([&] {
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<EngineObject> o(object, 1);
        return o ? o->SetPropertyOrBag(id, value, static_cast<uint32_t>(size), static_cast<uint32_t>(extra))
                 : 0;
    });
}

int32_t pixEnumLayerProperties(PixHandle layer, PropertyEnumProc callback, uint32_t user) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 0);
        return l && callback ? l->EnumProperties(callback, user) : 0;
    });
}

}  // extern "C"
