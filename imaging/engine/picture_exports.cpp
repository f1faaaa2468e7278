// Exports of pictures: create, copy, destroy, the layer list, size, properties and the history.
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

namespace {

// Offers the picture operations as C functions that take handles. A call typically locks the
// picture, forwards to the matching Picture method and returns its result. The bodies run inside
// guards because the functions are noexcept, and an exception leaving one would end the program. A
// picture that cannot be locked gives a plain result such as 0 or PIX_STATE_OUTSIDE instead of
// raising.
void DestroyPictureObject(PixHandle picture) {
    ObjectLock<Picture> p(picture, 1);
    if (p) {
        Picture* doomed = p.get();
        // The lock has to let go first, or its own end would reach an object that Destroy has
        // already ended.
        p.forget();
        doomed->Destroy();
    }
}

}  // namespace

extern "C" {

PixHandle pixCreatePicture(int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle& made) {
        made = Picture::Create();
        // Raising, rather than returning 0, lets the guard report the lack of memory.
        if (!made) {
            pixThrow(PIX_ERR_NOMEM);
        }
        return made;
    });
}

PixHandle pixClonePicture(PixHandle picture, int32_t withLayers, int32_t* error) noexcept {
    PixHandle made = 0;
    return GuardProduce<PixHandle>(error, [&](PixHandle&) -> PixHandle {
        try {
            ObjectLock<Picture> source(picture, 0);
            // A source that cannot be locked gives 0 without raising.
            if (!source) {
                return 0;
            }
            made = Picture::Create();
            ObjectLock<Picture> copy(made, 1);
            if (!copy) {
                pixThrow(PIX_ERR_NOMEM);
            }
            // Inserting layers sends notices, so a copy that received layers starts out marked as
            // modified.
            if (withLayers) {
                copy->CopyLayers(*source.get());
            }
            // This follows the layers because InsertLayer changes the palette, and it precedes the
            // palette step below because it copies the source's palette handle. Without layers
            // that step finds no palette and stores 0.
            copy->CopyProperties(*source.get());
            // The source's palette handle belongs to one of its layers: keep one of our own.
            const PixHandle palette = copy->LastLayerPalette();
            copy->SetProperty(PIX_PICTURE_PALETTE, &palette, sizeof(palette), 0);
            return made;
        } catch (...) {
            // Both locks have already been released by unwinding when this runs. If no picture was
            // made, there is nothing to lock and the helper does nothing.
            DestroyPictureObject(made);
            throw;
        }
    });
}

// Returns 0 or -1 rather than an error code. The code goes to error only when something was
// raised; a picture that cannot be locked gives -1 and leaves error alone. The destination's
// layers are not touched.
int32_t pixClonePictureProp(PixHandle destination, PixHandle source, int32_t* error) noexcept {
    return Guarded(
        [&] {
            ObjectLock<Picture> from(source, 0), to(destination, 0);
            if (!from || !to) {
                return -1;
            }
            to->CopyProperties(*from.get());
            return 0;
        },
        [&](int32_t code) {
            if (error) {
                *error = code;
            }
            return -1;
        });
}

// Answers 0 even when the handle cannot be locked, so the result does not show whether a picture
// was destroyed.
int32_t pixDestroyPicture(PixHandle picture) noexcept {
    return GuardStatus([&] {
        DestroyPictureObject(picture);
        return 0;
    });
}

// The layer stays in the picture and remains its property. An index outside 1..count gives 0, as
// does a picture that cannot be locked.
PixHandle pixGetLayer(PixHandle picture, int32_t index, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) {
        ObjectLock<Picture> p(picture, 0);
        return p ? p->LayerAt(index) : 0;
    });
}

// A successful insert returns at least 1, so 0 means that the picture could not be locked.
int32_t pixInsertLayer(PixHandle picture, PixHandle layer, int32_t index) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->InsertLayer(layer, index) : 0;
    });
}

