// The Windows Media writer's header read over hostile bytes: the header object's size, its children and
// the content description's texts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "medialib/asfwriter/asf_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    medialib::asf::HeaderSize(bytes);
    medialib::asf::ParseHeader(bytes);
    return 0;
}
