// The Windows Media stream helper Quarnel and the Windows Media player Drosset: their process-wide
// bindings (by absolute path from the library's folder) and the thin call layers over them. A fault
// inside a call (an exception out of the library) counts as 0.
#pragma once

#include <utility>

#include "platform/win32/windef.h"

namespace medialib {

// A call into an outside library; a fault inside it (an exception out of it) answers `fault`.
template <class F, class R = decltype(std::declval<F>()())>
R GuardedLibraryCall(F call, R fault = R{}) {
    try {
        return call();
    } catch (...) {
        return fault;
    }
}

// A Windows Media library from the library's folder, the wait cursor shown during the load and the
// arrow set afterwards; null when it is missing.
HMODULE LoadWmLibrary(const char16_t* name);

// Quarnel's entry points.
extern "C" {
using QuarnelIsRealWmfFn = int (*)();
using QuarnelIsSeekableFn = int (*)(const WCHAR* path);
using QuarnelInitStreamFn = int (*)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD);
using QuarnelInitStream2Fn = int (*)();
using QuarnelSetStreamStateFn = int (*)(DWORD, DWORD);
using QuarnelSeekStreamFn = int (*)();
// The caller's value is a file's path here (a pointer, as wide as this build's pointers).
using QuarnelIsVbrWmfFn = int (*)(const WCHAR* path);
}

// 1 when the five required entry points are bound (binding first, only where WMVCORE.DLL loads).
int BindWmStream();
// Frees Quarnel; 1.
int UnbindWmStream();
// Binds on demand; 0 when unbound.
int WmStreamIsSeekable(const WCHAR* path);
// Without binding on demand; 0 when unbound or IsVbrWMF is missing.
int WmStreamIsVbr(const WCHAR* path);
int WmStreamInit(DWORD a, DWORD b, DWORD c, DWORD d, DWORD e, DWORD f);
int WmStreamSetState(DWORD a, DWORD b);
int WmStreamBound();

// Drosset's player handle and its entry points. Results are status codes: 0 or above succeeds.
using WmPlayer = void*;
extern "C" {
using DrosGetWMCoreVersionFn = LONG (*)();
using DrosIsWMFileFn = LONG (*)(const WCHAR* path, int* answer);
using DrosOpenFileFn = LONG (*)(const WCHAR* path, WmPlayer* player);
using DrosGetStreamStateFn = LONG (*)(WmPlayer player, int* state);
using DrosGetPropertiesFn = LONG (*)(WmPlayer player, void* record);
using DrosSetWindowFn = LONG (*)(WmPlayer player, HWND window, int flag);
using DrosRunFn = LONG (*)(WmPlayer player, double rate, LONG value);
using DrosPauseFn = LONG (*)(WmPlayer player);
using DrosStopFn = LONG (*)();
using DrosWndPaintFn = LONG (*)(WmPlayer player, HDC dc);
using DrosCloseFileFn = LONG (*)(WmPlayer player);
using DrosSeekToFn = LONG (*)(WmPlayer player, LONG position);
using DrosSetVolumeFn = LONG (*)(WmPlayer player, LONG volume);
using DrosSetTimeFn = LONG (*)(WmPlayer player, LONG time);
using DrosGetCurrentPositionFn = LONG (*)(WmPlayer player, LONG* position);
using DrosGetFrameDataFn = LONG (*)(WmPlayer player, void* first, LONG second);
}

// Stream states of DroswmfGetStreamState.
constexpr int kWmPlayerPaused = 1;
constexpr int kWmPlayerRunning = 2;

// 1 when loaded (loading first); a missing required entry point frees it and gives 0.
int BindWmPlayer();
// Frees Drosset and forgets the player; 1.
int UnbindWmPlayer();
// The player's answer for a non-empty path; 0 when it cannot be bound.
int WmPlayerIsWmFile(const WCHAR* path);
// 1 when the file opened (its player is the process's one).
int WmPlayerOpen(const WCHAR* path);
// Pause, seek to 0, close: 1 when closed (the last rate is 1.0 again).
int WmPlayerClose();
int WmPlayerIsOpen();
void WmPlayerGetProperties(void* record);
int WmPlayerSetWindow(HWND window);
int WmPlayerGetStreamState(int* state);
int WmPlayerPause();
int WmPlayerGetCurrentPosition(LONG* position);
// Remembers the rate for later seeks.
int WmPlayerRun(double rate, LONG value);
int WmPlayerPaint(HDC dc);
// A running player runs again at the last rate afterwards, a paused one is paused again.
int WmPlayerSeek(LONG position);
int WmPlayerSetVolume(LONG volume, LONG other);
int WmPlayerSetRange(LONG start, LONG end);
LONG WmPlayerGetFrameData(void* first, LONG second);
double WmPlayerLastRate();

}  // namespace medialib
