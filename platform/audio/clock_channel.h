// The clock-paced output channel of the null and WAV sinks: while started, each question pulls from the
// source the frames that the platform clock's time since the start has consumed.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/audio/wav_writer.h"

namespace platform::audio {

class ClockChannel final : public OutputChannel {
  public:
    // `writer` null: the null sink.
    ClockChannel(const PcmFormat& format, PcmSource* source, std::unique_ptr<WavWriter> writer);
    ~ClockChannel() override;

    void start() override;
    void stop() override;
    bool running() const override;
    uint64_t framesPlayed() override;
    const PcmFormat& format() const override { return format_; }

  private:
    void catchUp();
    PcmFormat format_;
    PcmSource* source_;
    std::unique_ptr<WavWriter> writer_;
    mutable std::recursive_mutex mutex_;
    bool running_ = false;
    long long startTime_ = 0;
    uint64_t framesAtStart_ = 0;
    uint64_t frames_ = 0;
    std::vector<uint8_t> chunk_;
};

}  // namespace platform::audio
