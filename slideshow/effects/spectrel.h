// CSpectrelDll: the optional outside blend-and-resize library, bound at run time from the engine's own
// folder. It counts as present only when the four entry points and the slide-show interface mark
// (SpectrelSlideshowAbi) are all exported; otherwise every caller takes its own path.
#pragma once

#include "platform/win32/module.h"
#include "platform/win32/windef.h"

namespace slidora {

// Kind tags of ResizeMap's objects.
constexpr DWORD kSpectrelSurface = 0xABCDEF02;  // an IDirectDrawSurface*
constexpr DWORD kSpectrelDib = 0xABCDEF03;      // a packed DIB's global-memory handle

// Nine arguments: destination object, its kind, 0, its RECT or null (whole), source object, its kind, 0,
// its RECT or null, mode. The result is not used.
using ResizeMapFn = int (*)(void* destination, DWORD destinationKind, DWORD, const RECT* destinationRect,
                            void* source, DWORD sourceKind, DWORD, const RECT* sourceRect, int mode);

class CSpectrelDll {
  public:
    CSpectrelDll();
    virtual ~CSpectrelDll();
    CSpectrelDll(const CSpectrelDll&) = delete;
    CSpectrelDll& operator=(const CSpectrelDll&) = delete;

    // Loads "Spectrel.dll" from the folder of engineModule's file (never through a search path) and
    // finds its entries; false at the first one missing (the library stays loaded until destruction).
    bool Load(HMODULE engineModule);

    HMODULE hModule = nullptr;
    platform::win32::FARPROC pResizeBuffer = nullptr;
    ResizeMapFn pResizeMap = nullptr;
    platform::win32::FARPROC pChangeTwoBuffer = nullptr;
    platform::win32::FARPROC pColorMixLineBuffer = nullptr;
};

// The process-wide binding, null while Spectrel is absent; bound from the folder of the module holding
// this code at first use unless AttachSpectrel came first.
CSpectrelDll* SpectrelInstance();
// Creates and loads the binding (dropped when Load fails) / deletes it.
void AttachSpectrel(HMODULE engineModule);
void DetachSpectrel();

}  // namespace slidora
