// Writing: rows go into 64-row bands of the full size, each pair of rows of a resolution makes one
// row of the next (2 x 2 averages), a full band becomes a row of JPEG tiles; the compound file itself
// is written when the image is closed.
#include <algorithm>
#include <cstring>

#include "platform/fpx/fpx_image.h"

namespace platform::fpx {

namespace {

// Turns pixel lines into tiled resolutions in memory and stores them as a compound file on
// closing. FPX_CreateImageByFilename sets up a Level per resolution, FPX_WriteImageLine
// interleaves a line for PushRow, and PushRow fills a band, has EncodeBand code it when full, and
// passes averaged rows on to the next level. FinishWriting drains the levels with Flush, then
// WriteFile puts out the storages and streams. The Writing object carries the levels, encoder, row
// count and failure mark between calls. Quality has to be set before the first line, which builds
// the encoder.
void StreamHeader(Bytes& out) {
    PutU16(out, 0xFFFE);
    PutU16(out, 0);
    PutU32(out, 0x00020005);
    out.insert(out.end(), 20, 0);  // class id, reserved
}

// Tiles at the right and bottom edges are coded at the size that lies inside the image: a reader
// that places a tile's decoded rows into the image area (Pillow's) overruns on padded edge tiles.
bool EncodeBand(Writing& w, Level& l) {
    const uint32_t n = w.channels;
    const size_t rowBytes = size_t{l.width} * n;
    const uint32_t across = (l.width + kTileSide - 1) / kTileSide;
    for (uint32_t tx = 0; tx < across; ++tx) {
        const uint32_t x0 = tx * kTileSide;
        // The tile is packed at its own width, which is the row spacing encode() expects. An image
        // 129 wide gives three tiles, with inside 64, 64 and 1.
        const uint32_t inside = std::min(kTileSide, l.width - x0);
        for (uint32_t y = 0; y < l.bandRows; ++y) {
            std::memcpy(w.tile.data() + size_t{y} * inside * n, l.band.data() + y * rowBytes + size_t{x0} * n,
                        size_t{inside} * n);
        }
        Bytes tile;
        if (!w.encoder->encode(w.tile.data(), static_cast<int>(inside), static_cast<int>(l.bandRows), &tile))
            return false;
        // The offset is taken before the tile is appended and counts from the start of l.data, so
        // it leaves out the 28 header bytes that WriteFile puts ahead of the data.
        l.tiles.push_back({static_cast<uint32_t>(l.data.size()), static_cast<uint32_t>(tile.size()),
                           kTileJpeg, w.encoder->subtype()});
        l.data.insert(l.data.end(), tile.begin(), tile.end());
    }
    l.bandRows = 0;
    return true;
}

// One row of the next resolution from two rows of this one.
std::vector<uint8_t> HalfRow(const Writing& w, const Level& l, const uint8_t* a, const uint8_t* b,
                             uint32_t half) {
    const uint32_t n = w.channels;
    std::vector<uint8_t> out(size_t{half} * n);
    for (uint32_t x = 0; x < half; ++x) {
        const size_t p0 = size_t{2 * x} * n;
        // With an odd width the last output pixel has no right neighbour and the clamp repeats the
        // last column: at width 129, output 64 averages column 128 with itself.
        const size_t p1 = size_t{std::min(2 * x + 1, l.width - 1)} * n;
        for (uint32_t c = 0; c < n; ++c) {
            // The sum is done in int and the 2 rounds to nearest: 10, 11, 11 and 11 give 45 / 4 =
            // 11. Four values of 255 give 1022 / 4 = 255, so the cast loses nothing.
            out[size_t{x} * n + c] =
                static_cast<uint8_t>((a[p0 + c] + a[p1 + c] + b[p0 + c] + b[p1 + c] + 2) / 4);
        }
    }
    return out;
}

// Adds a row to a level and, when it completes a pair, recurses with the pair's average into the
// next level. The row must hold l.width pixels. False leaves the levels part-way, so writing
// cannot go on from there.
bool PushRow(Writing& w, size_t index, const uint8_t* row) {
    Level& l = w.levels[index];
    const size_t rowBytes = size_t{l.width} * w.channels;
    std::memcpy(l.band.data() + l.bandRows * rowBytes, row, rowBytes);
    ++l.bandRows;
    ++l.rowsIn;
    if (l.bandRows == kTileSide && !EncodeBand(w, l)) return false;
    // The smallest level has no successor, so it never holds a pending row; Flush depends on that
    // when it indexes level i + 1.
    if (index + 1 == w.levels.size()) return true;
    if (!l.hasPending) {
        std::memcpy(l.pending.data(), row, rowBytes);
        l.hasPending = true;
        return true;
    }
    l.hasPending = false;
    const std::vector<uint8_t> half = HalfRow(w, l, l.pending.data(), row, w.levels[index + 1].width);
    return PushRow(w, index + 1, half.data());
}

// Remaining rows: an unpaired last row is paired with itself, a partial band is padded.
bool Flush(Writing& w) {
    // Larger levels go first, since draining one can add a last row to the next. For height 130
    // the levels have 130, 65 and 33 rows: level 1 holds its 65th row pending, and pairing it with
    // itself gives the 33rd row of level 2.
    for (size_t i = 0; i < w.levels.size(); ++i) {
        Level& l = w.levels[i];
        if (l.hasPending) {
            l.hasPending = false;
            const std::vector<uint8_t> half =
                HalfRow(w, l, l.pending.data(), l.pending.data(), w.levels[i + 1].width);
            if (!PushRow(w, i + 1, half.data())) return false;
        }
        if (l.bandRows > 0 && !EncodeBand(w, l)) return false;
        if (l.rowsIn != l.height) return false;
    }
    return true;
}

bool Write(GsfOutput* out, const Bytes& bytes) {
    return bytes.empty() || gsf_output_write(out, bytes.size(), bytes.data());
}

// A stream of a storage, written whole and closed.
bool WriteStream(GsfOutfile* dir, const char* name, const Bytes& head, const Bytes& body) {
    GsfOutput* out = gsf_outfile_new_child(dir, name, FALSE);
    if (!out) return false;
    const bool ok = Write(out, head) && Write(out, body);
    const bool closed = gsf_output_close(out);
    g_object_unref(out);
    return ok && closed;
}

// Closes and releases a storage whatever ok says, and passes an earlier failure on.
bool CloseDir(GsfOutput* dir, bool ok) {
    const bool closed = gsf_output_close(dir);
    g_object_unref(dir);
    return ok && closed;
}

// Builds a store storage with the image contents property set, then one storage per resolution
// with a header stream and a data stream. Once the root exists, a failure clears ok but the
// closing steps still run.
bool WriteFile(const Writing& w, uint32_t width, uint32_t height) {
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(w.path.c_str(), &err);
    if (err) g_error_free(err);
    if (!sink) return false;
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    if (!root) {
        g_object_unref(sink);
        return false;
    }
    bool ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), kImageClassId);
    const uint32_t count = static_cast<uint32_t>(w.levels.size());
    PropertySet props;
    props.setU32(kPropResolutions, count);
    props.setU32(kPropWidth, width);
    props.setU32(kPropHeight, height);
    Bytes colour;
    PutU32(colour, 1);
    PutU32(colour, w.channels);
    for (uint32_t c = 0; c < w.channels; ++c) PutU32(colour, w.colour[c]);
    for (uint32_t r = 0; r < count; ++r) {
        // Levels run from the largest down, stored resolutions from the smallest up. With three
        // levels, resolution 0 takes levels[2] and resolution 2 the full size.
        const Level& l = w.levels[count - 1 - r];
        props.setU32(SubimageWidthId(r), l.width);
        props.setU32(SubimageHeightId(r), l.height);
        props.setBlob(SubimageColourId(r), colour);
    }
    props.setBlob(JpegTablesId(1), w.encoder->tables());
    props.setU32(kPropMaxTable, 1);

