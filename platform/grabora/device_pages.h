// The camera's own property pages: the ones its capture filter names, in the platform's modal frame.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/win32/windef.h"

namespace platform::grabora {

// Opens the filter at `filterPath` through the kernel-streaming proxy, asks it for ISpecifyPropertyPages
// and shows its pages in a modal frame owned by `owner`'s top-level window, captioned `caption`; returns
// when the frame is closed. E_FAIL when the filter cannot be opened, E_NOINTERFACE or E_INVALIDARG when
// it names no pages.
HRESULT showDevicePages(HWND owner, const std::string& filterPath, const std::u16string& caption);

}  // namespace platform::grabora
