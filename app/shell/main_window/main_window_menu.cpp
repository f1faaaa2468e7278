// The main menu's items that open links, the help file and the camera connection, and the popup slide
// of the upper panel and the preview.
#include "app/shell/main_window/main_window_menu.h"

#include <cstdio>
#include <string_view>

#include "app/shell/main_window/context_help.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/launch.h"
#include "app/shell/windows/skin_binding.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;

namespace hubvane {

namespace {

// Connects main menu items to their actions and animates the trade of height between the upper
// panel and the preview. BindMainMenuLinks walks a table of item names and handlers and installs
// each handler on the item it finds; link addresses are read when an action runs, not at binding.
// The slide runs on a window timer: StartMenuTracking disables three buttons and starts it, and
// the timer callback reaches the window through g_slideOwner. OnPopupSlideTimer then moves some
// height per tick until the shrinking control is at its skin height, stops the timer and restores
// the buttons.
constexpr UINT_PTR kPopupSlideTimer = 10;
constexpr UINT kPopupSlideMs = 10;
constexpr int kPopupSlideStep = 45;

// A timer callback gets no object pointer, so StartMenuTracking leaves the window here before it
// starts the timer.
CMainWindow* g_slideOwner = nullptr;

void popupSlideProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (g_slideOwner) g_slideOwner->OnPopupSlideTimer(id);
}

// Two steps: the choice marks the item; its event 16 clears the mark and acts.
template <void (*Action)()>
PixValue twoStepItem(PixObj item, PixValue event, PixValue, PixValue) {
    if (event == kEventMenuChosen) {
        Pix0Inter(item, kPixGroupMarker, kMarkerSet, 1, 0);
    } else if (event == kEventBeforeAction) {
        // The mark is cleared before Action, so it does not stay on while the action runs.
        Pix0Inter(item, kPixGroupMarker, kMarkerClear, 0, 0);
        Action();
    }
    return 0;
}

// The key is a template argument so that each link becomes a plain function without parameters, as
// twoStepItem requires.
template <const SettingKey& Key>
void openLink() {
    OpenLinkAddress(ReadSettingText(Key).c_str());
}

void ocuvo() {
    if (CMainWindow* w = AppContext::GetMainWindow()) w->OnOcuvoMenu();
}

PixValue onAppHelp(PixObj, PixValue event, PixValue, PixValue) {
    if (event == kEventMenuChosen) OpenHelpTopic(nullptr);
    return 0;
}

struct MenuRow {
    const char* item;
    PixEventProc handler;
};
constexpr MenuRow kMenuRows[] = {
    {"menuitem_Ocuvo", twoStepItem<ocuvo>},
    {"menuitem_Skype", twoStepItem<openLink<settings::kLinkSkype>>},
    {"menuitem_QQ", twoStepItem<openLink<settings::kLinkQq>>},
    {"menuitem_MSN", twoStepItem<openLink<settings::kLinkMsn>>},
    {"menuitem_Yahoo", twoStepItem<openLink<settings::kLinkYahoo>>},
    {"menuitem_AOL", twoStepItem<openLink<settings::kLinkAol>>},
    {"menuitem_ShareCam", twoStepItem<openLink<settings::kLinkShareCamera>>},
    {"menuitem_Upgrade", twoStepItem<openLink<settings::kUpgradeLink>>},
    {"menuitem_Support", twoStepItem<openLink<settings::kSupportLink>>},
    {"menuitem_AppHelp", onAppHelp},
};

// A control that was not found arrives as null and is skipped, so callers can pass lookup results
// straight in.
void enable(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixEnable, on ? 1 : 0, 0);
}

}  // namespace

// An item the menu does not have is passed over, and the remaining rows are still bound.
void BindMainMenuLinks(PixObj menu) {
    if (!menu) return;
    for (const MenuRow& row : kMenuRows)
        if (auto item = reinterpret_cast<PixObj>(
                Pix0Inter(menu, kPixGroupMenu, kMenuFindItem, 1, reinterpret_cast<PixValue>(row.item))))
            Pix0Inter(item, kPixGroupElement, kPixSetCallback, reinterpret_cast<PixValue>(row.handler), 0);
}

