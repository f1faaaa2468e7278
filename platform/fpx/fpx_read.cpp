// Reading: the compound file, the image-contents properties, each resolution's tile table, and tiles
// decoded one tile row at a time into a cache bounded by the memory limit.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fpx/fpx_image.h"

namespace platform::fpx {

namespace {

// These caps bound allocations whose sizes come from the file itself, so a corrupt length is
// refused before any buffer is resized.
constexpr uint64_t kMaxPropertyBytes = 1 << 20;
constexpr uint64_t kMaxHeaderBytes = 16 << 20;
constexpr uint32_t kMaxTileBytes = 4 << 20;
// With sides of at most 512 and at most 4 channels, a tile takes no more than 512 * 512 * 4 =
// 1048576 bytes, which keeps the 32-bit tile sizes in DecodeTile from overflowing.
constexpr uint32_t kMaxTileSide = 512;

// Whole small streams; false when the stream is larger than `cap` or short.
bool ReadStream(GsfInput* in, uint64_t cap, Bytes* out) {
    const gsf_off_t size = gsf_input_size(in);
    // The sign is tested before the cast, since a negative size would otherwise turn into a huge
    // unsigned one.
    if (size < 0 || static_cast<uint64_t>(size) > cap) return false;
    out->resize(static_cast<size_t>(size));
    // An empty stream counts as read and leaves *out empty, so callers check the length
    // themselves.
    return size == 0 || gsf_input_read(in, static_cast<size_t>(size), out->data()) != nullptr;
}

// A null directory gives null, which lets callers chain lookups and test only the last result. The
// caller owns the reference returned.
GsfInput* Child(GsfInfile* dir, const char* name) {
    return dir ? gsf_infile_child_by_name(dir, name) : nullptr;
}

GsfInfile* ChildStorage(GsfInfile* dir, const char* name) {
    GsfInput* in = Child(dir, name);
    if (!in) return nullptr;
    // In a compound file, streams and storages come back as the same object type, so the cast
    // check alone does not tell them apart; a stream reports a negative child count.
    if (!GSF_IS_INFILE(in) || gsf_infile_num_children(GSF_INFILE(in)) < 0) {
        g_object_unref(in);
        return nullptr;
    }
    return GSF_INFILE(in);
}

struct Colour {
    Space space;
    bool alpha;
    uint32_t channels;
};

// The blob holds the channel count at byte 4 and one 32-bit colour word per channel from byte 8,
// so four channels need 24 bytes. Colour channels must come first, in index order and in one
// space, with alpha last.
bool ParseColour(const Bytes* blob, Colour* c) {
    if (!blob || blob->size() < 8) return false;
    const uint32_t n = LoadU32(blob->data() + 4);
    if (n < 1 || n > 4 || blob->size() < 8 + 4 * n) return false;
    uint32_t words[4];
    // Dropping the top bit makes calibrated and uncalibrated words compare alike below.
    for (uint32_t i = 0; i < n; ++i) words[i] = LoadU32(blob->data() + 8 + 4 * i) & ~kUncalibrated;
    c->channels = n;
    // Only the last word is tested for alpha. The mask removes the has-alpha flag first:
    // 0x0003FFFE & 0x7FFF is 0x7FFE.
    c->alpha = (words[n - 1] & 0x7FFF) == kAlphaIndex;
    const uint32_t colours = n - (c->alpha ? 1 : 0);
    if (colours == 0) {  // opacity only: shown as grey
        c->space = Space::Mono;
        return true;
    }
    const uint32_t space = words[0] >> 16 & 0x7FFF;
    // Mono takes exactly one colour channel and the other spaces three, so two or four channels
    // without alpha are refused.
    if (space < 1 || space > 3 || colours != (space == 1 ? 1u : 3u)) return false;
    for (uint32_t i = 0; i < colours; ++i) {
        // RGB with alpha passes as 0x00038000, 0x00038001, 0x00038002: the space is 3 in each, and
        // the indices are 0, 1, 2 once the flag is masked off.
        if ((words[i] >> 16 & 0x7FFF) != space || (words[i] & 0x7FFF) != i) return false;
    }
    c->space = static_cast<Space>(space);
    return true;
}

// Needs r.store, r.contents and r.channels to be set already. On failure level->data may still
// hold a stream, which the caller frees through ReleaseReading.
FPXStatus OpenLevel(Reading& r, uint32_t index, Resolution* level) {
    GsfInfile* dir = ChildStorage(r.store, ResolutionName(index).c_str());
    if (!dir) return FPX_INVALID_FORMAT_ERROR;
    GsfInput* header = Child(dir, "Subimage 0000 Header");
    level->data = Child(dir, "Subimage 0000 Data");
    g_object_unref(dir);
    Bytes h;
    const bool read = header && ReadStream(header, kMaxHeaderBytes, &h);
    if (header) g_object_unref(header);
    // The last field read starts at byte 32 after the stream header, hence the 36 bytes.
    if (!read || !level->data || h.size() < kStreamHeaderBytes + 36) return FPX_INVALID_FORMAT_ERROR;
    const uint8_t* s = h.data() + kStreamHeaderBytes;
    level->width = LoadU32(s + 4);
    level->height = LoadU32(s + 8);
    const uint32_t count = LoadU32(s + 12);
    level->tileWidth = LoadU32(s + 16);
    level->tileHeight = LoadU32(s + 20);
    const uint32_t channels = LoadU32(s + 24);
    const uint32_t tableAt = LoadU32(s + 28);
    const uint32_t entryBytes = LoadU32(s + 32);
    if (level->width < 1 || level->width > kMaxSide || level->height < 1 || level->height > kMaxSide ||
        level->tileWidth < 1 || level->tileWidth > kMaxTileSide || level->tileHeight < 1 ||
        level->tileHeight > kMaxTileSide || channels != r.channels || entryBytes < kTileEntryBytes) {
        return FPX_INVALID_FORMAT_ERROR;
    }
    // Rounds up so that a partial tile at the right or bottom edge counts: 100 pixels in tiles of
    // 64 give (100 + 63) / 64 = 2.
    level->across = (level->width + level->tileWidth - 1) / level->tileWidth;
    level->down = (level->height + level->tileHeight - 1) / level->tileHeight;
    const uint64_t table = kStreamHeaderBytes + uint64_t{tableAt};
    // The table start is compared with the header size before the subtraction, which would wrap
    // otherwise. Dividing the remaining bytes by the entry size avoids a product that could
    // overflow, and the entry size is at least 16 here, so never zero.
    if (count != uint64_t{level->across} * level->down || table > h.size() ||
        (h.size() - table) / entryBytes < count) {
        return FPX_INVALID_FORMAT_ERROR;
    }
    const gsf_off_t dataSize = gsf_input_size(level->data);
    if (dataSize < 0) return FPX_INVALID_FORMAT_ERROR;
    level->dataSize = static_cast<uint64_t>(dataSize);
    const uint64_t rawBytes = uint64_t{level->tileWidth} * level->tileHeight * channels;
    level->tiles.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are stepped by the size the header states, which may exceed 16; bytes past the
        // four known words are skipped.
        const uint8_t* e = h.data() + table + uint64_t{i} * entryBytes;
        TileEntry& t = level->tiles[i];
        t = {LoadU32(e), LoadU32(e + 4), LoadU32(e + 8), LoadU32(e + 12)};
        // Summed in 64 bits, so a large offset plus a large size cannot wrap past the stream-size
        // test below.
        const uint64_t end = kStreamHeaderBytes + uint64_t{t.offset} + t.size;
        // A single-colour tile carries its colour in the subtype and is never read from the data
        // stream, so its offset and size go unchecked.
        if (t.compression == kTileSingle) continue;
        if (t.compression == kTileRaw) {
            // A raw tile may be stored with surplus bytes, but not fewer than the full tile,
            // because DecodeTile reads exactly the full tile.
            if (t.size < rawBytes) return FPX_INVALID_FORMAT_ERROR;
        } else if (t.compression == kTileJpeg) {
            if (t.size == 0 || t.size > kMaxTileBytes) return FPX_INVALID_FORMAT_ERROR;
            // The subtype's top byte names the shared JPEG tables, and 0 means none. Missing
            // tables are caught at open rather than at the first read of such a tile.
            const uint32_t selector = t.subtype >> 24;
            if (selector != 0 && !r.contents.blob(JpegTablesId(selector))) return FPX_INVALID_FORMAT_ERROR;
        } else {
            return FPX_INVALID_COMPRESSION_ERROR;
        }
        if (end > level->dataSize) return FPX_INVALID_FORMAT_ERROR;
    }
    return FPX_OK;
}

// Leaves whatever it has opened in r when it fails, so every caller must run ReleaseReading on an
// error. The contents and colour are parsed before the levels because OpenLevel checks against
// them.
FPXStatus Open(const char* path, Reading& r, uint32_t* width, uint32_t* height) {
    GError* err = nullptr;
    GsfInput* file = gsf_input_stdio_new(path, &err);
    if (!file) {
        if (err) g_error_free(err);
        return FPX_FILE_NOT_FOUND;
    }
    r.root = gsf_infile_msole_new(file, &err);
    // The compound-file object keeps its own reference to the input, so this one is dropped
    // whether or not the open succeeded.
    g_object_unref(file);
    if (err) g_error_free(err);
    if (!r.root) return FPX_INVALID_FORMAT_ERROR;
    uint8_t clsid[16];
    if (!gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(r.root), clsid) ||
        std::memcmp(clsid, kImageClassId, sizeof(clsid)) != 0) {
        return FPX_INVALID_FORMAT_ERROR;
    }
    r.store = ChildStorage(r.root, kStoreName);
    // A missing store arrives here as null, makes the lookup null too, and ends in the format
    // error below.
    GsfInput* contents = Child(r.store, kContentsName);
    Bytes bytes;
    const bool read = contents && ReadStream(contents, kMaxPropertyBytes, &bytes);
    if (contents) g_object_unref(contents);
    if (!read) return FPX_INVALID_FORMAT_ERROR;
    auto props = PropertySet::Parse(bytes.data(), bytes.size());
    if (!props) return FPX_INVALID_FORMAT_ERROR;
    r.contents = std::move(*props);
    const auto count = r.contents.u32(kPropResolutions);
    const auto w = r.contents.u32(kPropWidth);
    const auto h = r.contents.u32(kPropHeight);
    if (!count || *count < 1 || *count > kMaxResolutions || !w || !h || *w < 1 || *w > kMaxSide || *h < 1 ||
        *h > kMaxSide) {
        return FPX_INVALID_FORMAT_ERROR;
    }
    Colour colour{};
    // The colour of the largest resolution stands for the whole image; OpenLevel holds the other
    // levels only to the same channel count.
    if (!ParseColour(r.contents.blob(SubimageColourId(*count - 1)), &colour)) return FPX_INVALID_FORMAT_ERROR;
    r.space = colour.space;
    r.alpha = colour.alpha;
    r.channels = colour.channels;
    r.levels.resize(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        const FPXStatus s = OpenLevel(r, i, &r.levels[i]);
        if (s != FPX_OK) return s;
    }
    const Resolution& full = r.levels.back();
    // Levels run from smallest to largest, so the last must have the size the contents properties
    // declare.
    if (full.width != *w || full.height != *h) return FPX_INVALID_FORMAT_ERROR;
    // One full row of tiles must fit the limit. A width of 4000 with 64 x 64 tiles and 3 channels
    // needs 63 * 64 * 64 * 3 = 774144 bytes.
    if (uint64_t{full.across} * full.tileWidth * full.tileHeight * r.channels > MemoryLimit()) {
        return FPX_MEMORY_ALLOCATION_FAILED;
    }
    *width = *w;
    *height = *h;
    return FPX_OK;
}

