// A bounded reader of RIFF files (AVI and WAVE): the stream headers and formats of an AVI file's
// header list, and the format and data chunks of a WAVE file. Every chunk length is checked against
// its parent before anything is read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "medialib/media_bytes.h"

namespace medialib {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

struct AviStreamInfo {
    uint32_t type = 0;     // 'vids', 'auds', 'iavs', ...
    uint32_t handler = 0;  // fccHandler
    uint32_t scale = 0, rate = 0;
    std::vector<uint8_t> format;  // strf
};

struct AviInfo {
    uint32_t microSecPerFrame = 0;
    std::vector<AviStreamInfo> streams;
};

// The header list of an AVI file; nothing when the file is no readable RIFF AVI.
std::optional<AviInfo> ReadAviHeaders(const MediaBytes& file);

struct WaveInfo {
    std::vector<uint8_t> format;  // the "fmt " chunk
    bool hasData = false;
    uint64_t dataOffset = 0, dataSize = 0;
};

// True when the first chunk is RIFF of form WAVE.
bool IsRiffWave(const MediaBytes& file);
std::optional<WaveInfo> ReadWaveChunks(const MediaBytes& file);

}  // namespace medialib
