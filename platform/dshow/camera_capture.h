// The capture filter of a kernel-streaming video device: one output pin "Capture" offering the device
// pin's video formats, streaming the frames it reads from the device while the graph runs (through the
// device host when one serves the device, as the kernel-streaming user calls decide).
#pragma once

#include <string>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr CLSID CLSID_CaptureProxy{
    0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// `filterPath` as the device enumerator's moniker names it; HRESULT_FROM_WIN32 of the open's error.
HRESULT CreateCaptureFilter(const std::string& filterPath, IBaseFilter** filter);

}  // namespace platform::dshow
