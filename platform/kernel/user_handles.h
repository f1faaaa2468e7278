// The user handle range of the kernel's handle table, and duplicates of user handles.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace platform::kernel {

// User handles are multiples of 4 from 0x40000004; values up to 0x40000000 belong to the user-mode
// layer's own table; kernel handles carry bit 62. A win32 event is one of these event handles.
// closeHandle refuses kernel handles.
constexpr uintptr_t kFirstUserHandle = 0x40000004;

// A second user handle to the object of a user handle, with the same access; null for an unknown
// handle, a kernel one, or a full table.
HANDLE duplicateHandle(HANDLE source);

}  // namespace platform::kernel
