// The LVF writer: header and placeholder table first, then per layer its name, pixels and mask as
// nested images at multiples of 4, the flattened image last, and the header and table rewritten.
#include <cstring>

#include "imaging/plugins/lvf_plug.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace imaging::plugins::lvf {

namespace {

// Builds a layered file from a host's planes. CreateImage writes a provisional header and table;
// StartWriteLayer writes a name and starts the nested pixels; WriteRows passes pixels on and
// gathers in `writeBuffer` what cannot go out yet, a mask or the low bytes of wide samples;
// FinishWrittenImage appends that as a second nested image. StartWriteImage begins the flattened
// picture, and finishing it rewrites header and table with the real offsets. `writing` in the
// shared record tracks the stage. Nested images are appended to one stream, so one must be closed
// before the next starts.
constexpr int32_t kFormat = pfio::kPixIOErrFormat;
constexpr int32_t kNoMem = pfio::kPixIOErrNoMem;
constexpr int32_t kWrite = pfio::kPixIOErrWrite;
// Keeps the table's byte size within 32 bits: 1048576 records of 48 bytes are 50331648 bytes.
constexpr int32_t kMaxLayers = 1 << 20;

bool IsWide(int32_t bpp) {
    return bpp == 16 || bpp == 48;
}

// A seek by 0 from the current place, which moves nothing and returns the position.
int32_t Position(pfio::StreamProcs* s) {
    return s->seek(s, 0, 1);
}

// Starts a nested image at the next multiple of 4: its chunk, a window behind it, and the image
// created and started there. `lossless` picks format 2. The chunk's position in *chunkAt.
int32_t StartNested(LvfRecord* r, Nested& n, bool lossless, int32_t model, int32_t bits, int32_t w, int32_t h,
                    int32_t* chunkAt) {
    pfio::StreamProcs* s = r->stream;
    const int32_t pos = Position(s);
    if (pos < 0) return kWrite;
    const uint8_t zeros[4] = {};
    // From position 53 the remainder is 1 and the pad 3, so the chunk lands at 56. The outer % 4
    // turns a pad of 4 into 0 when the position is already a multiple.
    const int32_t pad = (4 - pos % 4) % 4;
    if (pad != 0 && !WriteAll(s, zeros, pad)) return kWrite;
    // The second word is 1 for BMP and 2 for JPEG, in step with the format chosen below.
    const ImageChunk chunk{kChunkSize, lossless ? 1 : 2, 0, 0};
    if (!WriteAll(s, &chunk, sizeof(chunk))) return kWrite;
    *chunkAt = pos + pad;
    // The nested writer sees its own position 0 right behind the chunk. Window and image stay in
    // `n` if a later step fails, and FinishWrittenImage releases them.
    n.sub = OpenSubStream(s, pos + pad + kChunkSize);
    if (!n.sub) return kNoMem;
    pfio::SaveOptions options{};
    options.size = sizeof(options);
    // The option's meaning depends on the format: bits per pixel for BMP, the quality for JPEG.
    options.value = lossless ? bits : r->quality;
    options.flag = lossless ? 1 : 0;
    pfio::CreateInfo ci{};
    ci.size = sizeof(ci);
    ci.formatId = lossless ? pfio::kFormatBmp : pfio::kFormatJpeg;
    ci.colorModel = model;
    ci.bits = bits;
    ci.width = w;
    ci.height = h;
    ci.planes = 1;
    ci.options = &options;
    n.answer = {};
    n.answer.size = sizeof(n.answer);
    n.image = pfio::pixIOCreateImage(nullptr, &n.sub->procs, &ci, &n.answer, 0);
    if (!n.image || pfio::pixIOStartWriteImage(n.image) != 0) return kFormat;
    return 0;
}

// Writes a whole buffered image (h rows of `rowBytes`, in the host's row order) in the order its
// writer asked for.
int32_t WriteBuffered(LvfRecord* r, Nested& n, const uint8_t* buffer, int32_t rowBytes, int32_t h) {
    // A mask or low-byte image is BMP even when the pixels are JPEG, so its writer may want the
    // opposite order to the one the buffer was filled in.
    const bool flip = n.answer.rowOrder != r->hostOrder;
    for (int32_t i = 0; i < h; ++i) {
        const int32_t at = flip ? h - 1 - i : i;
        uint8_t* row = r->rowBuffer;
        // The row goes through `rowBuffer` because the row writer takes a pointer to writable
        // bytes and `buffer` is const. The row buffer must therefore still be allocated at this
        // point, and hold `rowBytes`.
        std::memcpy(row, buffer + static_cast<size_t>(at) * static_cast<size_t>(rowBytes),
                    static_cast<size_t>(rowBytes));
        if (pfio::pixIOWriteRows(n.image, 1, &row, rowBytes) != 1) return kWrite;
    }
    return 0;
}

// Closes a written nested image; a close that reports a failure is a file that was not finished.
int32_t EndNested(LvfRecord* r, Nested& n) {
    const int32_t code = ReleaseNested(n);
    // Closing may leave the shared stream anywhere, and the next nested image starts at the
    // current position, so it is put back at the end.
    r->stream->seek(r->stream, 0, 2);
    // Memory and format errors keep their code and other negative codes become a write error; zero
    // and positive results count as success.
    return code < 0 ? (code == kNoMem ? kNoMem : code == kFormat ? kFormat : kWrite) : 0;
}

void FreeBuffers(LvfRecord* r) {
    for (uint8_t** b : {&r->rowBuffer, &r->maskBuffer, &r->writeBuffer}) {
        PlugFree(*b);
        *b = nullptr;
    }
}

// The order the host is asked for is the one the pixel writer is expected to use, bottom first for
// BMP and top first for JPEG, so that pixel rows pass through without being buffered.
int32_t RowOrder(const LvfRecord* r) {
    return r->quality >= 100 ? pfio::kRowsBottomFirst : pfio::kRowsTopFirst;
}

// A record for half of a wide picture: visible, at the origin, and fully opaque, opacity being a
// percentage in the file.
LayerRecord PlainRecord(int32_t pixels) {
    LayerRecord rec{};
    rec.size = kRecordSize;
    rec.flags = kFlagVisible;
    rec.opacity = 100;
    rec.pixels = pixels;
    return rec;
}

int32_t FinishSteps(LvfRecord* r) {
    const Writing what = r->writing;
    // The stage moves on before the work begins, so a failure below is not followed by a second
    // attempt when FinishWrittenImage is called again. `what` keeps the stage being finished.
    r->writing = what == Writing::Flat ? Writing::Done : Writing::None;
    // The pixel image must be closed first: the second image is appended behind its last byte.
    int32_t code = EndNested(r, r->image);
    if (code != 0) return code;
    const int32_t w = r->width;
    const int32_t h = r->height;
    if (what == Writing::Flat && IsWide(r->bitsPerPixel)) {
        // The low bytes are always lossless: under the lossy coding they would be noise.
        const int32_t bits = r->bitsPerPixel / 2;
        // Record 1 holds the low bytes; StartWriteImage put the high bytes in record 0. The reader
        // expects exactly this order.
        r->cursor = 1;
        int32_t at = 0;
        if ((code = StartNested(r, r->second, true, bits == 8 ? pfio::kModelGray : pfio::kModelInterleaved,
                                bits, w, h, &at)) != 0)
            return code;
        r->table[1] = PlainRecord(at);
        if ((code = WriteBuffered(r, r->second, r->writeBuffer, w * (bits / 8), h)) != 0) return code;
        if ((code = EndNested(r, r->second)) != 0) return code;
    }
    // True for a layer whose host gave no mask as well, since StartWriteLayer sets hasMask and
    // WriteRows fills in an opaque one.
    if (what == Writing::Layer && r->desc.hasMask) {
        int32_t at = 0;
        if ((code = StartNested(r, r->second, true, pfio::kModelGray, 8, w, h, &at)) != 0) return code;
        r->table[r->cursor].mask = at;
        if ((code = WriteBuffered(r, r->second, r->writeBuffer, w, h)) != 0) return code;
        if ((code = EndNested(r, r->second)) != 0) return code;
    }
    if (what == Writing::Flat) {
        pfio::StreamProcs* s = r->stream;
        // Now that the offsets are known, the header and table written by CreateImage are
        // overwritten in place. Both have kept their size, so nothing behind them moves.
        if (s->seek(s, 0, 0) != 0 || !WriteAll(s, &r->header, sizeof(r->header))) return kWrite;
        if (r->header.count > 0 && !WriteAll(s, r->table, r->header.count * kRecordSize)) return kWrite;
        s->seek(s, 0, 2);
    }
    return 0;
}

}  // namespace