// Rounds and clamps before narrowing, so values outside 0..255 saturate instead of wrapping.
uint8_t Clip(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// PhotoYCC to RGB, in place, over the first three channels of n-channel pixels.
void YccToRgb(uint8_t* p, size_t pixels, uint32_t n) {
    for (size_t i = 0; i < pixels; ++i, p += n) {
        // All three inputs are taken before the first output is stored, since the result
        // overwrites them.
        const double l = 1.3584 * p[0];
        const double c1 = 2.2179 * (p[1] - 156);
        const double c2 = 1.8215 * (p[2] - 137);
        p[0] = Clip(l + c2);
        p[1] = Clip(l - 0.194 * c1 - 0.509 * c2);
        p[2] = Clip(l + c1);
    }
}

// Fills a whole tile buffer of tileWidth * tileHeight * channels bytes at out, so edge tiles need
// full-size room too. The three-colour output is RGB whatever the stored space. On false, out may
// be partly written.
bool DecodeTile(Reading& r, const Resolution& level, uint32_t tx, uint32_t ty, uint8_t* out) {
    const TileEntry& t = level.tiles[size_t{ty} * level.across + tx];
    const uint32_t n = r.channels;
    const size_t pixels = size_t{level.tileWidth} * level.tileHeight;
    if (t.compression == kTileSingle) {
        // The channels sit in the subtype from the low byte up: 0x00FF8040 gives 0x40, 0x80, 0xFF.
        for (size_t i = 0; i < pixels; ++i)
            for (uint32_t c = 0; c < n; ++c) out[i * n + c] = static_cast<uint8_t>(t.subtype >> (8 * c));
    } else {
        const uint32_t size = t.compression == kTileRaw ? static_cast<uint32_t>(pixels * n) : t.size;
        r.tileData.resize(size);
        // gsf_input_seek is true on failure.
        if (gsf_input_seek(level.data, static_cast<gsf_off_t>(kStreamHeaderBytes + t.offset), G_SEEK_SET) ||
            !gsf_input_read(level.data, size, r.tileData.data())) {
            return false;
        }
        if (t.compression == kTileRaw) {
            std::memcpy(out, r.tileData.data(), size);
        } else {
            const uint32_t table = t.subtype >> 24;
            // The part of an edge tile that lies inside the image: for width 100 and tile width
            // 64, tile 1 needs min(64, 100 - 64) = 36 columns.
            const int needW = static_cast<int>(std::min(level.tileWidth, level.width - tx * level.tileWidth));
            const int needH =
                static_cast<int>(std::min(level.tileHeight, level.height - ty * level.tileHeight));
            if (!r.decoder.decode(r.tileData.data(), size,
                                  table ? r.contents.blob(JpegTablesId(table)) : nullptr, static_cast<int>(n),
                                  (t.subtype >> 16 & 0xFF) != 0, static_cast<int>(level.tileWidth),
                                  static_cast<int>(level.tileHeight), needW, needH, out)) {
                return false;
            }
        }
    }
    // Converting here means the cache holds RGB, so PickOf and the copy loops need no YCC case.
    // The conversion is in place and must run once per decoded tile, which the cached flags
    // ensure.
    if (r.space == Space::Ycc) YccToRgb(out, pixels, n);
    return true;
}

// Where a requested component comes from in a cached pixel.
enum class Source { Channel, Luma, Opaque };
struct Pick {
    Source source;
    uint32_t channel;
};

// Maps a requested colour code to a channel of a cached pixel. Green from a three-colour file is
// channel 4 - 3 = 1, while a mono file answers red, green and blue alike with channel 0. The
// PHOTO_YCC codes are refused, as the cache no longer holds YCC.
bool PickOf(const Reading& r, int32_t code, Pick* pick) {
    const uint32_t colours = r.channels - (r.alpha ? 1 : 0);
    switch (code) {
        case NIFRGB_R:
        case NIFRGB_G:
        case NIFRGB_B:
            *pick = {Source::Channel, colours >= 3 ? static_cast<uint32_t>(code - NIFRGB_R) : 0};
            return true;
        case MONOCHROME:
            *pick = colours >= 3 ? Pick{Source::Luma, 0} : Pick{Source::Channel, 0};
            return true;
        // ParseColour accepts alpha only as the last channel, so its position follows from the
        // channel count.
        case ALPHA:
            *pick = r.alpha ? Pick{Source::Channel, r.channels - 1} : Pick{Source::Opaque, 0};
            return true;
        default:
            return false;
    }
}

}  // namespace

