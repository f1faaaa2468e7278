// The user-mode calls carried to a device host over its socket (the other backend of user_api): its
// filters and pins are win32 devices whose requests go to the host; owns() tells their handles apart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/ks/user_api.h"
#include "platform/win32/device_io.h"

namespace platform::ks::remote {

// True when a device host answers on its socket (connects on first use, again after it went away).
bool available();
bool owns(HANDLE handle);

std::vector<KsFilterInfo> enumerateFilters(const GUID& category);
NTSTATUS openFilter(const std::string& path, std::shared_ptr<platform::win32::UserDevice>* filter);
// `connect`: the connect request followed by its format, `length` bytes in all.
NTSTATUS createPin(HANDLE filter, const BYTE* connect, ULONG length,
                   std::shared_ptr<platform::win32::UserDevice>* pin);
NTSTATUS setReferenceClock(HANDLE pin, bool enabled);

}  // namespace platform::ks::remote
