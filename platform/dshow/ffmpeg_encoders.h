// Video and audio encoders of the write side's compressors: bottom-up RGB pictures or interleaved PCM in,
// packets of one FFmpeg encoder out; no other file sees FFmpeg's headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dshow {

struct EncodedPacket {
    std::vector<uint8_t> data;
    int64_t time = 0;      // 100-ns units
    int64_t duration = 0;  // 100-ns units
    bool key = false;
};

class VideoEncoder {
  public:
    struct Settings {
        // FFmpeg's encoder name ("msvideo1", "mpeg4", "mpeg1video", "libx264", "rawvideo", ...); libx264
        // runs without look-ahead, so that it too holds no pictures back.
        std::string codec;
        uint32_t tag = 0;  // the four characters the file carries
        int width = 0, height = 0;
        int bitsPerPixel = 24;            // of the bottom-up BGR input rows (24 or 32)
        int64_t frameTime = 0;            // 100-ns units
        int64_t bitRate = 0;              // bit/s; 0: quality decides
        double quality = -1;              // 0..1 (1 best); below 0: the encoder's default
        int keyFrameInterval = 0;         // 0: the encoder's default
        int outWidth = 0, outHeight = 0;  // the encoded size (0: the input's); the input is scaled to it
        std::string pixelFormat;  // FFmpeg's name; "" : the encoder's first ("pal8": the 216-colour cube)
        int rateNum = 0, rateDen = 0;  // exact frame rate (0: from frameTime)
        int qscale = 0;                // a fixed quantiser (1 finest .. 31) without a bit rate; 0: none
        bool fastConversion = false;   // the pixel conversion bilinear (fast) rather than bicubic
        int64_t maxBitRate = 0;        // bit/s the rate control keeps below (0: none)
        bool globalHeader = false;     // the stream headers in extradata (MP4) rather than in the packets
    };
    VideoEncoder();
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;
    bool open(const Settings& settings);
    // One picture in, at most one packet out.
    bool encode(const uint8_t* rows, EncodedPacket* packet, bool* produced);
    // The packets of pictures the encoder still holds (MPEG-1 and MPEG-2 hold one back); the end.
    bool flush(std::vector<EncodedPacket>* out);
    const std::vector<uint8_t>& extradata() const;
    // The encoder of that name exists in this build.
    static bool available(const std::string& codec);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class AudioEncoder {
  public:
    struct Settings {
        std::string
            codec;  // "pcm_s16le", "adpcm_ms", "adpcm_ima_wav", "pcm_alaw", "pcm_mulaw", "libmp3lame", "mp2"
        int sampleRate = 0, channels = 0, bitsPerSample = 16;  // of the PCM pushed in (8 or 16 bits)
        int64_t bitRate = 0;                                   // bit/s; 0: the encoder's default
    };
    AudioEncoder();
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;
    bool open(const Settings& settings);
    // Appends the packets that whole frames of the PCM so far make.
    bool encode(const uint8_t* pcm, size_t bytes, std::vector<EncodedPacket>* out);
    // The rest, padded with silence to a whole frame, and what the encoder holds back.
    bool flush(std::vector<EncodedPacket>* out);
    const std::vector<uint8_t>& extradata() const;
    int sampleRate() const;
    int channels() const;
    int blockAlign() const;
    int64_t bitRate() const;
    int frameSize() const;  // samples per packet (0: any)
    int bitsPerCodedSample() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dshow
