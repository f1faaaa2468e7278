// The stream source classes: every media file the library reads sits behind CStreamSource. The field
// order and the order of the virtual operations are a binary interface with other deliverables.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/dshow/media_type.h"
#include "platform/win32/windef.h"

using platform::ddraw::IDirectDrawSurface;
using platform::dshow::WAVEFORMATEX;

// Times are 100-ns units.
constexpr LONGLONG kTimeUnitsPerSecond = 10'000'000;
constexpr LONGLONG kTimeUnitsPerMs = 10'000;

// Open mode bits.
constexpr int kOpenPlayback = 1;
constexpr int kOpenVideoFrames = 2;
constexpr int kOpenVideoFramesAlt = 4;
constexpr int kOpenAudioData = 8;
constexpr int kOpenDvHalf = 0x20;
constexpr int kOpenDvFull = 0x40;

// UpdateFrame results.
constexpr int kUpdateFailed = 0;
constexpr int kUpdateReady = 1;
constexpr int kUpdateEnd = 2;

class CStreamSource {
  public:
    explicit CStreamSource(const WCHAR* file);
    CStreamSource(const CStreamSource& other);
    CStreamSource& operator=(const CStreamSource& other);
    virtual ~CStreamSource();

    virtual int Open(int mode, void* arg) = 0;
    virtual int Close() = 0;
    virtual int InitProperty() = 0;
    virtual int Seek(LONGLONG position) = 0;
    virtual int UpdateFrame(LONGLONG time) = 0;
    virtual int SetState(int stopped) = 0;
    virtual int GetAudioFormat(WAVEFORMATEX* format) const;
    virtual int SetVolume(int volume, int balance) = 0;
    // The buffer stays the source's, valid until the next UpdateFrame.
    virtual int GetAudioData(BYTE** data, DWORD* length, DWORD* actual) = 0;
    // A new buffer (operator new[]) that the caller frees with delete[].
    virtual int ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) = 0;
    virtual int GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) = 0;
    virtual int GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) = 0;
    virtual int SetPlaySpeed(double speed) = 0;
    virtual double GetPlaySpeed() = 0;

    int nFirstOpen = 1;
    int nOpenMode = 0;
    WAVEFORMATEX wfxAudio{};
    int nFileState = -1;  // 1: a readable regular file of size above 0; -1 otherwise
    int bWmfSeekable = 0;
    int nSourceFlag = 0;  // the DirectShow audio source's own (cleared so that copies read a value)
    WCHAR szAudioFormat[260]{};
    LONGLONG llDuration = 20'000'000;
    LONGLONG llRangeStart = 0;
    LONGLONG llRangeEnd = 20'000'000;
    LONGLONG llPosition = 0;
    WCHAR szFile[260]{};
    int nMediaType = 0;
    int nVolume = 100;
    int nBalance = 50;
};

class CVideoSource : public CStreamSource {
  public:
    explicit CVideoSource(const WCHAR* file);
    CVideoSource(const CVideoSource& other);
    CVideoSource& operator=(const CVideoSource& other);
    ~CVideoSource() override;

    // Seeks, updates and hands out the frame at time with one reference for the caller.
    virtual int GetFrame(LONGLONG time, IDirectDrawSurface** frame) = 0;
    // The frame at time as a packed DIB (the caller's), the one GetFrame hands out; null without one.
    virtual HGLOBAL GetFrameDib(LONGLONG time);
    // pSurface with a reference added; 0 (and null) when there is none.
    virtual int GetCurSurface(IDirectDrawSurface** surface);
    virtual void SetActiveStream(int stream);
    virtual int GetActiveStream();

    IDirectDrawSurface* pSurface = nullptr;  // one reference, the source's
    WCHAR szVideoFormat[260]{};
    int bHasAudio = 1;
    int nWidth = 0;
    int nHeight = 0;
    double dFrameRate = 24.0;
    int nFrameCount = 0;
    int nActiveStream = 0;  // 0 video leads, 1 audio leads
    DWORD dwBitRate = 0;
};

class CAudioSource : public CStreamSource {
  public:
    explicit CAudioSource(const WCHAR* file);
    CAudioSource(const CAudioSource& other);
    CAudioSource& operator=(const CAudioSource& other);
    ~CAudioSource() override;

    int GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int SetPlaySpeed(double speed) override;
    double GetPlaySpeed() override;
};

// A video source is one with a media type of 8 or more (a negative code counts as video).
inline bool isVideoSource(const CStreamSource* s) {
    return s && !(s->nMediaType >= 0 && s->nMediaType < 8);
}
inline bool isAudioSource(const CStreamSource* s) {
    return s && s->nMediaType >= 0 && s->nMediaType < 8;
}