    GsfOutput* store = gsf_outfile_new_child(root, kStoreName, TRUE);
    ok = ok && store &&
         WriteStream(GSF_OUTFILE(store), kContentsName, props.serialise(kImageContentsFmtId), {});
    for (uint32_t r = 0; ok && r < count; ++r) {
        const Level& l = w.levels[count - 1 - r];
        GsfOutput* dir = gsf_outfile_new_child(GSF_OUTFILE(store), ResolutionName(r).c_str(), TRUE);
        if (!dir) {
            ok = false;
            break;
        }
        Bytes head;
        StreamHeader(head);
        const uint32_t fields[] = {
            36,         l.width, l.height,       static_cast<uint32_t>(l.tiles.size()), kTileSide, kTileSide,
            w.channels, 36,      kTileEntryBytes};
        for (uint32_t v : fields) PutU32(head, v);
        for (const TileEntry& t : l.tiles) {
            PutU32(head, t.offset);
            PutU32(head, t.size);
            PutU32(head, t.compression);
            PutU32(head, t.subtype);
        }
        Bytes dataHead;
        StreamHeader(dataHead);
        bool dirOk = WriteStream(GSF_OUTFILE(dir), "Subimage 0000 Header", head, {});
        dirOk = dirOk && WriteStream(GSF_OUTFILE(dir), "Subimage 0000 Data", dataHead, l.data);
        ok = CloseDir(dir, dirOk);
    }
    if (store) ok = CloseDir(store, ok);
    ok = CloseDir(GSF_OUTPUT(root), ok);
    // The close stands before ok in the expression so that it still runs after an earlier failure.
    if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
    ok = ok && !gsf_output_error(sink);
    g_object_unref(sink);
    return ok;
}

