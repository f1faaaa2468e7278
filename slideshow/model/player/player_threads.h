// The player's workers: the playback clock, the clip preparation and the movie export threads, each a
// THREAD::CThread made suspended and started by its own start operation.
#pragma once

#include <atomic>

#include "slideshow/model/export/save_thread.h"
#include "slideshow/model/player/clip_thread.h"
#include "slideshow/model/thread.h"

namespace SLIDESHOW {

// Window message a progress window receives: wParam 0 (playback) or 1 (export), lParam the percent.
constexpr UINT SlideShowProgressMessage = 0x4444;

// The clock of a playing show: advances the play position by the time each step takes, composes a frame
// per step, reports to the host and carries out its answer and the previous, next and seek requests.
class CSlidingThread : public THREAD::CThread {
  public:
    CSlidingThread() : CThread(true) {}
    ~CSlidingThread() override;

    // False without an owner or when an event cannot be made; else the result of resuming the thread.
    bool Start(CSlideShow* owner);
    // Set the request and wait until the clock took it, or until the clock has ended.
    bool RequestPrevious();
    bool RequestNext();
    bool RequestSeek(int percent);

    void Run() override;

    // The host report after a frame and the dispatch of its answer; -1 when nothing was asked.
    int Notify(int* last, bool atEnd);
    void PauseClips(int count);
    void ResumeClips(int count);
    DWORD ComputePreviousTime(int count);
    DWORD ComputeNextTime(int count);
    DWORD ComputeSeekTime(int count);

    CSlideShow* pOwner = nullptr;
    HANDLE hPrevEvent = nullptr;
    HANDLE hNextEvent = nullptr;
    HANDLE hSeekEvent = nullptr;
    std::atomic<int> nPercent{0};
    std::atomic<int> nSeekPercent{0};

  private:
    // Waits until the clock has reset the event or has ended.
    void WaitTaken(HANDLE event);
    bool Pending(HANDLE event);
    bool EnteredNewLoopOfNonRepeating(DWORD before);
};

}  // namespace SLIDESHOW
