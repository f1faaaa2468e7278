// The monitor settings dialog: the cached record into the controls and back, the mail panels, the alarm
// preview and the camera's motion settings.
#include "app/shell/dialogs/monitor_settings_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/albums/address_books.h"
#include "app/albums/mail_job_handover.h"
#include "app/shell/camera/capture_control.h"
#include "app/shell/dialogs/select_folder_dialog.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/text_helpers.h"
#include "app/shell/windows/skin_message.h"
#include "app/shell/windows/window_shape.h"
#include "capture/pix_capture.h"
#include "medialib/kinetra_player.h"
#include "medialib/simple_player.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;
using capture::VcapCommand;

namespace hubvane {

namespace {

// Edits the monitor's mail, sound and motion settings through one cached record, settings_.
// OnInitDialog reads the record, fills the controls, shows or hides the mail panels and sets up
// the motion controls; OnAccept reads the controls back, checks them and writes the record out.
// StartPreview and StopPreview share a player and a timer for the alarm sound. The static handlers
// find their dialog through the context value, but the timer callback has none and uses g_current,
// which the constructor sets and the destructor clears.
constexpr unsigned kTextInvalidAddress = 0x401;
constexpr int kFieldLength = 260;
// The panels that come and go with the notify box. The first one stands for the whole group when
// ShowMailPanels tests whether the group is visible.
constexpr const char* kMailPanels[] = {"Panel9", "Panel10", "hcata"};

CMonitorSettingsDialog* g_current = nullptr;

SkinEventBinding g_bindings[] = {{"butn_OK", CMonitorSettingsDialog::OnAccept, 0},
                                 {"butn_Browse", CMonitorSettingsDialog::OnBrowse, 0},
                                 {"butn_Delete", CMonitorSettingsDialog::OnDeleteSound, 0},
                                 {"CB_Notify", CMonitorSettingsDialog::OnNotify, 0},
                                 {"chck_PlayStop", CMonitorSettingsDialog::OnPlayStop, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {{"butn_OK", nullptr, 0},       {"butn_Browse", nullptr, 0},
                                         {"butn_Delete", nullptr, 0},   {"CB_Notify", nullptr, 0},
                                         {"chck_PlayStop", nullptr, 0}, {nullptr, nullptr, 0}};
// Rows in each table without the closing null row; both tables must name the same controls.
constexpr int kBindingCount = 5;

std::u16string decimal(int n) {
    return platform::base::toUtf16(std::to_string(n));
}

void setText(PixObj control, const std::u16string& text) {
    if (control) Pix0Inter(control, kPixGroupText, kTextSet, 0, reinterpret_cast<PixValue>(text.c_str()));
}

// Gives the control's text, or an empty string for a null control. At most 259 characters are
// asked for, so the last element of the zeroed buffer stays 0 and ends the text.
std::u16string textOf(PixObj control, bool strip) {
    char16_t text[kFieldLength] = {};
    if (control)
        Pix0Inter(control, kPixGroupText, kTextGet, kFieldLength - 1, reinterpret_cast<PixValue>(text));
    if (strip) StripBlanks(text);
    return text;
}

// The whole field is cleared first, so no tail of a longer old value remains. A text of kPathChars
// or more characters is cut to kPathChars - 1, which keeps the closing zero.
void copyField(char16_t (&field)[kPathChars], const std::u16string& text) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy_n(text.begin(), std::min(text.size(), kPathChars - 1), field);
}

// Null when there is no main window or no capture control yet; SetUpMotion and OnAccept then leave
// out the camera part.
PixObj captureElement() {
    CMainWindow* w = AppContext::GetMainWindow();
    CCaptureControl* c = w ? w->GetCaptureControl() : nullptr;
    return c ? c->Element() : nullptr;
}

void previewTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    if (g_current) g_current->OnPreviewTimer();
}

}  // namespace

CMonitorSettingsDialog::CMonitorSettingsDialog(HWND owner) : CSkinDialog(owner, 1) {
    skinFile_ = u"monitor_settin_2.lui";
    g_current = this;
}

CMonitorSettingsDialog::~CMonitorSettingsDialog() {
    // The check box is left alone here, as the dialog is going away; only the player and timer
    // must be released.
    StopPreview(false);
    // The pointer is cleared only if it still names this dialog, so a dialog built later keeps its
    // own entry.
    if (g_current == this) g_current = nullptr;
    binding_.Unbind();
}

CMonitorSettingsDialog* CMonitorSettingsDialog::Current() {
    return g_current;
}

PixObj CMonitorSettingsDialog::Find(const char* name) const {
    return root_ ? FindSkinControl(root_, name) : nullptr;
}

int CMonitorSettingsDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    ReadMonitorMailSettings(settings_, 0);
    if (PixObj disk = Find("EB_DiskSpace")) {
        int32_t one = 1;
        Pix0Inter(disk, kPixGroupEdit, kEditSetting2, 10, reinterpret_cast<PixValue>(&one));
        setText(disk, decimal(settings_.DiskSpace));
    }
    if (PixObj notify = Find("CB_Notify"))
        Pix0Inter(notify, kPixGroupCheck, kCheckSetState, settings_.bNotify, 0);
    // Runs for either state of the setting, since the skin may load with the panels in the other
    // one; if they already match, the window size stays.
    ShowMailPanels(settings_.bNotify != 0);
    if (PixObj combo = Find("Combo_ContactFolder")) {
        ContactList contacts = ReadAddressBook(false);
        for (const StringPair& c : contacts)
            Pix0Inter(combo, kPixGroupCombo, kComboAdd, 0, reinterpret_cast<PixValue>(c.first.c_str()));
        // An address missing from the contacts gives a negative index, and entry 0 is selected
        // instead. The stored address is then set as the text after the selection, so the box
        // shows it even when it is not in the list.
        const PixValue found =
            Pix0Inter(combo, kPixGroupCombo, kComboFind, 0, reinterpret_cast<PixValue>(settings_.SendTo));
        Pix0Inter(combo, kPixGroupCombo, kComboSelect, found >= 0 ? found : 0, 0);
        setText(combo, settings_.SendTo);
    }
    setText(Find("EB_Host"), settings_.Host);
    setText(Find("EB_UserID"), settings_.UserID);
    setText(Find("EB_Addresser"), settings_.Addresser);
    setText(Find("EB_FileNameAudio"), settings_.FileNameAudio);
    {
        // The readable password is held in a local string that is overwritten with zeros once the
        // edit has been filled.
        std::u16string clear = CAppSettings::UnprotectPassword(settings_.Password);
        setText(Find("EB_Password"), clear);
        std::fill(clear.begin(), clear.end(), u'\0');
    }
    // What the mail sender could not do with the stored password.
    if (MailSenderResult() == kMailResultPasswordUnreadable)
        setText(Find("view_MailStatus"), LoadResString(kTextStoredPasswordUnreadable));
    SetUpMotion();
    return 1;
}

