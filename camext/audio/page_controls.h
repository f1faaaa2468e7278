// The Audio page's dialog controls as the mixer and the wizard use them: the volume slider with its
// picture and the mute box, the wizard's level bars, message line, button and timers.
#pragma once

#include "camext/audio/volume_controls.h"
#include "camext/audio/volume_wizard.h"
#include "platform/user/user_types.h"

namespace camext {

enum : int {
    kIdVolumeSlider = 1008,
    kIdRightBar = 1047,
    kIdLeftBar = 1048,
    kIdWizardGroup = 1257,
    kIdMessage = 1267,
    kIdBalanceSlider = 1269,
    kIdStartButton = 1285,
    kIdVolumePicture = 1293,
    kIdBalancePicture = 1302,
    kIdMuteBox = 1308,
    kIdFormatText = 1312,
    kIdQualityText = 1295,
};

// A string of the module's table (256 characters, empty when missing) as the controls show it.
void SetControlString(HWND control, int stringId);

class DialogVolumeControls final : public VolumeControls {
  public:
    explicit DialogVolumeControls(HWND page);
    ~DialogVolumeControls() override;
    DialogVolumeControls(const DialogVolumeControls&) = delete;
    DialogVolumeControls& operator=(const DialogVolumeControls&) = delete;

    void SetSliderRange(uint32_t minimum, uint32_t maximum) override;
    void SetSliderPosition(uint32_t position) override;
    uint32_t SliderPosition() const override;
    void EnableSlider(bool enabled) override;
    bool SliderEnabled() const override;
    void ShowVolumePicture(bool on) override;
    void CheckMuteBox(bool checked) override;

  private:
    HWND slider_, picture_, muteBox_;
    HICON off_ = nullptr, on_ = nullptr;
};

// One level bar: the off picture while inactive, else the picture of the level shown.
class LevelIndicator {
  public:
    LevelIndicator(HINSTANCE instance, HWND page, int controlId);
    ~LevelIndicator();
    LevelIndicator(const LevelIndicator&) = delete;
    LevelIndicator& operator=(const LevelIndicator&) = delete;
    void SetActive(bool on);
    void ShowLevel(LONG level);
    // The picture shown: -1 off, else the level picture's index.
    int Shown() const { return shown_; }

  private:
    void Show(int index);

    HWND control_;
    HICON pictures_[13] = {};
    HICON off_ = nullptr;
    bool active_ = false;
    int shown_ = -1;
};

class DialogWizardWindow final : public WizardWindow {
  public:
    explicit DialogWizardWindow(HWND page);
    uint32_t SetTimer(uint32_t id, uint32_t milliseconds) override;
    void KillTimer(uint32_t id) override;
    void SetMessage(int stringId) override;
    void SetButton(int stringId) override;
    void SetBarsActive(bool active) override;
    void ShowLevel(LONG level) override;
    void EnableMuteBox(bool enabled) override;
    void CheckMuteBox(bool checked) override;
    const LevelIndicator& RightBar() const { return right_; }

  private:
    HWND page_;
    LevelIndicator right_, left_;
};

}  // namespace camext
