// The library-wide state of Kinetra (one per process, unguarded as the flat API expects) and the
// per-stream hints that KtrCreateStream and KtrCloseStream reset.
#pragma once

#include "medialib/handle_table.h"
#include "medialib/kinetra.h"
#include "platform/win32/windef.h"

namespace medialib {

class CSpectrelDll;

struct LibraryState {
    HMODULE ModuleInstance = nullptr;
    HWND ParentWindow = nullptr;
    platform::ddraw::IDirectDraw* DirectDrawObject = nullptr;
    HandleTable* StreamTable = nullptr;
    HandleTable* PlayerTable = nullptr;
    int LastError = 0;
    CSpectrelDll* SpectrelBinding = nullptr;
    int IsWin98 = 0, IsWinMe = 0, IsNT5OrLater = 0;
    int QtMovOnNonNT = 0;
    int MpegEngineUse = 0, MpegEngineBitRate = 0, MpegEngineExtra = 0;
    MPEGENGINEPARAM MpegEngineParamEx{};
    int MpegEngineParamExSet = 0;
    int PlayAspectMode = 1;
    int SaveModeValue = 14;
    int AvoidQtAudio = 1;
    LONGLONG LastAudioSampleDuration = 0;
    // Per-stream hints.
    int DvSourceFlag = 0;
    // The conversion's request that players turn the saved pictures (an MPEG file carries it as a tag).
    int RotateOutputFlag = 0;
    int StreamAspectX = 0, StreamAspectY = 0;
    int LeadingSilenceMs = 0;
    int QtAudioFlag = 0;
    // How the player table destroys and stops its objects (set by the player code; read at each call).
    HandleTable::Ops PlayerOps{};
};

LibraryState& libraryState();
// The sticky last error: only KtrInitialize and KtrUninitialize clear it.
void setLastError(int code);
void resetStreamHints();

}  // namespace medialib
