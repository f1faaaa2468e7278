// The OVERLAPPED protocol both backends keep: Internal pending until done, then status and length,
// the caller's event set and the handle's any-completion event pulsed.
#pragma once

#include "platform/base/ntstatus.h"
#include "platform/kernel/sync.h"
#include "platform/ks/user_api.h"

namespace platform::ks {

// Marks a request started: its event referenced into *event and reset, Internal pending.
NTSTATUS startOverlapped(OVERLAPPED* overlapped, PKEVENT* event);
// Stores the outcome, sets and releases `event` (may be null), sets `anyCompletion` (may be null).
void finishOverlapped(OVERLAPPED* overlapped, PKEVENT event, PKEVENT anyCompletion, NTSTATUS status,
                      ULONG_PTR information);

}  // namespace platform::ks
