// The microphone's volume and mute over the matching mixer devices and the capture filter's input mixer.
#include "camext/audio/microphone_mixer.h"

#include <cstring>

#include "camext/mixer_volume.h"

namespace camext {

using namespace platform::audio;
using platform::com::E_HANDLE;

namespace {

// Presents one volume in percent and one mute flag over two backends: the winmm mixer device whose
// name matches the microphone's description, and the capture filter's input mixer. The constructor
// probes both and records in m_dwCaps which controls answered; the getters and setters choose
// their backend by those bits. When both are present, the setters write to both and the input
// mixer's reading wins. In wizard mode 1 the volume comes from m_dWizardVolume, kept in hundredths
// of a percent. The slider and mute box methods return E_HANDLE until m_controls is set.
constexpr size_t kNameMatch = 31;

// The mixer's device name as ANSI (characters outside ASCII become '?').
void NarrowName(const WCHAR* name, char* out, size_t size) {
    // The bound keeps one place free for the terminator, so `size` must be at least 1.
    size_t i = 0;
    for (; i + 1 < size && name[i]; ++i) out[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    out[i] = 0;
}

bool FindControl(HMIXER mixer, DWORD lineId, DWORD type, MIXERCONTROLW* control) {
    MIXERLINECONTROLSW lc{};
    lc.cbStruct = sizeof(lc);
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    // Asks for a single control of the given type; the call fails when the line has none, which
    // callers take as the feature being absent.
    lc.cControls = 1;
    lc.cbmxctrl = sizeof(MIXERCONTROLW);
    lc.pamxctrl = control;
    *control = {};
    control->cbStruct = sizeof(MIXERCONTROLW);
    return mixerGetLineControlsW(mixer, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
           MMSYSERR_NOERROR;
}

MMRESULT Details(HMIXER mixer, uint32_t controlId, DWORD* value, bool write) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof(d);
    d.dwControlID = controlId;
    // One channel stands for all of them: a write sets every channel of the line to the same
    // value.
    d.cChannels = 1;
    d.cbDetails = sizeof(DWORD);
    d.paDetails = value;
    return write ? mixerSetControlDetails(mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)
                 : mixerGetControlDetailsW(mixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
}

}  // namespace

MicrophoneMixer::MicrophoneMixer(HWND page, const char* deviceDescription, bool hasFilter,
                                 std::shared_ptr<AudioInputMixer> inputMixer, int32_t audioMode)
    : m_nAudioMode(audioMode) {
    if (deviceDescription) std::strncpy(m_szDeviceDesc, deviceDescription, 254);
    OpenMixerLines(page);
    // In audio mode 1 the input mixer is dropped even if one was passed, so its capability bits
    // stay clear and only the winmm mixer is used.
    if (m_nAudioMode == 1 || !hasFilter) return;
    if (!inputMixer) {
        m_messageId = kMessageNoAudio;
        return;
    }
    m_inputMixer = std::move(inputMixer);
    double level = 0;
    // The enable flag is probed only after the level has answered, so kInputEnable never appears
    // without kInputLevel. The values read are discarded; only the success of the calls matters.
    if (m_inputMixer->GetMixLevel(&level) == S_OK) {
        m_dwCaps |= kInputLevel;
        BOOL enabled = FALSE;
        if (m_inputMixer->GetEnable(&enabled) == S_OK) m_dwCaps |= kInputEnable;
    }
    m_messageId = kMessageReady;
}

MicrophoneMixer::~MicrophoneMixer() {
    Close();
}

void MicrophoneMixer::OpenMixerLines(HWND page) {
    // Change notifications need a live window. Without one the mixer is still opened, but with no
    // callback.
    const bool notify = page && platform::user::IsWindow(page);
    const UINT count = mixerGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        MIXERCAPSW caps{};
        if (mixerGetDevCapsW(device, &caps, sizeof(caps)) != MMSYSERR_NOERROR) continue;
        char name[sizeof(caps.szPname) / sizeof(caps.szPname[0])];
        NarrowName(caps.szPname, name, sizeof(name));
        // A winmm device name holds at most 31 characters plus its terminator, so a longer
        // description is compared only by the part that fits. A shorter name must equal the whole
        // description.
        if (std::strncmp(name, m_szDeviceDesc, kNameMatch) != 0) continue;
        HMIXER mixer = nullptr;
        if (mixerOpen(&mixer, device, notify ? reinterpret_cast<DWORD_PTR>(page) : 0, 0,
                      notify ? CALLBACK_WINDOW : CALLBACK_NULL) != MMSYSERR_NOERROR)
            continue;
        MIXERLINEW line{};
        line.cbStruct = sizeof(line);
        // The wave-in destination is the recording line, so the controls found below act on
        // recording and not on playback.
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
        if (mixerGetLineInfoW(mixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
            MMSYSERR_NOERROR) {
            mixerClose(mixer);
            continue;
        }
        // The last device that opens is the one held; the one before is closed, not leaked.
        if (m_hMixer) mixerClose(m_hMixer);
        m_hMixer = mixer;
        // Control ids and bounds belong to one device; those of the device just closed must not be
        // used with the new handle.
        m_dwCaps &= ~(kMixerVolume | kMixerMute);
        m_dwVolumeControlId = m_dwMuteControlId = 0;
        m_minimum = m_maximum = 0;
        MIXERCONTROLW control;
        DWORD value = 0;
        // A control counts only if its value can also be read. The capability bit vouches for the
        // id and bounds stored with it.
        if (FindControl(mixer, line.dwLineID, MIXERCONTROL_CONTROLTYPE_VOLUME, &control) &&
            Details(mixer, control.dwControlID, &value, false) == MMSYSERR_NOERROR) {
            m_dwCaps |= kMixerVolume;
            m_minimum = control.Bounds.dwMinimum;
            m_maximum = control.Bounds.dwMaximum;
            m_dwVolumeControlId = control.dwControlID;
            m_messageId = kMessageReady;
        }
        if (FindControl(mixer, line.dwLineID, MIXERCONTROL_CONTROLTYPE_MUTE, &control) &&
            Details(mixer, control.dwControlID, &value, false) == MMSYSERR_NOERROR) {
            m_dwCaps |= kMixerMute;
            m_dwMuteControlId = control.dwControlID;
        }
    }
}

HRESULT MicrophoneMixer::ReadValue(uint32_t controlId, DWORD* value) {
    return m_hMixer && Details(m_hMixer, controlId, value, false) == MMSYSERR_NOERROR ? S_OK : E_FAIL;
}

HRESULT MicrophoneMixer::WriteValue(uint32_t controlId, DWORD value) {
    return m_hMixer && Details(m_hMixer, controlId, &value, true) == MMSYSERR_NOERROR ? S_OK : E_FAIL;
}

HRESULT MicrophoneMixer::GetMicrophoneVolume(uint32_t* percent) {
    if (!percent) return E_POINTER;
    if (!(m_dwCaps & (kMixerVolume | kInputLevel))) return E_NOINTERFACE;
    HRESULT hr = E_FAIL;
    uint32_t result = 0;
    if (m_dwCaps & kMixerVolume) {
        DWORD value = 0;
        hr = ReadValue(m_dwVolumeControlId, &value);
        if (SUCCEEDED(hr)) hr = MixerPercentFromValue(value, m_minimum, m_maximum, &result);
    }
    // With both backends present, this reading replaces the mixer's value and its status, so a
    // failure here fails the call even after a good mixer read.
    if (m_dwCaps & kInputLevel) {
        double level = 0;
        hr = m_inputMixer->GetMixLevel(&level);
        if (SUCCEEDED(hr)) result = InputMixerPercent(level);
    }
    if (FAILED(hr)) return hr;
    // On any failure *percent keeps the caller's value.
    if (result > 100) return E_UNEXPECTED;
    *percent = result;
    return hr;
}

HRESULT MicrophoneMixer::SetMicrophoneVolume(uint32_t percent) {
    if (!(m_dwCaps & (kMixerVolume | kInputLevel))) return E_NOINTERFACE;
    // The wizard overrides the caller's request: a stored 9500.0 gives 95, whatever was passed in.
    if (m_nWizardMode == 1) percent = static_cast<uint32_t>(m_dWizardVolume / 100.0);
    if (percent > 100) return E_INVALIDARG;
    HRESULT hr = S_OK;
    if (m_dwCaps & kMixerVolume) {
        uint32_t value = 0;
        hr = MixerValueFromPercent(percent, m_minimum, m_maximum, &value);
        if (SUCCEEDED(hr)) hr = WriteValue(m_dwVolumeControlId, value);
    }
    if (m_dwCaps & kInputLevel) {
        HRESULT in = m_inputMixer->PutMixLevel(InputMixerLevel(percent));
        // A failure here does not undo the mixer write above, and a success does not hide an
        // earlier mixer error.
        if (FAILED(in)) hr = E_FAIL;
    }
    return hr;
}

HRESULT MicrophoneMixer::GetMicrophoneMute(BOOL* muted) {
    if (!muted) return E_POINTER;
    if (!(m_dwCaps & (kMixerMute | kInputEnable))) return E_NOINTERFACE;
    HRESULT hr = E_FAIL;
    BOOL result = FALSE;
    if (m_dwCaps & kMixerMute) {
        DWORD value = 0;
        hr = ReadValue(m_dwMuteControlId, &value);
        result = value != 0;
    }
    if (m_dwCaps & kInputEnable) {
        BOOL enabled = FALSE;
        hr = m_inputMixer->GetEnable(&enabled);
        // The input mixer stores the opposite sense: enabled means not muted.
        result = !enabled;
    }
    if (FAILED(hr)) return hr;
    *muted = result;
    return hr;
}

HRESULT MicrophoneMixer::SetMicrophoneMute(BOOL muted) {
    if (!(m_dwCaps & (kMixerMute | kInputEnable))) return E_NOINTERFACE;
    // While the wizard runs, each request becomes an unmute.
    if (m_nWizardMode == 1) muted = FALSE;
    HRESULT hr = S_OK;
    if (m_dwCaps & kMixerMute) hr = WriteValue(m_dwMuteControlId, muted ? 1 : 0);
    if ((m_dwCaps & kInputEnable) && FAILED(m_inputMixer->PutEnable(muted ? FALSE : TRUE))) hr = E_FAIL;
    return hr;
}

HRESULT MicrophoneMixer::SetWizardMode(int32_t mode) {
    // Refusing the current mode keeps a repeated start from resetting a wizard volume that has
    // already been stepped down.
    if (mode == m_nWizardMode) return E_UNEXPECTED;
    m_nWizardMode = mode;
    // The wizard starts from full volume: 10000.0 hundredths are 100 percent.
    if (mode == 1) m_dWizardVolume = 10000.0;
    return S_OK;
}

HRESULT MicrophoneMixer::GetWizardMode(int32_t* mode) const {
    if (!mode) return E_POINTER;
    *mode = m_nWizardMode;
    return S_OK;
}

HRESULT MicrophoneMixer::ApplyWizardVolume() {
    if (m_dWizardVolume > 10000.0) return S_OK;
    return SetMicrophoneVolume(static_cast<uint32_t>(m_dWizardVolume / 100.0));
}

// `level` works both ways: on entry it decides whether and how far to step down, and on success it
// returns the wizard volume in percent.
HRESULT MicrophoneMixer::StepDownVolume(uint32_t* level) {
    if (!level) return E_POINTER;
    if (!(m_dwCaps & (kMixerVolume | kInputLevel))) return E_NOINTERFACE;
    const bool loud = *level > 50;
    // Above 70 the step is 5 percent, otherwise half a percent. From 10000.0, a level of 80 gives
    // 9500.0 (95 returned), and a level of 60 gives 9950.0 (99 returned, the fraction cut). At
    // 500.0 or below only the small step applies, and it stops at 50.0.
    auto step = [&] {
        if (*level > 70 && m_dWizardVolume > 500.0)
            m_dWizardVolume -= 500.0;
        else if (m_dWizardVolume > 50.0)
            m_dWizardVolume -= 50.0;
    };
    if (m_dwCaps & kMixerVolume) {
        DWORD value = 0;
        // The value itself is not used; the read makes sure the control still answers before the
        // wizard volume changes.
        if (FAILED(ReadValue(m_dwVolumeControlId, &value))) return E_FAIL;
        if (loud) step();
        // Whole device units per percent: bounds 0 to 65535 give 655, so 95 percent writes 62225.
        // The comparison avoids an unsigned wrap-around, and an empty range writes the minimum.
        const uint32_t q = m_maximum > m_minimum ? (m_maximum - m_minimum) / 100u : 0u;
        const double product = m_dWizardVolume / 100.0 * q;
        // This write happens even when no step was taken, which puts the wizard's volume back if
        // it had been moved.
        if (FAILED(WriteValue(m_dwVolumeControlId, static_cast<DWORD>(product) + m_minimum))) return E_FAIL;
    } else if (loud) {
        step();
        // Dividing twice turns hundredths of a percent into the 0.0 to 1.0 scale: 9500.0 becomes
        // 0.95. The capability check at the top guarantees an input mixer in this branch.
        if (FAILED(m_inputMixer->PutMixLevel(m_dWizardVolume / 100.0 / 100.0))) return E_FAIL;
    }
    *level = static_cast<uint32_t>(m_dWizardVolume / 100.0);
    return S_OK;
}

// The handle stays owned by this object and must not be closed by the caller. With no matching
// device the call still succeeds, giving a null handle and zero ids.
HRESULT MicrophoneMixer::GetMixerControls(HMIXER* mixer, uint32_t* volumeId, uint32_t* muteId) const {
    if (!mixer || !volumeId || !muteId) return E_POINTER;
    *mixer = m_hMixer;
    *volumeId = m_dwVolumeControlId;
    *muteId = m_dwMuteControlId;
    return S_OK;
}

HRESULT MicrophoneMixer::InitVolumeSlider() {
    if (!m_controls) return E_HANDLE;
    uint32_t volume = 50;
    if (FAILED(GetMicrophoneVolume(&volume))) volume = 50;
    m_controls->SetSliderRange(0, 100);
    m_controls->SetSliderPosition(volume);
    return S_OK;
}

HRESULT MicrophoneMixer::UpdateVolumeSlider(bool active) {
    if (!m_controls) return E_HANDLE;
    const bool wizard = m_nWizardMode == 1;
    // Callers pass `active` as false for a muted microphone. Audio mode 1 ignores it, so there
    // only missing capabilities disable the slider here.
    if ((m_nAudioMode != 1 && !active) || m_dwCaps == 0) {
        m_controls->SetSliderRange(0, 100);
        if (!wizard) m_controls->SetSliderPosition(50);
        m_controls->EnableSlider(false);
        m_controls->ShowVolumePicture(false);
        return S_OK;
    }
    if (!(m_dwCaps & (m_nAudioMode == 1 ? kMixerVolume : kInputLevel))) return S_OK;
    uint32_t volume = 0;
    HRESULT hr = GetMicrophoneVolume(&volume);
    if (SUCCEEDED(hr)) {
        m_controls->SetSliderPosition(volume);
        // During the wizard the slider follows the volume but can't be dragged.
        m_controls->EnableSlider(!wizard);
        m_controls->ShowVolumePicture(!wizard);
    } else {
        m_controls->EnableSlider(false);
        m_controls->ShowVolumePicture(false);
    }
    return hr;
}

HRESULT MicrophoneMixer::RefreshVolumeSlider() {
    if (!m_controls) return E_HANDLE;
    uint32_t volume = 0;
    HRESULT hr = GetMicrophoneVolume(&volume);
    uint32_t shown = volume;
    if (m_nWizardMode == 1) {
        shown = static_cast<uint32_t>(m_dWizardVolume / 100.0);
        // Differences of one or two percent are tolerated, since converting between percent and
        // device values can round. With 95 wanted, a reading of 93 is left alone and 92 is
        // corrected.
        const uint32_t difference = volume > shown ? volume - shown : shown - volume;
        // Another program moved the volume away from the wizard's: write it again.
        if (SUCCEEDED(hr) && difference > 2) SetMicrophoneVolume(shown);
    } else if (!m_controls->SliderEnabled()) {
        return E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
        m_controls->SetSliderPosition(shown);
    } else {
        m_controls->SetSliderPosition(50);
        // Passing false disables the slider outside audio mode 1; in that mode the volume is read
        // once more and decides.
        UpdateVolumeSlider(false);
    }
    return hr;
}

HRESULT MicrophoneMixer::RefreshMuteBox() {
    if (!m_controls) return E_HANDLE;
    BOOL muted = FALSE;
    HRESULT hr = S_OK;
    const bool wizard = m_nWizardMode == 1;
    // The wizard forces the microphone on instead of reading its state, and the box is then shown
    // unchecked whatever the write returned.
    if (wizard)
        SetMicrophoneMute(FALSE);
    else
        hr = GetMicrophoneMute(&muted);
    if (FAILED(hr)) {
        m_controls->CheckMuteBox(false);
        return hr;
    }
    m_controls->CheckMuteBox(muted != FALSE);
    // Muting disables the slider, except in audio mode 1, where it stays usable, and during the
    // wizard, which controls it itself.
    if (m_nAudioMode != 1 && !wizard) UpdateVolumeSlider(!muted);
    return S_OK;
}

// Unlike RefreshMuteBox, this only reads the mute state, even in wizard mode, and leaves the box
// as it was when the read fails.
HRESULT MicrophoneMixer::RefreshMuteState() {
    if (!m_controls) return E_HANDLE;
    BOOL muted = FALSE;
    HRESULT hr = GetMicrophoneMute(&muted);
    if (FAILED(hr)) return hr;
    m_controls->CheckMuteBox(muted != FALSE);
    return UpdateVolumeSlider(!muted);
}

HRESULT MicrophoneMixer::OnVolumeScroll() {
    if (!m_controls) return E_HANDLE;
    return SetMicrophoneVolume(m_controls->SliderPosition());
}

// May run more than once, as the destructor calls it again. Clearing the capability bits matters
// as much as dropping the objects: the volume and mute methods dereference m_inputMixer on the
// strength of a bit alone, and with none set they return E_NOINTERFACE.
void MicrophoneMixer::Close() {
    if (m_hMixer) mixerClose(m_hMixer);
    m_hMixer = nullptr;
    m_inputMixer.reset();
    m_dwCaps = 0;
}

}  // namespace camext
