// The layered image engine's exported calls: flat functions over object handles. Every export is
// noexcept: raises inside come back as results, as each call's comment says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pixpltfm/pixpltfm.h"

using platform::pixpltfm::PixHandle;

// Results: 0 or positive for success, these codes (or a raise's own code) for failure.
constexpr int32_t PIX_ERR_GENERIC = -1;  // a raise of an unknown kind; a position outside the history
constexpr int32_t PIX_ERR_RASTER = -2;
constexpr int32_t PIX_ERR_NOMEM = -11;  // an object or memory block cannot be locked or allocated
constexpr int32_t PIX_ERR_CUT = -13;
constexpr int32_t PIX_ERR_NOBUFFER = -14;
constexpr int32_t PIX_ERR_LOCK = -20;  // a picture's action history cannot be locked
constexpr int32_t PIX_ERR_IO = -21;
constexpr int32_t PIX_ERR_BADARG = -22;  // a null or out-of-range argument, a buffer too small
constexpr int32_t PIX_ERR_CANCELLED = -30;
constexpr int32_t PIX_ERR_OPEN = -40;
constexpr int32_t PIX_ERR_FORMAT = -60;
constexpr int32_t PIX_ERR_WRITE = -71;
constexpr int32_t PIX_ERR_DEPTH = -85;
constexpr int32_t PIX_ERR_REFUSED = -87;

// Modes of an action's callback, and the states a history reports.
constexpr int32_t PIX_ACTION_DISCARD = 0;
constexpr int32_t PIX_ACTION_UNDO = 1;
constexpr int32_t PIX_ACTION_REDO = 2;
constexpr int32_t PIX_STATE_OUTSIDE = -1;  // the move leaves the history, or it is empty
constexpr int32_t PIX_STATE_BETWEEN = 0;
constexpr int32_t PIX_STATE_AT_START = 1;  // nothing to undo
constexpr int32_t PIX_STATE_AT_END = 2;    // nothing to redo

extern "C" {

// (action, user value, mode, extra) -> 0 when an undo or redo was done.
typedef int32_t (*ActionCallback)(PixHandle action, int32_t userValue, int32_t mode, int32_t extra);

// The caller's description of an action, copied at creation.
struct ActionRecord {
    int32_t userValue;
    int32_t reserved0;
    ActionCallback callback;
    int32_t reserved1;
};
// 32-bit fields stay 32 bits; the callback takes 8 bytes at its natural place.
static_assert(offsetof(ActionRecord, userValue) == 0 && offsetof(ActionRecord, reserved0) == 4);
static_assert(offsetof(ActionRecord, callback) == 8 && offsetof(ActionRecord, reserved1) == 16);
static_assert(sizeof(ActionRecord) == 24);

// (object whose bag is walked, id, value bytes valid during the call, size, extra, user) -> any.
typedef int32_t (*PropertyEnumProc)(PixHandle object, int32_t id, const void* value, uint32_t size,
                                    uint32_t extra, uint32_t user);

#define PIX_EXPORT __attribute__((visibility("default")))

// 1 when the object's tag is that of type index 0 layer, 1 picture, 2 view, 3 block; else 0.
PIX_EXPORT int32_t pixCheckBaseObjectType(PixHandle object, int32_t typeIndex) noexcept;

// A new action (record copied, all zero when null): limit 10, position 0; 0 and the code in *error on
// failure.
PIX_EXPORT PixHandle pixCreateAction(const ActionRecord* record, int32_t extra, int32_t* error) noexcept;
// Discards the children from the last to the first (mode 0), then frees the action; 0 or a raise's
// code; PIX_ERR_BADARG from a callback while the action itself walks its children.
PIX_EXPORT int32_t pixDestroyAction(PixHandle action) noexcept;
// Appends the child at the position (the redo tail, or the oldest child at the limit, is discarded
// first); the position before the append, 0 for a null child, or a raise's code.
PIX_EXPORT int32_t pixInsertAction2Action(PixHandle parent, PixHandle child) noexcept;
// The 1-based index of the child at position + offset (its record and handle copied out when
// asked), or 0.
PIX_EXPORT int32_t pixGetAction(PixHandle action, int32_t offset, ActionRecord* recordOut,
                                PixHandle* handleOut) noexcept;
// The property paths: bytes read (and written to *result), or a raise's code.
PIX_EXPORT int32_t pixGetActionProperty(PixHandle action, int32_t id, void* buffer, int32_t size,
                                        int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetActionProperty(PixHandle action, int32_t id, const void* buffer, int32_t size,
                                        int32_t extra) noexcept;

// A stopwatch in a heap block; 0 when it cannot be made.
PIX_EXPORT PixHandle DbgTimerStart() noexcept;
PIX_EXPORT void DbgTimerPause(PixHandle timer) noexcept;
PIX_EXPORT void DbgTimerResume(PixHandle timer) noexcept;
// Appends the text and ":\t<ms>(ms)\r\n" to the file; 1 written, 0 failed.
PIX_EXPORT int32_t DbgTimerWriteLog(PixHandle timer, const char* fileName, const char* text) noexcept;
PIX_EXPORT void DbgTimerClear(PixHandle timer) noexcept;

}  // extern "C"