// Images and buffers are released whatever the steps returned, and the first failure is recorded
// and returned. The buffers go last because the steps still read the gathered mask or low bytes
// from them. With nothing being written this just releases.
int32_t FinishWrittenImage(LvfRecord* r) {
    int32_t code = 0;
    if (r->writing == Writing::Layer || r->writing == Writing::Flat) code = FinishSteps(r);
    ReleaseNested(r->image);
    ReleaseNested(r->second);
    FreeBuffers(r);
    if (code != 0) r->error.fail(code);
    return code;
}

int32_t CreateImage(pfio::PlugStruct* p, const pfio::CreateInfo* create, pfio::WriteInfo* answer) {
    LvfRecord* r = Rec(p);
    // A nonzero version means that a header is already in the record, so a second create on it is
    // refused.
    if (!create || !answer || r->header.version != 0) return r->error.fail(kFormat);
    const int32_t bits = create->bits;
    const int32_t planes = create->planes;
    if (bits != 8 && bits != 16) return r->error.fail(kFormat);
    const bool shape = (planes == 1 && create->colorModel == pfio::kModelGray) ||
                       (planes == 3 && create->colorModel == pfio::kModelPlanar);
    if (!shape || create->width < 1 || create->width > kMaxSide || create->height < 1 ||
        create->height > kMaxSide || create->layerCount < 0 || create->layerCount > kMaxLayers)
        return r->error.fail(kFormat);
    r->quality = create->options ? create->options->value : kDefaultQuality;
    pfio::ImageInfo& info = r->info;
    info = {};
    info.size = sizeof(info);
    info.formatId = kFormatId;
    info.colorModel = create->colorModel;
    info.bits = bits;
    info.planes = planes;
    info.width = create->width;
    info.height = create->height;
    // A 16-bit picture reports no layers to the host, yet its header counts two records, one for
    // each byte half.
    info.layerCount = bits == 16 ? 0 : create->layerCount;
    info.rowPieces = create->rowPieces;
    r->bitsPerPixel = bits * planes;
    r->dpiX = r->dpiY = kDefaultDpi;
    r->hostOrder = RowOrder(r);

    answer->reserved4 = 0;
    answer->reserved8 = 0;
    answer->flag12 = bits == 8 ? 1 : 0;
    answer->flag16 = 1;
    answer->rowOrder = r->hostOrder;
    answer->flag24 = 1;
    // Size of one plane's row plus 32 spare bytes: 100 pixels of 16 bits give 232.
    answer->rowBytes = (bits / 8) * create->width + 32;

    Header& h = r->header;
    std::memcpy(h.magic, kMagic, sizeof(kMagic));
    h.version = kVersion;
    h.width = create->width;
    h.height = create->height;
    h.bitsPerPixel = r->bitsPerPixel;
    h.dpmX = h.dpmY = kDefaultDpi;  // replaced when the flattened image starts
    h.count = bits == 16 ? 2 : create->layerCount;
    if (!WriteAll(r->stream, &h, sizeof(h))) return r->error.fail(kWrite);
    if (h.count > 0) {
        r->table = static_cast<LayerRecord*>(PlugAlloc(static_cast<size_t>(h.count) * kRecordSize));
        if (!r->table) return r->error.fail(kNoMem);
        if (!WriteAll(r->stream, r->table, h.count * kRecordSize)) return r->error.fail(kWrite);
    }
    r->cursor = 0;
    return 1;
}

