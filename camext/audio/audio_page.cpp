// The Audio page: the camera's microphone found, its recording volume shown and set, the volume wizard.
#include "camext/audio/audio_page.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "camext/audio/device_search.h"
#include "camext/audio/microphone_mixer.h"
#include "camext/audio/page_controls.h"
#include "camext/audio/volume_wizard.h"
#include "camext/audio/wizard_graph.h"
#include "camext/page_shared.h"
#include "camext/resources.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace camext {

using namespace platform::user;
using platform::com::SafeRelease;

namespace {

// Runs the property page for a camera's microphone. Activation searches for the audio device, then
// builds the mixer and the volume wizard on top of it, and deactivation tears them down again. In
// between, the message handler routes button clicks, scrolling, timers and mixer notifications to
// these objects. The camera interface follows the connection instead and is held from connect to
// disconnect. Two settings shared by the whole process, the registration tool and the module path,
// are read at each activation.
constexpr ULONG kProductIdItem = KSPROPERTY_CAMCTRL_PRODUCT_ID,
                kAudioModeItem = KSPROPERTY_CAMCTRL_AUDIO_MODE;
// Timer messages with this id are not passed on to the wizard.
constexpr UINT_PTR kOwnRefreshTimer = 33;

// Both settings may be changed from outside the page, so they are read and written under the lock.
// An empty pagesModule means the module that contains this code.
struct PageEnvironment {
    std::mutex lock;
    RegistrationTool tool = RunSystemRegistrationTool;
    std::string pagesModule;
};

PageEnvironment& Environment() {
    static PageEnvironment e;
    return e;
}

// The module holding this page, by absolute path.
std::string OwnModulePath() {
    // dladdr finds the module from the address of a function inside it. The name it reports may be
    // relative, so realpath makes it absolute; if either step fails, the result is an empty
    // string.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CAudioPage::CreateInstance), &info) || !info.dli_fname) return {};
    char full[PATH_MAX];
    return realpath(info.dli_fname, full) ? std::string(full) : std::string();
}

}  // namespace

void CAudioPage::SetRegistrationTool(RegistrationTool tool) {
    std::lock_guard hold(Environment().lock);
    // An empty tool restores the system default. A page that is already active keeps the copy it
    // took in OnActivate.
    Environment().tool = tool ? std::move(tool) : RegistrationTool(RunSystemRegistrationTool);
}

void CAudioPage::SetPagesModulePath(std::string path) {
    std::lock_guard hold(Environment().lock);
    Environment().pagesModule = std::move(path);
}

platform::com::CUnknown* CAudioPage::CreateInstance(IUnknown* outer, HRESULT* result) {
    return CreatePage<CAudioPage>(outer, result);
}

CAudioPage::CAudioPage(IUnknown* outer)
    : CBasePropertyPage("Debugging Name : AUDIO PAGE", outer, kAudioDialog, kAudioTitle) {
    RegisterPageControls();
}

// Repeats the clean-up of OnDeactivate and OnDisconnect for a page destroyed without them.
CAudioPage::~CAudioPage() {
    ReleaseObjects();
    SafeRelease(m_pControl);
}

HRESULT CAudioPage::OnConnect(IUnknown* filter) {
    // The query adds a reference, which OnDisconnect or the destructor gives back. A filter
    // without this interface cannot be connected to the page.
    HRESULT hr = filter->QueryInterface(IID_IOControlInterface, reinterpret_cast<void**>(&m_pControl));
    if (FAILED(hr)) return hr;
    LONG mode = 0;
    // A camera without the item keeps the default mode (mixer line and input mixer); its page still works.
    if (SUCCEEDED(m_pControl->AccessCameraProperty(kPropGet, kAudioModeItem, &mode, 0))) m_nAudioMode = mode;
    return S_OK;
}

HRESULT CAudioPage::OnDisconnect() {
    SafeRelease(m_pControl);
    return S_OK;
}

