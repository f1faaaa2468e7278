// TIFF files through libtiff's RGBA reader: the first directory, any layout libtiff understands.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Decodes a TIFF held in memory into a colour picture and, if the file has extra samples, an 8-bit
// mask. libtiff pulls its input through the callbacks below, which share the position in MemoryIn:
// ReadProc advances it and SeekProc sets it. DecodeTiff checks the signature, opens the handle,
// tests the size before allocating, has libtiff expand the image to RGBA and then splits that into
// the two bitmaps. The bytes are borrowed from the caller throughout.
struct MemoryIn {
    std::span<const uint8_t> bytes;
    toff_t at = 0;
};

tsize_t ReadProc(thandle_t h, tdata_t out, tsize_t n) {
    auto* in = static_cast<MemoryIn*>(h);
    // Reading at or past the end returns 0, and a request that crosses the end is cut short.
    if (n <= 0 || in->at >= in->bytes.size()) return 0;
    const size_t take = std::min(static_cast<size_t>(n), static_cast<size_t>(in->bytes.size() - in->at));
    std::memcpy(out, in->bytes.data() + in->at, take);
    in->at += take;
    return static_cast<tsize_t>(take);
}
tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t SeekProc(thandle_t h, toff_t off, int whence) {
    auto* in = static_cast<MemoryIn*>(h);
    // The position is not limited to the data, since ReadProc copes with one past the end. toff_t
    // is unsigned, so a negative offset works by wrapping: -4 from position 10 gives 6.
    toff_t base = whence == SEEK_CUR ? in->at : (whence == SEEK_END ? in->bytes.size() : 0);
    in->at = base + off;
    return in->at;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryIn*>(h)->bytes.size();
}
// Returning 0 reports that mapping is unavailable, so libtiff stays with ReadProc and SeekProc;
// the "m" in the open mode asks for the same.
int MapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

void Quiet(const char*, const char*, va_list) {}

}  // namespace

std::optional<Picture> DecodeTiff(std::span<const uint8_t> bytes) {
    if (bytes.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) {
        return std::nullopt;
    }
    // libtiff's handlers are global to the process, so a static initialiser sets them once, even
    // if several threads decode at the same time.
    static const bool quiet = [] {
        TIFFSetErrorHandler(Quiet);
        TIFFSetWarningHandler(Quiet);
        return true;
    }();
    (void)quiet;
    MemoryIn in{bytes, 0};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    // libtiff's own buffers (strips, tiles) are bounded as our pictures are.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(PixelLimit()) * 8);
    TIFF* tif = TIFFClientOpenExt("memory", "rm", &in, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) return std::nullopt;
    // Declared after `in`, so every return closes the handle while the memory it reads from still
    // exists.
    struct Closer {
        TIFF* t;
        ~Closer() { TIFFClose(t); }
    } closer{tif};
    // TIFFGetField leaves its output alone when a tag is absent, so these zeros let the size check
    // catch a missing width or height.
    uint32_t w = 0, h = 0;
    uint16_t photometric = PHOTOMETRIC_RGB, samples = 1, bits = 8, extra = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // Multiplied in 64 bits because 65536 x 65536 would be 0 in 32 bits and pass the limit.
    if (w == 0 || h == 0 || int64_t{w} * h > PixelLimit()) return std::nullopt;
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message)) return std::nullopt;
    std::vector<uint32_t> raster(size_t{w} * h);
    // Top-left orientation puts the top row first, matching the row copy below. The last 0 tells
    // libtiff to carry on past errors in the data instead of stopping at the first.
    if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) return std::nullopt;

    // Only single-sample gray of up to 8 bits stays 8-bit; 16-bit gray or gray with alpha becomes
    // 24-bit. libtiff has already inverted min-is-white data, so both kinds share one palette.
    const bool gray = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                      samples == 1 && bits <= 8;
    const bool alpha = extra > 0;
    auto colour = Dib::Create(static_cast<int>(w), static_cast<int>(h), gray ? 8 : 24);
    if (!colour) return std::nullopt;
    std::optional<Dib> mask;
    if (alpha) {
        mask = Dib::Create(static_cast<int>(w), static_cast<int>(h), 8);
        if (!mask) return std::nullopt;
        mask->setGrayPalette();
    }
    if (gray) colour->setGrayPalette();
    // libtiff hands unassociated alpha back premultiplied; undo that so colours match the file's.
    const bool unpremultiply = alpha && extraTypes && extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* o = colour->row(static_cast<int>(y));
        uint8_t* m = mask ? mask->row(static_cast<int>(y)) : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = raster[size_t{y} * w + x];
            int r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p);
            const int a = TIFFGetA(p);
            // Alpha 0 would divide by zero, and 255 needs no change.
            if (unpremultiply && a > 0 && a < 255) {
                // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) /
                // 128 = 128.
                r = std::min(255, (r * 255 + a / 2) / a);
                g = std::min(255, (g * 255 + a / 2) / a);
                b = std::min(255, (b * 255 + a / 2) / a);
            }
            if (gray) {
                o[x] = static_cast<uint8_t>(r);
            } else {
                o[x * 3] = static_cast<uint8_t>(b);
                o[x * 3 + 1] = static_cast<uint8_t>(g);
                o[x * 3 + 2] = static_cast<uint8_t>(r);
            }
            if (m) m[x] = static_cast<uint8_t>(a);
        }
    }
    return Picture{std::move(*colour), std::move(mask)};
}

}  // namespace platform::qwikit