// Shows or hides the mail panels and makes the dialog taller or shorter by their summed heights.
// With panels 40, 60 and 100 high, hiding them gives a change of -200 and showing them again +200.
// A call that does not flip the first panel's visibility leaves the size alone, so repeated calls
// do not add up.
void CMonitorSettingsDialog::ShowMailPanels(bool show) {
    PixObj first = Find(kMailPanels[0]);
    // Read before the loop, because the loop changes the visibility this is compared with.
    const bool wasVisible = first && Pix0Inter(first, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    int total = 0;
    for (const char* name : kMailPanels) {
        PixObj panel = Find(name);
        if (!panel) continue;
        const bool visible = Pix0Inter(panel, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
        int32_t size[2] = {0, 0};
        if (visible) {
            Pix0Inter(panel, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        } else {
            // A hidden panel keeps its height: it is read once it shows.
            Pix0Inter(panel, kPixGroupElement, kPixShow, 1, 0);
            Pix0Inter(panel, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        }
        Pix0Inter(panel, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
        // Heights are summed whether the panels are being shown or hidden; a panel the skin lacks
        // adds nothing.
        total += size[1];
    }
    const bool isVisible = first && Pix0Inter(first, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    if (wasVisible == isVisible || total <= 0) return;
    const int change = show ? total : -total;
    int32_t rootSize[2] = {0, 0};
    // The skin root, the window and height_ all have to move by the same change, or the drawn skin
    // and its window would no longer fit each other.
    Pix0Inter(root_, kPixGroupElement, kPixLoadedSize, 0, reinterpret_cast<PixValue>(rootSize));
    rootSize[1] += change;
    Pix0Inter(root_, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(rootSize));
    if (HWND hwnd = GetHwnd()) {
        RECT r{};
        user::GetWindowRect(hwnd, &r);
        user::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + change,
                           user::SWP_NOMOVE | user::SWP_NOZORDER);
        // A window region does not follow a change of size, so the corners are set again for the
        // new height.
        if (corners_) SetWindowCornerRegion(hwnd, 110, 111, 112, 113);
    }
    height_ += change;
}

// Fills the sensitivity scroll bar and the detail radio buttons from the camera and the settings.
// It gives up without changes when there is no capture element or one of the six controls is
// absent from the skin.
void CMonitorSettingsDialog::SetUpMotion() {
    PixObj element = captureElement();
    if (!element) return;
    PixObj detailPanel = Find("cata_121"), scroll = Find("scrl_motion_sensitivity"),
           on = Find("rado_detail_on"), off = Find("rado_detail_off"), minView = Find("view_sen_range_min"),
           maxView = Find("view_sen_range_max");
    if (!detailPanel || !scroll || !on || !off || !minView || !maxView) return;
    int32_t flag = 0;
    capture::SendCommand(element, VcapCommand::VCAP_COMMAND_30, reinterpret_cast<PixValue>(&flag));
    CMainWindow* w = AppContext::GetMainWindow();
    // Without a running camera, or when the element answers 0, the motion panel is disabled and
    // its controls are not filled.
    if (flag == 0 || !w || !w->IsCameraOn()) {
        if (PixObj panel = Find("Panel11")) Pix0Inter(panel, kPixGroupElement, kPixEnable, 0, 0);
        return;
    }
    int32_t range[2] = {0, 0};
    capture::SendCommand(element, VcapCommand::VCAP_GET_SENSITIVITY_RANGE, reinterpret_cast<PixValue>(range));
    const int sensitivity = ReadSettingInt(settings::kSensitivity);
    char16_t device[kPathChars] = {};
    capture::SendCommand(element, VcapCommand::VCAP_GET_VIDEO_DEVICE_NAME,
                         reinterpret_cast<PixValue>(device));
    std::u16string name(device), product = ReadSettingText(settings::kMotionDetailProduct);
    // Both names are lowered so that the search below ignores case. Only A to Z change, by adding
    // 32: 'A' (65) becomes 'a' (97); other characters stay as they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
    std::transform(product.begin(), product.end(), product.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; });
    int detail = 0;
    // The empty test is needed because searching for an empty string succeeds at position 0, which
    // would show the detail panel for every device.
    if (!product.empty() && name.find(product) != std::u16string::npos) {
        Pix0Inter(detailPanel, kPixGroupElement, kPixShow, 1, 0);
        detail = static_cast<int>(capture::SendCommand(element, VcapCommand::VCAP_GET_MOTION_DETAIL));
    } else {
        // The detail value stays 0 on this path, so the "off" button is the one selected below.
        Pix0Inter(detailPanel, kPixGroupElement, kPixShow, 0, 0);
    }
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetMinimum, range[0], 0);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetRange, range[0], range[1]);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetLineStep, 1, 0);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetPageStep, 1, 0);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetting11, 0, 0);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetting9, 1, 0);
    Pix0Inter(scroll, kPixGroupScrollBar, kScrollSetPosition, sensitivity, 0);
    // The two buttons are set as opposites: a detail of 0 gives on 0 and off 1, another value
    // gives on 1 and off 0.
    Pix0Inter(on, kPixGroupRadio, kRadioSetState, detail ? 1 : 0, 0);
    Pix0Inter(off, kPixGroupRadio, kRadioSetState, detail ? 0 : 1, 0);
    setText(minView, decimal(range[0]));
    setText(maxView, decimal(range[1]));
}

