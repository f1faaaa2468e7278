// The Audio page's wrapper of the microphone's volume and mute: the recording line of every mixer
// device whose name matches the camera's audio device, and the capture filter's input mixer.
#pragma once

#include <cstdint>
#include <memory>

#include "camext/audio/input_mixer.h"
#include "camext/audio/volume_controls.h"
#include "platform/audio/mmsystem.h"
#include "platform/user/user.h"

namespace camext {

class MicrophoneMixer {
  public:
    enum : uint32_t { kMixerVolume = 1, kMixerMute = 2, kInputLevel = 4, kInputEnable = 8 };
    // Message-line texts the mixer chooses (string ids).
    enum : int { kMessageReady = 32, kMessageNoAudio = 35, kMessageNoMicrophone = 36 };
    static constexpr double kNoWizardVolume = 10100.0;

    // `page` receives the mixer's change notifications (may be none); `hasFilter` says whether the
    // camera's capture filter was found, `inputMixer` is its input mixer (none when it has none).
    MicrophoneMixer(HWND page, const char* deviceDescription, bool hasFilter,
                    std::shared_ptr<AudioInputMixer> inputMixer, int32_t audioMode);
    ~MicrophoneMixer();
    MicrophoneMixer(const MicrophoneMixer&) = delete;
    MicrophoneMixer& operator=(const MicrophoneMixer&) = delete;

    HRESULT GetMicrophoneVolume(uint32_t* percent);
    HRESULT SetMicrophoneVolume(uint32_t percent);
    HRESULT GetMicrophoneMute(BOOL* muted);
    HRESULT SetMicrophoneMute(BOOL muted);
    HRESULT SetWizardMode(int32_t mode);
    HRESULT GetWizardMode(int32_t* mode) const;
    HRESULT ApplyWizardVolume();
    // The wizard's step for a polled `level`: the wizard volume goes down and is written; `level`
    // receives the new volume in percent.
    HRESULT StepDownVolume(uint32_t* level);
    HRESULT GetMixerControls(HMIXER* mixer, uint32_t* volumeId, uint32_t* muteId) const;
    void Close();

    // The page's controls to keep in step (none: the slider operations do nothing and answer
    // E_HANDLE).
    void SetControls(VolumeControls* controls) { m_controls = controls; }
    HRESULT InitVolumeSlider();
    HRESULT UpdateVolumeSlider(bool active);
    HRESULT RefreshVolumeSlider();
    HRESULT RefreshMuteBox();
    HRESULT RefreshMuteState();
    // The slider was moved: its position becomes the volume.
    HRESULT OnVolumeScroll();

    uint32_t Caps() const { return m_dwCaps; }
    int MessageId() const { return m_messageId; }
    const char* DeviceDescription() const { return m_szDeviceDesc; }
    double WizardVolume() const { return m_dWizardVolume; }
    void SetWizardVolume(double volume) { m_dWizardVolume = volume; }

  private:
    void OpenMixerLines(HWND page);
    HRESULT ReadValue(uint32_t controlId, DWORD* value);
    HRESULT WriteValue(uint32_t controlId, DWORD value);

    std::shared_ptr<AudioInputMixer> m_inputMixer;
    VolumeControls* m_controls = nullptr;
    uint32_t m_dwCaps = 0;
    HMIXER m_hMixer = nullptr;
    uint32_t m_minimum = 0, m_maximum = 0;
    uint32_t m_dwVolumeControlId = 0, m_dwMuteControlId = 0;
    int32_t m_nAudioMode = 0;
    double m_dWizardVolume = kNoWizardVolume;
    int32_t m_nWizardMode = 0;
    int m_messageId = kMessageNoMicrophone;
    char m_szDeviceDesc[256] = {};
};

}  // namespace camext
