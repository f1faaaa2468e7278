// What a multimedia stream's sink pin and its stream share: the picture or PCM that graph threads
// deliver and the stream samples take, with the waits on both sides. Internal to the media layer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/media_type.h"

namespace platform::dshow {

struct StreamChannel {
    explicit StreamChannel(bool isVideo) : video(isVideo) {}

    const bool video;
    std::mutex lock;
    std::condition_variable changed;
    bool connected = false;
    bool active = false;   // the filter is paused or running
    bool running = false;  // the multimedia stream is in STREAMSTATE_RUN
    bool flushing = false;
    bool ended = false;  // end of stream received
    LONGLONG segmentStart = 0;
    LONGLONG position = 0;   // start of the latest data a sample took
    LONGLONG takenEnd = -1;  // end of the latest data a sample took since the last seek; -1 none
    bool prerolled = false;

    // Video: the connected picture (bottom-up 32-bit) and the one picture waiting.
    int width = 0, height = 0;
    LONGLONG frameTime = 0;
    std::vector<uint8_t> frame;
    bool framePending = false;
    LONGLONG frameStart = 0, frameEnd = 0;

    // Audio: the connected format, the wanted format and the converted bytes waiting.
    WAVEFORMATEX input{};
    WAVEFORMATEX wanted{};
    bool wantedSet = false;
    std::vector<uint8_t> fifo;
    size_t fifoRead = 0;
    LONGLONG fifoTime = 0;  // time of the byte at fifoRead
    bool fifoTimed = false;
    double resamplePos = 0;      // position in input frames relative to the current block
    std::vector<int> lastFrame;  // the previous input frame per channel, for interpolation

    size_t fifoBytes() const { return fifo.size() - fifoRead; }
    // The format samples are filled in: the wanted one, else the connected one.
    const WAVEFORMATEX& output() const { return wantedSet ? wanted : input; }
};

// Appends `bytes` of PCM in the channel's input format to its FIFO in its output format. Called with
// the channel's lock held. Drops input before the segment start (after a seek).
void AppendPcm(StreamChannel& c, const uint8_t* data, size_t bytes, LONGLONG start, bool timed);

}  // namespace platform::dshow