void CMonitorSettingsDialog::StartPreview(bool update) {
    // Ends a preview that is still running, so its player is closed before player_ is overwritten
    // and at most one plays.
    StopPreview(false);
    const std::u16string file = textOf(Find("EB_FileNameAudio"), false);
    player_ = KtrSimplePlayStart(file.c_str(), GetHwnd(), AppContext::GetInstance());
    // A sound that cannot be started leaves player_ at 0 and sets no timer; with `update` the box
    // is then unchecked again.
    if (player_) {
        KtrPlayPlay(player_);
        timer_ = user::SetTimer(GetHwnd(), kPreviewTimer, kPreviewTickMs, previewTimerProc);
    }
    if (update)
        if (PixObj box = Find("chck_PlayStop"))
            Pix0Inter(box, kPixGroupCheck, kCheckSetState, player_ ? 1 : 0, 0);
}

// Without a player it returns at once, whatever `update` says, so it can be called freely before a
// start or in the destructor. `update` clears the check box for stops that did not come from a
// click on it.
void CMonitorSettingsDialog::StopPreview(bool update) {
    if (!player_) return;
    KtrPlayStop(player_);
    KtrPlayClose(player_);
    player_ = 0;
    if (timer_) {
        // The window may already be gone when the destructor comes here; the timer is then only
        // forgotten, not killed.
        if (HWND hwnd = GetHwnd(); hwnd && user::IsWindow(hwnd)) user::KillTimer(hwnd, kPreviewTimer);
        timer_ = 0;
    }
    if (update)
        if (PixObj box = Find("chck_PlayStop")) Pix0Inter(box, kPixGroupCheck, kCheckSetState, 0, 0);
}

