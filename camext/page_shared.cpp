// What the server's pages share in the process: the refresh timer's owner and the last page windows.
#include "camext/page_shared.h"

#include "platform/user/user.h"

namespace camext {

namespace {
// Holds which page owns the refresh timer and which General and Picture windows came last, and
// moves the timer between them. A page records its window first, because TakeRefreshTimer can
// start a timer only on a recorded window. The file also obtains and releases the pair of camera
// interfaces for a page.
LONG gOwner = kOwnerNone;
HWND gLastGeneral = nullptr;
HWND gLastPicture = nullptr;
}  // namespace

LONG RefreshTimerOwner() {
    return gOwner;
}
HWND LastGeneralWindow() {
    return gLastGeneral;
}
HWND LastPictureWindow() {
    return gLastPicture;
}
void SetLastGeneralWindow(HWND hwnd) {
    gLastGeneral = hwnd;
}
void SetLastPictureWindow(HWND hwnd) {
    gLastPicture = hwnd;
}

void TakeRefreshTimer(LONG page) {
    using namespace platform::user;
    // Setting a running timer again would restart its period, so a page that already owns it
    // leaves it alone.
    if (gOwner == page) return;
    HWND other = page == kOwnerGeneral ? gLastPicture : gLastGeneral;
    HWND own = page == kOwnerGeneral ? gLastGeneral : gLastPicture;
    // The Audio page gets no timer here; taking ownership only silences the other two.
    if (page == kOwnerAudio) {
        if (gLastPicture) KillTimer(gLastPicture, kRefreshTimer);
        if (gLastGeneral) KillTimer(gLastGeneral, kRefreshTimer);
    } else {
        if (other) KillTimer(other, kRefreshTimer);
        if (own) SetTimer(own, kRefreshTimer, kRefreshPeriod, nullptr);
    }
    gOwner = page;
}

void StopRefreshTimer(LONG page, HWND window) {
    if (window) platform::user::KillTimer(window, kRefreshTimer);
    // Another page may have taken over already. If Picture owns the timer when General stops, the
    // ownership must stay with Picture.
    if (gOwner == page) gOwner = kOwnerNone;
}

HRESULT ConnectCameraInterfaces(IUnknown* filter, platform::ksproxy::IAMVideoProcAmp** procAmp,
                                IOControlInterface** control) {
    // Both queries run before either result is checked, so one interface may be held even when a
    // failure is returned. DisconnectCameraInterfaces releases whichever is there.
    HRESULT amp =
        filter->QueryInterface(platform::ksproxy::IID_IAMVideoProcAmp, reinterpret_cast<void**>(procAmp));
    HRESULT ctl = filter->QueryInterface(IID_IOControlInterface, reinterpret_cast<void**>(control));
    if (FAILED(ctl)) return ctl;
    return amp;
}

HRESULT DisconnectCameraInterfaces(platform::ksproxy::IAMVideoProcAmp*& procAmp,
                                   IOControlInterface*& control) {
    // Worked out before the releases, while the pointers still show what was held.
    bool both = procAmp && control;
    platform::com::SafeRelease(procAmp);
    platform::com::SafeRelease(control);
    return both ? S_OK : E_UNEXPECTED;
}

}  // namespace camext
