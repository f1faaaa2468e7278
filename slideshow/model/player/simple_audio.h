// CSimpleAudio: one audio file played by a multimedia stream through the default audio renderer, with
// the MPEG splitter and layer-3 decoder in its graph for files other than Windows Media.
#pragma once

#include <cstdint>

#include "platform/dshow/multimedia_stream.h"

namespace SLIDESHOW {

class CSimpleAudio {
  public:
    // Paths longer than 256 characters are not kept (Open then fails).
    explicit CSimpleAudio(const char16_t* path);
    virtual ~CSimpleAudio();
    CSimpleAudio(const CSimpleAudio&) = delete;
    CSimpleAudio& operator=(const CSimpleAudio&) = delete;

    bool Open();
    bool Close();
    // 100-ns units; -1 without a stream.
    int64_t GetPosition();
    // An MPEG-path file longer than 1 s is never started before 0.5 s.
    bool Seek(int64_t time);
    // Stops (true) or runs (false) the stream.
    bool Pause(bool stop);
    // 0..100 on the renderer's scale of hundredths of a decibel: 0 silent, 10 -4500, 11 -1800, 100 full.
    bool SetVolume(uint16_t volume);
    // The volume the graph was given for a value (hundredths of a decibel).
    static long VolumeOf(uint16_t volume);

    char16_t szFile[260] = {};
    platform::dshow::IAMMultiMediaStream* pStream = nullptr;
    int64_t llDuration = 0;
    int bMpegPath = 0;
};

}  // namespace SLIDESHOW
