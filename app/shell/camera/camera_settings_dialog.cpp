// The camera settings dialog: picture and clip sizes, audio device and input.
#include "app/shell/camera/camera_settings_dialog.h"

#include <algorithm>
#include <cstdio>

#include "app/shell/camera/capture_control.h"
#include "app/shell/camera/logo_settings.h"
#include "app/shell/camera/resolution_list.h"
#include "app/shell/camera/still_capture.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/windows/skin_combo.h"
#include "platform/glimfold/glimfold.h"
#include "platform/grabora/grabora.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/time.h"

using namespace platform::glimfold;
using platform::pixcore::Pix0Inter;

namespace hubvane {

using enum capture::VcapCommand;

namespace {

// Fills the four combos from the capture element, the resolution lists and the stored settings,
// then stores and applies what the user picks. OnInitDialog binds the two static handlers with the
// dialog's address as their context, fills both size lists, then the audio devices and last the
// inputs, which depend on the selected device. Positions in the audio combos double as indexes
// into audio_ and inputs_, while imageIndex_ and videoIndex_ remember the size items selected at
// opening. OnApply compares against those two, so an untouched size is neither stored nor sent.
SkinEventBinding g_bindings[] = {{"butn_OK", CCameraSettingsDialog::OnApply, 0},
                                 {"Combo_AudioDevice", CCameraSettingsDialog::OnAudioDevice, 0},
                                 {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {
    {"butn_OK", nullptr, 0}, {"Combo_AudioDevice", nullptr, 0}, {nullptr, nullptr, 0}};
// Leaves out the null row that ends both tables. A new binding needs a row in each table and a
// higher count here.
constexpr int kBindingCount = 2;
constexpr PixValue kAudioDeviceChanged = 2032;

// Asks for the count first, then for at most `capacity` names, because the caller's array has no
// more rows. The library's current input is dropped: FillAudioInputs selects by the element's
// answer instead.
int libraryInputs(DWORD reference, int capacity, char16_t (*names)[capture::kPathChars]) {
    int n = platform::grabora::GraboraGetAudioInputCount(reference);
    if (n <= 0) return 0;
    n = std::min(n, capacity);
    int current = 0;
    platform::grabora::GraboraGetAudioInputNames(reference, n, names, &current);
    return n;
}

CCameraSettingsDialog::AudioInputSource g_inputs = libraryInputs;

PixValue arg(const void* p) {
    return reinterpret_cast<PixValue>(p);
}

std::u16string sizeText(SizePair s) {
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", s.width, s.height);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Zero and negative sides fail, as do those beyond 16 bits. This is why the {-1, -1} fallback in
// OnInitDialog can match no camera size.
bool validSize(const SizePair& s) {
    return s.width >= 1 && s.width <= 0xFFFF && s.height >= 1 && s.height <= 0xFFFF;
}

// The camera's frame sizes that are sizes at all.
std::vector<SizePair> deviceSizes(PixObj element) {
    // The call without a buffer asks for the count, the second one for the entries. A count
    // outside 1 to 4096 gives an empty list, which also keeps a wild number from sizing the
    // buffer.
    int32_t count = 0;
    capture::SendCommand(element, VCAP_GET_SIZES, arg(&count), 0);
    if (count <= 0 || count > 4096) return {};
    std::vector<capture::FrameSizeEntry> raw(static_cast<size_t>(count));
    capture::SendCommand(element, VCAP_GET_SIZES, arg(&count), arg(raw.data()));
    std::vector<SizePair> sizes;
    for (const auto& e : raw)
        if (validSize({e.width, e.height})) sizes.push_back({e.width, e.height});
    return sizes;
}

void enable(PixObj control, int on) {
    if (control) Pix0Inter(control, kPixGroupElement, kPixEnable, on ? 1 : 0, 0);
}

}  // namespace

void CCameraSettingsDialog::SetAudioInputSourceForTest(AudioInputSource source) {
    // Null brings the library's source back. The setting holds for every dialog, since g_inputs is
    // one variable for the whole file.
    g_inputs = source ? source : libraryInputs;
}

CCameraSettingsDialog::CCameraSettingsDialog(int deviceType, HWND owner)
    : CSkinDialog(owner, 1), deviceType_(deviceType) {
    skinFile_ = u"pcviewer.lui";
}

CCameraSettingsDialog::~CCameraSettingsDialog() {
    // The handlers receive this dialog's address as context, so the binding must not outlive it.
    // This also runs when OnInitDialog returned early and bound nothing.
    binding_.Unbind();
}

// Returns three kinds of answer in one int: the item holding the `stored` size (0 or more), -2 -
// index for the fallback item, or -1 for neither. The fallback counts only for device types 1 and
// 2. With 640 x 480 at item 3 and no stored match the result is -5, which `choose` in OnInitDialog
// turns back into 3.
int CCameraSettingsDialog::FillSizes(PixObj combo, const std::vector<SizePair>& sizes, int stored,
                                     SizePair fallback) {
    ClearSkinCombo(combo);
    int selected = -1, fallbackIndex = -1;
    for (const SizePair& s : sizes) {
        const int packed = PackResolution(s.width, s.height);
        int index = AddSkinComboItem(combo, sizeText(s).c_str(), packed);
        // An item the combo did not take has no position, so it can be neither the stored nor the
        // fallback choice.
        if (index < 0) continue;
        if (selected < 0 && packed == stored) selected = index;
        if (s.width == fallback.width && s.height == fallback.height) fallbackIndex = index;
    }
    if (selected < 0 && (deviceType_ == 1 || deviceType_ == 2) && fallbackIndex >= 0)
        selected = -2 - fallbackIndex;
    return selected;
}

int CCameraSettingsDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    CMainWindow* w = AppContext::GetMainWindow();
    element_ = w && w->GetCaptureControl() ? w->GetCaptureControl()->Element() : nullptr;
    if (!root_ || !element_) return 0;
    // The address passed here is what OnApply and OnAudioDevice cast back, so both sides must use
    // the same pointer type.
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    const std::vector<SizePair> imageList = ReadResolutionList(ResolutionKind::Image);
    const std::vector<SizePair> videoList = ReadResolutionList(ResolutionKind::Video);
    const std::vector<SizePair> sizes = deviceSizes(element_);
    const bool third = w->MatchesModel('C') != 0, second = w->MatchesModel('B') != 0;
    size_t offered = imageList.size();
    // For model 'C' the last entry of the image list is held back once the camera reports sizes:
    // five entries offer four. Without camera sizes the whole list is offered.
    if (!sizes.empty() && third && offered > 0) --offered;
    const int storedImage = ReadImageResolution(), storedVideo = ReadVideoResolution();

    // A result below -1 names the fallback item (-2 - index); -1 none.
    auto choose = [](PixObj combo, int found, int& remembered) {
        int index = found >= 0 ? found : found < -1 ? -2 - found : 0;
        SkinComboSelect(combo, index);
        remembered = index;
    };
    PixObj image = FindSkinControl(root_, "Combo_ImageResolution");
    // The configured list is offered as it stands, unchecked against the camera's sizes, and only
    // for models 'B' and 'C'. Other models, or an empty list, get the camera's own sizes.
    if (!imageList.empty() && (second || third)) {
        std::vector<SizePair> items(imageList.begin(), imageList.begin() + static_cast<long>(offered));
        choose(image, FillSizes(image, items, storedImage, {640, 480}), imageIndex_);
    } else {
        int found = FillSizes(image, sizes, storedImage, {-1, -1});
        // Written only when the stored size is among the camera's sizes; otherwise the first item
        // is selected and the setting stays as it was.
        if (found >= 0) WriteSettingInt(settings::kImageResolution, storedImage);
        choose(image, found, imageIndex_);
    }
    PixObj video = FindSkinControl(root_, "Combo_VideoResolution");
    std::vector<SizePair> clipSizes;
    for (const SizePair& s : sizes) {
        // An empty video list filters nothing. Otherwise a camera size must match an entry in both
        // width and height, and the camera's order is kept.
        bool listed =
            videoList.empty() || std::any_of(videoList.begin(), videoList.end(), [&](const SizePair& v) {
                return v.width == s.width && v.height == s.height;
            });
        if (listed) clipSizes.push_back(s);
    }
    choose(video, FillSizes(video, clipSizes, storedVideo, {320, 240}), videoIndex_);
    capture::SendCommand(element_, VCAP_ENUM_DEVICES, 0, 0);
    // The devices must come first: FillAudioInputs reads the device combo's selection and looks it
    // up in audio_.
    FillAudioDevices();
    FillAudioInputs();
    return 1;
}

void CCameraSettingsDialog::FillAudioDevices() {
    PixObj combo = FindSkinControl(root_, "Combo_AudioDevice");
    ClearSkinCombo(combo);
    int32_t count = 0;
    capture::SendCommand(element_, VCAP_GET_AUDIO_DEVICES, 0, arg(&count));
    // audio_ has room for kMaxDevices records, so the count is limited before it is passed along
    // with that buffer.
    count = std::clamp(count, 0, capture::kMaxDevices);
    enable(combo, count > 0);
    audioCount_ = 0;
    if (count > 0 && capture::SendCommand(element_, VCAP_GET_AUDIO_DEVICES, arg(audio_), arg(&count)))
        audioCount_ = count;
    char16_t current[capture::kPathChars] = {};
    capture::SendCommand(element_, VCAP_GET_AUDIO_DEVICE_NAME, arg(current), 0);
    // Forces an end on the text, so that the comparison below cannot run past the buffer.
    current[capture::kPathChars - 1] = 0;
    int selected = 0;
    for (int i = 0; i < audioCount_; ++i) {
        audio_[i].friendlyName[capture::kPathChars - 1] = audio_[i].devicePath[capture::kPathChars - 1] = 0;
        AddSkinComboText(combo, audio_[i].friendlyName);
        // The user sees the friendly name, but devices are matched by path, the same text OnApply
        // stores. Without a match item 0 is selected.
        if (std::u16string_view(audio_[i].devicePath) == current) selected = i;
    }
    SkinComboSelect(combo, selected);
    ShowSkinComboTip(combo);
}

void CCameraSettingsDialog::FillAudioInputs() {
    PixObj combo = FindSkinControl(root_, "Combo_AudioInput");
    ClearSkinCombo(combo);
    int device = SkinComboCurrent(FindSkinControl(root_, "Combo_AudioDevice"));
    inputCount_ = 0;
    // With no device selected the count stays 0, which empties and disables the combo. The clamp
    // also covers a replaced source that reports more rows than inputs_ has.
    if (device >= 0 && device < audioCount_)
        inputCount_ = std::clamp(g_inputs(audio_[device].reference, capture::kMaxDevices, inputs_), 0,
                                 capture::kMaxDevices);
    enable(combo, inputCount_ > 0);
    char16_t current[capture::kPathChars] = {};
    capture::SendCommand(element_, VCAP_GET_AUDIO_INPUT, arg(current), 0);
    current[capture::kPathChars - 1] = 0;
    int selected = 0;
    for (int i = 0; i < inputCount_; ++i) {
        inputs_[i][capture::kPathChars - 1] = 0;
        AddSkinComboText(combo, inputs_[i]);
        if (std::u16string_view(inputs_[i]) == current) selected = i;
    }
    SkinComboSelect(combo, selected);
}

PixValue CCameraSettingsDialog::OnAudioDevice(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CCameraSettingsDialog*>(context);
    // The framework reports a choice as 2031.
    if (!d || (event != kAudioDeviceChanged && event != kEventComboChoice)) return 0;
    // The old inputs belong to the previous device, so the list is rebuilt at once. Nothing is
    // stored or sent to select the device until OnApply.
    d->FillAudioInputs();
    ShowSkinComboTip(control);
    return 1;
}

PixValue CCameraSettingsDialog::OnApply(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CCameraSettingsDialog*>(context);
    if (!d || event != kEventClicked || !d->element_) return 0;
    PixObj element = d->element_;
    const int device = SkinComboCurrent(FindSkinControl(d->root_, "Combo_AudioDevice"));
    const int input = SkinComboCurrent(FindSkinControl(d->root_, "Combo_AudioInput"));
    // An index outside the filled records becomes an empty name, which is stored and sent like any
    // other.
    const char16_t* deviceName = device >= 0 && device < d->audioCount_ ? d->audio_[device].devicePath : u"";
    const char16_t* inputName = input >= 0 && input < d->inputCount_ ? d->inputs_[input] : u"";
    WriteSettingText(settings::kAudioDevice, deviceName);
    WriteSettingText(settings::kAudioInputPin, inputName);
    CMainWindow* w = AppContext::GetMainWindow();
    // The audio names are stored by now in either case. The size choices are read and stored only
    // inside this block, so a main window without a connected camera skips them.
    if (!w || w->IsCameraConnected()) {
        capture::SendCommand(element, VCAP_SELECT_AUDIO_DEVICE, arg(deviceName), 0);
        // The preview is opened between selecting the device and selecting its input; a negative
        // mode is passed as 0.
        if (w && w->GetCaptureControl())
            w->GetCaptureControl()->OpenPreview(std::max(0, w->GetCurrentMode()));
        capture::SendCommand(element, VCAP_SELECT_AUDIO_INPUT, arg(inputName), 0);
        PixObj image = FindSkinControl(d->root_, "Combo_ImageResolution");
        PixObj video = FindSkinControl(d->root_, "Combo_VideoResolution");
        const int imageAt = SkinComboCurrent(image), videoAt = SkinComboCurrent(video);
        // The item data is the packed size FillSizes attached. The comparison below is by
        // position, so a fallback item left alone does not overwrite the stored size.
        const int imageValue = static_cast<int>(SkinComboData(image, imageAt));
        const int videoValue = static_cast<int>(SkinComboData(video, videoAt));
        // Only sizes the lists offered reach the element.
        const bool imageChanged = imageAt != d->imageIndex_ && imageValue != 0;
        const bool videoChanged = videoAt != d->videoIndex_ && videoValue != 0;
        if (imageChanged || videoChanged) {
            if (imageChanged) WriteSettingInt(settings::kImageResolution, imageValue);
            if (videoChanged) WriteSettingInt(settings::kVideoResolution, videoValue);
            int32_t unchanged = 0;
            if (imageChanged)
                capture::SendCommand(element, VCAP_SET_STREAM_SIZE,
                                     static_cast<PixValue>(static_cast<DWORD>(imageValue)), arg(&unchanged));
            if (videoChanged)
                capture::SendCommand(element, VCAP_SET_RECORD_SIZE,
                                     static_cast<PixValue>(static_cast<DWORD>(videoValue)), arg(&unchanged));
            LogoSettings logo{};
            ReadLogoSettings(logo, 0);
            // Runs for a change of either size, but only when the logo is shown.
            if (logo.Show && w) {
                // The logo follows the new size: a still without it, then the logo again.
                char16_t folder[260] = {}, path[260] = {};
                platform::win32::GetTempPathW(260, folder);
                if (platform::win32::GetTempFileNameW(folder, u"lg", 0, path)) {
                    // The second try is made only if the first gave no readable file. Each pass
                    // restores the logo before the test, so no way out of the loop leaves it off.
                    // The waits alone can hold the dialog for a second (2 x 500 ms).
                    for (int attempt = 0; attempt < 2; ++attempt) {
                        LogoSettings off = logo;
                        off.Show = 0;
                        w->ApplyLogo(off);
                        platform::win32::Sleep(500);
                        std::u16string taken =
                            TakeStillPicture(element, path, static_cast<DWORD>(ReadImageResolution()));
                        w->ApplyLogo(logo);
                        if (!taken.empty() && IsReadableFile(taken.c_str())) break;
                    }
                    // GetTempFileNameW with 0 creates the file itself, so it is removed even when
                    // no still was taken.
                    platform::win32::DeleteFileW(path);
                }
            }
        }
    }
    // The context goes through CSkinDialog* first, because the address is passed as a plain
    // integer and no later cast could adjust it to the base class.
    return OnTitleOK(nullptr, kEventClicked, 0, reinterpret_cast<PixValue>(static_cast<CSkinDialog*>(d)));
}

int RunCameraSettingsDialog(HWND owner) {
    CMainWindow* w = AppContext::GetMainWindow();
    int32_t type = 0;
    // Without a capture element the type stays 0, for which FillSizes uses no fallback.
    if (PixObj element = w && w->GetCaptureControl() ? w->GetCaptureControl()->Element() : nullptr)
        capture::SendCommand(element, VCAP_GET_DEVICE_TYPE, arg(&type), 0);
    CCameraSettingsDialog dialog(type, owner);
    return dialog.DoModal(1);
}

}  // namespace hubvane
