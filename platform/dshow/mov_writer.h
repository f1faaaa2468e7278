// Writes a QuickTime movie from already encoded samples through FFmpeg's mov muxer: tracks with their own
// time scales, samples in any order between tracks (each track's in time order), the movie resource at
// the end. No other file sees FFmpeg's headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dshow {

class MovWriter {
  public:
    struct VideoTrack {
        std::string codec;  // FFmpeg's codec name ("mjpeg", "rawvideo", "qtrle", "rpza", ...)
        uint32_t tag = 0;   // the sample description's four characters, first character lowest
        int width = 0, height = 0;
        int depth = 24;           // bits per pixel the description states
        std::string pixelFormat;  // of raw samples ("rgb24"); "" otherwise
        int timeScale = 600;
    };
    struct SoundTrack {
        std::string codec;  // "pcm_s16be", "adpcm_ima_qt", ...
        uint32_t tag = 0;
        int sampleRate = 0, channels = 0;
        int bitsPerSample = 16;   // of the coded samples (4 for IMA)
        int blockAlign = 0;       // bytes of one coded frame of all channels
        int samplesPerBlock = 1;  // samples one block holds
    };

    MovWriter();
    ~MovWriter();
    MovWriter(const MovWriter&) = delete;
    MovWriter& operator=(const MovWriter&) = delete;

    // The track's index, or -1. Tracks are added before begin.
    int addVideo(const VideoTrack& track);
    int addSound(const SoundTrack& track);
    // Creates (or replaces) the file at `path` and writes the header.
    bool begin(const std::string& path);
    // One sample of `duration` at `time`, both in the track's time scale (sound: its sample rate).
    bool write(int track, const uint8_t* data, size_t size, int64_t time, int64_t duration, bool key);
    // The movie resource; false when this or any earlier write failed (the file is then incomplete).
    bool finish();
    bool failed() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dshow
