// CGifVideoSource: an animated GIF as a silent video stream; frames are the images composed in order
// onto the logical screen.
#pragma once

#include <cstdint>
#include <vector>

#include "medialib/gif_decoder.h"
#include "medialib/stream_source.h"

class CGifVideoSource : public CVideoSource {
  public:
    explicit CGifVideoSource(const WCHAR* file);
    ~CGifVideoSource() override;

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

    // The frame shown at `ms` milliseconds: the frame count once the delays are used up.
    size_t FrameIndexAt(LONGLONG ms) const;
    const std::vector<DWORD>& delaysMs() const { return delays_; }
    const medialib::GifImage& image() const { return image_; }
    // Decoding limits of this source (before Open).
    medialib::GifLimits limits;

  private:
    bool compose(size_t index);
    void fillRect(int left, int top, int width, int height);

    medialib::GifImage image_;
    bool open_ = false;
    std::vector<DWORD> delays_;
    uint32_t background_ = 0;  // blue | green << 8 | red << 16
    // The canvas (top row first, blue, green, red) as it stands after frame `composed_`.
    std::vector<uint8_t> canvas_;
    long long composed_ = -1;
    // The canvas under the last drawn frame when its disposal restores it.
    std::vector<uint8_t> saved_;
};

namespace medialib {
CStreamSource* CreateGifSource(const WCHAR* path);
}
