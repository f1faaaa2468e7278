// The microphone volume wizard: steps the volume down while loud, ends on quiet or after 60 s.
#include "camext/audio/volume_wizard.h"

namespace camext {

namespace {

// Sets the microphone to 100 and lowers it whenever a polled level is above 50, until no such
// level came for 10 s or 60 s have passed. StartWizard saves volume and mute, sets the mixer's
// wizard mode to 1 and starts the graph and three timers; OnTimer sends poll ticks to PollLevel
// and the other two to StopWizard. The mixer's wizard mode tells the endings apart: still 1 in
// StopWizard means cancelled, so the saved volume returns, and anything else means finished.
constexpr uint32_t kPollMs = 100, kQuietMs = 10000, kLimitMs = 60000;
constexpr LONG kLoud = 50;

}  // namespace

// Rounds to the nearest multiple of 8: level 11 gives 15 / 8 = 1, level 12 gives 16 / 8 = 2. Level
// 100 would give 13, but 13 * 8 exceeds 100, so it becomes 12; negative results become 0.
int LevelPictureIndex(LONG level) {
    LONG index = (level + 4) / 8;
    if (index * 8 > 100) index = 12;
    return index < 0 ? 0 : static_cast<int>(index);
}

VolumeWizard::VolumeWizard(WizardWindow* window, MicrophoneMixer* mixer, std::shared_ptr<WizardGraph> graph)
    : m_window(window), m_mixer(mixer), m_graph(std::move(graph)) {
    m_window->SetMessage(MicrophoneMixer::kMessageNoAudio);
    // m_ready stays false here and is set nowhere else, so a wizard built without a graph refuses
    // each start.
    if (!m_graph) return;
    m_ready = true;
    if (m_mixer) m_mixer->GetMicrophoneVolume(&m_savedVolume);
    m_window->SetMessage(MicrophoneMixer::kMessageReady);
}

VolumeWizard::~VolumeWizard() {
    Deactivate();
}

void VolumeWizard::KillTimers() {
    for (uint32_t& t : m_timers) {
        if (t) m_window->KillTimer(t);
        t = 0;
    }
}

int VolumeWizard::StartWizard() {
    int failure = MicrophoneMixer::kMessageNoAudio;
    if (m_mixer) {
        m_mixer->GetMicrophoneVolume(&m_savedVolume);
        m_mixer->GetMicrophoneMute(&m_savedMute);
    }
    // Starting as a failure sends a skipped block below straight to the cleanup.
    HRESULT hr = E_POINTER;
    bool graphRuns = false;
    // Without a meter no level is ever read: refuse rather than leave the volume at 100 %.
    if (m_ready && m_graph && m_mixer && m_graph->HasMeter()) {
        m_mixer->SetWizardMode(1);
        hr = m_graph->SetMeterMute(TRUE);
        if (SUCCEEDED(hr)) {
            hr = m_graph->Run();
            // One retry after a full stop; only when that fails too does the message say busy.
            // Other failures keep the no-audio message.
            if (FAILED(hr)) {
                m_graph->StopAndWait();
                m_graph->StopWhenReady();
                hr = m_graph->Run();
                if (FAILED(hr)) failure = kMicrophoneBusy;
            }
            graphRuns = SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr)) {
            m_timers[0] = m_window->SetTimer(kPollTimer, kPollMs);
            m_timers[1] = m_window->SetTimer(kQuietTimer, kQuietMs);
            m_timers[2] = m_window->SetTimer(kLimitTimer, kLimitMs);
            if (!m_timers[0] || !m_timers[1] || !m_timers[2]) hr = E_FAIL;
        }
        if (SUCCEEDED(hr)) {
            m_mixer->UpdateVolumeSlider(false);
            m_window->SetBarsActive(true);
            m_window->EnableMuteBox(false);
            hr = m_mixer->SetMicrophoneVolume(100);
            if (FAILED(hr)) {
                // Leaving wizard mode makes the mode check below fail, even when restoring the
                // saved volume turns hr back into a success.
                m_mixer->SetWizardMode(0);
                hr = m_mixer->SetMicrophoneVolume(m_savedVolume);
            }
            m_mixer->SetMicrophoneMute(FALSE);
            m_window->CheckMuteBox(false);
        }
    }
    int32_t mode = 0;
    if (SUCCEEDED(hr) && m_mixer && SUCCEEDED(m_mixer->GetWizardMode(&mode)) && mode == 1) {
        m_running = true;
        m_window->SetButton(kCancel);
        m_window->SetMessage(kSpeakNow);
        return 1;
    }
    // A failed start lets the microphone go again and sets no timer.
    KillTimers();
    // Only a graph that this call got running is stopped here.
    if (graphRuns) m_graph->StopWhenReady();
    if (m_graph) m_graph->SetMeterMute(FALSE);
    if (m_mixer) {
        if (SUCCEEDED(m_mixer->GetWizardMode(&mode)) && mode == 1) m_mixer->SetWizardMode(0);
        m_mixer->SetMicrophoneVolume(m_savedVolume);
        m_mixer->SetMicrophoneMute(m_savedMute);
    }
    m_window->EnableMuteBox(true);
    m_window->CheckMuteBox(m_savedMute != FALSE);
    m_window->SetBarsActive(false);
    m_window->SetButton(kStart);
    m_window->SetMessage(failure);
    return 0;
}

