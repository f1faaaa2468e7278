// TIFF files of every kind read through pixFileIO, to the last row or 16 MB of rows: a few bytes of
// fax code can stand for a page of half a billion pixels.
#include "fuzz/pixio_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PixioReadAll(data, size, platform::pixfileio::kFormatTiff, 0, 0, int64_t{16} << 20);
    return 0;
}
