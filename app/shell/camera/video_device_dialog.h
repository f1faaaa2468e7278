// The video device dialog on "videodevice.lui": the camera ("comb_SlideVideo", the present entries of the
// main window's supported-device table), the audio capture device ("comb_SlideAudio") and sound with clips
// ("chck_withaudio"). "butn_OK" stores the choice; another camera resets the camera's effect keys, and a
// change reconnects the camera.
#pragma once

#include "app/shell/windows/skin_dialog.h"
#include "capture/pix_capture.h"

namespace hubvane {

class CVideoDeviceDialog : public CSkinDialog {
  public:
    explicit CVideoDeviceDialog(HWND owner);
    ~CVideoDeviceDialog() override;
    // 0 without root control or main window.
    int OnInitDialog() override;
    // Also on a device change while the dialog runs.
    void FillAudioList();
    void FillVideoList();

    static PixValue OnApply(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnVideoList(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnNothing(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnWithAudio(PixObj control, PixValue event, PixValue data, PixValue context);

    int CaptureAudio() const { return captureAudio_; }

  private:
    SkinBindingHolder binding_;
    char16_t video_[capture::kMaxDevices][capture::kPathChars] = {};
    int videoCount_ = 0;
    capture::CaptureDeviceRecord audio_[capture::kMaxDevices] = {};
    int audioCount_ = 0;
    PixObj element_ = nullptr;
    PixObj audioList_ = nullptr, videoList_ = nullptr;
    int captureAudio_ = 0;
    int changed_ = 0;
};

// Opens the dialog, published as the main window's current video device dialog while it runs.
int RunVideoDeviceDialog(HWND owner);

}  // namespace hubvane
