// The DirectShow video source: AVI (DV included), MPEG and, opened as video, Windows Media files, read
// through multimedia streams into one system-memory DirectDraw surface and, for audio data, a memory
// block of 100 ms.
#pragma once

#include "medialib/stream_source.h"
#include "platform/dshow/media_streams.h"

namespace platform::dshow {
struct IMediaStream;
}

class CDShowVideoSource : public CVideoSource {
  public:
    explicit CDShowVideoSource(const WCHAR* path);
    ~CDShowVideoSource() override;

    int Open(int mode, void* arg) override;
    int Close() override;
    int InitProperty() override;
    int Seek(LONGLONG position) override;
    int UpdateFrame(LONGLONG time) override;
    int SetState(int stopped) override;
    int SetVolume(int volume, int balance) override;
    int GetAudioData(BYTE** data, DWORD* length, DWORD* actual) override;
    int ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) override;
    int GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int SetPlaySpeed(double speed) override;
    double GetPlaySpeed() override { return dPlaySpeed; }
    int GetFrame(LONGLONG time, IDirectDrawSurface** frame) override;
    HGLOBAL GetFrameDib(LONGLONG time) override;

    platform::dshow::IDirectDrawMediaStream* pDrawMediaStream = nullptr;
    platform::dshow::IDirectDrawStreamSample* pDrawSample = nullptr;
    platform::dshow::IMediaStream* pVideoMediaStream = nullptr;
    platform::dshow::IMediaStream* pAudioMediaStream = nullptr;
    platform::dshow::IAMMultiMediaStream* pVideoMultiStream = nullptr;
    platform::dshow::IAMMultiMediaStream* pAudioMultiStream = nullptr;
    platform::dshow::IAudioMediaStream* pAudioStream = nullptr;
    platform::dshow::IAudioStreamSample* pAudioSample = nullptr;
    platform::dshow::IAudioData* pAudioData = nullptr;
    DWORD nSurfaceBits = 24;
    BYTE* pAudioBuffer = nullptr;
    DWORD nDvResolution = 1001;
    double dPlaySpeed = 1.0;
    int bWindowsMedia = 0;
    int bDivXInGraph = 0;
    int bFramesFromSamples = 0;
    int nInfoKind = 0;

  private:
    // Seeks and updates the sample until pSurface holds the picture at time.
    bool seekFrame(LONGLONG time);
    // pSurface as a new 24-bit surface.
    int copyFrame(IDirectDrawSurface** out);
    int rawSeek(LONGLONG position);
    platform::dshow::IAMMultiMediaStream* primaryStream() const;
    int openSteps(int mode, const WAVEFORMATEX* format);
    int openVideoSample(bool windowsMedia, int wmWidth, int wmHeight);
    int openAudioSample(int mode, const WAVEFORMATEX* format);
    void releaseStreams();
};

namespace medialib {

// DV decoding set-up of a multimedia stream's graph; 1 when the resolution was set and rendered.
int SetUpDvPath(platform::dshow::IAMMultiMediaStream* stream, DWORD resolution);
// The MPEG type of a file as KtrGetMPEGType answers it (0 none, 1 MPEG-1, 2 MPEG-2, 4 MP4); -1 refused.
int MpegTypeOf(LPCWSTR path);
// The bit rate (bits/s) of the file's first MPEG sequence header; 0 when none.
DWORD MpegSequenceBitRate(LPCWSTR path);
// Windows Media files that report themselves unseekable may be opened (KtrSetUnSeekableWMFFlag).
int& UnseekableWmfAllowed();

}  // namespace medialib
