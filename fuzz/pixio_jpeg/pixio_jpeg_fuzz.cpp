// JPEG files read to the last row through pixFileIO, whole and DCT-scaled.
#include "fuzz/pixio_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PixioReadAll(data, size, platform::pixfileio::kFormatJpeg);
    fuzz::PixioReadAll(data, size, platform::pixfileio::kFormatJpeg, 9, 7);
    return 0;
}
