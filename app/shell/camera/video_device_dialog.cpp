// The video device dialog: camera, audio device and sound with clips.
#include "app/shell/camera/video_device_dialog.h"

#include <algorithm>

#include "app/shell/camera/capture_control.h"
#include "app/shell/camera/device_table.h"
#include "app/shell/camera/resolution_list.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/skin_combo.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/strings.h"

using namespace platform::glimfold;
using platform::pixcore::Pix0Inter;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Lets the user pick camera, audio device and sound with clips, and applies the choice to the
// capture element and the settings. OnInitDialog enumerates the devices and fills both combos next
// to the arrays video_ and audio_; the handlers later use a combo position as an index into those
// arrays. Skin events reach static handlers, which get the dialog back from the context value
// given to Bind. Apart from a refresh of the camera list after a device change, nothing is stored
// before OnApply, which compares the choice with the element's current devices and reconnects only
// on a difference.
SkinEventBinding g_bindings[] = {{"butn_OK", CVideoDeviceDialog::OnApply, 0},
                                 {"comb_SlideVideo", CVideoDeviceDialog::OnVideoList, 0},
                                 {"comb_SlideAudio", CVideoDeviceDialog::OnNothing, 0},
                                 {"chck_withaudio", CVideoDeviceDialog::OnWithAudio, 0},
                                 {nullptr, nullptr, 0}};
// The same controls in the same order, with null handlers.
const SkinEventBinding g_unbindings[] = {{"butn_OK", nullptr, 0},
                                         {"comb_SlideVideo", nullptr, 0},
                                         {"comb_SlideAudio", nullptr, 0},
                                         {"chck_withaudio", nullptr, 0},
                                         {nullptr, nullptr, 0}};
// Counts the entries without the null terminator, so a control added to the two tables above must
// be counted here too.
constexpr int kBindingCount = 4;
constexpr PixValue kVideoListOpened = 2038;
constexpr unsigned kTextConnectFailed = 0x41F;

PixValue arg(const void* p) {
    return reinterpret_cast<PixValue>(p);
}

// Compares one UTF-16 unit at a time, and both strings must be terminated. Two empty strings are
// equal, so in OnApply no selection and no current camera count as unchanged.
bool sameNoCase(const char16_t* a, const char16_t* b) {
    for (size_t i = 0;; ++i) {
        if (platform::win32::toLowerChar(a[i]) != platform::win32::toLowerChar(b[i])) return false;
        if (!a[i]) return true;
    }
}

void enable(PixObj control, int on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixEnable, on ? 1 : 0, 0);
}

// The array reference fixes the buffer at kPathChars. It is emptied first, so a null element
// yields "", and the last character is cleared so that the text is terminated however much was
// written.
void deviceName(PixObj element, capture::VcapCommand command, char16_t (&out)[capture::kPathChars]) {
    out[0] = 0;
    if (element) capture::SendCommand(element, command, arg(out), 0);
    out[capture::kPathChars - 1] = 0;
}

}  // namespace

CVideoDeviceDialog::CVideoDeviceDialog(HWND owner) : CSkinDialog(owner, 1) {
    skinFile_ = u"videodevice.lui";
    // Only a starting value; OnInitDialog reads the key again with 1 as its default.
    captureAudio_ = ReadSettingIntOr(settings::kCaptureAudio, 0);
}

CVideoDeviceDialog::~CVideoDeviceDialog() {
    // The bindings carry this object's address as context, so they must go before the object does.
    binding_.Unbind();
}

int CVideoDeviceDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    CMainWindow* w = AppContext::GetMainWindow();
    if (!root_ || !w) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    element_ = w->GetCaptureControl() ? w->GetCaptureControl()->Element() : nullptr;
    // Enumerated before the fills below, which ask the element for its devices and current names.
    if (element_) capture::SendCommand(element_, VCAP_ENUM_DEVICES, 1, 0);
    videoList_ = FindSkinControl(root_, "comb_SlideVideo");
    audioList_ = FindSkinControl(root_, "comb_SlideAudio");
    FillVideoList();
    FillAudioList();
    // Shown checked until the key is stored (the stored value then reads 0 at OK).
    captureAudio_ = ReadSettingIntOr(settings::kCaptureAudio, 1);
    // Comes after FillAudioList, which enables the list whenever a device exists; here the sound
    // setting has the last word.
    enable(audioList_, captureAudio_);
    if (PixObj box = FindSkinControl(root_, "chck_withaudio"))
        Pix0Inter(box, kPixGroupCheck, kCheckSetState, captureAudio_, 0);
    return 1;
}

