// Exports of actions: create, destroy, insert, look up, and the property paths.
#include "imaging/engine/action.h"
#include "imaging/engine/export_frame.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

extern "C" {

// Exposes actions to callers through handles. Each function runs its body inside a guard helper,
// locks the handle it was given and forwards to the Action method, while creation allocates the
// object and hands out its handle. A handle that does not lock gives 0 rather than an error.
PixHandle pixCreateAction(const ActionRecord* record, int32_t extra, int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle& made) {
        Action* action = EngineObject::Allocate<Action>(sizeof(Action), 0, record, extra);
        if (!action) {
            pixThrow(PIX_ERR_NOMEM);
        }
        made = action->Release(1);
        return made;
    });
}

int32_t pixDestroyAction(PixHandle action) noexcept {
    return GuardStatus([&] {
        ObjectLock<Action> a(action, 1);
        // Insert, Replay and Step still use the position and the busy flag after a callback
        // returns, so the object has to outlive them.
        if (a && a->busy()) {
            // Its walk is still on the stack (a callback destroying its own caller).
            return PIX_ERR_BADARG;
        }
        if (a) {
            Action* doomed = a.get();
            // The lock lets go of the object first, so that its own cleanup does not touch it
            // after Destroy.
            a.forget();
            doomed->Destroy();
        }
        return 0;
    });
}

int32_t pixInsertAction2Action(PixHandle parent, PixHandle child) noexcept {
    return GuardStatus([&] {
        ObjectLock<Action> a(parent, 1);
        return a ? a->Insert(child) : 0;
    });
}

int32_t pixGetAction(PixHandle action, int32_t offset, ActionRecord* recordOut,
                     PixHandle* handleOut) noexcept {
    return GuardStatus([&] {
        ObjectLock<Action> a(action, 0);
        return a ? a->GetChild(offset, recordOut, handleOut) : 0;
    });
}

int32_t pixGetActionProperty(PixHandle action, int32_t id, void* buffer, int32_t size,
                             int32_t* result) noexcept {
    return GuardStatus([&] {
        // Checked before the cast, which would turn -1 into 4294967295 bytes.
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Action> a(action, 1);
        return a ? a->GetPropertyOrBag(id, buffer, static_cast<uint32_t>(size), result) : 0;
    });
}

int32_t pixSetActionProperty(PixHandle action, int32_t id, const void* buffer, int32_t size,
                             int32_t extra) noexcept {
    return GuardStatus([&] {
        if (size < 0) {
            return PIX_ERR_BADARG;
        }
        ObjectLock<Action> a(action, 1);
        // Unlike the size, extra is passed on unchecked, so -1 arrives as 4294967295.
        return a ? a->SetPropertyOrBag(id, buffer, static_cast<uint32_t>(size), static_cast<uint32_t>(extra))
                 : 0;
    });
}

}  // extern "C"
