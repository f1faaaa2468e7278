// Start and completion of overlapped requests.
#include "platform/ks/overlapped_state.h"

#include <atomic>

#include "platform/kernel/object.h"

namespace platform::ks {

// Carries an overlapped request from pending to done: the start half references and clears the
// caller's event, and the finish half sets and releases it.
NTSTATUS startOverlapped(OVERLAPPED* ov, PKEVENT* event) {
    *event = nullptr;
    if (ov->hEvent) {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(ov->hEvent, EVENT_MODIFY_STATE, *ExEventObjectType,
                                                    UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        *event = static_cast<PKEVENT>(object);
        KeClearEvent(*event);
    }
    std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(0);
    std::atomic_ref<ULONG_PTR>(ov->Internal)
        .store(static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING)));
    return STATUS_SUCCESS;
}

void finishOverlapped(OVERLAPPED* ov, PKEVENT event, PKEVENT anyCompletion, NTSTATUS status,
                      ULONG_PTR information) {
    // The length is stored before the status, so a poller that sees Internal leave STATUS_PENDING
    // already finds the matching InternalHigh.
    std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(information);
    // Going through ULONG stops sign extension: 0xC0000120 stays 0x00000000C0000120 in a 64-bit
    // Internal.
    std::atomic_ref<ULONG_PTR>(ov->Internal).store(static_cast<ULONG_PTR>(static_cast<ULONG>(status)));
    if (event) {
        KeSetEvent(event, 0, FALSE);
        ObDereferenceObject(event);
    }
    if (anyCompletion) KeSetEvent(anyCompletion, 0, FALSE);
}

}  // namespace platform::ks