// The colour words and channel order of a colour space the writer takes.
bool ColourOf(const FPXColorspace& cs, Writing* w) {
    const int n = cs.numberOfComponents;
    if (n < 1 || n > 4) return false;
    static const int32_t kRgba[] = {NIFRGB_R, NIFRGB_G, NIFRGB_B, ALPHA};
    static const int32_t kMonoA[] = {MONOCHROME, ALPHA};
    const bool colour = n >= 3;
    const int32_t* want = colour ? kRgba : kMonoA;
    const uint32_t space = colour ? 3 : 1;
    const bool alpha = n == 2 || n == 4;
    // Components must come in exactly this order. For three uncalibrated channels the second word
    // is 3 << 16 | 1 | kUncalibrated; alpha takes kAlphaIndex in place of its position.
    for (int c = 0; c < n; ++c) {
        if (cs.theComponents[c].myColor != want[c] ||
            cs.theComponents[c].myDataType != DATA_TYPE_UNSIGNED_BYTE)
            return false;
        w->codes[c] = want[c];
        const uint32_t index = want[c] == ALPHA ? kAlphaIndex : static_cast<uint32_t>(c);
        w->colour[c] =
            space << 16 | (alpha ? kHasAlpha : 0) | index | (cs.isUncalibrated ? kUncalibrated : 0);
    }
    w->channels = static_cast<uint32_t>(n);
    return true;
}

}  // namespace

// Expects image->writing to be set. The checks and Flush come before WriteFile, so an image closed
// short of its height returns FPX_ERROR without creating the file.
FPXStatus FinishWriting(FPXImageHandle* image) {
    Writing& w = *image->writing;
    if (w.failed || w.rows != image->height || !w.encoder) return FPX_ERROR;
    if (!Flush(w)) return FPX_ERROR;
    return WriteFile(w, image->width, image->height) ? FPX_OK : FPX_FILE_WRITE_ERROR;
}

}  // namespace platform::fpx

using namespace platform::fpx;