void CAudioPage::ReleaseObjects() {
    // The wizard goes first: a running one is cancelled, which restores the user's volume and mute.
    m_pWizard.reset();
    m_wizardWindow.reset();
    // The mixer was given a plain pointer to m_controls, so it has to go before them, just as the
    // wizard goes before the window and mixer it points to. A new object belongs in this order
    // according to what it uses.
    m_pMixer.reset();
    m_controls.reset();
    m_inputMixer.reset();
    SafeRelease(m_pAudioFilter);
    // With the handle cleared, OnReceiveMessage turns away mixer notifications that arrive late.
    m_hMixer = nullptr;
    m_dwVolumeControlId = m_dwMuteControlId = 0;
}

HRESULT CAudioPage::OnActivate() {
    // Activation starts from an empty state even if the page was active before, so nothing is held
    // twice.
    ReleaseObjects();
    HWND page = Window();
    m_szDeviceDesc[0] = 0;
    LONG productId = 0;
    const bool haveId =
        m_pControl && SUCCEEDED(m_pControl->AccessCameraProperty(kPropGet, kProductIdItem, &productId, 0));
    const uint32_t id = static_cast<uint32_t>(productId);
    // A null id tells the search that the camera did not report its product id, which differs from
    // an id of 0.
    AudioSearchResult found =
        SearchCameraAudio(LoadAudioSearchSettings(WindowsVersionCode()), haveId ? &id : nullptr);
    if (found.errorBox) {
        MessageBoxA(page, found.errorBox, kCameraCommunication, MB_ICONERROR);
        return E_FAIL;
    }
    // Passing the name through %s keeps a percent sign in it from being read as a format, and a
    // long name is cut to fit with its terminator.
    std::snprintf(m_szDeviceDesc, sizeof m_szDeviceDesc, "%s", found.description.c_str());
    // The page takes over the reference held by the search result, and ReleaseObjects releases it.
    m_pAudioFilter = found.filter;

    m_controls = std::make_unique<DialogVolumeControls>(page);
    // The controls start disabled, and the volume controls and the button come back below if the
    // mixer reports ready. The balance controls are not enabled again here.
    for (int control :
         {kIdVolumeSlider, kIdVolumePicture, kIdBalanceSlider, kIdBalancePicture, kIdStartButton})
        EnableWindow(GetDlgItem(page, control), FALSE);
    // The input mixer only where the audio mode uses it.
    if (m_nAudioMode != 1) m_inputMixer = QueryInputMixer(m_pAudioFilter);
    m_pMixer = std::make_unique<MicrophoneMixer>(page, m_szDeviceDesc, m_pAudioFilter != nullptr,
                                                 m_inputMixer, m_nAudioMode);
    m_pMixer->SetControls(m_controls.get());
    if (m_pMixer->MessageId() == MicrophoneMixer::kMessageReady)
        for (int control : {kIdVolumeSlider, kIdVolumePicture, kIdStartButton})
            EnableWindow(GetDlgItem(page, control), TRUE);
    // The message is shown in either case, so the user can read why the controls stay disabled.
    SetControlString(GetDlgItem(page, kIdMessage), m_pMixer->MessageId());

    m_wizardWindow = std::make_unique<DialogWizardWindow>(page);
    RegistrationTool tool;
    std::string module;
    {
        // The settings are copied under the lock, which is released before the graph is created,
        // so that longer work does not hold it.
        std::lock_guard hold(Environment().lock);
        tool = Environment().tool;
        module = Environment().pagesModule;
    }
    if (module.empty()) module = OwnModulePath();
    m_pWizard = std::make_unique<VolumeWizard>(m_wizardWindow.get(), m_pMixer.get(),
                                               CreateWizardGraph(m_pAudioFilter, module, tool));
    // Must come after the mixer is made, since it uses m_pMixer without a test.
    InitPageControls();
    return S_OK;
}

