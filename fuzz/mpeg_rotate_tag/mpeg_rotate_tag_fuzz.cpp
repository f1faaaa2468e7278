// The rotate tag's search over hostile bytes: the first pack's header, its packets' lengths.
#include <cstddef>
#include <cstdint>

#include "platform/dshow/pack_padding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::dshow::PackHeaderBytes(data, size);
    platform::dshow::FirstPackPaddingHolds(data, size, "ROTATE");
    return 0;
}