PixHandle pixRemoveLayer(PixHandle picture, int32_t index, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle&) {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->RemoveLayer(index) : 0;
    });
}

// Here 0 stands both for a completed swap and for a picture that cannot be locked.
int32_t pixSwapLayer(PixHandle picture, int32_t a, int32_t b) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->SwapLayer(a, b) : 0;
    });
}

// Scales by zoom[0] / zoom[1] and truncates towards zero: a width of 1001 at 1/2 gives 500. Either
// output may be null.
int32_t pixPictureGetSize(PixHandle picture, const int32_t zoom[2], int32_t* width,
                          int32_t* height) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 0);
        if (!p) {
            return 0;
        }
        if (!zoom || zoom[1] == 0) {
            return PIX_ERR_BADARG;
        }
        // 64-bit products; a result outside 32 bits is refused rather than wrapped.
        const int64_t w = int64_t{zoom[0]} * p->width() / zoom[1],
                      h = int64_t{zoom[0]} * p->height() / zoom[1];
        // A width of 100000 at 30000/1 gives 3000000000, above 2147483647, and is refused. Both
        // sides are checked before either output is written, so a refusal leaves both as they
        // were.
        if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) {
            return PIX_ERR_BADARG;
        }
        if (width) {
            *width = static_cast<int32_t>(w);
        }
        if (height) {
            *height = static_cast<int32_t>(h);
        }
        return 0;
    });
}

int32_t pixGetPictureProperty(PixHandle picture, int32_t id, void* out, int32_t size,
                              int32_t* result) noexcept {
    return GuardStatus([&] {
        // Checked before the cast below, where -1 would turn into a size of 4294967295.
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Picture> p(picture, 1);
        return p ? p->GetPropertyOrBag(id, out, static_cast<uint32_t>(size), result) : 0;
    });
}

int32_t pixSetPictureProperty(PixHandle picture, int32_t id, const void* value, int32_t size,
                              int32_t extra) noexcept {
    return GuardStatus([&] {
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Picture> p(picture, 1);
        return p ? p->SetPropertyOrBag(id, value, static_cast<uint32_t>(size), static_cast<uint32_t>(extra))
                 : 0;
    });
}

int32_t pixEnumPictureProperties(PixHandle picture, PropertyEnumProc callback, uint32_t user) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 0);
        // A null callback gives 0 without starting the enumeration.
        return p && callback ? p->EnumProperties(callback, user) : 0;
    });
}

// A null action adds nothing but still creates the history's root, which fixes its undo limit.
int32_t pixInsertAction2Picture(PixHandle picture, PixHandle action) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->InsertAction(action) : 0;
    });
}

int32_t pixGetPictureAction(PixHandle picture, int32_t offset, ActionRecord* recordOut,
                            PixHandle* handleOut) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 0);
        return p ? p->GetAction(offset, recordOut, handleOut) : 0;
    });
}

int32_t pixUndoAction(PixHandle picture) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        // A picture that cannot be locked answers the same as one without a history.
        return p ? p->UndoRedo(PIX_ACTION_UNDO) : PIX_STATE_OUTSIDE;
    });
}

int32_t pixRedoAction(PixHandle picture) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->UndoRedo(PIX_ACTION_REDO) : PIX_STATE_OUTSIDE;
    });
}

// The signed delta goes to the root action unchanged; without a history the answer is
// PIX_STATE_OUTSIDE.
int32_t pixSeekAction(PixHandle picture, int32_t delta) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        return p ? p->SeekAction(delta) : PIX_STATE_OUTSIDE;
    });
}

// Drops the whole history, not a single action. Clearing an empty history is harmless, and the
// next insert starts a new one with the undo limit then in force.
int32_t pixRemoveAction(PixHandle picture) noexcept {
    return GuardStatus([&] {
        ObjectLock<Picture> p(picture, 1);
        if (p) {
            p->ClearActions();
        }
        return 0;
    });
}

}  // extern "C"
