// What the pages of the server share in the process: the refresh timer (one page runs it at a time) and
// the last General and Picture dialog windows.
#pragma once

#include "platform/user/user_types.h"

namespace camext {

constexpr LONG kOwnerNone = -1, kOwnerGeneral = 1, kOwnerPicture = 2, kOwnerAudio = 3;
constexpr UINT_PTR kRefreshTimer = 33;
constexpr UINT kRefreshPeriod = 250;

LONG RefreshTimerOwner();
HWND LastGeneralWindow();
HWND LastPictureWindow();
void SetLastGeneralWindow(HWND hwnd);
void SetLastPictureWindow(HWND hwnd);

// A child notification on a page's dialog: the page takes the timer over unless it already owns it.
void TakeRefreshTimer(LONG page);
// Deactivation of a page: its own timer stops, and it no longer owns the timer.
void StopRefreshTimer(LONG page, HWND window);

}  // namespace camext
