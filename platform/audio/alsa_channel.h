// The ALSA output channel: a device thread pulls from the source as the default PCM device plays.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "platform/audio/pcm_output.h"

struct _snd_pcm;

namespace platform::audio {

class AlsaChannel final : public OutputChannel {
  public:
    // Null when the default device does not open with this format.
    static std::unique_ptr<AlsaChannel> open(const PcmFormat& format, PcmSource* source);
    ~AlsaChannel() override;

    void start() override;
    void stop() override;
    bool running() const override { return running_; }
    uint64_t framesPlayed() override;
    const PcmFormat& format() const override { return format_; }

  private:
    AlsaChannel(const PcmFormat& format, PcmSource* source, _snd_pcm* pcm);
    void run();
    PcmFormat format_;
    PcmSource* source_;
    _snd_pcm* pcm_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> framesWritten_{0};
    std::thread thread_;
};

// Whether ALSA's default playback device opens at all.
bool alsaDeviceAvailable();

}  // namespace platform::audio