void CAudioPage::InitPageControls() {
    m_hwndPage = Window();
    m_hwndVolume = GetDlgItem(m_hwndPage, kIdVolumeSlider);
    // The handle and the two ids are kept so that change notifications can be matched to this
    // microphone.
    m_pMixer->GetMixerControls(&m_hMixer, &m_dwVolumeControlId, &m_dwMuteControlId);
    uint32_t volume = 0;
    if (FAILED(m_pMixer->GetMicrophoneVolume(&volume))) volume = 0;
    // The message packs the minimum into the low word and the maximum into the high word, so 100
    // shifted left by 16 means 0 to 100.
    SendMessageW(m_hwndVolume, TBM_SETRANGE, TRUE, static_cast<LPARAM>(100) << 16);
    SendMessageW(m_hwndVolume, TBM_SETPOS, TRUE, static_cast<LPARAM>(volume));
    SetControlString(GetDlgItem(m_hwndPage, kIdStartButton), VolumeWizard::kStart);
}

HRESULT CAudioPage::OnDeactivate() {
    ReleaseObjects();
    StopRefreshTimer(kOwnerAudio, nullptr);
    return S_OK;
}

// The button's caption is the state: Start and Cancel are told apart by comparing it with the two
// loaded strings, and any other text does nothing. The caption is read into 30 bytes, so a string
// must have at most 29 characters to match.
INT_PTR CAudioPage::OnStartButton() {
    HWND button = GetDlgItem(m_hwndPage, kIdStartButton);
    char text[30] = {}, start[256], cancel[256];
    GetWindowTextA(button, text, 30);
    LoadModuleString(VolumeWizard::kStart, start, sizeof start);
    LoadModuleString(VolumeWizard::kCancel, cancel, sizeof cancel);
    if (std::strcmp(text, start) == 0) {
        if (m_pWizard && m_pWizard->StartWizard() == 1)
            EnableWindow(GetDlgItem(m_hwndPage, kIdWizardGroup), TRUE);
    } else if (std::strcmp(text, cancel) == 0) {
        if (m_pWizard) {
            m_pWizard->StopWizard();
            if (m_pMixer) {
                // After a cancel the controls are brought back in line with the device, before the
                // caption returns to Start.
                m_pMixer->InitVolumeSlider();
                ResetBalance();
                m_pMixer->RefreshMuteState();
                ShowAudioFormat();
            }
        }
        SetControlString(button, VolumeWizard::kStart);
        if (m_pMixer) {
            SetControlString(GetDlgItem(m_hwndPage, kIdMessage), MicrophoneMixer::kMessageReady);
            BOOL muted = FALSE;
            if (SUCCEEDED(m_pMixer->GetMicrophoneMute(&muted))) m_pMixer->UpdateVolumeSlider(!muted);
        }
    }
    return 1;
}

HRESULT CAudioPage::OnMixerControlChange(LPARAM controlId) {
    if (!m_pMixer) return E_UNEXPECTED;
    const auto id = static_cast<uint32_t>(controlId);
    if (id == m_dwVolumeControlId) return m_pMixer->RefreshVolumeSlider();
    if (id == m_dwMuteControlId) return m_pMixer->RefreshMuteBox();
    // S_FALSE still passes SUCCEEDED, so a change to some other control is reported as handled.
    return S_FALSE;
}

// Centres the balance and disables its slider. Without an input mixer it returns E_NOINTERFACE,
// but the slider is disabled all the same.
HRESULT CAudioPage::ResetBalance() {
    HWND slider = GetDlgItem(m_hwndPage, kIdBalanceSlider);
    if (!slider) return platform::com::E_HANDLE;
    SendMessageW(slider, TBM_SETRANGE, TRUE, static_cast<LPARAM>(100) << 16);
    SendMessageW(slider, TBM_SETPOS, TRUE, 50);
    // The balance 0..100 as the pan -1..1; near the middle it is exactly centred.
    const LONG balance = std::min<LONG>(static_cast<LONG>(SendMessageW(slider, TBM_GETPOS, 0, 0)), 100);
    // Position 50 gives 50 / 50 - 1 = 0. The window around the middle is narrow: 52 gives 0.04 and
    // becomes 0, while 53 gives 0.06 and stays.
    double pan = balance / 50.0 - 1.0;
    if (pan > -0.05 && pan < 0.05) pan = 0.0;
    const HRESULT hr = m_inputMixer ? m_inputMixer->PutPan(pan) : E_NOINTERFACE;
    EnableWindow(slider, FALSE);
    if (SUCCEEDED(hr)) SendMessageW(slider, TBM_SETPOS, TRUE, 50);
    return hr;
}

