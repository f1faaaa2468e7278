// The MPEG scans over hostile bytes: packs and VCD headers in both block sizes, the sequence header of
// an elementary stream and the audio packet name.
#include <cstddef>
#include <cstdint>
#include <span>

#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    medialib::MediaBytes bytes(std::span<const uint8_t>(data, size));
    medialib::MpegSystemKindOf(bytes, 512);
    medialib::MpegSystemKindOf(bytes, 1024);
    WCHAR name[medialib::kNameChars];
    medialib::MpegVideoNameOf(bytes, name);
    medialib::MpegAudioPacketName(bytes);
    return 0;
}
