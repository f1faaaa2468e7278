// CWmfVideoSource: a Windows Media file (.wmv, .wma, .asf, .asx) read through the maker's reader
// library, pictures as 24-bit surfaces and sound as PCM blocks for millisecond ranges.
#pragma once

#include <vector>

#include "medialib/stream_source.h"
#include "medialib/velbrix_binding.h"

class CWmfVideoSource : public CVideoSource {
  public:
    explicit CWmfVideoSource(const WCHAR* file);
    ~CWmfVideoSource() override;

    int Open(int mode, void* arg) override;
    int Close() override;
    int InitProperty() override;
    int Seek(LONGLONG position) override;
    int UpdateFrame(LONGLONG time) override;
    int SetState(int stopped) override;
    int GetAudioFormat(WAVEFORMATEX* format) const override;
    int SetVolume(int volume, int balance) override;
    // The block stays the source's until the next call or Close.
    int GetAudioData(BYTE** data, DWORD* length, DWORD* actual) override;
    int ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) override;
    int GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    int SetPlaySpeed(double speed) override;
    double GetPlaySpeed() override;
    int GetFrame(LONGLONG time, IDirectDrawSurface** frame) override;

    LONGLONG audioPosition() const { return audioPosition_; }
    LONGLONG frameTime() const { return frameTime_; }

  private:
    // The reader's packed DIB into a new 24-bit surface of the source's size; null on failure.
    IDirectDrawSurface* pictureFrom(const void* frame);
    void freeAudioBlock();

    BYTE* lastAudio_ = nullptr;  // the reader's global block handed out last
    double playSpeed_ = 1.0;
    LONG audioDurationMs_ = 0, videoDurationMs_ = 0;
    LONGLONG audioPosition_ = 0;
    LONGLONG frameTime_ = 0;
    WAVEFORMATEX readerFormat_{};
    medialib::WmfReader reader_ = nullptr;
    void* lastFrame_ = nullptr;
    std::vector<BYTE> flipped_;  // the picture's rows top-down, kept for the next picture
};

namespace medialib {
CStreamSource* CreateWmfVideoSource(const WCHAR* path);
// The Windows Media file test of Open: the reader's answer once bound, else the extension.
int IsWmfFile(const WCHAR* path);
}  // namespace medialib
