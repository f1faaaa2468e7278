// The stream playback engine: a play thread that paces a stream source's pictures onto a window through
// the window presenter, or feeds its sound into a four-second DirectSound ring and hands each block to a
// callback. Only the start exports and the engine stop are public; resume, pause and seek are internal.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "medialib/kinetra.h"
#include "medialib/stream_source.h"
#include "medialib/window_presenter.h"
#include "platform/audio/dsound.h"
#include "platform/win32/windef.h"

extern "C" {
typedef int (*VideoPositionCallback)(void* reserved, long positionMs, long user);
typedef int (*AudioBlockCallback)(unsigned char* data, unsigned long length, long timeMs, long user);
}

namespace medialib {

class AudioRing {
  public:
    explicit AudioRing(CStreamSource* source) : source_(source) {}
    ~AudioRing() { Stop(); }
    AudioRing(const AudioRing&) = delete;
    AudioRing& operator=(const AudioRing&) = delete;

    int Start(LONGLONG position);
    int Stop();
    int NeedsData();
    int FetchBlock(BYTE** data, DWORD* length);
    int Write(const BYTE* data, DWORD length);
    int PlayOrStop(int stop);
    int ApplyVolume();
    // Fills the ring behind the written sound with silence and waits until the cursor has played what
    // was written, or `stop` is raised; false when `quit` is set first.
    bool PlayOut(HANDLE quit, const std::atomic<int>* stop = nullptr);

    uint32_t size() const { return size_; }
    uint32_t writePosition() const { return write_; }

  private:
    void notePlayed();

    CStreamSource* source_;
    platform::audio::IDirectSoundBuffer* buffer_ = nullptr;
    uint32_t size_ = 0;
    uint32_t write_ = 0;
    uint32_t lastCursor_ = 0;
    uint32_t played_ = 0;
    uint16_t bitsPerSample_ = 0;
};

class PlaybackEngine {
  public:
    // Null when the source is missing or its presenter (video) or ring (sound) cannot be made.
    static PlaybackEngine* Create(HWND window, const RECT* rect, CStreamSource* source,
                                  VideoPositionCallback video, AudioBlockCallback audio, uint32_t blockSize,
                                  long user);
    // Stops the play thread (quit event, join) first.
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    int Start(LONGLONG position, int playMode);
    int Resume();
    int Pause();
    int Seek(LONGLONG position);
    int DeliverAudio(BYTE* block, DWORD length, long timeMs);
    // Sets the quit event, lets the thread run to it and waits for its end.
    void Shutdown();

    int state() const { return state_.load(); }
    CStreamSource* source() const { return source_; }
    uint32_t blockSize() const { return blockSize_; }
    WindowPresenter* presenter() const { return presenter_; }
    AudioRing* ring() const { return ring_; }

  private:
    PlaybackEngine() = default;
    static DWORD threadProc(void* engine);
    void run();
    bool isVideo() const { return ring_ == nullptr; }
    // Called by a caller's thread: raises the stop request until the play thread has no frame or block
    // in hand (at once on the play thread itself, or without one).
    void waitFrameIdle();

    HANDLE runEvent_ = nullptr, quitEvent_ = nullptr, exitedEvent_ = nullptr, completion_ = nullptr;
    CStreamSource* source_ = nullptr;
    WindowPresenter* presenter_ = nullptr;
    AudioRing* ring_ = nullptr;
    HANDLE thread_ = nullptr;
    VideoPositionCallback videoCallback_ = nullptr;
    AudioBlockCallback audioCallback_ = nullptr;
    uint32_t blockSize_ = 5000;
    long user_ = 0;
    std::atomic<int> state_{0};
    std::atomic<uint32_t> clockBase_{0xFFFFFFFFu};
    // A pausing caller raises the request and waits until the play thread has no frame in hand. Each
    // engine has its own pair: shared ones let one engine's idle thread release another's Pause while
    // that engine's thread still used its source.
    std::atomic<int> stopRequest_{0};
    std::atomic<int> frameIdle_{1};
    std::atomic<std::thread::id> threadId_{};
};

// Stops and frees every engine on the source (before the source goes), or every engine.
void StopEnginesOf(CStreamSource* source);
void StopAllEngines();

}  // namespace medialib

extern "C" {
void* KtrVideoPlayStart(StreamHandle stream, HWND window, RECT* rect, long start, unsigned long unit,
                        VideoPositionCallback callback, long user, int playMode);
void* KtrVideoPlayStart2(StreamHandle stream, HWND window, RECT* rect, long start, unsigned long unit,
                         VideoPositionCallback callback, long user, int playMode);
void* KtrAudioPlayStart(StreamHandle stream, long startMs, AudioBlockCallback callback,
                        unsigned long blockSize, long user, int playMode);
void* KtrAudioPlayStart2(StreamHandle stream, long startMs, AudioBlockCallback callback,
                         unsigned long blockSize, long user, int playMode);
// Stops and frees an engine of the start exports; 0 for one that is not (or no longer) running.
int KtrPlayEngineStop(void* engine);
}
