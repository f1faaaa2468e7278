// DV on the write side: the DV stream muxer (FFmpeg's dv muxer into memory: DV frames with the sound
// woven in) and the type-1 AVI writer of whole DV frames, our own RIFF code (FFmpeg writes only type 2).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform::dshow {

class DvStreamMuxer {
  public:
    DvStreamMuxer();
    ~DvStreamMuxer();
    DvStreamMuxer(const DvStreamMuxer&) = delete;
    DvStreamMuxer& operator=(const DvStreamMuxer&) = delete;
    // Pictures of `pal` DV (else NTSC) and 16-bit stereo sound at a DV rate (32,000, 44,100, 48,000).
    bool open(bool pal, int sampleRate);
    // Appends the whole DV frames the muxer finished.
    bool addVideo(const uint8_t* frame, size_t size, std::vector<std::vector<uint8_t>>* frames);
    bool addAudio(const uint8_t* pcm, size_t size, std::vector<std::vector<uint8_t>>* frames);
    size_t frameSize() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class DvAviWriter {
  public:
    DvAviWriter() = default;
    ~DvAviWriter();
    DvAviWriter(const DvAviWriter&) = delete;
    DvAviWriter& operator=(const DvAviWriter&) = delete;
    bool begin(const std::string& path, bool pal);
    // One whole DV frame; false when the write failed (the file is then incomplete).
    bool write(const uint8_t* frame, size_t size);
    // Index and headers; false when a write failed at any point.
    bool finish();

  private:
    bool put(const void* data, size_t size);
    FILE* file_ = nullptr;
    bool pal_ = true, failed_ = false;
    uint32_t frames_ = 0, frameSize_ = 0;
    uint64_t moviStart_ = 0;
    std::vector<uint32_t> offsets_, sizes_;
};

}  // namespace platform::dshow