// State 2 shrinks the upper panel and grows the preview; state 1 does the reverse. Another value
// ends the slide on its first tick, which also enables the buttons again.
void CMainWindow::StartMenuTracking(int state) {
    popupSlideState_ = state;
    // Every copy of the buttons: the main skin's and the album panels'.
    for (const char* name : {"butn_ocuvo", "butn_PC", "menurado"}) {
        enable(Find(name), false);
        for (CSkinControl* p : panels_)
            if (p && p->GetControl()) enable(FindSkinControl(p->GetControl(), name), false);
    }
    g_slideOwner = this;
    popupTimer_ = user::SetTimer(mainWindow_, kPopupSlideTimer, kPopupSlideMs, popupSlideProc);
}

void CMainWindow::OnPopupSlideTimer(UINT_PTR id) {
    // A tick already queued when the timer is killed can still arrive; popupTimer_ is 0 by then,
    // so the tick is dropped.
    if (!popupTimer_ || id != popupTimer_) return;
    PixObj pc = upperPanel_ ? upperPanel_ : Find("pc");
    PixObj webcam = previewArea_ ? previewArea_ : Find("webcam");
    if ((popupSlideState_ == 1 || popupSlideState_ == 2) && pc && webcam) {
        PixObj shrinking = popupSlideState_ == 2 ? pc : webcam;
        PixObj growing = popupSlideState_ == 2 ? webcam : pc;
        int32_t shrinkSize[2] = {0, 0}, growSize[2] = {0, 0}, skin[2] = {0, 0};
        Pix0Inter(shrinking, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(shrinkSize));
        Pix0Inter(growing, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(growSize));
        Pix0Inter(shrinking, kPixGroupElement, kPixSkinSize, 0, reinterpret_cast<PixValue>(skin));
        int step = kPopupSlideStep;
        // Takes just the remainder once it is 45 or less: a height of 200 over a skin height of
        // 100 goes to 155, 110 and 100, in steps of 45, 45 and 10.
        if (shrinkSize[1] - skin[1] <= kPopupSlideStep) {
            // The last step: the shrinking one back to its skin height, the other gains what it gave.
            step = shrinkSize[1] - skin[1];
            popupSlideState_ = 0;
        }
        shrinkSize[1] -= step;
        growSize[1] += step;
        Pix0Inter(shrinking, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(shrinkSize));
        Pix0Inter(growing, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(growSize));
        int32_t p[2] = {0, 0}, w[2] = {0, 0};
        Pix0Inter(pc, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(p));
        Pix0Inter(webcam, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(w));
        // Stored on each tick under the current mode, so that SwitchMode can restore these
        // heights. The range check keeps a mode outside 0 to 3 from indexing the array.
        if (currentMode_ >= 0 && currentMode_ <= 3) {
            splitPositions_[currentMode_][0] = p[1];
            splitPositions_[currentMode_][1] = w[1];
        }
        char line[80];
        std::snprintf(line, sizeof line, "popup slide: pc %d, webcam %d, moved %d%s\n",
                      static_cast<int>(p[1]), static_cast<int>(w[1]), step,
                      popupSlideState_ ? "" : ", ended");
        platform::win32::OutputDebugStringA(line);
    } else {
        // An unknown state or a missing control ends the slide here, so the buttons do not stay
        // disabled.
        popupSlideState_ = 0;
    }
    if (popupSlideState_ != 0) return;
    user::KillTimer(mainWindow_, popupTimer_);
    popupTimer_ = 0;
    for (const char* name : {"butn_ocuvo", "butn_PC", "menurado"}) {
        // butn_ocuvo comes back only with a connected camera; the other two come back regardless.
        const bool on = std::string_view(name) != "butn_ocuvo" || cameraConnected_;
        enable(Find(name), on);
        for (CSkinControl* p : panels_)
            if (p && p->GetControl()) enable(FindSkinControl(p->GetControl(), name), on);
    }
}

}  // namespace hubvane
