// CPictureSource: one still picture (a packed DIB) as a 4-second video source of one frame.
#pragma once

#include "medialib/stream_source.h"

class CPictureSource : public CVideoSource {
  public:
    // The DIB stays the caller's; the source keeps a 24-bit surface of at most 800 x 600 pixels.
    explicit CPictureSource(HGLOBAL dib);
    ~CPictureSource() override;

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
    double GetPlaySpeed() override;
    int GetFrame(LONGLONG time, IDirectDrawSurface** frame) override;

    // Pictures above this many pixels are kept reduced to fit 800 x 600.
    static constexpr int kMaxPixels = 800 * 600;
};