HRESULT CAudioPage::ShowAudioFormat() {
    using namespace platform::dshow;
    IBaseFilter* filter = nullptr;
    if (!m_pAudioFilter ||
        FAILED(m_pAudioFilter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return E_NOINTERFACE;
    // The first pin's current format: its connection's, else the first it offers.
    HRESULT hr = E_FAIL;
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins->Next(1, &pin, nullptr) == S_OK) {
        CMediaType type;
        // Fails on a pin that is not connected, and the first type the pin offers is used instead.
        hr = pin->ConnectionMediaType(&type);
        if (FAILED(hr)) {
            IEnumMediaTypes* types = nullptr;
            AM_MEDIA_TYPE* offered = nullptr;
            if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &offered, nullptr) == S_OK) {
                // Copied first, because the offered type is freed on the next line while the
                // format is still read below.
                type = *offered;
                DeleteMediaType(offered);
                hr = S_OK;
            }
            SafeRelease(types);
        }
        // The fields read here end with wBitsPerSample at byte 16, so a shorter block is refused.
        // For other formats the texts stay as they are and the result is still a success.
        if (SUCCEEDED(hr) && type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= 16) {
            const auto* wf = reinterpret_cast<const platform::audio::WAVEFORMATEX*>(type.pbFormat);
            char text[132] = "? Hz, ? bit, ?";
            // Tag 1 is PCM. For other tags the question marks remain, since the sample size may
            // not describe them.
            if (wf->wFormatTag == 1)
                std::snprintf(text, sizeof text, "%u Hz, %u bit, %s", unsigned(wf->nSamplesPerSec),
                              unsigned(wf->wBitsPerSample), wf->nChannels == 1 ? "Mono" : "Stereo");
            // Picks a string by sample rate: below 8000 Hz 40, from 8000 to 36000 Hz 41, above
            // that 42. So 44100 Hz gives 42.
            const int quality = wf->nSamplesPerSec < 8000 ? 40 : wf->nSamplesPerSec > 36000 ? 42 : 41;
            SetControlString(GetDlgItem(m_hwndPage, kIdQualityText), quality);
            SetWindowTextA(GetDlgItem(m_hwndPage, kIdFormatText), text);
        }
        SafeRelease(pin);
    }
    SafeRelease(pins);
    filter->Release();
    return hr;
}

INT_PTR CAudioPage::OnReceiveMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NOTIFY:
            TakeRefreshTimer(kOwnerAudio);
            return 1;
        case WM_INITDIALOG:
        case WM_USER:
            return 1;
        case WM_COMMAND:
            // A zero high word is the click notification; others from the button are left
            // unhandled.
            if (LOWORD(wParam) == kIdStartButton && HIWORD(wParam) == 0) return OnStartButton();
            return 0;
        case WM_TIMER:
            if (wParam != kOwnRefreshTimer && m_pWizard) m_pWizard->OnTimer(static_cast<uint32_t>(wParam));
            return 1;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // lParam names the control that scrolled. The null test matters because a window's own
            // scroll bar sends 0, which would equal a volume handle that is not set yet.
            if (reinterpret_cast<HWND>(lParam) != m_hwndVolume || !m_hwndVolume) return 0;
            if (m_pMixer) m_pMixer->OnVolumeScroll();
            return 1;
        case platform::audio::MM_MIXM_CONTROL_CHANGE:
            // wParam carries the mixer handle. Messages from another mixer, or after the page let
            // go of its own, are not handled.
            if (reinterpret_cast<HMIXER>(wParam) != m_hMixer || !m_hMixer) return 0;
            return SUCCEEDED(OnMixerControlChange(lParam)) ? 1 : 0;
    }
    return 0;
}

}  // namespace camext
