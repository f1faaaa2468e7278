// The main window's camera connection: preview on and off, connect and disconnect (soft eject), the
// window buttons locked while recording, and the window side of the element's status codes.
#include <cstdint>

#include "app/shell/camera/capture_control.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/windows/skin_binding.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;
namespace glimfold = platform::glimfold;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Connects and disconnects the camera and keeps the window's controls in step with the result.
// Clicks and the menu arrive at SoftEject, and some status codes go straight to ConnectCamera.
// ConnectCamera sends the stored device selections, lets SetPreviewActive open or close the
// preview, and only then changes the check box, menu text and panels. The chck_SoftEject box is
// the inverse of the connection: unchecked means the camera is on. currentMode_ decides which
// panel sizes and which follow-up commands apply.
constexpr unsigned kTextDisconnect = 1033, kTextConnect = 1034, kTextAskDisconnect = 1054,
                   kTextConnectFailed = 1055;
constexpr int kText = capture::kPathChars;

void show(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}

void enable(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixEnable, on ? 1 : 0, 0);
}

void setChecked(PixObj control, bool on) {
    if (control) Pix0Inter(control, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
}

bool isChecked(PixObj control) {
    return control && Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0) != 0;
}

// With skinDefined the answer is the size the skin gives the control, otherwise its present size.
// The element fills the array through the pointer, so a null control yields {0, 0}.
std::pair<int, int> sizeOf(PixObj control, bool skinDefined) {
    int32_t s[2] = {0, 0};
    if (control)
        Pix0Inter(control, skinDefined ? kPixGroupElement : kPixGroupSize,
                  skinDefined ? kPixSkinSize : kPixGetSize, 0, reinterpret_cast<PixValue>(s));
    return {s[0], s[1]};
}

void resize(PixObj control, int w, int h) {
    int32_t s[2] = {w, h};
    if (control) Pix0Inter(control, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(s));
}

PixObj menuItem(PixObj menu, const char* name) {
    return menu ? reinterpret_cast<PixObj>(
                      Pix0Inter(menu, kPixGroupMenu, kMenuFindItem, 1, reinterpret_cast<PixValue>(name)))
                : nullptr;
}

// A stored selection sent only when there is one.
void selectStored(PixObj element, capture::VcapCommand command, const char16_t* section,
                  const char16_t* key) {
    char16_t text[kText] = {};
    CAppSettings::ReadIniString(section, key, u"", text, kText);
    if (element && text[0]) capture::SendCommand(element, command, reinterpret_cast<PixValue>(text), 0);
}

}  // namespace

// Reads the check box, not cameraConnected_. A window without the box counts as camera off.
int CMainWindow::IsCameraOn() const {
    PixObj eject = Find("chck_SoftEject");
    return eject && !isChecked(eject) ? 1 : 0;
}

