// The microphone volume wizard: listens through the meter's graph, steps the volume down while the
// level is loud, ends after 10 s of quiet or 60 s in all, and restores volume and mute on cancel.
#pragma once

#include <cstdint>
#include <memory>

#include "camext/audio/microphone_mixer.h"

namespace camext {

// The listening graph: capture pin -> level meter -> renderer (muted).
class WizardGraph {
  public:
    virtual ~WizardGraph() = default;
    virtual bool HasMeter() const = 0;
    virtual HRESULT Run() = 0;
    // After a failed Run: wait for the state, stop, wait again.
    virtual HRESULT StopAndWait() = 0;
    virtual HRESULT StopWhenReady() = 0;
    virtual HRESULT GetLevel(LONG* level) = 0;
    virtual HRESULT SetMeterMute(BOOL muted) = 0;
};

// The page window's part: timers, the message line, the button and the two level bars.
class WizardWindow {
  public:
    virtual ~WizardWindow() = default;
    virtual uint32_t SetTimer(uint32_t id, uint32_t milliseconds) = 0;  // 0 on failure
    virtual void KillTimer(uint32_t id) = 0;
    virtual void SetMessage(int stringId) = 0;
    virtual void SetButton(int stringId) = 0;
    virtual void SetBarsActive(bool active) = 0;
    virtual void ShowLevel(LONG level) = 0;
    // The hidden mute box: disabled while the wizard runs, then showing the mute state again.
    virtual void EnableMuteBox(bool) {}
    virtual void CheckMuteBox(bool) {}
};

// Index of the level picture (0..12) for a level.
int LevelPictureIndex(LONG level);

class VolumeWizard {
  public:
    enum : uint32_t { kPollTimer = 3, kQuietTimer = 4, kLimitTimer = 5 };
    enum : int { kSpeakNow = 33, kMicrophoneBusy = 34, kStart = 45, kCancel = 46 };

    // `graph` is none without a capture filter; `mixer` may be none.
    VolumeWizard(WizardWindow* window, MicrophoneMixer* mixer, std::shared_ptr<WizardGraph> graph);
    ~VolumeWizard();

    bool Running() const { return m_running; }
    // 1 when the wizard runs, 0 when it did not start (the message line says why).
    int StartWizard();
    // 1 when the graph stopped; E_POINTER without a mixer.
    HRESULT StopWizard();
    void OnTimer(uint32_t id);
    HRESULT PollLevel();
    // The page goes away: a running wizard is cancelled (volume and mute restored) and the graph let go.
    void Deactivate();

  private:
    void KillTimers();

    WizardWindow* m_window;
    MicrophoneMixer* m_mixer;
    std::shared_ptr<WizardGraph> m_graph;
    bool m_ready = false;
    bool m_running = false;
    uint32_t m_savedVolume = 0;
    BOOL m_savedMute = FALSE;
    uint32_t m_timers[3] = {};
};

}  // namespace camext
