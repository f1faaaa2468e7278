// The library frame: start-up and shut-down with their undo order, the last error and the settings.
#include <cstring>
#include <new>

#include "medialib/library_state.h"
#include "medialib/ordinals.h"
#include "medialib/platform_caps.h"
#include "medialib/playback_engine.h"
#include "medialib/resizer_binding.h"
#include "medialib/sound_output.h"
#include "medialib/stream_source.h"
#include "medialib/test_hooks.h"
#include "medialib/wm_bindings.h"
#include "platform/com/runtime.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win32/module.h"
#include "platform/win32/time.h"

using namespace platform::win32;
using platform::ddraw::IDirectDraw;

namespace medialib {

namespace {

int gFailTableAt = 0;  // the table allocation that fails, counted from 1; 0 none
DirectDrawFactory gDirectDrawFactory = nullptr;

// The count in gFailTableAt runs down once per allocation and ends at 0, so a single failure is
// injected. With 2 the stream table of KtrInitialize is made, the player table fails and later
// allocations succeed again.
HandleTable* newTable(HandleTable::Ops ops) {
    if (gFailTableAt > 0 && --gFailTableAt == 0) return nullptr;
    return new (std::nothrow) HandleTable(ops);
}

HRESULT createDirectDraw(IDirectDraw** dd) {
    if (gDirectDrawFactory) return gDirectDrawFactory(dd);
    return platform::ddraw::DirectDrawCreate(nullptr, dd, nullptr);
}

// The pointer is cleared after the release, so a second call does nothing and the next
// KtrInitialize creates a new object.
void releaseDirectDraw(LibraryState& s) {
    if (s.DirectDrawObject) s.DirectDrawObject->Release();
    s.DirectDrawObject = nullptr;
}

void destroySpectrel(LibraryState& s) {
    delete s.SpectrelBinding;
    s.SpectrelBinding = nullptr;
}

// The player table asks LibraryState::PlayerOps at each call, so the player code may set them at any time.
HandleTable::Ops playerTableOps() {
    return {[](void* o) {
                if (auto destroy = libraryState().PlayerOps.destroy) destroy(o);
            },
            [](void* o) {
                if (auto stop = libraryState().PlayerOps.stop) stop(o);
            }};
}

// What KtrInitialize undoes when it fails after starting the platform layers.
void undoStart(LibraryState& s) {
    UnbindWmStream();
    StopQuickTime();
    releaseDirectDraw(s);
    platform::com::CoUninitialize();
}

}  // namespace

LibraryState& libraryState() {
    static LibraryState state;
    return state;
}

void setLastError(int code) {
    libraryState().LastError = code;
}

// Clears what was learned about one stream. RotateOutputFlag keeps its value, since a conversion
// sets it and not the stream.
void resetStreamHints() {
    LibraryState& s = libraryState();
    s.DvSourceFlag = 0;
    s.StreamAspectX = s.StreamAspectY = 0;
    s.LeadingSilenceMs = 0;
    s.QtAudioFlag = 0;
}

void failTableAllocation(int nth) {
    gFailTableAt = nth;
}
void setDirectDrawFactory(DirectDrawFactory factory) {
    gDirectDrawFactory = factory;
}

}  // namespace medialib

using namespace medialib;

