// Where the audio renderer's PCM goes: a null sink (counts, and records when asked) or a WAV file.
// By default the sound layer's output; tests may choose theirs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/dshow/media_type.h"

namespace platform::dshow {

class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual bool open(const WAVEFORMATEX& format) = 0;
    virtual void write(const uint8_t* data, size_t size) = 0;
    virtual void close() = 0;
};

// Keeps the count of bytes played and, with a record, the bytes themselves.
class NullAudioSink final : public AudioSink {
  public:
    struct Record {
        std::mutex lock;
        WAVEFORMATEX format{};
        std::vector<uint8_t> bytes;
        uint64_t played = 0;
    };
    explicit NullAudioSink(std::shared_ptr<Record> record = nullptr) : record_(std::move(record)) {}
    bool open(const WAVEFORMATEX& format) override;
    void write(const uint8_t* data, size_t size) override;
    void close() override {}
    uint64_t played() const { return played_; }

  private:
    std::shared_ptr<Record> record_;
    uint64_t played_ = 0;
};

// Writes a canonical PCM WAV file (RIFF, "fmt " of 16 bytes, "data"), the sizes filled in at close.
class WavFileSink final : public AudioSink {
  public:
    explicit WavFileSink(std::string path) : path_(std::move(path)) {}
    ~WavFileSink() override;
    bool open(const WAVEFORMATEX& format) override;
    void write(const uint8_t* data, size_t size) override;
    void close() override;

  private:
    std::string path_;
    std::FILE* file_ = nullptr;
    uint32_t bytes_ = 0;
};

// Plays through the default sound output (a sound device, or the null or WAV-file output of the sound
// layer); what is still queued when it closes is dropped.
class PcmOutputSink final : public AudioSink {
  public:
    PcmOutputSink();
    ~PcmOutputSink() override;
    bool open(const WAVEFORMATEX& format) override;
    void write(const uint8_t* data, size_t size) override;
    void close() override;
    // Bytes the output consumed so far (0 when closed).
    uint64_t played();

  private:
    std::unique_ptr<audio::PcmStream> stream_;
};

using AudioSinkFactory = std::function<std::unique_ptr<AudioSink>()>;
// The sink each audio renderer opens when it starts (null: a PcmOutputSink).
void setAudioSinkFactory(AudioSinkFactory factory);
std::unique_ptr<AudioSink> makeAudioSink();

}  // namespace platform::dshow
