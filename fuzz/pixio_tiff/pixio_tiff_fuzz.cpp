// TIFF files of every kind read to the last row through pixFileIO.
#include "fuzz/pixio_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PixioReadAll(data, size, platform::pixfileio::kFormatTiff);
    return 0;
}
