// The camera settings dialog on "pcviewer.lui": picture size ("Combo_ImageResolution"), clip size
// ("Combo_VideoResolution"), audio device ("Combo_AudioDevice") and input ("Combo_AudioInput"), from the
// camera's frame sizes, its audio devices and OHubvane.set's resolution lists. "butn_OK" stores the
// choice in [Resolution] and applies it to the capture element.
#pragma once

#include <string>
#include <vector>

#include "app/shell/camera/capture_arithmetic.h"
#include "app/shell/windows/skin_dialog.h"
#include "capture/pix_capture.h"

namespace hubvane {

class CCameraSettingsDialog : public CSkinDialog {
  public:
    // `deviceType`: what VCAP_GET_DEVICE_TYPE gave the opener; owner 0: the main window.
    CCameraSettingsDialog(int deviceType, HWND owner);
    ~CCameraSettingsDialog() override;
    // 0 without the main window's capture element (nothing bound).
    int OnInitDialog() override;

    static PixValue OnApply(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnAudioDevice(PixObj control, PixValue event, PixValue data, PixValue context);

    // The inputs of an audio device (its record's reference): names into `names` (at most `capacity`),
    // the count. The default asks the capture library.
    using AudioInputSource = int (*)(DWORD reference, int capacity, char16_t (*names)[capture::kPathChars]);
    static void SetAudioInputSourceForTest(AudioInputSource source);

  private:
    void FillAudioDevices();
    void FillAudioInputs();
    int FillSizes(PixObj combo, const std::vector<SizePair>& sizes, int stored, SizePair fallback);

    SkinBindingHolder binding_;
    int imageIndex_ = -1, videoIndex_ = -1;
    int deviceType_;
    PixObj element_ = nullptr;
    capture::CaptureDeviceRecord audio_[capture::kMaxDevices] = {};
    int audioCount_ = 0;
    char16_t inputs_[capture::kMaxDevices][capture::kPathChars] = {};
    int inputCount_ = 0;
};

// Opens the dialog with the main window's camera type; its result.
int RunCameraSettingsDialog(HWND owner);

}  // namespace hubvane
