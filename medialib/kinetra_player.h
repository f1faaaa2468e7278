// Kinetra's window-player API: a file played in a child window of the caller's window, driven through
// a PlayerHandle (slot index + 1 in the player table).
#pragma once

#include "medialib/kinetra.h"

extern "C" {
PlayerHandle KtrSimplePlayStart(const WCHAR* path, HWND parent, HINSTANCE instance);  // ordinal 36
int KtrPlayPlay(PlayerHandle h);                                                      // ordinal 16
int KtrPlayPause(PlayerHandle h);                                                     // ordinal 17
int KtrPlayStop(PlayerHandle h);                                                      // ordinal 18
int KtrPlayClose(PlayerHandle h);                                                     // ordinal 19
int KtrLocate(PlayerHandle h, int ms);                                                // ordinal 20
int KtrRefresh(PlayerHandle h);                                                       // ordinal 21
int KtrGetState(PlayerHandle h);                                                      // ordinal 22
int KtrSetStretchDisp(PlayerHandle h, int stretch);                                   // ordinal 23
int KtrResizePlayWnd(PlayerHandle h);                                                 // ordinal 24
int KtrPlayGetTime(PlayerHandle h, int* positionMs, int* lengthMs);                   // ordinal 25
int KtrPlayGetVolume(PlayerHandle h, int* volume);                                    // ordinal 26
int KtrPlaySetVolume(PlayerHandle h, int volume);                                     // ordinal 27
int KtrSimplePlaySetBound(PlayerHandle h, int startMs, int endMs);                    // ordinal 40
int KtrSimplePlaySetSpeed(PlayerHandle h, double speed);                              // ordinal 41
int KtrResetPlayWnd(PlayerHandle h, HWND parent);                                     // ordinal 45
int KtrPlaySnap(PlayerHandle h, int a, int b);                                        // ordinal 57
}

namespace medialib {
class CSimplePlayer;
// The player behind a handle (null for 0, an uninitialized library or a free slot).
CSimplePlayer* PlayerOfHandle(PlayerHandle h);
}  // namespace medialib
