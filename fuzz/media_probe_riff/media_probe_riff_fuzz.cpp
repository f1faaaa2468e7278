// The media library's RIFF reader over hostile bytes: an AVI file's stream headers and their names,
// and a WAVE file's format and data chunks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"
#include "medialib/riff_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    medialib::MediaBytes bytes(std::span<const uint8_t>(data, size));
    medialib::ReadAviHeaders(bytes);
    WCHAR video[medialib::kNameChars], audio[medialib::kNameChars];
    int dv = 0;
    medialib::AviStreamNamesOf(bytes, video, audio, &dv);
    medialib::IsRiffWave(bytes);
    medialib::ReadWaveChunks(bytes);
    return 0;
}
