// The MPEG audio header readers over hostile bytes: the first header found by either search, its
// parse, and the Xing and VBRI frames behind it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "medialib/media_bytes.h"
#include "medialib/media_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    medialib::MediaBytes bytes(std::span<const uint8_t>(data, size));
    medialib::MpegAudioInfo info{};
    medialib::Mp3InfoOf(bytes, &info);
    medialib::Mp3DetailedInfoOf(bytes, &info);
    if (size >= 4) {
        uint32_t word = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        medialib::ParseMpegAudioHeader(&info, word);
    }
    return 0;
}
