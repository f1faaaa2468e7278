// What the pages of the server share in the process: the refresh timer (one page runs it at a time) and
// the last General and Picture dialog windows.
#pragma once

#include "camext/io_control.h"
#include "platform/ksproxy/interfaces.h"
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

// The camera interfaces of the General and Picture pages on the filter: the control interface is
// required (its failure is answered), the video amplifier's failure is answered otherwise.
HRESULT ConnectCameraInterfaces(IUnknown* filter, platform::ksproxy::IAMVideoProcAmp** procAmp,
                                IOControlInterface** control);
// Releases both; E_UNEXPECTED unless both were held.
HRESULT DisconnectCameraInterfaces(platform::ksproxy::IAMVideoProcAmp*& procAmp,
                                   IOControlInterface*& control);

}  // namespace camext