// Returns 0 only when there is no capture object or the preview does not open. Switching off
// returns 1 on every path, and so does a window without cata_view, where nothing is done.
int CMainWindow::SetPreviewActive(int on) {
    PixObj view = Find("cata_view");
    if (!view) return 1;
    PixObj pc = upperPanel_ ? upperPanel_ : Find("pc");
    PixObj webcam = previewArea_ ? previewArea_ : Find("webcam");
    if (on) {
        enable(Find("butn_ocuvo"), true);
        enable(Find("butn_PC"), true);
        // A negative currentMode_ means no mode is chosen yet, so the preview opens as mode 0.
        if (!capture_ || !capture_->OpenPreview(currentMode_ < 0 ? 0 : currentMode_)) return 0;
        // The optional delay blocks the calling thread between opening the preview and showing the
        // view. With 0 or a negative value there is no wait.
        const int delay = CAppSettings::ReadSetInt(u"Orvane", u"DelayTime", 0);
        if (delay > 0) platform::win32::Sleep(static_cast<DWORD>(delay));
        show(view, true);
        // The mode indexes splitPositions_, so anything outside 0..3 falls back to row 0; a mode
        // of 5 uses the sizes of mode 0.
        const int mode = currentMode_ >= 0 && currentMode_ <= 3 ? currentMode_ : 0;
        // A row of 100 and 100 leaves both panels at their present heights. If either value
        // differs, both heights are set and the widths are kept.
        if (pc && webcam && (splitPositions_[mode][0] != 100 || splitPositions_[mode][1] != 100)) {
            resize(pc, sizeOf(pc, false).first, splitPositions_[mode][0]);
            resize(webcam, sizeOf(webcam, false).first, splitPositions_[mode][1]);
        }
        cameraConnected_ = 1;
        ApplyCameraStates();
        return 1;
    }
    show(view, false);
    if (webcam) {
        // Both sizes are read before the resize, because afterwards the old height is gone. The
        // height the preview gives up goes to the upper panel, so their sum stays the same: a
        // preview of 300 with a skin height of 240 turns an upper panel of 200 into 260.
        const auto skin = sizeOf(webcam, true), now = sizeOf(webcam, false);
        resize(webcam, skin.first, skin.second);
        if (pc) {
            const auto p = sizeOf(pc, false);
            resize(pc, p.first, p.second + now.second - skin.second);
        }
    }
    setChecked(Find("chck_video"), false);
    // Recording is marked as ended, here and in the capture object, before the preview is
    // destroyed.
    recording_ = 0;
    if (capture_) {
        capture_->SetRecording(0);
        if (PixObj element = capture_->Element()) capture::SendCommand(element, VCAP_DESTROY_PREVIEW, 0, 0);
    }
    enable(Find("butn_ocuvo"), false);
    return 1;
}

// On failure it returns 0 before the check box, menu text and panels are touched, so the window
// still shows the previous state. That happens only when connecting, since SetPreviewActive(0)
// returns 1.
int CMainWindow::ConnectCamera(int connect) {
    HCURSOR old = user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    if (connect && capture_) {
        // The stored devices are selected before SetPreviewActive opens the preview. A selection
        // with no stored text is not sent.
        PixObj element = capture_->Element();
        selectStored(element, VCAP_SELECT_VIDEO_DEVICE, u"Video", u"VideoDevice ");
        selectStored(element, VCAP_SELECT_AUDIO_DEVICE, u"Resolution", u"AudioDevice");
        selectStored(element, VCAP_SELECT_AUDIO_INPUT, u"Resolution", u"AudioInputPin");
    }
    const int ok = SetPreviewActive(connect);
    // The cursor is put back before the result is tested, so a failed connection does not leave
    // the wait cursor. The arrow stands in when there was no previous cursor.
    user::SetCursor(old ? old : user::LoadCursorW(nullptr, user::IDC_ARROW));
    if (!ok) return 0;
    ShowModeButtons(0);
    cameraConnected_ = connect ? 1 : 0;
    if (capture_) capture_->SetConnected(cameraConnected_);
    setChecked(Find("chck_SoftEject"), !connect);
    if (PixObj ocuvo = menuItem(menu_, "menuitem_Ocuvo"))
        Pix0Inter(ocuvo, kPixGroupMenuItem, kMenuItemSetText, 0,
                  reinterpret_cast<PixValue>(LoadResString(connect ? kTextDisconnect : kTextConnect)));
    enable(Find("butn_ocuvo"), connect != 0);
    ShowModeTitle(-1, connect);
    ShowModePanel(-1, connect);
    ShowDisconnectPanel(!connect);
    UpdateSoftEjectTip();
    if (!connect) ShowRecordClock(0);
    // Mode 2 stays as it is. Any other mode goes back to mode 0 with rado_Capture selected and the
    // camera menu items enabled, after a disconnect as well as a connect.
    if (currentMode_ == 2) return 1;
    SwitchMode(0);
    if (PixObj capture = Find("rado_Capture")) Pix0Inter(capture, kPixGroupRadio, kRadioSetState, 1, 0);
    for (const char* name : {"menuitem_CameraSet", "menuitem_CaptureSet", "menuitem_Videodevice"})
        enable(menuItem(menu_, name), true);
    return 1;
}

