// Writes encoded packets into a file through one of FFmpeg's muxers (MPEG program streams, MP4): streams
// with their codec parameters and extra data, packets timed in 100-ns units. No other file sees FFmpeg's
// headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dshow {

class PacketMuxer {
  public:
    struct Stream {
        bool video = true;
        std::string codec;  // FFmpeg's codec name ("mpeg1video", "mp2", "h264", "aac", ...)
        int width = 0, height = 0;
        int rateNum = 0, rateDen = 0;      // pictures a second
        int sampleRate = 0, channels = 0;  // sound
        int frameSize = 0;                 // samples per sound packet (0: any)
        int64_t bitRate = 0;               // bit/s, what the header states
        std::vector<uint8_t> extradata;
    };

    // `format`: FFmpeg's muxer name ("mpeg", "vcd", "svcd", "dvd", "vob", "mp4").
    explicit PacketMuxer(const std::string& format);
    ~PacketMuxer();
    PacketMuxer(const PacketMuxer&) = delete;
    PacketMuxer& operator=(const PacketMuxer&) = delete;

    // The stream's index, or -1. Streams are added before begin.
    int add(const Stream& stream);
    // Creates (or replaces) the file and writes the header. A program stream given `padText` carries it
    // in a padding packet of its first pack.
    bool begin(const std::string& path, const std::string& padText = {});
    // One packet of `duration` at `time` (100-ns units).
    bool write(int stream, const uint8_t* data, size_t size, int64_t time, int64_t duration, bool key);
    // The trailer; false when this or any earlier write failed (the file is then incomplete).
    bool finish();
    bool failed() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dshow
