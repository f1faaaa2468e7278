// TIFF through libtiff: the first directory read strip by strip or tile row by tile row, and written
// in strips with the compression the save options ask for.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "platform/pixfileio/codec.h"

namespace platform::pixfileio {
namespace {

// One band of decoded rows (a strip or a row of tiles, for each sample plane) may not exceed this.
constexpr uint64_t kMaxBandBytes = uint64_t{256} << 20;
// With both sides at most 1,048,576, a row of 48-bit pixels is about 6.3 million bytes, so the
// int32_t row arithmetic below cannot overflow.
constexpr uint32_t kMaxSide = 1u << 20;

// Our compression codes as reported on reading (ImageInfo encoding).
int32_t EncodingOf(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_CCITTRLE:
            return 2;
        case COMPRESSION_CCITTFAX3:
            return 3;
        case COMPRESSION_CCITTFAX4:
            return 4;
        case COMPRESSION_PACKBITS:
            return 5;
        case COMPRESSION_OJPEG:
            return 6;
        case COMPRESSION_JPEG:
            return 7;
        case COMPRESSION_LZW:
            return 8;
        // Two tag values stand for the same deflate data, so both report 9.
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 9;
        // An unlisted compression is reported as 0; that alone does not stop the file from being
        // read.
        default:
            return 0;
    }
}

// How many decoded bytes one byte of the file can stand for at most, by compression; what a file
// claims beyond that is refused before anything is allocated for it.
uint64_t MaxExpansion(uint16_t compression, uint32_t width) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        // A packet of two bytes repeats one byte at most 128 times, hence 64 for each byte of the
        // file.
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_LZW:
            return 4096;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            // A row can take as little as a bit.
            return uint64_t{width} * 8 + 8;
        default:
            return 4096;
    }
}

// The stream under libtiff; positions are the stream's own.
tmsize_t tiffRead(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<StreamProcs*>(h);
    // The stream counts in 32 bits, so a larger request fails outright instead of being cut down
    // by the cast.
    if (n < 0 || n > INT32_MAX) return -1;
    return s->read(s, buffer, static_cast<int32_t>(n));
}
tmsize_t tiffWrite(thandle_t h, void* buffer, tmsize_t n) {
    auto* s = static_cast<StreamProcs*>(h);
    if (n < 0 || n > INT32_MAX) return -1;
    return s->write(s, buffer, static_cast<int32_t>(n));
}
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<StreamProcs*>(h);
    // toff_t is unsigned, so a backward move arrives as a huge number; the signed cast turns it
    // back into, say, -2. What does not fit the stream's 32-bit positions is refused.
    const auto signedOffset = static_cast<int64_t>(offset);
    if (signedOffset > INT32_MAX || signedOffset < INT32_MIN) return static_cast<toff_t>(-1);
    const int32_t origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : 2;
    const int32_t at = s->seek(s, static_cast<int32_t>(signedOffset), origin);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
// The codec only borrows the stream, so closing the TIFF handle leaves it open for its owner.
int tiffClose(thandle_t) {
    return 0;
}
toff_t tiffSize(thandle_t h) {
    auto* s = static_cast<StreamProcs*>(h);
    // The size is found by going to the end, so the position is remembered and put back; otherwise
    // the next read or write would happen at the end of the file. A failed seek counts as size 0.
    const int32_t at = s->seek(s, 0, 1);
    const int32_t end = s->seek(s, 0, 2);
    s->seek(s, at, 0);
    return end < 0 ? 0 : static_cast<toff_t>(end);
}

// libtiff's messages go to the codec's last error, never to stderr.
int tiffError(TIFF*, void* user, const char*, const char*, va_list) {
    auto* code = static_cast<int32_t*>(user);
    // Only the first message sets the code; follow-up errors must not replace a code that is
    // already there. The return value of 1 tells libtiff the message is dealt with, which keeps
    // its global handler quiet.
    if (*code == 0) *code = kPixIOErrFormat;
    return 1;
}
// Warnings must not touch the error code, because finish() treats a nonzero one as a failed write.
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// How the decoded samples become the caller's planes.
enum class Layout {
    Copy,      // one plane as decoded: grey 8/16, palette 8, RGB(A) 8 chunky
    Unpack,    // grey or palette of 1, 2 or 4 bits -> 8
    Swap48,    // RGB 16 chunky -> blue, green, red
    Split,     // chunky samples -> one plane each (16-bit: the mask plane takes the high byte)
    Separate,  // one decoded plane per sample
};

