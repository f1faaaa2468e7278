// CMp4VideoSource: the video source of files the maker's MP4/3GP engine decodes, pictures asked for at
// millisecond times and copied into surfaces. It delivers no sound data.
#pragma once

#include "medialib/mp4_engine_binding.h"
#include "medialib/stream_source.h"

namespace medialib {

class CMp4VideoSource : public CVideoSource {
  public:
    explicit CMp4VideoSource(const WCHAR* file);
    ~CMp4VideoSource() override;
    CMp4VideoSource(const CMp4VideoSource&) = delete;
    CMp4VideoSource& operator=(const CMp4VideoSource&) = delete;

    int Open(int mode, void* arg) override;
    int Close() override { return 1; }
    int InitProperty() override { return 1; }
    int Seek(LONGLONG) override { return 1; }
    int UpdateFrame(LONGLONG time) override;
    int SetState(int) override { return 1; }
    int SetVolume(int, int) override { return 1; }
    int GetAudioData(BYTE** data, DWORD* length, DWORD* actual) override;
    int ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) override;
    int GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int SetPlaySpeed(double) override { return 1; }
    double GetPlaySpeed() override { return 1.0; }
    int GetFrame(LONGLONG time, IDirectDrawSurface** frame) override;

    Mp4Handle hManager = nullptr;
    Mp4Handle hDecoder = nullptr;
    int bFileOpen = 0;
    Mp4FileParams fileParams{};
    Mp4VideoParams videoParams{};
    Mp4AudioParams audioParams{};
    WAVEFORMATEX wfxRequested{};
    IDirectDrawSurface* pSecondSurface = nullptr;
    double dPlaySpeed = 1.0;

  private:
    void releaseEngine();
};

// The factory's constructor of the source.
CStreamSource* CreateMp4VideoSource(const WCHAR* path);

}  // namespace medialib