// Flattens the matched paths of the present table records into video_ and the combo together,
// which keeps their positions equal. The entry matching the element's current camera is selected,
// or the first one when none matches.
void CVideoDeviceDialog::FillVideoList() {
    ClearSkinCombo(videoList_);
    char16_t current[capture::kPathChars];
    deviceName(element_, VCAP_GET_VIDEO_DEVICE_NAME, current);
    videoCount_ = 0;
    int selected = 0;
    CMainWindow* w = AppContext::GetMainWindow();
    if (CDeviceTable* table = w ? w->GetDeviceTable() : nullptr) {
        for (int i = 0; i < table->Count() && videoCount_ < capture::kMaxDevices; ++i) {
            DeviceRecord& r = table->Record(i);
            if (!r.present) continue;
            // Keeps m inside matchedPaths whatever count the record holds.
            const int matched = std::clamp(r.matchedCount, 0, capture::kProfileMatchedPaths);
            for (int m = 0; m < matched && videoCount_ < capture::kMaxDevices; ++m) {
                char16_t* entry = video_[videoCount_];
                std::copy_n(r.matchedPaths[m], capture::kPathChars, entry);
                entry[capture::kPathChars - 1] = 0;
                AddSkinComboText(videoList_, entry);
                if (sameNoCase(entry, current)) selected = videoCount_;
                ++videoCount_;
            }
        }
    }
    SkinComboSelect(videoList_, selected);
}

// Asks for the count with no buffer, then for the records themselves. When the second call fails,
// audioCount_ stays 0 and the combo stays empty.
void CVideoDeviceDialog::FillAudioList() {
    ClearSkinCombo(audioList_);
    int32_t count = 0;
    if (element_) capture::SendCommand(element_, VCAP_GET_AUDIO_DEVICES, 0, arg(&count));
    // The clamped count is also what the second call receives, so it asks for no more records than
    // audio_ holds. A count above 0 can only have come from the element, which is why that call
    // needs no null check.
    count = std::clamp(count, 0, capture::kMaxDevices);
    if (count >= 1) enable(audioList_, 1);
    audioCount_ = 0;
    if (count > 0 && capture::SendCommand(element_, VCAP_GET_AUDIO_DEVICES, arg(audio_), arg(&count)))
        audioCount_ = count;
    char16_t current[capture::kPathChars];
    deviceName(element_, VCAP_GET_AUDIO_DEVICE_NAME, current);
    int selected = 0;
    for (int i = 0; i < audioCount_; ++i) {
        audio_[i].friendlyName[capture::kPathChars - 1] = audio_[i].devicePath[capture::kPathChars - 1] = 0;
        AddSkinComboText(audioList_, audio_[i].friendlyName);
        // The combo shows the friendly name, but the match and the stored setting use the device
        // path, so two devices with the same name stay distinct.
        if (sameNoCase(audio_[i].devicePath, current)) selected = i;
    }
    SkinComboSelect(audioList_, selected);
}

// The audio combo needs no reaction of its own, because OnApply reads its selection.
PixValue CVideoDeviceDialog::OnNothing(PixObj, PixValue, PixValue, PixValue) {
    return 0;
}

// Refreshes the lists when the camera combo opens while a device change is pending; otherwise it
// does nothing. The element enumerates first, then the table is reloaded and passed to the capture
// control, and only then is the list rebuilt from it.
PixValue CVideoDeviceDialog::OnVideoList(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CVideoDeviceDialog*>(context);
    CMainWindow* w = AppContext::GetMainWindow();
    if (!d || event != kVideoListOpened || !w || !w->DevicesChanged()) return 0;
    if (d->element_) {
        capture::SendCommand(d->element_, VCAP_ENUM_DEVICES, 1, 0);
        // Read before the key is overwritten below, so that the element is pointed back at the
        // camera stored until now.
        std::u16string stored = ReadSettingText(settings::kVideoDevice);
        capture::SendCommand(d->element_, VCAP_SELECT_VIDEO_DEVICE, arg(stored.c_str()), 0);
    }
    if (w->GetDeviceTable()) w->GetDeviceTable()->Load();
    if (w->GetCaptureControl()) w->GetCaptureControl()->SendDeviceTable();
    d->FillVideoList();
    const int at = SkinComboCurrent(d->videoList_);
    // The camera that was stored may be gone, so the key follows what the list now shows, or ""
    // when it is empty.
    WriteSettingText(settings::kVideoDevice, at >= 0 && at < d->videoCount_ ? d->video_[at] : u"");
    d->FillAudioList();
    // Clears the pending change, so neither the next opening of the list nor OnApply enumerates
    // again for it.
    w->SetDevicesChanged(0);
    return 1;
}

