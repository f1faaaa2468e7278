// The Audio page's dialog controls: volume slider and picture, mute box, the wizard's bars and timers.
#include "camext/audio/page_controls.h"

#include "camext/icons.h"
#include "camext/resources.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace camext {

using namespace platform::user;

namespace {

// Binds the Audio page's child controls to the interfaces the mixer and the wizard call, turning
// their requests into window messages and calls. DialogVolumeControls and LevelIndicator look
// their controls up once, when they are built, so the dialog's controls must exist by then; a
// control not found turns their operations into no-ops. A level given to
// DialogWizardWindow::ShowLevel goes to both bars, which map it to a picture index and show that
// picture, but only while SetBarsActive has them switched on.
HICON LoadPicture(WORD id) {
    return LoadIconW(ModuleInstance(), MAKEINTRESOURCEW(id));
}

}  // namespace

void SetControlString(HWND control, int stringId) {
    // A missing control is accepted, so callers can hand over GetDlgItem's result unchecked.
    if (!control) return;
    char text[256];
    LoadModuleString(static_cast<UINT>(stringId), text, sizeof text);
    SetWindowTextA(control, text);
}

DialogVolumeControls::DialogVolumeControls(HWND page)
    : slider_(GetDlgItem(page, kIdVolumeSlider)),
      picture_(GetDlgItem(page, kIdVolumePicture)),
      muteBox_(GetDlgItem(page, kIdMuteBox)),
      off_(LoadPicture(kLevelIcon0)),
      on_(LoadPicture(kLevelIcon0 + 1)) {}

DialogVolumeControls::~DialogVolumeControls() {
    // The control may still show one of them: it shows nothing from now on.
    if (picture_ && IsWindow(picture_)) SendMessageW(picture_, STM_SETICON, 0, 0);
    if (off_) DestroyIcon(off_);
    if (on_) DestroyIcon(on_);
}

void DialogVolumeControls::SetSliderRange(uint32_t minimum, uint32_t maximum) {
    if (!slider_) return;
    // FALSE holds back the repaint; SetSliderPosition passes TRUE and so redraws the slider.
    SendMessageW(slider_, TBM_SETRANGEMIN, FALSE, static_cast<LPARAM>(minimum));
    SendMessageW(slider_, TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(maximum));
}

void DialogVolumeControls::SetSliderPosition(uint32_t position) {
    if (slider_) SendMessageW(slider_, TBM_SETPOS, TRUE, static_cast<LPARAM>(position));
}

uint32_t DialogVolumeControls::SliderPosition() const {
    // Without a slider the answer is 0, which a caller cannot tell from a slider standing at 0.
    return slider_ ? static_cast<uint32_t>(SendMessageW(slider_, TBM_GETPOS, 0, 0)) : 0;
}

void DialogVolumeControls::EnableSlider(bool enabled) {
    if (slider_) EnableWindow(slider_, enabled ? TRUE : FALSE);
    if (picture_) EnableWindow(picture_, enabled ? TRUE : FALSE);
}

bool DialogVolumeControls::SliderEnabled() const {
    return slider_ && IsWindowEnabled(slider_);
}

void DialogVolumeControls::ShowVolumePicture(bool on) {
    // The two states use the first two level pictures: kLevelIcon0 for off, the next one for on.
    if (picture_) SendMessageW(picture_, STM_SETICON, reinterpret_cast<WPARAM>(on ? on_ : off_), 0);
}

void DialogVolumeControls::CheckMuteBox(bool checked) {
    // BM_SETCHECK raises no click notification, so a check set here does not come back as the
    // user's own.
    if (muteBox_) SendMessageW(muteBox_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

LevelIndicator::LevelIndicator(HINSTANCE, HWND page, int controlId) : control_(GetDlgItem(page, controlId)) {
    if (!control_) return;
    // kLevelPictures must not exceed the 13 slots of pictures_.
    for (int i = 0; i < kLevelPictures; ++i) pictures_[i] = LoadPicture(static_cast<WORD>(kLevelIcon0 + i));
    off_ = LoadPicture(kLevelOffIcon);
    // The template's picture goes; the bar shows its own from now on.
    if (HICON before =
            reinterpret_cast<HICON>(SendMessageW(control_, STM_SETICON, reinterpret_cast<WPARAM>(off_), 0)))
        DestroyIcon(before);
}

LevelIndicator::~LevelIndicator() {
    if (control_ && IsWindow(control_)) SendMessageW(control_, STM_SETICON, 0, 0);
    for (HICON p : pictures_)
        if (p) DestroyIcon(p);
    if (off_) DestroyIcon(off_);
}

void LevelIndicator::Show(int index) {
    // The index must be negative or below 13, as the array is read before the checks. shown_
    // changes only when a picture is sent, so one that failed to load leaves the old picture and
    // its index in place.
    HICON picture = index < 0 ? off_ : pictures_[index];
    if (!control_ || !picture) return;
    SendMessageW(control_, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0);
    shown_ = index;
}

void LevelIndicator::SetActive(bool on) {
    if (!control_) return;
    active_ = on;
    Show(on ? 0 : -1);
}

void LevelIndicator::ShowLevel(LONG level) {
    // A level that arrives after SetActive(false) is dropped, so a late poll cannot replace the
    // off picture.
    if (active_) Show(LevelPictureIndex(level));
}

DialogWizardWindow::DialogWizardWindow(HWND page)
    : page_(page), right_(ModuleInstance(), page, kIdRightBar), left_(ModuleInstance(), page, kIdLeftBar) {}

uint32_t DialogWizardWindow::SetTimer(uint32_t id, uint32_t milliseconds) {
    // With no callback the timer reaches the page as WM_TIMER. The name is qualified because a
    // plain SetTimer would find this member function.
    return static_cast<uint32_t>(platform::user::SetTimer(page_, id, milliseconds, nullptr));
}

void DialogWizardWindow::KillTimer(uint32_t id) {
    platform::user::KillTimer(page_, id);
}

void DialogWizardWindow::SetMessage(int stringId) {
    SetControlString(GetDlgItem(page_, kIdMessage), stringId);
}

void DialogWizardWindow::SetButton(int stringId) {
    SetControlString(GetDlgItem(page_, kIdStartButton), stringId);
}

void DialogWizardWindow::SetBarsActive(bool active) {
    right_.SetActive(active);
    left_.SetActive(active);
}

void DialogWizardWindow::EnableMuteBox(bool enabled) {
    EnableWindow(GetDlgItem(page_, kIdMuteBox), enabled ? TRUE : FALSE);
}

void DialogWizardWindow::CheckMuteBox(bool checked) {
    SendMessageW(GetDlgItem(page_, kIdMuteBox), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void DialogWizardWindow::ShowLevel(LONG level) {
    right_.ShowLevel(level);
    left_.ShowLevel(level);
}

}  // namespace camext
