// CSpectrelDll: the run-time binding of Spectrel, loaded from the library's own folder.
#pragma once

#include "medialib/resizer/resizer.h"
#include "platform/win32/windef.h"

namespace medialib {

class CSpectrelDll {
  public:
    CSpectrelDll();
    virtual ~CSpectrelDll();
    CSpectrelDll(const CSpectrelDll&) = delete;
    CSpectrelDll& operator=(const CSpectrelDll&) = delete;

    // Loads "Spectrel.dll" beside moduleInstance's file and finds the four entry points; 1 only when
    // all four were found.
    int Load(HMODULE moduleInstance);

    HMODULE module = nullptr;
    ResizeBufferFn pResizeBuffer = nullptr;
    ResizeMapFn pResizeMap = nullptr;
    ChangeTwoBufferFn pChangeTwoBuffer = nullptr;
    ColorMixLineBufferFn pColorMixLineBuffer = nullptr;
};

}  // namespace medialib
