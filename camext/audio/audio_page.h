// The Audio page: finds the camera's microphone, shows and sets its recording volume through the
// microphone mixer, follows changes other programs make, and hosts the volume wizard.
#pragma once

#include <memory>
#include <string>

#include "camext/audio/level_meter_factory.h"
#include "camext/base_page.h"
#include "camext/io_control.h"
#include "platform/audio/mmsystem.h"

namespace camext {

class AudioInputMixer;
class DialogVolumeControls;
class DialogWizardWindow;
class MicrophoneMixer;
class VolumeWizard;

class CAudioPage final : public CBasePropertyPage {
  public:
    static platform::com::CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    explicit CAudioPage(IUnknown* outer);
    ~CAudioPage() override;

    // What the hosting program chooses for every Audio page of the process: the registration tool the
    // wizard runs when the meter is not registered (default: the system's), and the module next to
    // which the meter is looked for (default: the module holding this page, by absolute path).
    static void SetRegistrationTool(RegistrationTool tool);
    static void SetPagesModulePath(std::string path);

  protected:
    HRESULT OnConnect(IUnknown* filter) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    void InitPageControls();
    INT_PTR OnStartButton();
    HRESULT OnMixerControlChange(LPARAM controlId);
    HRESULT ShowAudioFormat();
    HRESULT ResetBalance();
    void ReleaseObjects();

    HWND m_hwndPage = nullptr;
    HWND m_hwndVolume = nullptr;
    char m_szDeviceDesc[256] = {};
    int32_t m_nAudioMode = 0;
    std::unique_ptr<DialogVolumeControls> m_controls;
    std::shared_ptr<AudioInputMixer> m_inputMixer;
    std::unique_ptr<MicrophoneMixer> m_pMixer;
    std::unique_ptr<DialogWizardWindow> m_wizardWindow;
    std::unique_ptr<VolumeWizard> m_pWizard;
    IOControlInterface* m_pControl = nullptr;
    IUnknown* m_pAudioFilter = nullptr;
    HMIXER m_hMixer = nullptr;
    uint32_t m_dwVolumeControlId = 0;
    uint32_t m_dwMuteControlId = 0;
};

}  // namespace camext
