// The installed compressors: the video and audio compressors behind the "Video Compressor" and
// "Audio Compressor" categories and the installable-compressor layer (vfw.h), each backed by an FFmpeg
// encoder, in the order of their compressor numbers. Tests may add entries; resetCatalogue removes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

struct VideoCompressorInfo {
    uint32_t handler = 0;  // four-character code, also the stream's tag
    std::string codec;     // FFmpeg's encoder
    std::u16string name;   // friendly name and description
    CLSID clsid{};         // the filter's class (GUID_NULL: given one when added)
    bool quality = false;  // IAMVideoCompression reports CompressionCaps_CanQuality
};

struct AudioCompressorInfo {
    uint16_t formatTag = 0;
    std::string codec;
    std::u16string name;
    CLSID clsid{};
};

std::vector<VideoCompressorInfo> installedVideoCompressors();
std::vector<AudioCompressorInfo> installedAudioCompressors();
// Appended after the installed ones; answers the entry's class id.
CLSID addVideoCompressor(VideoCompressorInfo info);
CLSID addAudioCompressor(AudioCompressorInfo info);
void resetCompressors();

std::optional<VideoCompressorInfo> videoCompressorByClassId(const CLSID& clsid);
std::optional<AudioCompressorInfo> audioCompressorByClassId(const CLSID& clsid);
// FFmpeg's codec of a stream tag the AVI multiplexer takes ("" when none); the wave format tag likewise.
std::string videoCodecForTag(uint32_t tag);
std::string audioCodecForTag(uint16_t formatTag);

// Creates the compressor filter of a table entry (REGDB_E_CLASSNOTREG for another class).
HRESULT CreateTableCompressor(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::dshow
