// Any bytes: probed, then opened by whichever provider takes them and read to the end.
#include "fuzz/pixio_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::pixfileio;
    MemoryStream mem({data, size});
    const int32_t id = pixIOProbe(mem.procs());
    if (id != 0 && id != kFormatJpeg && id != kFormatBmp && id != kFormatGif && id != kFormatPng &&
        id != kFormatTiff)
        __builtin_trap();
    fuzz::PixioReadAll(data, size, 0);
    return 0;
}
