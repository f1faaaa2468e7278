// Sound output: PCM played on the default output, which is ALSA's default device, the null sink (sound
// is consumed at its rate on the platform clock and dropped) or the WAV-file sink (what is consumed is
// written to a file, byte for byte).
//
// Choice of the default output: setOutput(), else KV_AUDIO_OUTPUT ("alsa", "null" or "wav:/path.wav"),
// else ALSA when the clock runs in real time and the device opens, else the null sink. The ALSA device
// is "default" unless KV_ALSA_DEVICE names another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/mm_types.h"

namespace platform::audio {

struct PcmFormat {
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)

    uint32_t frameBytes() const { return channels * ((bitsPerSample + 7u) / 8u); }
    uint32_t bytesPerSecond() const { return sampleRate * frameBytes(); }
    bool valid() const;
};
// The PCM format of a WAVEFORMATEX; an invalid format for anything else.
PcmFormat pcmFormatOf(const WAVEFORMATEX& wf);

enum class OutputKind { Default, Null, Wav, Alsa };
// Sets the default output for channels opened from now on. With Wav, channel n (from 0) writes `wavPath`
// for n = 0 and "<stem>-<n><ext>" after it; the count restarts at every call.
void setOutput(OutputKind kind, const std::string& wavPath = {});
// The output a channel opened now would use (Default resolved).
OutputKind currentOutput();

// Whether the programs see a sound device (waveOutGetNumDevs, DirectSoundCreate); present by default.
void setDevicePresent(bool present);
bool devicePresent();
// Makes DirectSoundCreate answer that another program holds the device.
void setDeviceAllocated(bool allocated);
bool deviceAllocated();

// What an output channel pulls its sound from: fills up to `bytes` (whole frames) and returns how many
// it gave; fewer means nothing more to play for now.
class PcmSource {
  public:
    virtual size_t readPcm(uint8_t* out, size_t bytes) = 0;

  protected:
    ~PcmSource() = default;
};

// One sound played by an output. It pulls from its source while started: the clock-paced sinks (null,
// WAV) pull, whenever the channel is asked, what the clock time since the start has consumed; ALSA pulls
// on its own thread as the device plays.
class OutputChannel {
  public:
    virtual ~OutputChannel() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // Frames of time consumed since the channel opened (up to now), after pulling them.
    virtual uint64_t framesPlayed() = 0;
    virtual const PcmFormat& format() const = 0;
};

// Null when the format is invalid or the output cannot be opened. `source` must outlive the channel.
std::unique_ptr<OutputChannel> openOutputChannel(const PcmFormat& format, PcmSource* source);

// "Play PCM to the default output" for renderers: bytes written are queued and played in order.
class PcmStream {
  public:
    // Null when the format is invalid or no output opens. The stream starts paused.
    static std::unique_ptr<PcmStream> open(const PcmFormat& format);
    ~PcmStream();

    // Queues whole frames (a partial frame at the end is kept for the next write); returns `bytes`.
    size_t write(const void* data, size_t bytes);
    void start();
    void pause();
    // Drops what is queued and not yet played.
    void flush();
    // Waits on the platform clock until everything queued has played (returns at once when paused).
    void drain();
    // Bytes consumed by the output so far, and bytes still queued.
    uint64_t bytesPlayed();
    size_t bytesQueued();
    const PcmFormat& format() const;

  private:
    struct Impl;
    explicit PcmStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::audio
