// Fuzz target: the GIF source's decoder on hostile files, then every decoded image packed as a DIB.
#include <cstddef>
#include <cstdint>

#include "medialib/gif_decoder.h"
#include "platform/win32/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    medialib::GifImage image;
    // Smaller limits than the source's keep each run quick; the code paths are the same.
    const medialib::GifLimits limits{2048, uint64_t{32} << 20};
    if (!medialib::DecodeGif({data, size}, image, limits)) return 0;
    for (size_t i = 0; i < image.frames.size() && i < 64; ++i) {
        HGLOBAL dib = medialib::GifFrameDib(image, i);
        if (dib) platform::win32::GlobalFree(dib);
    }
    return 0;
}