PixValue CVideoDeviceDialog::OnWithAudio(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CVideoDeviceDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    // Kept in the dialog only; the setting is written in OnApply.
    d->captureAudio_ = Pix0Inter(control, kPixGroupCheck, kCheckGetState, 0, 0) ? 1 : 0;
    enable(d->audioList_, d->captureAudio_);
    return 1;
}

PixValue CVideoDeviceDialog::OnApply(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CVideoDeviceDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    CMainWindow* w = AppContext::GetMainWindow();
    const int v = SkinComboCurrent(d->videoList_);
    // Covers an empty list or no selection, which is stored as "".
    const char16_t* video = v >= 0 && v < d->videoCount_ ? d->video_[v] : u"";
    char16_t current[capture::kPathChars];
    deviceName(d->element_, VCAP_GET_VIDEO_DEVICE_NAME, current);
    if (!sameNoCase(video, current)) {
        d->changed_ = 1;
        if (w) {
            // These keys were set for the previous camera, so they go back to 0 together with the
            // main window's effect checks.
            for (const SettingKey* key :
                 {&settings::kDigitalZoom, &settings::kPeEnable, &settings::kBgEnable, &settings::kFxEnable,
                  &settings::kAtEnable, &settings::kDenoiseEnable, &settings::kDeechoEnable})
                WriteSettingInt(*key, 0);
            w->ClearEffectChecks();
        }
    }
    WriteSettingText(settings::kVideoDevice, video);
    const int a = SkinComboCurrent(d->audioList_);
    const char16_t* audio = a >= 0 && a < d->audioCount_ ? d->audio_[a].devicePath : u"";
    deviceName(d->element_, VCAP_GET_AUDIO_DEVICE_NAME, current);
    // Unlike the camera comparison, this one is case-sensitive.
    if (std::u16string_view(audio) != current) d->changed_ = 1;
    WriteSettingText(settings::kAudioDevice, audio);
    // Read before the write below. With no key stored and the box left checked, stored is 0 and
    // captureAudio_ is 1, so the first OK counts as a change.
    const int stored = ReadSettingIntOr(settings::kCaptureAudio, 0);
    WriteSettingInt(settings::kCaptureAudio, d->captureAudio_);
    if (stored != d->captureAudio_) d->changed_ = 1;
    if (!w) return 0;
    if (d->changed_) {
        // A device change still pending here means the camera list was not opened since, so the
        // element has to enumerate before it connects.
        if (w->DevicesChanged() && d->element_) {
            capture::SendCommand(d->element_, VCAP_ENUM_DEVICES, 1, 0);
            if (w->GetCaptureControl()) w->GetCaptureControl()->SendDeviceTable();
            w->SetDevicesChanged(0);
        }
        // A failed connection is reported, but the remaining settings are still written and the
        // dialog still closes.
        if (!w->ConnectCamera(1)) ShowSkinMessage(nullptr, LoadResString(kTextConnectFailed), kMessageOk);
        // Asked after connecting, so the input stored is the one the element reports for the new
        // choice.
        char16_t input[capture::kPathChars];
        deviceName(d->element_, VCAP_GET_AUDIO_INPUT, input);
        if (d->element_) capture::SendCommand(d->element_, VCAP_SELECT_AUDIO_INPUT, arg(input), 0);
        WriteSettingText(settings::kAudioInputPin, input);
        d->changed_ = 0;
    }
    // Written on this path even when nothing changed, and after any reconnect.
    WriteSettingInt(settings::kImageResolution, DefaultResolution(ResolutionKind::Image));
    WriteSettingInt(settings::kVideoResolution, DefaultResolution(ResolutionKind::Video));
    d->EndModal(1);
    return 1;
}

int RunVideoDeviceDialog(HWND owner) {
    CMainWindow* w = AppContext::GetMainWindow();
    auto* dialog = new CVideoDeviceDialog(owner);
    // Published before DoModal, so that a device change can reach the running dialog and refill
    // its lists.
    if (w) w->SetVideoDeviceDialog(dialog);
    const int result = dialog->DoModal(1);
    delete dialog;
    if (w) w->SetVideoDeviceDialog(nullptr);
    return result;
}

}  // namespace hubvane
