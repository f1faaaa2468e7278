// The user-mode calls carried to a device host over its socket (the other backend of user_api).
// Handles made here are told apart from in-process ones with owns().
#pragma once

#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/ks/user_api.h"

namespace platform::ks::remote {

// True when a device host answers on its socket (connects on first use, again after it went away).
bool available();
bool owns(HANDLE handle);

std::vector<KsFilterInfo> enumerateFilters(const GUID& category);
NTSTATUS openFilter(const std::string& path, HANDLE* filter);
// `connect`: the connect request followed by its format, `length` bytes in all.
NTSTATUS createPin(HANDLE filter, const BYTE* connect, ULONG length, HANDLE* pin);
NTSTATUS control(HANDLE handle, ULONG code, PVOID in, ULONG inLength, PVOID out, ULONG outLength,
                 ULONG* returned);
// Starts an overlapped request: STATUS_PENDING, or a failure with the overlapped left finished.
NTSTATUS controlOverlapped(HANDLE handle, ULONG code, PVOID in, ULONG inLength, PVOID out, ULONG outLength,
                           OVERLAPPED* overlapped);
// Waits for the handle's next overlapped completion; false for an unknown handle.
bool waitAnyCompletion(HANDLE handle);
NTSTATUS setReferenceClock(HANDLE pin, bool enabled);
// False when the handle is not one of the device host's.
bool close(HANDLE handle);

}  // namespace platform::ks::remote