// Checks the arguments and allocates buffers, but leaves the path unopened until closing. The
// handle stays in a unique_ptr until the end, so a refused colour space frees it and leaves *image
// null.
FPXStatus FPX_CreateImageByFilename(const char* path, uint32_t width, uint32_t height, uint32_t tileWidth,
                                    uint32_t tileHeight, FPXColorspace colorspace, FPXBackground,
                                    int32_t compression, FPXImageHandle** image) {
    if (!image) return FPX_INVALID_FPX_HANDLE;
    *image = nullptr;
    if (!SystemStarted()) return FPX_NOT_INITIALISED;
    if (!path || !*path) return FPX_FILE_WRITE_ERROR;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return FPX_IMAGE_TOO_BIG_ERROR;
    if (tileWidth != kTileSide || tileHeight != kTileSide) return FPX_ERROR;
    if (compression != JPEG_UNSPECIFIED) return FPX_INVALID_COMPRESSION_ERROR;
    auto handle = std::make_unique<FPXImageHandle>();
    handle->width = width;
    handle->height = height;
    handle->writing = std::make_unique<Writing>();
    Writing& w = *handle->writing;
    if (!ColourOf(colorspace, &w)) return FPX_INVALID_IMAGE_DESC;
    w.path = path;
    uint32_t lw = width, lh = height;
    // Sides halve, rounding up, until both fit in one tile: 129 x 130, 65 x 65, 33 x 33. An image
    // no larger than 64 x 64 has one level.
    for (;;) {
        Level l;
        l.width = lw;
        l.height = lh;
        l.band.resize(size_t{lw} * kTileSide * w.channels);
        l.pending.resize(size_t{lw} * w.channels);
        w.levels.push_back(std::move(l));
        if (std::max(lw, lh) <= kTileSide) break;
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
    }
    w.tile.resize(size_t{kTileSide} * kTileSide * w.channels);
    w.line.resize(size_t{width} * w.channels);
    *image = handle.release();
    return FPX_OK;
}

// Refused once the encoder exists, since its shared tables were made at the earlier quality. 0 is
// accepted here and raised to 1 when the encoder is built.
FPXStatus FPX_SetJPEGCompression(FPXImageHandle* image, uint16_t quality) {
    if (!image || !image->writing) return FPX_INVALID_FPX_HANDLE;
    if (quality > 100 || image->writing->encoder) return FPX_ERROR;
    image->writing->quality = quality;
    return FPX_OK;
}

// The description is checked in full before state changes, so a line refused for it can be sent
// again.
FPXStatus FPX_WriteImageLine(FPXImageHandle* image, const FPXImageDesc* desc) {
    if (!image || !image->writing) return FPX_INVALID_FPX_HANDLE;
    Writing& w = *image->writing;
    if (w.rows >= image->height) return FPX_TOO_MANY_LINES;
    if (!desc || desc->numberOfComponents < w.channels || desc->numberOfComponents > 4)
        return FPX_INVALID_IMAGE_DESC;
    const FPXImageComponentDesc* from[4] = {};
    for (uint32_t c = 0; c < w.channels; ++c) {
        for (uint32_t i = 0; i < desc->numberOfComponents; ++i) {
            // Components are matched by colour code, so their order is free and extra ones are
            // ignored; if a code appears twice, the last one is used.
            if (desc->components[i].myColorType == w.codes[c]) from[c] = &desc->components[i];
        }
        if (!from[c] || !from[c]->theData || from[c]->myDataType != DATA_TYPE_UNSIGNED_BYTE)
            return FPX_INVALID_IMAGE_DESC;
    }
    if (!w.encoder) {
        w.encoder = std::make_unique<TileEncoder>(static_cast<int>(w.channels), std::max(1, w.quality),
                                                  static_cast<int>(kTileSide), static_cast<int>(kTileSide));
        if (w.encoder->tables().empty()) {
            w.failed = true;
            return FPX_ERROR;
        }
    }
    const uint32_t n = w.channels;
    for (uint32_t c = 0; c < n; ++c) {
        const uint8_t* src = from[c]->theData;
        const ptrdiff_t step = from[c]->columnStride;
        for (uint32_t x = 0; x < image->width; ++x)
            w.line[size_t{x} * n + c] = src[static_cast<ptrdiff_t>(x) * step];
    }
    if (!PushRow(w, 0, w.line.data())) {
        w.failed = true;
        return FPX_ERROR;
    }
    ++w.rows;
    return FPX_OK;
}