// Copes with a half-opened image and with a second call, because null pointers are skipped and
// each pointer is cleared after its release.
void ReleaseReading(Reading& r) {
    for (Resolution& l : r.levels) {
        if (l.data) g_object_unref(l.data);
        l.data = nullptr;
    }
    if (r.store) g_object_unref(r.store);
    if (r.root) g_object_unref(r.root);
    r.store = nullptr;
    r.root = nullptr;
}

bool DescribeFile(const char* path, std::string* text) {
    FPX_InitSystem();
    FPXImageHandle image;
    image.reading = std::make_unique<Reading>();
    const FPXStatus s = Open(path, *image.reading, &image.width, &image.height);
    // Balances the start above before the result is looked at, so a failed open does not leave the
    // count raised. A caller's own start stays in force.
    FPX_ClearSystem();
    if (s != FPX_OK) {
        ReleaseReading(*image.reading);
        *text = "not a readable FlashPix file (status " + std::to_string(s) + ")";
        return false;
    }
    const Reading& r = *image.reading;
    std::string out;
    out += "storage /" + std::string(kStoreName) + "\n";
    out += "stream /" + std::string(kStoreName) + "/\\005Image Contents\n";
    // Indexed by the Space value, which begins at 1; the first slot is a filler.
    const char* spaces[] = {"", "monochrome", "ycc", "rgb"};
    out += "image " + std::to_string(image.width) + "x" + std::to_string(image.height) + " channels " +
           std::to_string(r.channels) + " " + spaces[static_cast<int>(r.space)] + (r.alpha ? "+alpha" : "") +
           " resolutions " + std::to_string(r.levels.size()) + "\n";
    for (size_t i = 0; i < r.levels.size(); ++i) {
        const Resolution& l = r.levels[i];
        out += "resolution " + std::to_string(i) + " " + std::to_string(l.width) + "x" +
               std::to_string(l.height) + " tiles " + std::to_string(l.across) + "x" +
               std::to_string(l.down) + " of " + std::to_string(l.tileWidth) + "x" +
               std::to_string(l.tileHeight) + " data " + std::to_string(l.dataSize) + " bytes\n";
        for (size_t t = 0; t < l.tiles.size(); ++t) {
            const TileEntry& e = l.tiles[t];
            // Even with a 20-digit tile index the line takes 104 characters, so it is not cut.
            char line[128];
            std::snprintf(line, sizeof(line), "  tile %zu offset %u size %u compression %u subtype 0x%08x\n",
                          t, e.offset, e.size, e.compression, e.subtype);
            out += line;
        }
    }
    ReleaseReading(*image.reading);
    *text = out;
    return true;
}

}  // namespace platform::fpx