// Keeps the host's description for StartWriteLayer, which checks the rectangle and builds the
// table record from it.
int32_t CreateLayer(pfio::PlugStruct* p, const pfio::LayerDesc* layer, pfio::WriteInfo* answer) {
    LvfRecord* r = Rec(p);
    // Wide pictures are refused because their records are taken by the byte halves, and the number
    // of layers is fixed by the count given to CreateImage.
    if (!layer || !answer || r->info.bits != 8 || r->cursor >= r->header.count) return r->error.fail(kFormat);
    std::memcpy(&r->desc, layer, sizeof(r->desc));
    answer->rowBytes = (layer->right - layer->left) + 32;
    answer->rowOrder = r->hostOrder;
    return 1;
}

// Takes the two resolution values and returns 1 for them, 0 for other ids or missing data. They
// reach the header in StartWriteImage, so they have to arrive before it.
int32_t AddImageInfo(pfio::PlugStruct* p, int32_t id, const void* data, int32_t) {
    LvfRecord* r = Rec(p);
    if (!data) return 0;
    int32_t v = 0;
    std::memcpy(&v, data, sizeof(v));
    if (id == kInfoDpiX) {
        r->dpiX = v;
    } else if (id == kInfoDpiY) {
        r->dpiY = v;
    } else {
        return 0;
    }
    return 1;
}

