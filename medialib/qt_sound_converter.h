// The movie writer's sound converter calls: interleaved PCM ('NONE' in, 8 or 16 bits) converted to one of
// the movie sound formats through the platform's audio encoders, with the description a sound track takes.
#pragma once

#include <cstdint>
#include <vector>

#include "medialib/qt_image_compression.h"

namespace medialib::qt {

using UnsignedFixed = uint32_t;  // 16.16
constexpr OSErr badFormat = -206;

constexpr OSType kSoundNotCompressed = 0x4E4F4E45;  // 'NONE'

struct SoundComponentData {
    int32_t flags = 0;
    OSType format = 0;
    int16_t numChannels = 0;
    int16_t sampleSize = 0;
    UnsignedFixed sampleRate = 0;
    int32_t sampleCount = 0;
    uint8_t* buffer = nullptr;
    int32_t reserved = 0;
};

// What a sound track's sample description says of its samples.
struct SoundDescription {
    OSType dataFormat = 0;
    int16_t numChannels = 0;
    int16_t sampleSize = 0;
    int16_t compressionID = 0;  // -2: variable rate
    UnsignedFixed sampleRate = 0;
    uint32_t samplesPerPacket = 1;  // samples one coded block holds
    uint32_t bytesPerFrame = 0;     // bytes of one coded block of all channels
};

struct SoundConverterRecord;
using SoundConverter = SoundConverterRecord*;

// badFormat for a format without encoder here (MACE 3:1 and 6:1) or input other than 8/16-bit PCM of
// one or two channels.
OSErr SoundConverterOpen(const SoundComponentData* input, const SoundComponentData* output,
                         SoundConverter* converter);
OSErr SoundConverterClose(SoundConverter converter);
// Input frames and bytes near `inputBytesTarget` and the output bytes they may give.
OSErr SoundConverterGetBufferSizes(SoundConverter converter, uint32_t inputBytesTarget, uint32_t* inputFrames,
                                   uint32_t* inputBytes, uint32_t* outputBytes);
OSErr SoundConverterBeginConversion(SoundConverter converter);
// Appends the coded bytes of whole blocks; outputFrames counts the samples they hold.
OSErr SoundConverterConvertBuffer(SoundConverter converter, const void* input, uint32_t inputFrames,
                                  std::vector<uint8_t>* output, uint32_t* outputFrames);
// What is held back, padded with silence to a whole block.
OSErr SoundConverterEndConversion(SoundConverter converter, std::vector<uint8_t>* output,
                                  uint32_t* outputFrames);
// The description of the converter's output.
OSErr SoundConverterGetDescription(SoundConverter converter, SoundDescription* description);

// FFmpeg's codec name and the file's tag of a converter's output.
struct SoundFileForm {
    const char* codec;
    uint32_t tag;  // FFmpeg's reading
};
bool SoundFileFormOf(const SoundDescription& d, SoundFileForm* form);

}  // namespace medialib::qt
