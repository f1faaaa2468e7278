// CSlidingThread: the playback clock, the host protocol and the previous, next and seek jumps.
#include <algorithm>
#include <cstdint>

#include "medialib/stream_source.h"
#include "platform/com/runtime.h"
#include "platform/user/user.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"
#include "slideshow/model/player/player_threads.h"
#include "slideshow/model/player/slide_show.h"

using namespace platform::win32;

namespace SLIDESHOW {

// Runs playback on its own thread: a pass of Run draws the frame at the owner's dwPlayTime,
// reports a percentage through Notify, then moves dwPlayTime on by the elapsed time or to a jump
// target. Jumps are requested by setting one of three events; Run sees them with Pending, gets the
// new time from the matching Compute method and then resets the event. The result of PlayFrame
// travels through all of this as the count of clips on screen.
CSlidingThread::~CSlidingThread() {
    // The body reads the events: it ends before they close.
    EndThread();
    for (HANDLE* event : {&hPrevEvent, &hNextEvent, &hSeekEvent}) {
        if (*event != nullptr) CloseHandle(*event);
        *event = nullptr;
    }
}

bool CSlidingThread::Start(CSlideShow* owner) {
    if (owner == nullptr) return false;
    pOwner = owner;
    // Manual-reset events, created unsignalled: Pending can test one without consuming it, and it
    // stays set until Run resets it. If one cannot be created the thread is not started, and the
    // destructor closes those already made.
    for (HANDLE* event : {&hPrevEvent, &hNextEvent, &hSeekEvent}) {
        *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (*event == nullptr) return false;
    }
    return Resume();
}

bool CSlidingThread::Pending(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Polls until Run resets the event. The ended state breaks the wait too, since a finished thread
// resets nothing. It is meant for other threads: the sliding thread would be waiting for itself.
void CSlidingThread::WaitTaken(HANDLE event) {
    while (Pending(event) && (GetState() & kStateEnded) == 0) Sleep(5);
}

bool CSlidingThread::RequestPrevious() {
    SetEvent(hPrevEvent);
    WaitTaken(hPrevEvent);
    return true;
}

// Returns at once, unlike the previous and seek requests, so the jump may still be outstanding.
bool CSlidingThread::RequestNext() {
    SetEvent(hNextEvent);
    return true;
}

bool CSlidingThread::RequestSeek(int percent) {
    // Stored before the event is set, so the thread finds the new percentage once it sees the
    // event.
    nSeekPercent = percent;
    SetEvent(hSeekEvent);
    WaitTaken(hSeekEvent);
    return true;
}

// A count of 1 picks nFirstClip and 2 picks nSecondClip; other values leave video alone. Audio is
// paused in every case.
void CSlidingThread::PauseClips(int count) {
    CSlideShow& p = *pOwner;
    const int clip = count == 1 ? p.nFirstClip.load() : count == 2 ? p.nSecondClip.load() : -1;
    if (clip >= 0 && clip < p.nClipCount && p.pClips != nullptr && p.pClips[clip].bIsVideo) {
        VIDEOCLIP& record = p.pClips[clip];
        record.Lock();
        if (record.pSource != nullptr) static_cast<CStreamSource*>(record.pSource)->SetState(1);
        record.UnLock();
    }
    p.PauseAudios(true);
}

void CSlidingThread::ResumeClips(int count) {
    CSlideShow& p = *pOwner;
    const int clip = count == 1 ? p.nFirstClip.load() : count == 2 ? p.nSecondClip.load() : -1;
    if (clip >= 0 && clip < p.nClipCount && p.pClips != nullptr && p.pClips[clip].bIsVideo) {
        VIDEOCLIP& record = p.pClips[clip];
        record.Lock();
        // Set up again at the current dwPlayTime, because a jump during the pause may have moved
        // it.
        p.InitVideoClip(clip, p.dwPlayTime);
        record.UnLock();
    }
    p.PauseAudios(false);
}

// Looks backwards for the nearest clip the garbage box does not hold, places its start in the
// right loop and takes off the garbage box's shift. Gives 0 when the line has no length or no
// clips.
DWORD CSlidingThread::ComputePreviousTime(int count) {
    PauseClips(count);
    CSlideShow& p = *pOwner;
    const uint64_t length = p.dwTotalLength;
    if (length == 0 || p.nClipCount == 0) return 0;
    CSLWTLHeader& header = p.pTimeLine->GetHeader();
    const bool repeat = header.GetbRepeated();
    const uint64_t loops = p.dwPlayTime / length;
    const int c = p.nFirstClip;
    // Used when no earlier clip is left: a repeating line wraps to its last clip, other lines go
    // to the first.
    const int wrapTarget = repeat ? p.nClipCount - 1 : 0;
    int target = -1;
    if (c > 0) {
        for (int i = c - 1; i >= 0 && target < 0; --i) {
            if (p.pGarbageBox == nullptr || !p.pGarbageBox->HasClip(i)) target = i;
        }
    }
    if (target < 0) target = wrapTarget;
    CSLWTLVideoClip* clip = p.Clip(target);
    const uint64_t start = clip != nullptr ? clip->GetdwStartTime() : 0;
    // A target beyond the current clip was reached by wrapping, so it belongs to the loop before.
    // With length 10000, loops 2 and a last clip starting at 8000 the base is 18000; in loop 0 it
    // stays in loop 0.
    uint64_t base = target > c ? length * (loops > 0 ? loops - 1 : 0) + start : length * loops + start;
    // Adds the length of the preceding clip's transition to land past it: a start of 4000 and a
    // transition of 1000 give 5000.
    if (CSLWTLVideoClip* before = p.Clip(target - 1)) {
        if (CSLWTLEffectClip* transition = before->GetpTransition())
            base += transition->GetdwEndTime() - transition->GetdwStartTime();
    }
    if (!header.GetbWinded()) base %= length;
    const uint64_t shift =
        p.pGarbageBox != nullptr ? p.pGarbageBox->GetShiftBefore(static_cast<DWORD>(start)) : 0;
    // The shift comes off inside the loop and stops at 0, so the loop number survives: base 18000,
    // length 10000 and shift 1500 give 6500 + 10000 = 16500.
    const uint64_t within = base % length;
    const uint64_t result = (within > shift ? within - shift : 0) + (base / length) * length;
    p.nLocateMode = -count;
    return static_cast<DWORD>(std::min<uint64_t>(result, 0xFFFFFFFFu));
}

DWORD CSlidingThread::ComputeNextTime(int count) {
    PauseClips(count);
    CSlideShow& p = *pOwner;
    p.nLocateMode = 1;
    const uint64_t length = p.dwTotalLength;
    if (length == 0 || p.nClipCount == 0) return 0;
    CSLWTLHeader& header = p.pTimeLine->GetHeader();
    const uint64_t loops = p.dwPlayTime / length;
    const int c = p.nFirstClip;
    uint64_t base = 0;
    uint64_t shiftAt = 0;
    // No clip follows those on screen, or none is on screen: a repeating line goes on to its next
    // loop, others to the last moment of the line.
    if (c + count >= p.nClipCount || count == 0) {
        if (header.GetbRepeated()) {
            CSLWTLVideoClip* first = p.Clip(0);
            // With length 10000 and loops 1 this is 20000 plus the first clip's start; without
            // GetbWinded the modulo brings it back to that start alone.
            base = length * (loops + 1) + (first != nullptr ? first->GetdwStartTime() : 0);
            if (!header.GetbWinded()) base %= length;
            return static_cast<DWORD>(std::min<uint64_t>(base, 0xFFFFFFFFu));
        }
        p.nLocateMode = 2;
        CSLWTLVideoClip* last = p.Clip(p.nClipCount - 1);
        base = loops * length + (last != nullptr ? last->GetdwEndTime() : length);
        // One step before the end, since a position equal to the length would already count as the
        // next loop.
        base = base > 0 ? base - 1 : 0;
        shiftAt = base;
    } else {
        // A count of 1 takes clip c itself and 2 the clip after it, so a jump during a two-clip
        // frame lands at the end of the later one.
        CSLWTLVideoClip* active = p.Clip(c + count - 1);
        shiftAt = active != nullptr ? active->GetdwEndTime() : 0;
        base = length * loops + shiftAt;
    }
    if (!header.GetbWinded()) base %= length;
    const uint64_t shift =
        p.pGarbageBox != nullptr
            ? p.pGarbageBox->GetShiftBefore(static_cast<DWORD>(std::min<uint64_t>(shiftAt, 0xFFFFFFFFu)))
            : 0;
    const uint64_t within = base % length;
    const uint64_t result = (within > shift ? within - shift : 0) + (base / length) * length;
    return static_cast<DWORD>(std::min<uint64_t>(result, 0xFFFFFFFFu));
}

DWORD CSlidingThread::ComputeSeekTime(int count) {
    PauseClips(count);
    CSlideShow& p = *pOwner;
    const uint64_t length = p.dwTotalLength;
    if (length == 0) return 0;
    // Widened to 64 bits before multiplying, and clamped because Notify can store up to 65535.
    // Length 10000 at 25 percent gives 2500, and from a play time of 23000 the target becomes
    // 22500.
    uint64_t position = length * static_cast<uint64_t>(std::clamp(nSeekPercent.load(), 0, 100)) / 100;
    // 100 percent would be the first position of the next loop, so it is pulled back to the last
    // one of this loop.
    if (position >= length) position = length - 1;
    uint64_t target = length * (p.dwPlayTime / length) + position;
    if (!p.pTimeLine->GetHeader().GetbWinded()) target %= length;
    nSeekPercent = 0;
    p.nLocateMode = 5;
    return static_cast<DWORD>(std::min<uint64_t>(target, 0xFFFFFFFFu));
}

// Gives 0 when the host asks to stop, -1 when no callback was asked, and other codes for commands
// already applied or left to Run through an event. Run tests the result for 0 alone.
int CSlidingThread::Notify(int* last, bool atEnd) {
    CSlideShow& p = *pOwner;
    const DWORD length = p.dwTotalLength;
    if (atEnd || length == 0) {
        nPercent = 100;
    } else {
        // The modulo keeps this at 99 or less (9999 of 10000 gives 99), which leaves 100 for the
        // end report or a line without length.
        nPercent = static_cast<int>(static_cast<uint64_t>(p.dwPlayTime % length) * 100 / length);
    }
    const bool reported = p.hNotifyWnd != nullptr || p.pNotifyProc != nullptr;
    if (reported && nPercent == 100) {
        std::lock_guard hold(p.statsLock);
        ++p.stats.hundredReports;
    }
    // A notify window takes precedence: the message is posted without waiting for an answer and
    // the callback is not called.
    if (p.hNotifyWnd != nullptr) {
        platform::user::PostMessageW(p.hNotifyWnd, SlideShowProgressMessage, 0, nPercent);
        return -1;
    }
    if (p.pNotifyProc == nullptr) return -1;
    const DWORD answer = p.pNotifyProc(&p, nPercent);
    // The high word is the command and the low word its argument: 0x00050032 asks for a seek to 50
    // percent.
    switch (answer >> 16) {
        case 0:
            p.StopFromSlidingThread();
            return 0;
        case 1:
            p.Pause(true);
            return 1;
        case 2:
            p.Pause(false);
            return 2;
        case 3:
            SetEvent(hNextEvent);
            return 3;
        case 4:
            // While paused the jump is made and drawn here. Otherwise the event is set for Run;
            // RequestPrevious would block this thread on a reset it has to make itself.
            if (p.nState == SlideShowPaused) {
                p.dwPlayTime = ComputePreviousTime(*last);
                *last = p.PlayFrame(p.dwPlayTime);
            } else {
                SetEvent(hPrevEvent);
            }
            return 4;
        case 5:
            nSeekPercent = static_cast<int>(answer & 0xFFFF);
            if (p.nState == SlideShowPaused) {
                p.dwPlayTime = ComputeSeekTime(*last);
                *last = p.PlayFrame(p.dwPlayTime);
            } else {
                SetEvent(hSeekEvent);
            }
            return 2;
        default:
            return 2;
    }
}

void CSlidingThread::Run() {
    if (pOwner == nullptr) return;
    CSlideShow& p = *pOwner;
    platform::com::CoInitialize(nullptr);
    p.bEndShown = false;
    Sleep(20);
    SetPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    CSLWTLHeader& header = p.pTimeLine->GetHeader();
    // The loop number last entered; a larger dwPlayTime / length means a loop boundary was
    // crossed.
    DWORD seen = 0;
    int last = 0;
    // The position passed the end of the line while it does not repeat.
    auto endedLine = [&] {
        const DWORD length = p.dwTotalLength;
        return !header.GetbRepeated() && length != 0 && p.dwPlayTime / length > seen;
    };
    for (;;) {
        const DWORD frameStart = timeGetTime();
        const DWORD length = p.dwTotalLength;
        if (length == 0) break;
        const DWORD loops = p.dwPlayTime / length;
        // A position exactly at the end of a loop enters the next one too (it would show no clip).
        if (seen < loops) {
            if (header.GetbRepeated()) {
                seen = loops;
                // Without GetbWinded the time and the loop number start over at 0; with it
                // dwPlayTime keeps growing from loop to loop.
                if (!header.GetbWinded()) {
                    p.FreeAudioLink(true);
                    p.dwPlayTime = 0;
                    seen = 0;
                }
            } else {
                // The first overrun is pulled back so that a final frame is drawn, and the second
                // ends playback: with length 10000, 10020 becomes 9999, and a later pass at 10000
                // or more breaks.
                if (p.bEndShown) break;
                p.dwPlayTime = length - 1;
                p.bEndShown = true;
            }
        }
        last = p.PlayFrame(p.dwPlayTime);
        if (last < 0) break;
        if (Notify(&last, false) == 0) break;
        if (p.nState == SlideShowPaused) {
            PauseClips(last);
            bool stopped = false;
            while (p.nState == SlideShowPaused) {
                Sleep(100);
                // The state may have changed during the sleep, and then no further paused frame is
                // drawn.
                if (p.nState != SlideShowPaused) break;
                const DWORD t0 = timeGetTime();
                last = p.PlayFrame(p.dwPlayTime);
                const int r = Notify(&last, false);
                if ((nPercent == 100 && !header.GetbRepeated()) || r == 0 || IsStopRequested()) {
                    stopped = true;
                    break;
                }
                if (Pending(hPrevEvent)) {
                    p.dwPlayTime = ComputePreviousTime(last);
                    ResetEvent(hPrevEvent);
                } else if (Pending(hNextEvent)) {
                    // The elapsed time is added first so that a next request at the very end
                    // finishes playback instead of jumping.
                    p.dwPlayTime += timeGetTime() - t0;
                    if (endedLine()) {
                        ResetEvent(hNextEvent);
                        break;
                    }
                    p.dwPlayTime = ComputeNextTime(last);
                    ResetEvent(hNextEvent);
                } else if (Pending(hSeekEvent)) {
                    p.dwPlayTime = ComputeSeekTime(last);
                    ResetEvent(hSeekEvent);
                }
                if (last < 0) break;
            }
            if (stopped) break;
            ResumeClips(last);
            if (endedLine()) break;
        } else {
            if (Pending(hPrevEvent)) {
                p.dwPlayTime = ComputePreviousTime(last);
                // Reset after dwPlayTime has changed, so a requester held in WaitTaken returns
                // with the jump already in place.
                ResetEvent(hPrevEvent);
            } else if (Pending(hNextEvent)) {
                p.dwPlayTime += timeGetTime() - frameStart;
                if (endedLine()) {
                    ResetEvent(hNextEvent);
                    break;
                }
                p.dwPlayTime = ComputeNextTime(last);
                ResetEvent(hNextEvent);
            } else if (Pending(hSeekEvent)) {
                p.dwPlayTime = ComputeSeekTime(last);
                ResetEvent(hSeekEvent);
            } else {
                // Advances by the real time the pass took: a frame that took 40 ms moves the
                // position by 40, so slow drawing skips ahead instead of slowing the show. Paused
                // time is left out, as frameStart is read anew on the next pass.
                p.dwPlayTime += timeGetTime() - frameStart;
            }
        }
        if (IsStopRequested()) break;
    }
    p.nState = SlideShowStopped;
    p.StopFromSlidingThread();
    platform::com::CoUninitialize();
    // Gives the host a closing 100, after a stop too, unless the last report already was 100.
    if (nPercent != 100) Notify(&last, true);
}

}  // namespace SLIDESHOW