using namespace platform::fpx;

FPXStatus FPX_OpenImageByFilename(const char* path, const char* storagePath, uint32_t* width,
                                  uint32_t* height, uint32_t* tileWidth, uint32_t* tileHeight,
                                  FPXColorspace* colorspace, FPXImageHandle** image) {
    // The out pointer is checked and cleared first, so every later error leaves the caller with a
    // null image.
    if (!image) return FPX_INVALID_FPX_HANDLE;
    *image = nullptr;
    if (!SystemStarted()) return FPX_NOT_INITIALISED;
    if (!path || storagePath || !width || !height || !colorspace) return FPX_ERROR;
    auto handle = std::make_unique<FPXImageHandle>();
    handle->reading = std::make_unique<Reading>();
    const FPXStatus s = Open(path, *handle->reading, &handle->width, &handle->height);
    if (s != FPX_OK) {
        // The handle has no destructor that drops the stream references, so they are released by
        // hand before it goes.
        ReleaseReading(*handle->reading);
        return s;
    }
    const Reading& r = *handle->reading;
    *width = handle->width;
    *height = handle->height;
    if (tileWidth) *tileWidth = r.levels.back().tileWidth;
    if (tileHeight) *tileHeight = r.levels.back().tileHeight;
    *colorspace = {};
    // Set for every file, since ParseColour discards the bit that marks this.
    colorspace->isUncalibrated = 1;
    colorspace->numberOfComponents = static_cast<int16_t>(r.channels);
    const uint32_t colours = r.channels - (r.alpha ? 1 : 0);
    for (uint32_t i = 0; i < colours; ++i) {
        // These codes describe the stored channels: a YCC file reports 0, 1, 2 here, though
        // FPX_ReadImageRectangle takes the RGB codes for it.
        colorspace->theComponents[i].myColor =
            r.space == Space::Mono
                ? MONOCHROME
                : static_cast<int32_t>((r.space == Space::Ycc ? PHOTO_YCC_Y : NIFRGB_R) + i);
    }
    if (r.alpha) colorspace->theComponents[colours].myColor = ALPHA;
    *image = handle.release();
    return FPX_OK;
}