void CMonitorSettingsDialog::OnPreviewTimer() {
    if (!player_) return;
    int position = 0, length = 0;
    // With a length of 3000, the preview ends at position 3000. It also ends when both values stay
    // 0, as 0 >= 0.
    KtrPlayGetTime(player_, &position, &length);
    // A player that reached its end stops and goes back to the start: stopped is ended too.
    if (position >= length || KtrGetState(player_) == medialib::kPlayerStopped) StopPreview(true);
}

PixValue CMonitorSettingsDialog::OnNotify(PixObj control, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMonitorSettingsDialog*>(context);
    d->ShowMailPanels(Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0) != 0);
    return 1;
}

PixValue CMonitorSettingsDialog::OnPlayStop(PixObj control, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMonitorSettingsDialog*>(context);
    // Starting passes true so that the box falls back to unchecked if no player could be opened.
    // Stopping passes false, as the click has already cleared the box.
    if (Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0))
        d->StartPreview(true);
    else
        d->StopPreview(false);
    return 1;
}

PixValue CMonitorSettingsDialog::OnBrowse(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMonitorSettingsDialog*>(context);
    auto chooser = std::make_unique<CSelectFolderDialog>(1, d->GetHwnd(), u"wav");
    if (chooser->DoModal(1) == 1) {
        setText(d->Find("EB_FileNameAudio"), chooser->GetChosenPath());
        // A running preview still plays the file chosen before, so it is stopped and its box
        // cleared.
        d->StopPreview(true);
    }
    return 1;
}

PixValue CMonitorSettingsDialog::OnDeleteSound(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMonitorSettingsDialog*>(context);
    setText(d->Find("EB_FileNameAudio"), u"");
    // An empty file name is stored as no sound on accept; until then only the edit and the preview
    // change.
    d->StopPreview(true);
    return 1;
}

