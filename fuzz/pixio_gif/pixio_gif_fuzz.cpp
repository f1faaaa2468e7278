// GIF files read to the last row of their first image through pixFileIO.
#include "fuzz/pixio_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PixioReadAll(data, size, platform::pixfileio::kFormatGif);
    return 0;
}
