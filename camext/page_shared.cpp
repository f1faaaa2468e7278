#include "camext/page_shared.h"

#include "platform/user/user.h"

namespace camext {

namespace {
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
    if (gOwner == page) return;
    HWND other = page == kOwnerGeneral ? gLastPicture : gLastGeneral;
    HWND own = page == kOwnerGeneral ? gLastGeneral : gLastPicture;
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
    if (gOwner == page) gOwner = kOwnerNone;
}

}  // namespace camext
