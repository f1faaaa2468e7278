// The movie writer's picture compression calls: a codec type and quality compress 24-bit pictures one by
// one (every sample a key frame), through the platform's encoders or the 'rpza' encoder of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "medialib/qt_movie.h"

namespace medialib::qt {

using OSType = uint32_t;  // four characters, the first in the top byte
using CodecType = OSType;
using CodecQ = uint32_t;

constexpr CodecQ codecMinQuality = 0, codecLowQuality = 0x100, codecNormalQuality = 0x200,
                 codecHighQuality = 0x300, codecMaxQuality = 0x3FF, codecLosslessQuality = 0x400;
constexpr OSErr paramErr = -50, memFullErr = -108, noCodecErr = -8961, codecErr = -8960;

// The four characters of an OSType as FFmpeg's tag (first character in the low byte).
constexpr uint32_t FileTag(OSType t) {
    return (t >> 24) | ((t >> 8) & 0xFF00) | ((t << 8) & 0xFF0000) | (t << 24);
}

struct ImageDescription {
    CodecType cType = 0;
    int16_t width = 0, height = 0;
    int16_t depth = 24;
    CodecQ quality = 0;
    int32_t dataSize = 0;  // bytes of the last compressed picture
};

// An off-screen picture of one size and its compressor: what NewGWorld, GetMaxCompressionSize and the
// compressed-data handle are to the writer.
struct CompressionRecord;
using Compression = CompressionRecord*;

// Whether a compressor of this type exists here ('WRLE' and 'mp4v' have none).
bool CodecTypeAvailable(CodecType type);
// Upper bound of one compressed picture's bytes; noCodecErr for a type without compressor.
OSErr GetMaxCompressionSize(CodecType type, CodecQ quality, int width, int height, long* size);
OSErr NewCompression(CodecType type, CodecQ quality, int width, int height, Compression* out);
void DisposeCompression(Compression c);
// Compresses bottom-up 24-bit BGR rows (4-byte aligned) of the compression's size into `data`.
OSErr CompressImage(Compression c, const uint8_t* rows, std::vector<uint8_t>* data, ImageDescription* desc);

// How a picture sample of the type goes into a movie file: FFmpeg's codec name and the raw pixel layout.
struct CodecFileForm {
    const char* codec;
    const char* pixelFormat;  // of raw samples, else ""
    int16_t depth;
};
bool CodecFileFormOf(CodecType type, CodecFileForm* form);

}  // namespace medialib::qt
