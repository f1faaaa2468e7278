// The ends of a graph where data enters and leaves: demuxing, decoding, encoding and muxing through
// FFmpeg's libraries, kept behind these classes so that no other file sees their headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/pending_picture.h"

namespace platform::dshow {

enum class StreamKind { Video, Audio, Other };

struct StreamDescription {
    StreamKind kind = StreamKind::Other;
    std::string codec;          // FFmpeg's codec name ("mjpeg", "mpeg4", "pcm_s16le", ...)
    uint32_t fourcc = 0;        // the container's tag, or one made from the codec
    uint16_t formatTag = 0;     // audio: the wave format tag
    int width = 0, height = 0;  // video
    int64_t frameTime = 0;      // video: 100-ns units per frame, 0 when unknown
    int sampleRate = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;  // audio
    int64_t bitRate = 0;
    int64_t duration = 0;              // 100-ns units
    const void* parameters = nullptr;  // the codec parameters, for a decoder of this layer
    int flippedRow = 0;       // raw video stored top-down: bytes per row of the packets, turned bottom-up
    bool riffTag = false;     // fourcc or formatTag is the one an AVI or WAVE file itself records
    bool aviIndexed = false;  // video of an AVI file: an empty index entry repeats the picture before it
};

struct Packet {
    int stream = -1;
    std::vector<uint8_t> data;
    int64_t time = 0;  // 100-ns units from the start of the file, INT64_MIN when unknown
    int64_t duration = 0;
    bool key = false;
};

// Whether the stream's AVI or WAVE file records a FourCC (video) or wave format tag (audio) that
// FFmpeg's AVI tag tables name, and FFmpeg has a decoder for that codec.
bool FfmpegDecodesTag(const StreamDescription& stream);

class Demuxer {
  public:
    Demuxer();
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // False when the file does not open or has no stream FFmpeg can name.
    bool open(const std::string& path);
    const std::string& formatName() const;
    const std::vector<StreamDescription>& streams() const;
    int64_t duration() const;  // 100-ns units
    // False at the end of the file or on an error.
    bool read(Packet* packet);
    // To the key frame at or before `time` (100-ns units).
    bool seek(int64_t time);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes one stream's packets to bottom-up 32-bit BGRX pictures or interleaved 16-bit PCM.
class Decoder {
  public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool open(const StreamDescription& stream);
    // An empty packet drains the decoder.
    bool send(const uint8_t* data, size_t size, int64_t time);
    // Video: the next picture, width x height x 4 bytes, rows bottom-up. Audio: the next block of
    // samples. False when the decoder needs more input.
    bool receive(std::vector<uint8_t>* out, int64_t* time);
    // Video in two steps: the next picture's time and size in bytes (false as receive), then the
    // picture written into `bytes` bytes at out (not needed for a picture that is dropped).
    bool receivePicture(int64_t* time, size_t* bytes);
    void takePicture(uint8_t* out);
    // The decoder keeps the last picture taken, or the one announced last when keepPicture sets it aside
    // instead of taking it; takeKeptPicture writes it (again) as takePicture did, false when none is
    // kept. flush forgets it.
    void keepPicture();
    bool takeKeptPicture(uint8_t* out);
    // The picture announced last (then kept, as takePicture keeps it) or the kept one, to be converted
    // when first used; null when it cannot be.
    std::shared_ptr<PendingPicture> pendingPicture();
    std::shared_ptr<PendingPicture> pendingKeptPicture();
    void flush();
    int width() const;
    int height() const;
    // Video pictures are scaled to this size (0: the stream's own).
    void setOutputSize(int width, int height);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Converts interleaved 8 or 16-bit PCM between rates and channel counts.
class Resampler {
  public:
    Resampler();
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    bool open(int inRate, int inChannels, int inBits, int outRate, int outChannels, int outBits);
    // Appends the converted samples of `size` bytes (whole input frames) to *out.
    bool convert(const uint8_t* data, size_t size, std::vector<uint8_t>* out);
    // Forgets what is buffered (after a seek).
    void reset();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Encodes bottom-up 24-bit BGR pictures as JPEG frames (the MJPEG compressor).
class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;
    bool open(int width, int height, int bitsPerPixel, int quality);
    bool encode(const uint8_t* rows, std::vector<uint8_t>* frame);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes an AVI file from already encoded video frames and PCM blocks.
class AviWriter {
  public:
    AviWriter();
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
    // codec "rawvideo" (bottom-up BGR rows of `bitsPerPixel`) or "mjpeg"; returns the stream index or -1.
    int addVideo(const std::string& codec, int width, int height, int bitsPerPixel, int64_t frameTime);
    int addAudio(int sampleRate, int channels, int bitsPerSample);
    // A stream of an encoder's packets: FFmpeg's codec name, the tag, and what the container's header
    // says of it. Audio packets are timed by the times given to write.
    int addEncodedVideo(const std::string& codec, uint32_t tag, int width, int height, int bitsPerPixel,
                        int64_t frameTime, const std::vector<uint8_t>& extradata);
    int addEncodedAudio(const std::string& codec, uint16_t formatTag, int sampleRate, int channels,
                        int blockAlign, int64_t bitRate, int bitsPerCodedSample,
                        const std::vector<uint8_t>& extradata);
    bool begin(const std::string& path);
    bool write(int stream, const uint8_t* data, size_t size, int64_t time, bool key);
    bool finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dshow
