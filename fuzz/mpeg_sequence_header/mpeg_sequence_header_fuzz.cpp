// The MPEG video sequence header scan over hostile bytes.
#include <cstddef>
#include <cstdint>

#include "medialib/mpeg_sequence_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    medialib::MpegVideoInfo info{};
    medialib::ParseMpegSequenceHeader(data, size, &info);
    return 0;
}
