// The plug-in entry, the `vcap` class record, the per-object life cycle and the routing of messages.
#include "capture/capture_element.h"

#include <new>

#include "capture/hand_cursors.h"
#include "capture/pix_capture.h"
#include "capture/preview_window.h"

namespace capture {

using namespace platform::pixcore;

// Binds the `vcap` class to the framework: Pix0Init registers this record, and its procedures then
// give an object one heap-allocated CaptureSession whose pointer sits in the object's data block.
// Creation builds the session, destruction tears it down, and the message procedure finds it again
// for each call. Messages go through the command table when they belong to the capture group and
// are otherwise passed to the parent class, apart from a few element commands handled directly.
PixClassDescriptor CaptureClassDescriptor{
    kPixClassDescriptorSize, 0,
    kClassElementParent,     kClassCapture,
    sizeof(CaptureSession*), CreateCaptureElement,
    DestroyCaptureElement,   CopyCaptureElement,
    CaptureElementProc,      {},
};

namespace {

// Yields the address of the session pointer, not the session, so that create and destroy can write
// it; the callers here test for null before dereferencing.
CaptureSession** slotOf(PixObj object) {
    return static_cast<CaptureSession**>(Pix0GetObjDataC(&CaptureClassDescriptor, object));
}

PixValue toParent(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    PixProc parent = CaptureClassDescriptor.framework[0];
    return parent ? parent(object, group, command, p1, p2) : 0;
}

template <typename T>
PixValue address(T* p) {
    return reinterpret_cast<PixValue>(p);
}

}  // namespace

CaptureSession* sessionOf(PixObj object) {
    CaptureSession** slot = slotOf(object);
    return slot ? *slot : nullptr;
}

PixValue CreateCaptureElement(PixObj object) {
    CaptureSession** slot = slotOf(object);
    if (!slot) return 0;
    *slot = new (std::nothrow) CaptureSession;
    if (!*slot) return 0;
    // A 0 from the capture library's initialisation travels through here to the framework as a
    // failed create.
    PixValue result = (*slot)->construct();
    if (!result) {
        // The framework runs no destroy procedure for a create that answered 0.
        (*slot)->teardown();
        delete *slot;
        *slot = nullptr;
    }
    return result;
}

PixValue DestroyCaptureElement(PixObj object) {
    CaptureSession** slot = slotOf(object);
    if (slot && *slot) {
        (*slot)->teardown();
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

PixValue CopyCaptureElement(PixObj source, PixObj destination) {
    if (!source) return 1;
    // Both slots are fetched only after this call, so neither pointer predates a change it makes
    // to the destination.
    Pix0CopyOnWrite(destination);
    CaptureSession** from = slotOf(source);
    CaptureSession** to = slotOf(destination);
    // A byte copy of the block hands the copy the source's pointer: that is not a session of its own.
    if (!from || !to || !*from || !*to || *from == *to) return 0;
    (*to)->frameRateApplied = (*from)->frameRateApplied;
    return 1;
}

// Turns position and size into edges: position {10, 20} with size {320, 240} gives {10, 20, 330,
// 260}.
RECT elementRect(PixObj object) {
    int32_t position[2]{}, size[2]{};
    Pix0Inter(object, 3, 5, 0, address(position));
    Pix0Inter(object, 1, 3, 0, address(size));
    return RECT{position[0], position[1], position[0] + size[0], position[1] + size[1]};
}

HWND hostWindowOf(PixObj object) {
    PixValue container = Pix0Inter(object, 3, 6, 0, 0);
    if (!container) return nullptr;
    PixValue window = Pix0Inter(reinterpret_cast<PixObj>(container), 2, 4, 0, 0);
    if (!window) return nullptr;
    return reinterpret_cast<HWND>(Pix0Inter(reinterpret_cast<PixObj>(window), 7, 12, 0, 0));
}

PixValue CaptureElementProc(PixObj object, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    CaptureSession* session = sessionOf(object);
    if (group == kPixGroupElement && command == 3) {
        RECT rect = elementRect(object);
        if (session) MovePreview(*session, &rect);
        return toParent(object, group, command, p1, p2);
    }
    if (group == kPixGroupElement && command == 37) return 1;
    if (group != kCaptureGroup || command >= kCaptureCommandCount || !session)
        return toParent(object, group, command, p1, p2);
    // The command number is the row index, so the table must stay in command order; the range test
    // above keeps the index inside it.
    const CaptureCommandRow& row = kCaptureCommands[command];
    // These rows have a null handler and must leave before the call below.
    if (row.route == CommandRoute::ParentOnly) return toParent(object, group, command, p1, p2);
    // Only some handlers use the rectangle; the framework's answers are cheap.
    RECT rect = (command == 2 || command == 5 || command == 8) ? elementRect(object) : RECT{};
    // The call holds references to a local rectangle and to the session, so a handler must not
    // keep it after returning.
    CommandCall call{object, *session, rect, p1, p2};
    PixValue result = row.handler(call);
    // For ThenParent the handler's result is dropped and the parent's answer goes back.
    if (row.route == CommandRoute::Own) return result;
    return toParent(object, group, command, p1, p2);
}

}  // namespace capture

extern "C" platform::pixcore::PixValue Pix0Init(platform::pixcore::PixValue host) {
    platform::pixcore::Pix0RegisterClass(&capture::CaptureClassDescriptor, host);
    capture::RegisterHandCursors();
    return 1;
}

extern "C" platform::pixcore::PixValue Pix0Uninit() {
    return platform::pixcore::Pix0UnregisterClass(capture::kClassCapture);
}
