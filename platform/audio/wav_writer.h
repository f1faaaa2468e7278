// A PCM WAV file written as sound arrives; the header's sizes are set when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/audio/pcm_output.h"

namespace platform::audio {

class WavWriter {
  public:
    WavWriter(const std::string& path, const PcmFormat& format);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool ok() const { return file_ != nullptr; }
    void write(const uint8_t* data, size_t bytes);
    // Sets the sizes and closes the file (also done by the destructor).
    void close();

  private:
    void writeHeader();
    std::FILE* file_ = nullptr;
    PcmFormat format_;
    uint64_t dataBytes_ = 0;
};

}  // namespace platform::audio