// The results 1 and 0 both pass SUCCEEDED, so a caller has to compare with 1 to learn whether the
// graph stopped. Either way the timers are gone and the wizard no longer runs.
HRESULT VolumeWizard::StopWizard() {
    if (!m_mixer) return E_POINTER;
    int32_t mode = 0;
    m_mixer->GetWizardMode(&mode);
    // This has to come before the mode is reset below, as the mode read here is what separates a
    // finished run from a cancelled one.
    if (mode != 1) m_mixer->ApplyWizardVolume();
    m_window->SetBarsActive(false);
    KillTimers();
    m_window->SetMessage(MicrophoneMixer::kMessageReady);
    m_window->SetButton(kStart);
    HRESULT hr = E_NOINTERFACE;
    if (m_graph) {
        m_graph->SetMeterMute(FALSE);
        hr = m_graph->StopWhenReady();
        if (FAILED(hr)) hr = m_graph->StopWhenReady();
    }
    if (mode == 1) {
        m_mixer->SetWizardMode(0);
        m_mixer->SetMicrophoneVolume(m_savedVolume);
    }
    m_mixer->UpdateVolumeSlider(true);
    m_window->EnableMuteBox(true);
    m_mixer->SetMicrophoneMute(m_savedMute);
    m_running = false;
    return SUCCEEDED(hr) ? 1 : 0;
}

void VolumeWizard::OnTimer(uint32_t id) {
    // A tick that arrives after the stop is ignored.
    if (!m_running) return;
    if (id == kPollTimer) {
        PollLevel();
    } else if (id == kQuietTimer || id == kLimitTimer) {
        // Clearing the mode first marks the run as finished; otherwise StopWizard would take it
        // for a cancel and bring back the old volume.
        m_mixer->SetWizardMode(0);
        StopWizard();
    }
}

HRESULT VolumeWizard::PollLevel() {
    if (!m_graph || !m_graph->HasMeter()) return E_NOINTERFACE;
    LONG level = 0;
    HRESULT hr = m_graph->GetLevel(&level);
    if (FAILED(hr)) return hr;
    m_window->ShowLevel(level);
    if (level > kLoud && m_mixer) {
        uint32_t step = static_cast<uint32_t>(level);
        hr = m_mixer->StepDownVolume(&step);
        // Each loud reading restarts the quiet period, so it counts from the last one. The limit
        // timer is left alone, which keeps the 60 s bound.
        if (m_timers[1]) m_window->KillTimer(m_timers[1]);
        m_timers[1] = m_window->SetTimer(kQuietTimer, kQuietMs);
    }
    return hr;
}

// May be called twice, as the destructor does after an earlier call: StopWizard has cleared
// m_running by then, and the graph pointer is already empty.
void VolumeWizard::Deactivate() {
    if (m_running) StopWizard();  // cancel: the user's volume and mute come back
    m_graph.reset();
}

}  // namespace camext