int32_t StartWriteLayer(pfio::PlugStruct* p) {
    LvfRecord* r = Rec(p);
    if (r->writing != Writing::None || r->info.bits != 8 || r->cursor >= r->header.count)
        return r->error.fail(kFormat);
    pfio::LayerDesc& d = r->desc;
    // Sides are computed in 64 bits, since the difference of two extreme 32-bit edges would not
    // fit in 32.
    const int64_t w = int64_t{d.right} - d.left;
    const int64_t h = int64_t{d.bottom} - d.top;
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide) return r->error.fail(kFormat);
    LayerRecord& rec = r->table[r->cursor];
    rec = {};
    rec.size = kRecordSize;
    rec.flags = d.visible ? kFlagVisible : 0;
    rec.x = d.left;
    // The file measures y from the bottom edge: in a picture 7 high, a layer 3 high with top 1
    // gets 7 - 3 - 1 = 3. The reader applies the inverse.
    rec.y = clampInt(int64_t{r->info.height} - h - d.top);
    rec.opacity = PercentFromOpacity(d.opacity);

    // The name in the 8-bit code page, cut at a character boundary to leave room for its zero.
    char16_t wide[sizeof(d.name) / sizeof(d.name[0]) + 1] = {};
    // `wide` is one unit longer than the name and starts as zeros, so a name that fills its field
    // still ends in a zero.
    std::memcpy(wide, d.name, sizeof(d.name));
    char name[kNameLimit] = {};
    const int32_t bytes = platform::pixpltfm::pixStrToCStr(name, kNameLimit, wide);
    // The stored length counts the closing zero: "base" is written with length 5.
    const NameHead head{bytes + 1, 0};
    rec.name = Position(r->stream);
    if (!WriteAll(r->stream, &head, sizeof(head)) || !WriteAll(r->stream, name, bytes + 1))
        return r->error.fail(kWrite);

    const int32_t bpp = r->bitsPerPixel;
    r->width = static_cast<int32_t>(w);
    r->height = static_cast<int32_t>(h);
    r->writing = Writing::Layer;
    const bool lossless = r->quality >= 100;
    if (const int32_t code =
            StartNested(r, r->image, lossless, bpp == 8 ? pfio::kModelGray : pfio::kModelInterleaved, bpp,
                        r->width, r->height, &rec.pixels);
        code != 0)
        return r->error.fail(code == kNoMem || code == kWrite ? code : kFormat);
    // WriteRows sends pixel rows on as they come, so a nested writer wanting another order would
    // turn the layer upside down.
    if (r->image.answer.rowOrder != r->hostOrder) return r->error.fail(kFormat);
    r->rowBuffer = static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(bpp / 8 * w + 32)));
    r->writeBuffer = static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(w * h + 4)));
    if (!r->rowBuffer || !r->writeBuffer) return r->error.fail(kNoMem);
    // Remembers whether the host has a mask plane before hasMask is forced on. Without this
    // WriteRows would take the last colour plane for the mask.
    r->madeUpMask = d.hasMask ? 0 : 1;
    d.hasMask = 1;
    r->rows = 0;
    return 1;
}

int32_t StartWriteImage(pfio::PlugStruct* p) {
    LvfRecord* r = Rec(p);
    if (r->header.version == 0 || r->writing == Writing::Flat || r->writing == Writing::Done)
        return r->error.fail(kFormat);
    const int32_t bpp = r->bitsPerPixel;
    // A layer still open is finished here, so its mask is in the file before the flattened image
    // begins. The error has already been recorded by then.
    if (r->writing == Writing::Layer && FinishWrittenImage(r) != 0) return 0;
    Header& h = r->header;
    // The file stores dots per metre: 72 dpi becomes 2835.
    h.dpmX = DpmFromDpi(r->dpiX);
    h.dpmY = DpmFromDpi(r->dpiY);
    const int32_t w = r->info.width;
    const int32_t ht = r->info.height;
    const int32_t bits = IsWide(bpp) ? bpp / 2 : bpp;
    r->width = w;
    r->height = ht;
    r->writing = Writing::Flat;
    int32_t at = 0;
    const bool lossless = r->quality >= 100;
    if (const int32_t code =
            StartNested(r, r->image, lossless,
                        r->info.planes == 1 ? pfio::kModelGray : pfio::kModelInterleaved, bits, w, ht, &at);
        code != 0)
        return r->error.fail(code == kNoMem || code == kWrite ? code : kFormat);
    if (r->image.answer.rowOrder != r->hostOrder) return r->error.fail(kFormat);
    // The high bytes of a wide picture become record 0 and the composite offset is left alone;
    // other depths are reached through that offset and leave the table alone.
    if (IsWide(bpp)) {
        r->cursor = 0;
        r->table[0] = PlainRecord(at);
    } else {
        h.composite = at;
    }
    r->rowBuffer =
        static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(bpp / 8) * static_cast<size_t>(w) + 32));
    if (!r->rowBuffer) return r->error.fail(kNoMem);
    if (IsWide(bpp)) {
        // Low bytes of the whole picture wait here until the high-byte image is closed: 100 by 50
        // pixels at 48 bits take 3 * 100 * 50 = 15000 bytes.
        r->writeBuffer =
            static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(bits / 8) * static_cast<size_t>(w) * ht));
        if (!r->writeBuffer) return r->error.fail(kNoMem);
    }
    pfio::LayerDesc& d = r->desc;
    // Replaces the last layer's description, so its mask setting does not carry over to the
    // flattened picture.
    d = {};
    d.size = sizeof(d);
    d.planes = r->info.planes;
    d.right = w;
    d.bottom = ht;
    d.visible = 1;
    r->rows = 0;
    return 1;
}