// A nonzero argument asks before disconnecting, and only the answer 1 (OK) goes on. The motion
// indicator is switched off even when the user cancels.
void CMainWindow::SoftEject(int disconnect) {
    if (disconnect) {
        if (ShowSkinMessage(nullptr, LoadResString(kTextAskDisconnect), kMessageOkCancel) == 1)
            ConnectCamera(0);
        ShowMotionIndicator(0);
        return;
    }
    PixObj element = capture_ ? capture_->Element() : nullptr;
    // A changed device list is enumerated and sent again before ConnectCamera picks the stored
    // devices from it. Without an element the flag stays set, so the refresh happens on a later
    // connect.
    if (devicesChanged_ && element) {
        capture::SendCommand(element, VCAP_ENUM_DEVICES, 1, 0);
        capture_->SendDeviceTable();
        devicesChanged_ = 0;
    }
    if (!ConnectCamera(1)) {
        ShowSkinMessage(nullptr, LoadResString(kTextConnectFailed), kMessageOk);
        return;
    }
    if (currentMode_ == 2) {
        ShowMotionIndicator(0);
        if (element = capture_ ? capture_->Element() : nullptr; element)
            capture::SendCommand(element, VCAP_SET_MONITOR_MODE, 1, 1);
    }
}

PixValue CMainWindow::OnSoftEject(PixObj control, PixValue event, PixValue) {
    if (!control || event != glimfold::kEventClicked) return 0;
    // The framework has just toggled the box; its final state is ConnectCamera's to set.
    const bool wanted = isChecked(control);
    // Undoing the toggle first means that a cancelled question or a failed connection leaves the
    // box showing the real state. A click on an unchecked box gives wanted = true and so
    // SoftEject(1).
    setChecked(control, !wanted);
    SoftEject(wanted ? 1 : 0);
    return 0;
}

void CMainWindow::OnOcuvoMenu() {
    // Read, not toggled: an unchecked box means the camera is on and is to be disconnected.
    PixObj eject = Find("chck_SoftEject");
    SoftEject(isChecked(eject) ? 0 : 1);
}

void CMainWindow::ShowMotionIndicator(int on) {
    show(Find("cata_movementOn"), on != 0);
    show(Find("cata_movementOff"), on == 0);
}

// The system menu offers the same close and restore commands as the skin buttons, so its items are
// greyed together with them. GetSystemMenu with FALSE returns this window's own copy, which may be
// changed.
void CMainWindow::EnableWindowButtons(int on) {
    for (const char* name : {"butn_close", "chck_restore", "menurado", "pc", "cata_webcambutton",
                             "cata_Split", "butn_image", "Panel_resize"})
        enable(Find(name), on != 0);
    if (HMENU system = user::GetSystemMenu(mainWindow_, FALSE)) {
        const UINT state = on ? user::MF_ENABLED : user::MF_GRAYED;
        for (WPARAM command : {user::SC_MAXIMIZE, user::SC_RESTORE, user::SC_CLOSE})
            user::EnableMenuItem(system, static_cast<UINT>(command), user::MF_BYCOMMAND | state);
    }
}

// Returns 1 for a code handled here and 0 for one left to the caller. The first group disconnects,
// while 1233 and 1240 end a recording but keep the connection. Of those two only 1233 unlocks the
// window buttons, which 1243 does on its own.
int CMainWindow::OnCaptureStatus(int code) {
    switch (code) {
        case 1:
        case 1229:
        case 1231:
        case 1232:
        case 1237:
            ConnectCamera(0);
            return 1;
        case 1233:
        case 1240:
            if (currentMode_ == 0) setChecked(Find("chck_video"), false);
            // In mode 2 the code 1240 also stops motion detection and clears its check box.
            if (currentMode_ == 2 && code == 1240) {
                if (PixObj element = capture_ ? capture_->Element() : nullptr)
                    capture::SendCommand(element, VCAP_RUN_MOTION_DETECT, 0, 0);
                setChecked(Find("chck_monitor"), false);
            }
            recording_ = 0;
            ShowRecordClock(0);
            if (code == 1233) EnableWindowButtons(1);
            return 1;
        case 1243:
            EnableWindowButtons(1);
            return 1;
        default:
            return 0;
    }
}

}  // namespace hubvane