// Copies the controls into settings_ field by field and stops at the first one refused. Fields
// before it are then already changed in the record, but nothing is stored and the dialog stays
// open; the next click reads all of them again. The camera and the stored settings are touched
// only after the last check.
PixValue CMonitorSettingsDialog::OnAccept(PixObj, PixValue event, PixValue, PixValue context) {
    if (!context || event != kEventClicked) return 0;
    auto* d = reinterpret_cast<CMonitorSettingsDialog*>(context);
    MonitorMailSettings& s = d->settings_;
    // Shows the message and returns 0, so a failed check can leave the handler in one statement
    // with the value for "not accepted".
    auto refuse = [d](unsigned textId, PixObj control) {
        ShowSkinMessage(d->GetHwnd(), LoadResString(textId), kMessageOk);
        if (control) Pix0SetGValue(2, reinterpret_cast<PixValue>(control));
        return 0;
    };
    {
        const std::string digits = platform::base::toUtf8(textOf(d->Find("EB_DiskSpace"), false));
        // Leading digits count and the rest is ignored: "12abc" gives 12, while an empty or
        // non-numeric text gives 0.
        s.DiskSpace = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
    }
    PixObj notifyBox = d->Find("CB_Notify");
    s.bNotify =
        notifyBox ? static_cast<int32_t>(Pix0Inter(notifyBox, kPixGroupCheck, kCheckGetState, 0, 0)) : 0;
    const bool notify = s.bNotify != 0;
    PixObj combo = d->Find("Combo_ContactFolder");
    const std::u16string recipient = textOf(combo, true);
    // This check and the ones below apply only with notification on. With it off, empty or
    // incomplete mail fields are accepted and stored as they are.
    if (notify && !IsValidEmailAddress(recipient.c_str())) return refuse(kTextInvalidAddress, combo);
    copyField(s.SendTo, recipient);
    PixObj addresserBox = d->Find("EB_Addresser");
    const std::u16string addresser = textOf(addresserBox, true);
    if (notify && !IsValidEmailAddress(addresser.c_str())) return refuse(kTextInvalidAddress, addresserBox);
    copyField(s.Addresser, addresser);
    PixObj hostBox = d->Find("EB_Host");
    const std::u16string host = textOf(hostBox, true);
    if (notify && host.empty()) return refuse(kTextMailFieldMissing, hostBox);
    copyField(s.Host, host);
    PixObj userBox = d->Find("EB_UserID");
    const std::u16string userId = textOf(userBox, true);
    if (notify && userId.empty()) return refuse(kTextMailFieldMissing, userBox);
    copyField(s.UserID, userId);
    PixObj passwordBox = d->Find("EB_Password");
    std::u16string password = textOf(passwordBox, true);
    if (notify && password.empty()) return refuse(kTextMailFieldMissing, passwordBox);
    // An empty password gets this far only with notification off; the mail sender's last result is
    // then kept.
    const bool newPassword = !password.empty();
    copyField(s.Password, CAppSettings::ProtectPassword(password));
    std::fill(password.begin(), password.end(), u'\0');
    copyField(s.FileNameAudio, textOf(d->Find("EB_FileNameAudio"), false));
    if (PixObj element = captureElement()) {
        if (PixObj scroll = d->Find("scrl_motion_sensitivity")) {
            const PixValue position = Pix0Inter(scroll, kPixGroupScrollBar, kScrollGetPosition, 0, 0);
            capture::SendCommand(element, VcapCommand::VCAP_SET_MOTION_SENSITIVITY, position);
            // The position is stored as well as sent, because SetUpMotion takes it from the
            // settings the next time the dialog opens. The detail switch below is only sent, as
            // SetUpMotion asks the element for it.
            WriteSettingInt(settings::kSensitivity, static_cast<int>(position));
        }
        if (PixObj on = d->Find("rado_detail_on"))
            capture::SendCommand(element, VcapCommand::VCAP_SET_MOTION_DETAIL,
                                 Pix0Inter(on, kPixGroupRadio, kRadioGetState, 0, 0));
    }
    WriteMonitorMailSettings(s);
    // A password typed again replaces the one the mail sender could not read.
    if (newPassword) ClearMailSenderResult();
    // The result value carries no news: the record has been written above and
    // RunMonitorSettingsDialog ignores what DoModal returns.
    d->EndModal(0);
    return 1;
}

void RunMonitorSettingsDialog() {
    CMonitorSettingsDialog dialog(nullptr);
    dialog.DoModal(1);
}

}  // namespace hubvane