// Walks the tile rows the rectangle touches, decodes the tiles not yet cached, then copies each
// component separately. It changes the image's cache and stream positions even though it only
// reads pixels, so calls on one handle must not overlap.
FPXStatus FPX_ReadImageRectangle(FPXImageHandle* image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                 uint32_t resolution, const FPXImageDesc* desc) {
    // A handle created for writing has no reading part and is refused here.
    if (!image || !image->reading) return FPX_INVALID_FPX_HANDLE;
    Reading& r = *image->reading;
    if (resolution != FPX_FULL_RESOLUTION && resolution >= r.levels.size()) return FPX_INVALID_RESOLUTION;
    const uint32_t index =
        resolution == FPX_FULL_RESOLUTION ? static_cast<uint32_t>(r.levels.size() - 1) : resolution;
    const Resolution& level = r.levels[index];
    if (x0 > x1 || y0 > y1 || x1 >= level.width || y1 >= level.height) return FPX_BAD_COORDINATES;
    if (!desc || desc->numberOfComponents < 1 || desc->numberOfComponents > 4) return FPX_INVALID_IMAGE_DESC;
    Pick picks[4];
    for (uint32_t c = 0; c < desc->numberOfComponents; ++c) {
        const FPXImageComponentDesc& d = desc->components[c];
        // Each component is checked before the first pixel is copied, so a bad description leaves
        // the caller's buffers untouched.
        if (!d.theData || d.myDataType != DATA_TYPE_UNSIGNED_BYTE || d.horzSubSampFactor != 1 ||
            d.vertSubSampFactor != 1 || !PickOf(r, d.myColorType, &picks[c])) {
            return FPX_INVALID_IMAGE_DESC;
        }
    }
    const uint32_t n = r.channels;
    const size_t tileBytes = size_t{level.tileWidth} * level.tileHeight * n;
    const uint64_t rowBytes = uint64_t{level.across} * tileBytes;
    // Checked again here because the limit may have been lowered since the open, and a smaller
    // level can have its own tile size.
    if (rowBytes > MemoryLimit()) return FPX_MEMORY_ALLOCATION_FAILED;
    for (uint32_t ty = y0 / level.tileHeight; ty <= y1 / level.tileHeight; ++ty) {
        // The cache holds one tile row of one level. Reading an image in strips from the top
        // therefore decodes each tile once, even when strips are shorter than a tile, while
        // jumping between rows or levels decodes again.
        if (r.cacheLevel != static_cast<int32_t>(index) || r.cacheRow != ty) {
            r.cache.resize(static_cast<size_t>(rowBytes));
            r.cached.assign(level.across, 0);
            r.cacheLevel = static_cast<int32_t>(index);
            r.cacheRow = ty;
        }
        const uint32_t tx0 = x0 / level.tileWidth, tx1 = x1 / level.tileWidth;
        for (uint32_t tx = tx0; tx <= tx1; ++tx) {
            if (r.cached[tx]) continue;
            if (!DecodeTile(r, level, tx, ty, r.cache.data() + tx * tileBytes)) {
                // No level has index -1, so the next call resets the cached flags. Rows copied
                // before the failure stay in the caller's buffers.
                r.cacheLevel = -1;
                return FPX_INVALID_FORMAT_ERROR;
            }
            r.cached[tx] = 1;
        }
        // Clips the rectangle to this tile row: rows 50 to 130 with height 64 are copied as
        // 50..63, 64..127 and 128..130.
        const uint32_t top = std::max(y0, ty * level.tileHeight);
        const uint32_t bottom = std::min(y1, ty * level.tileHeight + level.tileHeight - 1);
        for (uint32_t y = top; y <= bottom; ++y) {
            const uint32_t ly = y - ty * level.tileHeight;
            for (uint32_t c = 0; c < desc->numberOfComponents; ++c) {
                const FPXImageComponentDesc& d = desc->components[c];
                // The offset is made signed before the multiplication, so a negative line stride
                // works for bottom-up buffers.
                uint8_t* row = d.theData + static_cast<ptrdiff_t>(y - y0) * d.lineStride;
                for (uint32_t tx = tx0; tx <= tx1; ++tx) {
                    const uint32_t left = std::max(x0, tx * level.tileWidth);
                    const uint32_t right = std::min(x1, tx * level.tileWidth + level.tileWidth - 1);
                    // Finds the first wanted pixel in the cache, where the tiles lie one after
                    // another, each whole with its own rows, so a pixel row is not contiguous
                    // across tiles.
                    const uint8_t* p = r.cache.data() + tx * tileBytes +
                                       (size_t{ly} * level.tileWidth + (left - tx * level.tileWidth)) * n;
                    uint8_t* o = row + static_cast<ptrdiff_t>(left - x0) * d.columnStride;
                    const ptrdiff_t step = d.columnStride;
                    const uint32_t count = right - left + 1;
                    switch (picks[c].source) {
                        case Source::Channel:
                            p += picks[c].channel;
                            for (uint32_t i = 0; i < count; ++i, p += n, o += step) *o = *p;
                            break;
                        case Source::Luma:
                            // The weights add up to 1000 and the 500 rounds to nearest: white
                            // stays 255, and pure red gives 76745 / 1000 = 76.
                            for (uint32_t i = 0; i < count; ++i, p += n, o += step)
                                *o =
                                    static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
                            break;
                        default:
                            for (uint32_t i = 0; i < count; ++i, o += step) *o = 255;
                    }
                }
            }
        }
    }
    return FPX_OK;
}