extern "C" {

// Brings the layers up in order (COM, Spectrel, DirectDraw, QuickTime, Windows Media, then the two
// tables) and returns 1 only when DirectDraw and both tables stand. Spectrel and the Windows Media
// helper are optional. Each failure after COM has started goes through undoStart.
int KtrInitialize(HWND parent) {
    LibraryState& s = libraryState();
    // An existing table marks a started library. A repeated call keeps the first parent window and
    // adds no COM reference, so one KtrUninitialize undoes them all.
    if (s.StreamTable || s.PlayerTable) return 1;
    s.LastError = 0;
    s.ParentWindow = parent;
    if (FAILED(platform::com::CoInitializeEx(nullptr, platform::com::COINIT_APARTMENTTHREADED))) return 0;
    s.QtMovOnNonNT = 0;
    // The process attach stores the module; a program that links the library in is its own module.
    if (!s.ModuleInstance) s.ModuleInstance = moduleFromAddress(reinterpret_cast<const void*>(&DllMain));
    if (!s.SpectrelBinding) {
        s.SpectrelBinding = new (std::nothrow) CSpectrelDll;
        // A helper that fails to load is deleted, so a non-null SpectrelBinding means a loaded
        // one.
        if (s.SpectrelBinding && !s.SpectrelBinding->Load(s.ModuleInstance)) destroySpectrel(s);
    }
    if (!s.DirectDrawObject) {
        IDirectDraw* dd = nullptr;
        if (SUCCEEDED(createDirectDraw(&dd)) && dd) {
            // A refused cooperative level drops the object and leaves DirectDrawObject null, which
            // makes the check further down fail the start.
            if (FAILED(dd->SetCooperativeLevel(parent, platform::ddraw::DDSCL_NORMAL)))
                dd->Release();
            else
                s.DirectDrawObject = dd;
        }
    }
    GetWindowsPlatform(&s.IsWin98, &s.IsWinMe, &s.IsNT5OrLater);
    StartQuickTime();
    // The Windows Media stream helper: without it the library still starts.
    UnbindWmStream();
    BindWmStream();
    if (s.IsWin98 || s.IsWinMe || !s.IsNT5OrLater) {
        int major = 0, minor = 0;
        GetQuickTimeVersion(&major, &minor);
        // Only QuickTime 6.3 leaves the flag 0 on these systems: 6.5 gives 1, and so does a query
        // that leaves both numbers at 0. On NT 5 or later the flag stays 0.
        s.QtMovOnNonNT = !(major == 6 && minor == 3);
    }
    if (!s.DirectDrawObject) {
        undoStart(s);
        return 0;
    }
    if (!s.StreamTable) {
        s.StreamTable = newTable(deletingOps<CStreamSource>());
        if (!s.StreamTable) {
            destroySpectrel(s);
            undoStart(s);
            return 0;
        }
    }
    if (s.PlayerTable) return 1;
    s.PlayerTable = newTable(playerTableOps());
    if (!s.PlayerTable) {
        destroySpectrel(s);
        // The stream table must go and its pointer be cleared, or the next KtrInitialize would
        // take the library for started and return 1 without a player table.
        delete s.StreamTable;
        s.StreamTable = nullptr;
        undoStart(s);
        return 0;
    }
    return 1;
}

// Takes the library down from its users to its foundations: engines first, then players, then
// streams, then DirectDraw and finally COM. It belongs after a successful KtrInitialize, because
// CoUninitialize runs on every call. The engine settings, play and save modes, parent window and
// module handle survive.
int KtrUninitialize() {
    LibraryState& s = libraryState();
    StopAllEngines();
    Sleep(10);
    destroySpectrel(s);
    StopQuickTime();
    UnbindWmStream();
    if (s.PlayerTable) {
        // Players are stopped as they are cleared, through PlayerOps, and they go before the
        // stream table is emptied.
        s.PlayerTable->ClearStopping();
        delete s.PlayerTable;
        s.PlayerTable = nullptr;
    }
    if (s.StreamTable) {
        s.StreamTable->Clear();
        delete s.StreamTable;
        s.StreamTable = nullptr;
    }
    releaseDirectDraw(s);
    s.IsWin98 = s.IsWinMe = s.IsNT5OrLater = 0;
    s.QtMovOnNonNT = 0;
    s.LastError = 0;
    platform::com::CoUninitialize();
    return 1;
}

int KtrGetLastError() {
    return libraryState().LastError;
}

HWND KtrGetParentWnd() {
    return libraryState().ParentWindow;
}

IDirectDraw* GetDirectDrawInterface() {
    return libraryState().DirectDrawObject;
}

void KtrSetEngineParam(int use, int bitRate, int extra) {
    LibraryState& s = libraryState();
    s.MpegEngineUse = use;
    // A rate below 1 selects 5,000,000, so 0 and -1 both give the default while 1 is kept.
    s.MpegEngineBitRate = bitRate < 1 ? 5'000'000 : bitRate;
    s.MpegEngineExtra = extra;
}

void KtrSetEngineParamEX(MPEGENGINEPARAM param) {
    LibraryState& s = libraryState();
    std::memset(&s.MpegEngineParamEx, 0, sizeof s.MpegEngineParamEx);
    s.MpegEngineParamExSet = 1;
    // The caller's dwSize says how much of the record is valid. A shorter one leaves the remaining
    // fields at the zeros set above, a longer one is cut to this size, and the stored dwSize is
    // then rewritten to the full size.
    size_t n = param.dwSize < sizeof param ? param.dwSize : sizeof param;
    std::memcpy(&s.MpegEngineParamEx, &param, n);
    s.MpegEngineParamEx.dwSize = sizeof param;
}

// Only selector 20 is accepted; another value returns 0 and changes nothing. A mode of 0 is
// replaced by 2 for playing and 11 for saving, which differ from the start values 1 and 14 in
// LibraryState.
int KtrSetPlaySaveMode(int what, int playMode, int saveMode) {
    if (what != 20) return 0;
    LibraryState& s = libraryState();
    s.PlayAspectMode = playMode == 0 ? 2 : playMode;
    s.SaveModeValue = saveMode == 0 ? 11 : saveMode;
    return 1;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
    // Reason 1 is the process attach. The handle stored here keeps KtrInitialize from looking the
    // module up by address.
    if (reason == 1) libraryState().ModuleInstance = instance;
    return 1;
}

}  // extern "C"

KTR_ORDINAL(1, KtrInitialize);
KTR_ORDINAL(2, KtrUninitialize);
KTR_ORDINAL(3, KtrGetLastError);
KTR_ORDINAL(62, KtrSetPlaySaveMode);