int32_t WriteRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    LvfRecord* r = Rec(p);
    // Needs a started image and no more rows than are left of its height.
    if (!r->image.image || !planes || rows <= 0 || rows > r->height - r->rows) return r->error.fail(kFormat);
    const int32_t w = r->width;
    const int32_t bpp = r->bitsPerPixel;
    const auto at = [stride](uint8_t* plane, int32_t i) {
        return plane + static_cast<ptrdiff_t>(i) * stride;
    };
    if (bpp == 8) {
        if (pfio::pixIOWriteRows(r->image.image, rows, planes, stride) != rows) return 0;
    } else {
        for (int32_t i = 0; i < rows; ++i) {
            uint8_t* row = r->rowBuffer;
            if (bpp == 24) {
                const uint8_t* red = at(planes[0], i);
                const uint8_t* green = at(planes[1], i);
                const uint8_t* blue = at(planes[2], i);
                for (int32_t x = 0; x < w; ++x) {
                    // Nested rows are stored as blue, green, red, the reverse of the host's plane
                    // order.
                    row[3 * x] = blue[x];
                    row[3 * x + 1] = green[x];
                    row[3 * x + 2] = red[x];
                }
            } else if (bpp == 16) {
                const uint8_t* in = at(planes[0], i);
                // The low bytes are stored by running row number in the host's order;
                // WriteBuffered later reorders them if its writer needs that.
                uint8_t* low = r->writeBuffer + static_cast<size_t>(r->rows + i) * static_cast<size_t>(w);
                for (int32_t x = 0; x < w; ++x) {
                    // The host's samples have the low byte first: 0x1234 arrives as 34 12, so 0x34
                    // is held back and 0x12 goes out now.
                    low[x] = in[2 * x];
                    row[x] = in[2 * x + 1];
                }
            } else {
                uint8_t* low = r->writeBuffer + static_cast<size_t>(r->rows + i) * static_cast<size_t>(w) * 3;
                for (int32_t c = 0; c < 3; ++c) {
                    const uint8_t* in = at(planes[c], i);
                    for (int32_t x = 0; x < w; ++x) {
                        // 2 - c puts plane 0, red, in byte 2 of the pixel and plane 2, blue, in
                        // byte 0, in both halves alike.
                        low[3 * x + 2 - c] = in[2 * x];
                        row[3 * x + 2 - c] = in[2 * x + 1];
                    }
                }
            }
            if (pfio::pixIOWriteRows(r->image.image, 1, &row, r->image.answer.rowBytes) != 1) return 0;
        }
    }
    if (r->writing == Writing::Layer && r->desc.hasMask) {
        uint8_t* mask = r->writeBuffer + static_cast<size_t>(r->rows) * static_cast<size_t>(w);
        if (r->madeUpMask) {
            // 255 is full coverage, so a layer without a mask of its own stays wholly visible. The
            // rows are packed at `w` bytes, which lets one call fill them.
            std::memset(mask, 255, static_cast<size_t>(rows) * static_cast<size_t>(w));
        } else {
            for (int32_t i = 0; i < rows; ++i)
                std::memcpy(mask + static_cast<size_t>(i) * static_cast<size_t>(w),
                            at(planes[r->desc.planes - 1], i), static_cast<size_t>(w));
        }
    }
    // Moved on last, as the mask and low-byte positions above count from the first row of this
    // call.
    r->rows += rows;
    return rows;
}

}  // namespace imaging::plugins::lvf
