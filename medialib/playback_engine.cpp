// The stream playback engine: the play thread, the sound ring, the start exports and the engine list
// that closing a stream or the library empties.
#include "medialib/playback_engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "medialib/library_state.h"
#include "medialib/ordinals.h"
#include "medialib/sound_output.h"
#include "platform/user/user.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "platform/win32/time.h"

namespace medialib {

namespace audio = platform::audio;
using platform::win32::CloseHandle;
using platform::win32::CreateEventW;
using platform::win32::GetTickCount;
using platform::win32::INFINITE;
using platform::win32::ResetEvent;
using platform::win32::SetEvent;
using platform::win32::Sleep;
using platform::win32::WAIT_OBJECT_0;
using platform::win32::WaitForSingleObject;

namespace {

// Plays a stream on a thread of its own, either showing video frames in a window or feeding sound
// into a looping buffer. Start prepares the source and creates the thread, which sleeps until
// Resume sets runEvent_. Pause and Seek reset that event and wait for frameIdle_ before touching
// the source, because the thread and its callers share the source and its llPosition. At the end
// of the media the thread rewinds, reports -1 and sleeps again. The start functions put their
// engines in a locked list, and stopping takes an engine out before deleting it.
constexpr LONGLONG kTwoSeconds = 20'000'000;
// Marks clockBase_ as not running while video is paused; Resume sets a real base again.
constexpr uint32_t kNoClock = 0xFFFFFFFFu;

std::mutex& enginesLock() {
    static std::mutex m;
    return m;
}
std::vector<PlaybackEngine*>& engines() {
    static std::vector<PlaybackEngine*> list;
    return list;
}

// Polls without waiting. It is used on quitEvent_, a manual-reset event, so looking doesn't clear
// it.
bool isSet(HANDLE event) {
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Lifts low settings, since the result is used as a decibel scale: 1 gives 50, 10 gives 55, 11
// gives 82 and 100 gives 100. Only 0 or less gives 0.
int volumeLevel(int v) {
    if (v <= 0) return 0;
    return v <= 10 ? v / 2 + 50 : v / 5 + 80;
}

}  // namespace

// ---- AudioRing

void AudioRing::notePlayed() {
    DWORD cursor = 0, write = 0;
    if (!buffer_ || FAILED(buffer_->GetCurrentPosition(&cursor, &write))) return;
    // A cursor below the last one has wrapped: from 900 to 100 in a ring of 1000 is 200 bytes. A
    // full turn between two calls would go unseen, so this must run more often than once per ring
    // length.
    played_ += cursor >= lastCursor_ ? cursor - lastCursor_ : cursor + size_ - lastCursor_;
    lastCursor_ = cursor;
}

int AudioRing::Start(LONGLONG position) {
    if (!source_) return 0;
    // Stop rewrites the source's llPosition when a buffer is playing, so it has to come before the
    // Seek below.
    Stop();
    if (FAILED(OpenSoundDevice(libraryState().ParentWindow))) return 0;
    write_ = played_ = lastCursor_ = 0;
    WAVEFORMATEX wfx{};
    source_->GetAudioFormat(&wfx);
    // Four seconds of sound, handled as two halves of two seconds. At 176,400 bytes a second the
    // ring is 705,600 bytes.
    size_ = wfx.nAvgBytesPerSec * 2 * 2;
    bitsPerSample_ = wfx.wBitsPerSample;
    if (size_ == 0 || !source_->Seek(position)) return 0;
    source_->SetState(0);
    audio::WAVEFORMATEX format{};
    static_assert(sizeof format == sizeof wfx);
    std::memcpy(&format, &wfx, sizeof format);
    buffer_ = CreateSoundBuffer(size_, &format);
    if (!buffer_) return 0;
    // Clears the buffer so that parts not yet written play as silence.
    FillSoundBufferSilence(buffer_, 0, size_, 1);
    Sleep(10);
    BYTE* data = nullptr;
    DWORD length = 0;
    // The first block is required, but the second is optional, so a short stream can still start.
    if (!FetchBlock(&data, &length) || !data || !length) {
        Stop();
        return 0;
    }
    Write(data, length);
    if (FetchBlock(&data, &length) && data && length) Write(data, length);
    buffer_->SetCurrentPosition(0);
    buffer_->Play(0, 0, audio::DSBPLAY_LOOPING);
    ApplyVolume();
    return 1;
}

int AudioRing::Stop() {
    if (!buffer_) return 1;
    source_->SetState(1);
    buffer_->Stop();
    // Must follow the buffer's Stop, when the cursor has come to rest, and precede the reset to 0,
    // which would lose the last stretch played.
    notePlayed();
    // Estimates what was really heard, as the source runs ahead of the speaker. With llPosition at
    // 10 s and a quarter of the ring played, 3 s are unplayed and the result is 10 - 3 + 2 = 9 s.
    // The 2 s make up for the amount the play thread takes off llPosition after a fetch.
    const LONGLONG unplayed = LONGLONG(size_ - std::min(played_, size_)) * 4000 / size_ * 10'000;
    LONGLONG heard =
        source_->llPosition == 0 ? 40'000'000 - unplayed : source_->llPosition - unplayed + kTwoSeconds;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow.
    heard = std::clamp(heard, source_->llRangeStart, std::max(source_->llRangeStart, source_->llRangeEnd));
    source_->llPosition = heard;
    buffer_->SetCurrentPosition(0);
    FillSoundBufferSilence(buffer_, 0, size_, 1);
    buffer_->Release();
    buffer_ = nullptr;
    CloseSoundDevice();
    return 1;
}

// Returns 1 once for each half played. Only half a ring is subtracted, so bytes played beyond it
// count towards the next half instead of being lost.
int AudioRing::NeedsData() {
    notePlayed();
    if (played_ >= size_ / 2) {
        played_ -= size_ / 2;
        return 1;
    }
    return 0;
}

int AudioRing::FetchBlock(BYTE** data, DWORD* length) {
    *data = nullptr;
    *length = 0;
    // UpdateFrame makes the source produce the next block, which GetAudioData then hands out; the
    // order can't be swapped.
    if (!source_->UpdateFrame(0)) return 0;
    return source_->GetAudioData(data, nullptr, length);
}

int AudioRing::Write(const BYTE* data, DWORD length) {
    if (!data || !buffer_ || length == 0) return 0;
    if (length > size_ / 2) return 1;  // longer than two seconds: dropped
    // A block that crosses the end is split. In a ring of 1000 with write_ at 900, 300 bytes go as
    // 100 at 900 and 200 at 0, leaving write_ at 200.
    const uint32_t first = std::min<uint32_t>(length, size_ - write_);
    WriteSoundBuffer(buffer_, data, write_, first);
    if (first < length) WriteSoundBuffer(buffer_, data + first, 0, length - first);
    write_ = (write_ + length) % size_;
    return 1;
}

// Waits until the sound already written has been played. It returns false only when quit is set; a
// stop request ends the wait early with true.
bool AudioRing::PlayOut(HANDLE quit, const std::atomic<int>* stop) {
    if (!buffer_) return true;
    DWORD cursor = 0, w = 0;
    if (FAILED(buffer_->GetCurrentPosition(&cursor, &w))) return true;
    // Bytes written but not yet played, allowing for the wrap. Equal positions count as nothing
    // left, so the whole ring is silenced and there is no wait.
    const uint32_t ahead = write_ >= cursor ? write_ - cursor : write_ + size_ - cursor;
    // Silence behind what was written, so that the loop never plays older sound again.
    const uint32_t rest = size_ - ahead;
    const uint32_t first = std::min(rest, size_ - write_);
    FillSoundBufferSilence(buffer_, write_, first, 0);
    if (first < rest) FillSoundBufferSilence(buffer_, 0, rest - first, 0);
    uint32_t moved = 0, last = cursor;
    while (moved < ahead) {
        // The movement is added up step by step, because a looping cursor can't simply be compared
        // with the end position.
        if (quit && isSet(quit)) return false;
        if (stop && stop->load()) break;
        Sleep(1);
        if (FAILED(buffer_->GetCurrentPosition(&cursor, &w))) break;
        moved += cursor >= last ? cursor - last : cursor + size_ - last;
        last = cursor;
    }
    return true;
}

int AudioRing::PlayOrStop(int stop) {
    if (!buffer_) return 0;
    return SUCCEEDED(stop ? buffer_->Stop() : buffer_->Play(0, 0, audio::DSBPLAY_LOOPING));
}

int AudioRing::ApplyVolume() {
    if (!source_ || !buffer_) return 0;
    const int level = volumeLevel(source_->nVolume);
    // DirectSound takes hundredths of a decibel: a volume of 50 gives level 90 and -1000, and 0
    // gives -10000. Values outside 0 to 100 leave the buffer's volume or pan unchanged.
    if (source_->nVolume >= 0 && source_->nVolume <= 100) buffer_->SetVolume((level - 100) * 100);
    if (source_->nBalance >= 0 && source_->nBalance <= 100) buffer_->SetPan((source_->nBalance - 50) * 200);
    return 1;
}

// ---- PlaybackEngine

PlaybackEngine* PlaybackEngine::Create(HWND window, const RECT* rect, CStreamSource* source,
                                       VideoPositionCallback video, AudioBlockCallback audioCallback,
                                       uint32_t blockSize, long user) {
    if (!source) return nullptr;
    auto* e = new (std::nothrow) PlaybackEngine;
    if (!e) return nullptr;
    e->source_ = source;
    // An engine gets either a presenter or a ring, never both, depending on the kind of source.
    if (isVideoSource(source)) {
        e->presenter_ = new (std::nothrow) WindowPresenter;
        if (!e->presenter_ || FAILED(e->presenter_->Init(window, rect))) {
            delete e;
            return nullptr;
        }
    } else {
        e->ring_ = new (std::nothrow) AudioRing(source);
        if (!e->ring_) {
            delete e;
            return nullptr;
        }
        // Must not be 0: DeliverAudio steps through a block by this amount and would never finish.
        e->blockSize_ = blockSize == 0 || blockSize > 5000 ? 5000 : blockSize;
    }
    e->videoCallback_ = video;
    e->audioCallback_ = audioCallback;
    e->user_ = user;
    e->runEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    e->quitEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    e->exitedEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Unlike the other three this event resets itself and starts set, so it works as a token: the
    // thread takes it at the end of the media and gives it back after rewinding.
    e->completion_ = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    if (!e->runEvent_ || !e->quitEvent_ || !e->exitedEvent_ || !e->completion_) {
        delete e;
        return nullptr;
    }
    return e;
}

PlaybackEngine::~PlaybackEngine() {
    // The thread uses the ring, the presenter and the events, so it must have ended before they
    // go.
    Shutdown();
    delete ring_;
    delete presenter_;
    for (HANDLE h : {runEvent_, quitEvent_, exitedEvent_, completion_})
        if (h) CloseHandle(h);
}

void PlaybackEngine::Shutdown() {
    if (!thread_) return;
    // Quit is set before the run event, so a sleeping thread that wakes up already finds it.
    SetEvent(quitEvent_);
    SetEvent(runEvent_);
    // Waits without limit, so this mustn't run on the engine's own thread, for instance from one
    // of its callbacks.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

// Leaves the engine paused at the position (state_ 2) with its thread asleep, so playing begins
// only with Resume. Without playMode a first frame or block is decoded here.
int PlaybackEngine::Start(LONGLONG position, int playMode) {
    CStreamSource* s = source_;
    if (isVideo()) {
        if (playMode) {
            s->Open(kOpenPlayback, nullptr);
            s->Seek(position);
            s->SetState(1);
        } else {
            s->Open(kOpenVideoFrames, nullptr);
            s->Seek(position);
            Sleep(5);
            s->UpdateFrame(0);
            // UpdateFrame may have moved the position, so the source is sent back to the requested
            // one.
            s->Seek(position);
            s->SetState(1);
        }
    } else {
        // The ring starts with Resume: a started engine stays silent until then.
        s->Open(kOpenPlayback, nullptr);
        s->Seek(position);
        if (!playMode) s->UpdateFrame(0);
        s->SetState(1);
    }
    state_ = 2;
    if (!thread_) {
        // Shutdown leaves the quit and run events set; a new thread would leave its loop at once
        // if they weren't reset.
        ResetEvent(runEvent_);
        ResetEvent(quitEvent_);
        ResetEvent(exitedEvent_);
        thread_ = platform::win32::CreateThread(nullptr, 0, threadProc, this, 0, nullptr);
        if (!thread_) return 0;
    }
    return 1;
}

int PlaybackEngine::Resume() {
    stopRequest_ = 0;
    CStreamSource* s = source_;
    if (isVideo()) {
        const LONGLONG position =
            std::clamp(s->llPosition, s->llRangeStart, std::max(s->llRangeStart, s->llRangeEnd));
        s->llPosition = position;
        s->Open(kOpenPlayback, nullptr);
        s->Seek(position);
        // The tick at which position 0 would have played: at tick 50,000 and position 3 s the base
        // is 47,000. The thread can later turn elapsed ticks back into a position.
        clockBase_ = GetTickCount() - static_cast<uint32_t>(position / kTimeUnitsPerMs);
    } else if (!ring_->Start(s->llPosition)) {
        return 0;
    }
    state_ = 1;
    // Set last, since the thread may use the source, the ring and the clock as soon as it wakes.
    SetEvent(runEvent_);
    return 1;
}

// Waits until the thread has dropped its current frame or block. runEvent_ must be reset first, or
// the thread would go straight on to another. On the thread itself it returns at once, because run
// calls Seek while frameIdle_ is 0 and would wait for itself.
void PlaybackEngine::waitFrameIdle() {
    if (!thread_ || std::this_thread::get_id() == threadId_.load()) return;
    // Makes the thread give up early at its checkpoints, including the wait in PlayOut.
    stopRequest_ = 1;
    while (frameIdle_.load() != 1) Sleep(1);
    Sleep(1);
    stopRequest_ = 0;
}

int PlaybackEngine::Pause() {
    ResetEvent(runEvent_);
    CStreamSource* s = source_;
    waitFrameIdle();
    if (isVideo()) {
        s->SetState(1);
        // Saved because reopening the source and decoding a frame can both move it.
        const LONGLONG position = s->llPosition;
        s->Open(kOpenVideoFrames, nullptr);
        s->Seek(position);
        s->UpdateFrame(0);
        s->Seek(position);
        s->SetState(1);
        clockBase_ = kNoClock;
    } else {
        // Also sets llPosition to the place last heard, which is where Resume starts the ring
        // again.
        ring_->Stop();
    }
    state_ = 2;
    return 1;
}

int PlaybackEngine::Seek(LONGLONG position) {
    CStreamSource* s = source_;
    if (s->llRangeEnd < s->llRangeStart || s->llRangeEnd < 0) return 0;
    ResetEvent(runEvent_);
    waitFrameIdle();
    // Only the lower bound is applied here; a position past the end goes to the source as it is.
    const LONGLONG target = std::max(position, s->llRangeStart);
    if (isVideo()) {
        // While paused the run event stays reset, so the thread keeps sleeping after the new frame
        // is decoded. The thread itself relies on this branch when it rewinds.
        if (state_ == 2) {
            if (s->Seek(target)) {
                Sleep(5);
                s->UpdateFrame(target);
                s->Seek(target);
            }
            s->SetState(1);
            clockBase_ = kNoClock;
            return 1;
        }
        s->Seek(target);
        clockBase_ = GetTickCount() - static_cast<uint32_t>(position / kTimeUnitsPerMs);
        SetEvent(runEvent_);
        return 1;
    }
    // No ring is playing, so moving the source is enough; Resume starts the ring from llPosition.
    if (state_ == 2) {
        s->SetState(0);
        s->Seek(target);
        s->SetState(1);
        return 1;
    }
    // Stop writes its own estimate into llPosition; Start then seeks to the target, which replaces
    // it.
    ring_->Stop();
    ring_->Start(target);
    SetEvent(runEvent_);
    return 1;
}

// Cuts a block into pieces for the callback, all with the same time: 12,000 bytes at a block size
// of 5000 go as 5000, 5000 and 2000. It returns 0 without a callback or when the callback refuses
// a piece.
int PlaybackEngine::DeliverAudio(BYTE* block, DWORD length, long timeMs) {
    if (!audioCallback_) return 0;
    if (length == 0 || timeMs == -1) return 1;
    for (DWORD at = 0; at < length; at += blockSize_) {
        const DWORD n = std::min<DWORD>(blockSize_, length - at);
        if (!audioCallback_(block + at, n, timeMs, user_)) return 0;
    }
    return 1;
}

DWORD PlaybackEngine::threadProc(void* engine) {
    static_cast<PlaybackEngine*>(engine)->run();
    return 0;
}

void PlaybackEngine::run() {
    CStreamSource* s = source_;
    auto* video = dynamic_cast<CVideoSource*>(s);
    const double rate = video ? video->dFrameRate : 0;
    threadId_ = std::this_thread::get_id();
    for (;;) {
        frameIdle_ = 1;
        // Shutdown sets the run event too, so quit is checked after each wake-up before any work.
        if (WaitForSingleObject(runEvent_, INFINITE) != WAIT_OBJECT_0 || isSet(quitEvent_)) break;
        bool ended = false;
        if (isVideo()) {
            frameIdle_ = 0;
            // frameIdle_ is cleared before this check. In the other order a pausing caller could
            // see the thread as idle just as it starts on a frame.
            if (stopRequest_) continue;
            // Without a new frame the position follows the clock, so playback still moves towards
            // the end.
            if (s->UpdateFrame(0) != 1) {
                const uint32_t base = clockBase_;
                s->llPosition = LONGLONG(GetTickCount() - base) * kTimeUnitsPerMs;
                Sleep(5);
            }
            if (stopRequest_) {
                // The frame was fetched but not shown, so the position goes back by one frame, 40
                // ms at 25 frames a second.
                if (rate > 0) s->llPosition -= LONGLONG(1000.0 / rate * kTimeUnitsPerMs);
                continue;
            }
            IDirectDrawSurface* surface = nullptr;
            if (video) video->GetCurSurface(&surface);
            if (stopRequest_) {
                if (surface) surface->Release();
                continue;
            }
            if (videoCallback_) {
                const LONGLONG p = s->llPosition;
                // The last 5 ms of the range and negative positions are reported as 0.
                const long ms =
                    p > s->llRangeEnd - 5 * kTimeUnitsPerMs || p < 0 ? 0 : long(p / kTimeUnitsPerMs);
                videoCallback_(nullptr, ms, user_);
            }
            if (surface) {
                presenter_->Present(surface);
                surface->Release();
            }
        } else {
            frameIdle_ = 0;
            if (stopRequest_) continue;
            if (!ring_->NeedsData()) {
                frameIdle_ = 1;
                Sleep(1);
                continue;
            }
            BYTE* data = nullptr;
            DWORD length = 0;
            if (!ring_->FetchBlock(&data, &length) || !data || !length) {
                ended = true;
            } else {
                // Sets the position back behind the fetched block. After a fetch that ends at 10 s
                // of a 60 s range, p is 8 s and the callback gets 8000 + 2000 = 10,000 ms. At the
                // end only the remainder is taken off: 61 s becomes 60 s.
                const LONGLONG p = s->llPosition >= s->llRangeEnd
                                       ? s->llPosition - s->llRangeEnd % kTwoSeconds
                                       : s->llPosition - kTwoSeconds;
                s->llPosition = p;
                const LONGLONG ms = std::clamp(p / kTimeUnitsPerMs + 2000, s->llRangeStart / kTimeUnitsPerMs,
                                               std::max(s->llRangeStart, s->llRangeEnd) / kTimeUnitsPerMs);
                DeliverAudio(data, length, static_cast<long>(ms));
                ring_->Write(data, length);
                Sleep(1);
            }
        }
        // Less than 10 ms left counts as the end.
        if (!ended && s->llRangeEnd - s->llPosition >= 100'000) {
            frameIdle_ = 1;
            continue;
        }
        // The end of the media: paused at the start of the range. A pausing caller waits until the
        // source is back at the start (the frame in hand ends here).
        WaitForSingleObject(completion_, INFINITE);
        ResetEvent(runEvent_);
        if (!isVideo()) {
            // Has to be 2 before the Seek below, which would otherwise restart the ring and set
            // the run event again.
            state_ = 2;
            if (!ring_->PlayOut(quitEvent_, &stopRequest_)) {
                SetEvent(completion_);
                break;
            }
            ring_->Stop();
            Seek(0);
            SetEvent(completion_);
            frameIdle_ = 1;
            // A time of -1 tells the callback that the media has ended. It is sent after
            // frameIdle_ is set, so another thread can pause without waiting for the callback to
            // return.
            if (audioCallback_) audioCallback_(nullptr, 0, -1, user_);
        } else {
            // Keeps the last picture on screen for its own length, 40 ms at 25 frames a second.
            if (rate > 0) Sleep(static_cast<DWORD>(1000.0 / rate));
            s->SetState(1);
            if (s->nMediaType == 11) s->Open(kOpenVideoFrames, nullptr);
            state_ = 2;
            const int sought = Seek(0);
            // The window shows the range's first picture again while the engine waits there.
            IDirectDrawSurface* first = nullptr;
            if (sought && video && video->GetCurSurface(&first) == 1 && first) presenter_->Present(first);
            if (first) first->Release();
            SetEvent(completion_);
            frameIdle_ = 1;
            if (videoCallback_) videoCallback_(nullptr, -1, user_);
            // Seek fails when the range is empty or the source refuses nothing else here, so there
            // is no start to wait at and the thread ends.
            if (!sought) break;
        }
        if (isSet(quitEvent_)) break;
    }
    if (isVideo()) {
        s->SetState(1);
    } else {
        ring_->Stop();
    }
    state_ = 0;
    frameIdle_ = 1;
    SetEvent(exitedEvent_);
}

// Takes the engines of one source, or all of them for null, off the list.
void StopEnginesOf(CStreamSource* source) {
    std::vector<PlaybackEngine*> gone;
    {
        std::lock_guard<std::mutex> lock(enginesLock());
        auto& list = engines();
        for (auto it = list.begin(); it != list.end();) {
            if (!source || (*it)->source() == source) {
                gone.push_back(*it);
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Deleted outside the lock, because each delete waits for a thread whose callback may itself
    // need the list.
    for (PlaybackEngine* e : gone) delete e;
}

void StopAllEngines() {
    StopEnginesOf(nullptr);
}

}  // namespace medialib

using namespace medialib;

namespace {

CStreamSource* engineSource(StreamHandle stream) {
    if (!stream || !libraryState().StreamTable) return nullptr;
    return KtrGetStreamSourceFromStreamHandle(stream);
}

// Only engines that started get here; the start functions delete the others themselves.
void* keep(PlaybackEngine* e) {
    std::lock_guard<std::mutex> lock(enginesLock());
    engines().push_back(e);
    return e;
}

}  // namespace

void* KtrVideoPlayStart(StreamHandle stream, HWND window, RECT* rect, long start, unsigned long unit,
                        VideoPositionCallback callback, long user, int playMode) {
    CStreamSource* s = engineSource(stream);
    if (!s) return nullptr;
    LONGLONG position = 0;
    // Unit 1 is milliseconds and 2 is a frame number: frame 50 at 25 frames a second is 2 s. Other
    // units, or a source without a frame rate, start at 0.
    if (unit == 1) {
        position = LONGLONG(start) * kTimeUnitsPerMs;
    } else if (unit == 2) {
        auto* v = dynamic_cast<CVideoSource*>(s);
        if (v && isVideoSource(s) && v->dFrameRate > 0)
            position = LONGLONG(start / v->dFrameRate * kTimeUnitsPerSecond);
    }
    PlaybackEngine* e = PlaybackEngine::Create(window, rect, s, callback, nullptr, 0, user);
    if (!e) return nullptr;
    if (!e->Start(position, playMode)) {
        delete e;
        return nullptr;
    }
    return keep(e);
}
KTR_ORDINAL(130, KtrVideoPlayStart);

void* KtrVideoPlayStart2(StreamHandle stream, HWND window, RECT* rect, long start, unsigned long unit,
                         VideoPositionCallback callback, long user, int playMode) {
    return KtrVideoPlayStart(stream, window, rect, start, unit, callback, user, playMode);
}
KTR_ORDINAL(14, KtrVideoPlayStart2);

void* KtrAudioPlayStart(StreamHandle stream, long startMs, AudioBlockCallback callback,
                        unsigned long blockSize, long user, int playMode) {
    CStreamSource* s = engineSource(stream);
    if (!s) return nullptr;
    const LONGLONG position = LONGLONG(startMs) * kTimeUnitsPerMs;
    PlaybackEngine* e =
        PlaybackEngine::Create(nullptr, nullptr, s, nullptr, callback,
                               static_cast<uint32_t>(std::min<unsigned long>(blockSize, 5000)), user);
    if (!e) return nullptr;
    if (!e->Start(position, playMode)) {
        delete e;
        return nullptr;
    }
    if (!playMode) e->Pause();
    // Start may have decoded a block and moved the position; this puts it back to where Resume
    // should begin.
    s->llPosition = position;
    return keep(e);
}
KTR_ORDINAL(96, KtrAudioPlayStart);

void* KtrAudioPlayStart2(StreamHandle stream, long startMs, AudioBlockCallback callback,
                         unsigned long blockSize, long user, int playMode) {
    return KtrAudioPlayStart(stream, startMs, callback, blockSize, user, playMode);
}
KTR_ORDINAL(15, KtrAudioPlayStart2);

int KtrPlayEngineStop(void* engine) {
    PlaybackEngine* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(enginesLock());
        auto& list = engines();
        // The pointer is only compared until it is found in the list, so an engine already stopped
        // gives 0. Erasing it under the lock keeps two callers from deleting the same one.
        auto it = std::find(list.begin(), list.end(), static_cast<PlaybackEngine*>(engine));
        if (it == list.end()) return 0;
        found = *it;
        list.erase(it);
    }
    delete found;
    return 1;
}