// Pairs of colour model and bits per pixel. create() steps through them two at a time and refuses
// what is not listed, so a new pair here also needs a case in packRow() and in the tags
// startWrite() sets.
constexpr int32_t kSaveList[] = {kModelIndexed,     8,  kModelGray,        8, kModelGray, 16,
                                 kModelInterleaved, 24, kModelInterleaved, 48};

// One object either reads (open, startRead, readRows) or writes (create, startWrite, writeRows,
// finish), never both: writing_ separates the two and started_ lets the start happen once. next_
// is the next image row in either direction. Reading decodes a whole band into band_ and hands out
// rows from it; writing converts one row at a time in row_. The stream must outlive the object,
// since closing the TIFF handle can still use it.
class TiffCodec final : public Codec {
  public:
    explicit TiffCodec(StreamProcs* stream) : Codec(stream) {}
    ~TiffCodec() override {
        // Covers reading and abandoned writing; after a completed write finish() has already
        // cleared the handle.
        if (tif_) TIFFClose(tif_);
    }

    bool open(ImageInfo* info, bool thumb) override {
        if (thumb) return fail(kPixIOErrFormat);
        // The "m" turns off memory mapping, since the stream can only be read through callbacks.
        if (!openTiff("rm")) return false;
        uint32_t w = 0, h = 0;
        uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        // These three tags have no usable default, so a file without one is refused. The tags
        // below have defaults in the TIFF standard, and the Defaulted call fills them in, for
        // example 1 bit and 1 sample.
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h) ||
            !TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
            return fail(kPixIOErrFormat);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression_);
        // The size limits come before any arithmetic on the sides. The codec test is needed
        // because libtiff can be built without some compressions.
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || format != SAMPLEFORMAT_UINT ||
            !TIFFIsCODECConfigured(compression_))
            return fail(kPixIOErrFormat);
        width_ = static_cast<int32_t>(w);
        height_ = static_cast<int32_t>(h);
        bps_ = bps;
        spp_ = spp;
        // With a single sample both arrangements store the same bytes, so that case is treated as
        // chunky.
        separate_ = planar == PLANARCONFIG_SEPARATE && spp > 1;
        // This has to precede sizeBands() and any decoding: with subsampled colour the mode
        // changes how many bytes libtiff gives for a strip or tile.
        if (photometric == PHOTOMETRIC_YCBCR && compression_ == COMPRESSION_JPEG) {
            // libjpeg turns the samples into RGB.
            TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            photometric = PHOTOMETRIC_RGB;
        }
        // The layout comes first because it turns away odd sample depths before sizes are computed
        // from them. For a palette it also loads the colour map that is copied into the info
        // below.
        if (!chooseLayout(photometric)) return fail(kPixIOErrFormat);
        if (!sizeBands()) return false;
        info->formatId = kFormatTiff;
        info->layerCount = 0;
        info->colorModel = model_;
        info->bits = bits_;
        info->planes = planes_;
        info->width = width_;
        info->height = height_;
        info->encoding = EncodingOf(compression_);
        if (model_ == kModelIndexed) std::memcpy(&info->palette, &palette_, sizeof(palette_));
        return true;
    }

    bool startRead(LayerDesc* desc) override {
        if (!tif_ || writing_ || started_) return fail(kPixIOErrFormat);
        started_ = true;
        desc->kind = 1;
        desc->planes = planes_;
        desc->hasMask = hasMask_;
        desc->hasPalette = model_ == kModelIndexed;
        if (desc->hasPalette) std::memcpy(&desc->palette, &palette_, sizeof(palette_));
        desc->left = desc->top = 0;
        desc->right = width_;
        desc->bottom = height_;
        desc->rowBytes = planeRowBytes();
        desc->rowOrder = kRowsTopFirst;
        desc->visible = 1;
        desc->opacity = 255;
        // Pixel memory is first taken here, after sizeBands() has bounded it, so asking only for
        // the image info costs no buffers.
        for (auto& b : band_) b.resize(static_cast<size_t>(bandBytes_));
        if (tiled_) tile_.resize(static_cast<size_t>(TIFFTileSize64(tif_)));
        return true;
    }

    int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // Asking for rows after the last one is an error too, not a quiet zero; the comma operator
        // reports it and still returns no rows.
        if (!started_ || writing_ || next_ >= height_ || rows <= 0) return fail(kPixIOErrFormat), 0;
        const int32_t n = std::min(rows, height_ - next_);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t y = next_;
            // With bands of 16 rows, image row 35 is row 3 of band 2.
            const int32_t b = y / bandRows_;
            // A band that fails to decode ends the call with the rows delivered so far. next_
            // stays on the failed row, so another call tries the same band again.
            if (b != loadedBand_ && !loadBand(b)) return i;
            deliver(y - b * bandRows_, planes, i, stride);
            ++next_;
        }
        return n;
    }

    bool create(const CreateInfo* c, WriteInfo* answer) override {
        // Set before the checks, so that the reading methods refuse this object even when create()
        // fails. In that case width_ stays 0, which is what startWrite() looks for.
        writing_ = true;
        const int32_t m = c->colorModel, b = c->bits;
        bool listed = false;
        for (size_t i = 0; i < std::size(kSaveList); i += 2)
            listed |= kSaveList[i] == m && kSaveList[i + 1] == b;
        if (!listed || c->width <= 0 || c->height <= 0 || static_cast<uint32_t>(c->width) > kMaxSide ||
            static_cast<uint32_t>(c->height) > kMaxSide)
            return fail(kPixIOErrFormat);
        if (m == kModelIndexed && (c->palette.count <= 0 || c->palette.count > 256))
            return fail(kPixIOErrFormat);
        width_ = c->width;
        height_ = c->height;
        model_ = m;
        bits_ = b;
        planes_ = 1;
        if (m == kModelIndexed) std::memcpy(&palette_, &c->palette, sizeof(palette_));
        const int32_t code = c->options ? c->options->value : 0;
        // A quality outside 1 to 100, or no options at all, becomes 75.
        quality_ = c->options && c->options->flag > 0 && c->options->flag <= 100 ? c->options->flag : 75;
        // Model, bits and palette must be stored before this, because the choice depends on them.
        compression_ = chooseCompression(code);
        answer->rowOrder = kRowsTopFirst;
        answer->rowBytes = planeRowBytes();
        answer->flag16 = 1;
        return true;
    }

    bool startWrite() override {
        if (!writing_ || started_ || width_ <= 0) return fail(kPixIOErrFormat);
        started_ = true;
        // The stream is first touched here; create() only checks and remembers the request.
        if (!openTiff("w")) return false;
        const bool bilevel = compression_ == COMPRESSION_CCITTRLE || compression_ == COMPRESSION_CCITTFAX3 ||
                             compression_ == COMPRESSION_CCITTFAX4;
        const bool wide = bits_ == 16 || bits_ == 48;
        const uint16_t spp = model_ == kModelInterleaved ? 3 : 1;
        // The caller's rows have a byte per pixel for a palette, but under a CCITT compression
        // packRow() stores one bit per pixel, so the tag has to say 1.
        const uint16_t bps = bilevel ? 1 : wide ? 16 : 8;
        uint16_t photometric = PHOTOMETRIC_MINISBLACK;
        if (model_ == kModelInterleaved) photometric = PHOTOMETRIC_RGB;
        if (model_ == kModelIndexed) photometric = PHOTOMETRIC_PALETTE;
        // The stored bits are the indices themselves, so the photometric carries the colours: if
        // entry 0 is black a 0 bit means black, otherwise it means white.
        if (bilevel)
            photometric = palette_.entries[0][0] == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
        bool ok = TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width_)) &&
                  TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height_)) &&
                  TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, bps) &&
                  TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, spp) &&
                  TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, photometric) &&
                  TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                  TIFFSetField(tif_, TIFFTAG_COMPRESSION, compression_);
        // libtiff knows the quality tag only once JPEG has been set as the compression, so this
        // cannot move above the chain.
        if (ok && compression_ == COMPRESSION_JPEG) ok = TIFFSetField(tif_, TIFFTAG_JPEGQUALITY, quality_);
        if (ok && photometric == PHOTOMETRIC_PALETTE) {
            // For 8 bits libtiff takes 256 values for each colour whatever the palette's count, so
            // the unused ones stay 0. The map is red, green, blue while entries start with blue,
            // hence 2 - c. Multiplying by 257 spreads 8 bits over 16: 255 becomes 65535.
            std::vector<uint16_t> map(3 * 256, 0);
            for (int32_t i = 0; i < palette_.count; ++i)
                for (int c = 0; c < 3; ++c)
                    map[static_cast<size_t>(c * 256 + i)] = palette_.entries[i][2 - c] * 257;
            ok = TIFFSetField(tif_, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        }
        // The default strip height is derived from the row size and the compression, so it is
        // asked for after those tags are set.
        if (ok) ok = TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
        if (!ok) return fail(kPixIOErrFormat);
        row_.resize(static_cast<size_t>(TIFFScanlineSize64(tif_)));
        return true;
    }

    int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // Unlike readRows(), which clips, too many rows are refused as a whole and none of them is
        // written.
        if (!started_ || !tif_ || rows <= 0 || rows > height_ - next_) return fail(kPixIOErrFormat), 0;
        for (int32_t i = 0; i < rows; ++i) {
            const uint8_t* src = RowOf(planes[0], i, stride);
            // libtiff may change the buffer it is given while encoding, so it gets the codec's own
            // row_ and the caller's pixels stay untouched.
            const uint8_t* line = packRow(src);
            if (TIFFWriteScanline(tif_, const_cast<uint8_t*>(line), static_cast<uint32_t>(next_), 0) != 1)
                return fail(lastError_ ? lastError_ : kPixIOErrWrite), 0;
            ++next_;
        }
        return rows;
    }

    bool finish() override {
        // An image with rows missing is refused here, before anything more is flushed.
        if (!started_ || !tif_ || next_ != height_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        // TIFFClose returns nothing, so the flush is done separately for its result. Errors during
        // the close show up only in lastError_, which is why that is looked at afterwards.
        const int flushed = TIFFFlush(tif_);
        TIFFClose(tif_);
        // Without this the destructor would close the handle a second time.
        tif_ = nullptr;
        if (!flushed || lastError_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        return true;
    }

  private:
    bool openTiff(const char* mode) {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        if (!opts) return fail(kPixIOErrNoMem);
        // libtiff keeps this address and writes to it for as long as the handle is open, so the
        // object must not move meanwhile.
        TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffError, &lastError_);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kMaxBandBytes));
        tif_ = TIFFClientOpenExt("stream", mode, stream_, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                 nullptr, nullptr, opts);
        TIFFOpenOptionsFree(opts);
        if (!tif_) return fail(lastError_ ? lastError_ : kPixIOErrFormat);
        // An open that succeeded may still have reported errors; clearing them keeps finish() from
        // failing over something already overcome.
        lastError_ = 0;
        return true;
    }

    void set(int32_t model, int32_t bits, int32_t planes, Layout layout, bool mask) {
        model_ = model;
        bits_ = bits;
        planes_ = planes;
        layout_ = layout;
        hasMask_ = mask;
    }

    bool chooseLayout(uint16_t photometric) {
        const bool low = bps_ == 1 || bps_ == 2 || bps_ == 4;
        switch (photometric) {
            case PHOTOMETRIC_MINISBLACK:
            case PHOTOMETRIC_MINISWHITE:
                invert_ = photometric == PHOTOMETRIC_MINISWHITE;
                if (spp_ == 1 && low) {
                    set(kModelGray, 8, 1, Layout::Unpack, false);
                    // Stretches the highest sample to 255: the factor is 255 for 1 bit, 85 for 2
                    // bits and 17 for 4 bits.
                    scale_ = static_cast<uint8_t>(255 / ((1 << bps_) - 1));
                    return true;
                }
                if (bps_ != 8 && bps_ != 16) return false;
                if (spp_ == 1) {
                    set(kModelGray, bps_, 1, Layout::Copy, false);
                    return true;
                }
                // The second sample is taken as the mask, whether the two are stored together or
                // apart.
                if (spp_ == 2) {
                    set(kModelGray, bps_, 2, separate_ ? Layout::Separate : Layout::Split, true);
                    return true;
                }
                return false;
            case PHOTOMETRIC_PALETTE:
                if (spp_ != 1 || (!low && bps_ != 8)) return false;
                set(kModelIndexed, 8, 1, low ? Layout::Unpack : Layout::Copy, false);
                return readColourMap();
            case PHOTOMETRIC_RGB:
                // Separate samples stay one plane each. Chunky 8-bit pixels are copied whole as 24
                // or 32 bits. Chunky 16-bit pixels become one 48-bit plane with red and blue
                // exchanged, or four planes when there is a fourth sample, which is the mask.
                if ((spp_ != 3 && spp_ != 4) || (bps_ != 8 && bps_ != 16)) return false;
                if (separate_) {
                    set(kModelPlanar, bps_, spp_, Layout::Separate, spp_ == 4);
                } else if (bps_ == 8) {
                    set(kModelPlanar, spp_ * 8, 1, Layout::Copy, spp_ == 4);
                } else if (spp_ == 3) {
                    set(kModelInterleaved, 48, 1, Layout::Swap48, false);
                } else {
                    set(kModelPlanar, 16, 4, Layout::Split, true);
                }
                return true;
            case PHOTOMETRIC_SEPARATED: {
                uint16_t inks = INKSET_CMYK;
                TIFFGetFieldDefaulted(tif_, TIFFTAG_INKSET, &inks);
                // Only 8-bit CMYK passes; a fifth sample is the mask, and samplePlane() leaves
                // that one uninverted.
                if (inks != INKSET_CMYK || (spp_ != 4 && spp_ != 5) || bps_ != 8) return false;
                // The planes hold 255 - ink.
                invert_ = true;
                set(kModelInks, 8, spp_, separate_ ? Layout::Separate : Layout::Split, spp_ == 5);
                return true;
            }
            default:
                return false;
        }
    }

    bool readColourMap() {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // The three arrays belong to libtiff, so their values are copied into palette_ and the
        // pointers are not kept.
        if (!TIFFGetField(tif_, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
        const int32_t n = 1 << bps_;
        palette_ = {};
        palette_.count = n;
        for (int32_t i = 0; i < n; ++i) {
            // Entries start with blue. The high byte undoes the factor of 257 used on writing: 200
            // is stored as 51400, and 51400 >> 8 is 200 again.
            palette_.entries[i][0] = static_cast<uint8_t>(b[i] >> 8);
            palette_.entries[i][1] = static_cast<uint8_t>(g[i] >> 8);
            palette_.entries[i][2] = static_cast<uint8_t>(r[i] >> 8);
        }
        return true;
    }

    // Band geometry and the bound on what the file can expand to.
    bool sizeBands() {
        tiled_ = TIFFIsTiled(tif_) != 0;
        uint32_t rows = 0;
        if (tiled_) {
            uint32_t tw = 0, th = 0;
            // A tile width that is a multiple of 16 makes each tile row end on a whole byte even
            // at 1 bit per sample. loadBand() relies on this when it places tiles side by side
            // with memcpy.
            if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th) ||
                tw == 0 || th == 0 || tw % 16 != 0 || th > kMaxSide || tw > kMaxSide)
                return fail(kPixIOErrFormat);
            tileWidth_ = tw;
            rows = th;
        } else {
            // Without the tag libtiff gives the largest 32-bit value, meaning a single strip; the
            // minimum below turns that into the image height.
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows);
            if (rows == 0) return fail(kPixIOErrFormat);
        }
        bandRows_ = static_cast<int32_t>(std::min<uint32_t>(rows, static_cast<uint32_t>(height_)));
        // Bytes of one decoded row of one stored plane.
        const uint64_t samples = separate_ ? 1 : spp_;
        // Rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes. The product is formed in 64
        // bits.
        rowBytes_ = (uint64_t{static_cast<uint32_t>(width_)} * samples * bps_ + 7) / 8;
        if (tiled_) {
            // The last tile may stick out past the image, so band rows are as wide as the tiles:
            // an image 100 wide with tiles of 64 needs 2 across, a stride of 128 pixels.
            const uint64_t across = (uint64_t{static_cast<uint32_t>(width_)} + tileWidth_ - 1) / tileWidth_;
            bandStride_ = (across * tileWidth_ * samples * bps_ + 7) / 8;
        } else {
            bandStride_ = rowBytes_;
        }
        const int32_t stored = separate_ ? spp_ : 1;
        const uint64_t whole = rowBytes_ * static_cast<uint32_t>(height_) * static_cast<uint32_t>(stored);
        const uint64_t fileBytes = tiffSize(stream_);
        bandBytes_ = bandStride_ * static_cast<uint32_t>(bandRows_);
        // The first test limits the memory for one band over all stored planes. The second
        // compares the claimed size with the file: 10000 by 10000 grey pixels under deflate need
        // at least 100000000 / 1032 = 96899 bytes, and a shorter file is refused.
        if (bandBytes_ * static_cast<uint32_t>(stored) > kMaxBandBytes ||
            whole / MaxExpansion(compression_, static_cast<uint32_t>(width_)) > fileBytes)
            return fail(kPixIOErrFormat);
        // Only the number of buffers is fixed here; they stay empty until startRead().
        band_.resize(static_cast<size_t>(stored));
        return true;
    }

    bool loadBand(int32_t b) {
        // Forgotten first, because a failure halfway leaves the buffers with a mix of old and new
        // rows that must not be delivered.
        loadedBand_ = -1;
        const uint32_t y = static_cast<uint32_t>(b * bandRows_);
        // The last band can be short: 100 rows in bands of 16 leave 4 for band 6.
        const uint32_t rows = static_cast<uint32_t>(std::min(bandRows_, height_ - b * bandRows_));
        for (size_t s = 0; s < band_.size(); ++s) {
            const auto sample = static_cast<uint16_t>(s);
            if (!tiled_) {
                const uint32_t strip = TIFFComputeStrip(tif_, y, sample);
                const tmsize_t want = static_cast<tmsize_t>(rowBytes_ * rows);
                // Anything but the exact byte count is a failure, so a truncated strip never
                // passes stale buffer contents on as pixels.
                if (TIFFReadEncodedStrip(tif_, strip, band_[s].data(), want) != want)
                    return fail(lastError_ ? lastError_ : kPixIOErrFormat);
                continue;
            }
            const tmsize_t tileBytes = static_cast<tmsize_t>(tile_.size());
            const uint64_t tileRow = TIFFTileRowSize64(tif_);
            for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tileWidth_) {
                const uint32_t tile = TIFFComputeTile(tif_, x, y, 0, sample);
                // Tiles are stored at full size even at the right and bottom edges, so the whole
                // tile is always decoded.
                if (TIFFReadEncodedTile(tif_, tile, tile_.data(), tileBytes) != tileBytes)
                    return fail(lastError_ ? lastError_ : kPixIOErrFormat);
                const uint64_t at = tileRow * (x / tileWidth_);
                // Only the rows inside the image are copied, which drops the padding below the
                // last one. Padding on the right is copied too, as bandStride_ leaves room for it.
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band_[s].data() + r * bandStride_ + at, tile_.data() + r * tileRow, tileRow);
            }
        }
        // Marked as loaded only once every stored plane is in place.
        loadedBand_ = b;
        return true;
    }

    int32_t planeRowBytes() const {
        // Here bits_ describes the whole pixel: 100 pixels of 24 bits make 300 bytes. In the other
        // layouts a plane holds one sample per pixel, of 1 or 2 bytes. A 16-bit image keeps the
        // 2-byte row for its mask plane as well, though the mask fills only half of it.
        if (layout_ == Layout::Copy || layout_ == Layout::Swap48 || writing_) return width_ * (bits_ / 8);
        return width_ * (bits_ == 16 ? 2 : 1);
    }

    // Row r of the loaded band into row i of the caller's planes.
    void deliver(int32_t r, uint8_t** planes, int32_t i, int32_t stride) const {
        const size_t w = static_cast<size_t>(width_);
        const uint8_t* src = band_[0].data() + static_cast<uint64_t>(r) * bandStride_;
        switch (layout_) {
            case Layout::Copy: {
                uint8_t* out = RowOf(planes[0], i, stride);
                // Copies rowBytes_, not bandStride_, so tile padding never reaches the caller's
                // row.
                std::memcpy(out, src, rowBytes_);
                if (invert_ && bps_ == 8) {
                    for (size_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(255 - out[x]);
                } else if (invert_) {
                    // Inverting each byte inverts the 16-bit value, whatever the byte order:
                    // 0x1234 becomes 0xEDCB, which is 65535 - 0x1234.
                    for (size_t x = 0; x < 2 * w; ++x) out[x] = static_cast<uint8_t>(255 - out[x]);
                }
                break;
            }
            case Layout::Unpack: {
                uint8_t* out = RowOf(planes[0], i, stride);
                const uint32_t perByte = 8 / bps_, mask = (1u << bps_) - 1;
                const bool grey = model_ == kModelGray;
                for (size_t x = 0; x < w; ++x) {
                    // The leftmost pixel sits in the highest bits. With 2 bits, pixel 1 of byte
                    // 0xB1 has shift 4 and value 3, which as grey becomes 3 * 85 = 255.
                    const uint32_t shift = 8 - bps_ * (1 + static_cast<uint32_t>(x % perByte));
                    uint32_t v = (src[x / perByte] >> shift) & mask;
                    // Palette indices must stay as they are; scaling them would point at other
                    // entries.
                    if (grey) {
                        v *= scale_;
                        if (invert_) v = 255 - v;
                    }
                    out[x] = static_cast<uint8_t>(v);
                }
                break;
            }
            case Layout::Swap48: {
                uint8_t* out = RowOf(planes[0], i, stride);
                for (size_t x = 0; x < w; ++x) {
                    // Each sample moves as a pair of bytes, so its byte order is kept and the
                    // buffers need no alignment.
                    std::memcpy(out + 6 * x, src + 6 * x + 4, 2);
                    std::memcpy(out + 6 * x + 2, src + 6 * x + 2, 2);
                    std::memcpy(out + 6 * x + 4, src + 6 * x, 2);
                }
                break;
            }
            case Layout::Split: {
                // For four 16-bit samples a pixel is 8 bytes and plane 1 starts at byte 2.
                const size_t bytes = bps_ / 8, pixel = bytes * spp_;
                for (int32_t p = 0; p < planes_; ++p) {
                    uint8_t* out = RowOf(planes[p], i, stride);
                    const bool mask = hasMask_ && p + 1 == planes_;
                    samplePlane(out, src + bytes * static_cast<size_t>(p), pixel, mask);
                }
                break;
            }
            case Layout::Separate:
                for (int32_t p = 0; p < planes_; ++p) {
                    const uint8_t* s =
                        band_[static_cast<size_t>(p)].data() + static_cast<uint64_t>(r) * bandStride_;
                    uint8_t* out = RowOf(planes[p], i, stride);
                    const bool mask = hasMask_ && p + 1 == planes_;
                    samplePlane(out, s, bps_ / 8, mask);
                }
                break;
        }
    }

    // One sample every `pixel` bytes into a plane; a 16-bit mask keeps its high byte, inks are inverted.
    void samplePlane(uint8_t* out, const uint8_t* s, size_t pixel, bool mask) const {
        const size_t w = static_cast<size_t>(width_);
        if (bps_ == 16 && mask) {
            // libtiff delivers samples in the machine's byte order, so on a little-endian machine
            // the second byte is the high one: 0x80FF gives 0x80.
            for (size_t x = 0; x < w; ++x) out[x] = s[pixel * x + 1];
        } else if (bps_ == 16) {
            for (size_t x = 0; x < w; ++x) std::memcpy(out + 2 * x, s + pixel * x, 2);
        } else if (invert_ && !mask) {
            for (size_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(255 - s[pixel * x]);
        } else {
            for (size_t x = 0; x < w; ++x) out[x] = s[pixel * x];
        }
    }

    // The compression for our save code: the CCITT codes only for a black and white palette, JPEG only
    // for 8-bit grey and colour; otherwise none.
    uint16_t chooseCompression(int32_t code) const {
        // Either order of black and white will do, but the two entries must differ; startWrite()
        // then expresses the order through the photometric.
        const bool blackWhite = model_ == kModelIndexed && palette_.count == 2 && isBlackOrWhite(0) &&
                                isBlackOrWhite(1) && palette_.entries[0][0] != palette_.entries[1][0];
        switch (code) {
            case 1:
                return blackWhite ? COMPRESSION_CCITTRLE : COMPRESSION_NONE;
            case 2:
                return blackWhite ? COMPRESSION_CCITTFAX3 : COMPRESSION_NONE;
            case 3:
                return blackWhite ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE;
            case 4:
                return (model_ == kModelGray && bits_ == 8) || (model_ == kModelInterleaved && bits_ == 24)
                           ? COMPRESSION_JPEG
                           : COMPRESSION_NONE;
            case 5:
                return COMPRESSION_LZW;
            case 6:
                return COMPRESSION_PACKBITS;
            // Code 0, which create() uses when there are no options, ends up here like any unknown
            // code.
            default:
                return COMPRESSION_NONE;
        }
    }
    bool isBlackOrWhite(int32_t i) const {
        const uint8_t* e = palette_.entries[i];
        return e[0] == e[1] && e[1] == e[2] && (e[0] == 0 || e[0] == 255);
    }

    // The caller's row in the file's layout.
    const uint8_t* packRow(const uint8_t* src) {
        const size_t w = static_cast<size_t>(width_);
        if (compression_ == COMPRESSION_CCITTRLE || compression_ == COMPRESSION_CCITTFAX3 ||
            compression_ == COMPRESSION_CCITTFAX4) {
            // Index 1 is the palette's second entry: a set bit under either photometric.
            std::fill(row_.begin(), row_.end(), 0);
            // Pixels fill a byte from its highest bit: pixel 9 sets 0x40 in byte 1. The row has to
            // be cleared beforehand because bits are only ever added and row_ is reused for each
            // row.
            for (size_t x = 0; x < w; ++x)
                if (src[x]) row_[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            return row_.data();
        }
        // Callers give blue first and the file holds red first, so the outer samples change
        // places; 48-bit pixels get the same exchange two bytes at a time.
        if (bits_ == 24) {
            for (size_t x = 0; x < w; ++x) {
                row_[3 * x] = src[3 * x + 2];
                row_[3 * x + 1] = src[3 * x + 1];
                row_[3 * x + 2] = src[3 * x];
            }
            return row_.data();
        }
        if (bits_ == 48) {
            for (size_t x = 0; x < w; ++x) {
                std::memcpy(&row_[6 * x], src + 6 * x + 4, 2);
                std::memcpy(&row_[6 * x + 2], src + 6 * x + 2, 2);
                std::memcpy(&row_[6 * x + 4], src + 6 * x, 2);
            }
            return row_.data();
        }
        // What remains, 8-bit grey, 16-bit grey and palette indices, is stored as given. The
        // minimum keeps the copy within both the row buffer and the caller's row.
        std::memcpy(row_.data(), src, std::min(row_.size(), w * static_cast<size_t>(bits_ / 8)));
        return row_.data();
    }

    TIFF* tif_ = nullptr;
    bool writing_ = false;
    bool started_ = false;
    bool separate_ = false;
    bool tiled_ = false;
    bool invert_ = false;
    bool hasMask_ = false;
    uint16_t compression_ = COMPRESSION_NONE;
    uint16_t bps_ = 8, spp_ = 1;
    uint8_t scale_ = 1;
    int32_t quality_ = 75;
    int32_t width_ = 0, height_ = 0, next_ = 0;
    int32_t model_ = 0, bits_ = 0, planes_ = 0;
    Layout layout_ = Layout::Copy;
    PaletteBlock palette_{};
    uint32_t tileWidth_ = 0;
    // bandRows_ is a divisor in readRows(), so it starts at 1, not 0; a loadedBand_ of -1 matches
    // no band and forces the first load.
    int32_t bandRows_ = 1, loadedBand_ = -1;
    uint64_t rowBytes_ = 0, bandStride_ = 0, bandBytes_ = 0;
    std::vector<std::vector<uint8_t>> band_;
    std::vector<uint8_t> tile_, row_;
};

bool matchesTiff(std::span<const uint8_t> head) {
    // The length is checked before the four bytes are looked at. The number 42 must be in the byte
    // order the two letters announce; BigTIFF uses 43 and is not matched.
    if (head.size() < 4) return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42;
    return little || big;
}

// Creating the codec does not read from the stream; that begins with open() or startWrite().
std::unique_ptr<Codec> makeTiff(StreamProcs* stream) {
    return std::make_unique<TiffCodec>(stream);
}

}  // namespace

const BuiltinFormat kTiffFormat{kFormatTiff, "TIFF(*.TIF)", "*.TIF;*.TIFF", matchesTiff, makeTiff, kSaveList};

}  // namespace platform::pixfileio
