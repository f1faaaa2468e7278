// Stored media types from outside: the checked reader, and a type it accepts must survive writing and
// reading again unchanged, and be safe to copy and compare.
#include <cstdint>
#include <cstdlib>

#include "platform/dshow/media_type.h"

using namespace platform::dshow;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMediaType type;
    if (ReadMediaType(data, size, &type) != S_OK) return 0;
    if (!FormatBlockIsSound(type)) std::abort();
    std::vector<uint8_t> again = WriteMediaType(type);
    CMediaType back;
    if (ReadMediaType(again.data(), again.size(), &back) != S_OK || !(back == type)) std::abort();
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    if (!copy || !(CMediaType(*copy) == type)) std::abort();
    DeleteMediaType(copy);
    return 0;
}
