// The LVF reader: header and table checked against the file before anything is allocated, nested
// images opened through pixFileIO on windows of the stream, rows split into the host's planes.
#include <cstring>

#include "imaging/plugins/lvf_plug.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace imaging::plugins::lvf {

namespace {

// Turns a layered picture file into rows of planes for a host. OpenImage reads and checks the
// header and layer table into a shared record; StartReadImage or StartReadLayer then opens a
// nested BMP or JPEG on a window of the same stream and fills the description; ReadRows pulls rows
// from it and splits them up. The record ties the calls together: `cursor` names the table entry,
// `rows` counts the rows handed out, and the buffers last until the next start. An open therefore
// comes before a start, and a start before rows.
constexpr int32_t kFormat = pfio::kPixIOErrFormat;
constexpr int32_t kNoMem = pfio::kPixIOErrNoMem;

// Depths with two bytes per sample, which the file stores as two nested images: one of high bytes
// and one of low bytes.
bool IsWide(int32_t bpp) {
    return bpp == 16 || bpp == 48;
}

// Bits per pixel of each nested image of a file of this depth.
int32_t NestedBits(int32_t bpp) {
    // Each half carries one byte per sample, so 48 gives 24 and 16 gives 8, while 8 and 24 stay as
    // they are.
    return IsWide(bpp) ? bpp / 2 : bpp;
}

// A nested image of the file's depth and of a size the engine can hold.
bool Acceptable(const pfio::ImageInfo& info, int32_t bits) {
    // Later code indexes rows by this layout: 24 bits must be one interleaved plane of three bytes
    // per pixel, any other depth one plane, where an indexed image passes as well as a grey one.
    const bool model =
        bits == 24 ? info.colorModel == pfio::kModelInterleaved && info.planes == 1
                   : (info.colorModel == pfio::kModelGray || info.colorModel == pfio::kModelIndexed) &&
                         info.planes == 1;
    return model && info.bits == bits && info.width >= 1 && info.width <= kMaxSide && info.height >= 1 &&
           info.height <= kMaxSide;
}

// An offset of 0 (none) or one behind the table and inside the file.
bool OffsetOk(const LvfRecord* r, int32_t offset) {
    // The header takes the room of one record, hence count + 1. With 48-byte records and two
    // layers the table ends at 144, so offsets 1 to 143 are refused.
    const int64_t tableEnd = int64_t{kRecordSize} * (r->header.count + 1);
    return offset == 0 || (offset >= tableEnd && offset < r->fileSize);
}

// Opens the image whose chunk is at `offset`; only the two formats the writer uses are tried, so a
// file cannot nest itself. -60 when it cannot be opened.
int32_t OpenNested(LvfRecord* r, Nested& n, int32_t offset) {
    ImageChunk chunk{};
    // Offset 0 means "none" in the table and is turned down here, where an image is required. The
    // chunk is read to prove that it is present in full; its fields are not consulted, and the
    // format is found by trying.
    if (offset == 0 || r->stream->seek(r->stream, offset, 0) != offset ||
        !ReadAll(r->stream, &chunk, sizeof(chunk)))
        return kFormat;
    // The window starts behind the chunk, so the nested reader finds its image at position 0. `n`
    // holds the window from here on, also when a later step fails, until ReleaseNested frees it.
    n.sub = OpenSubStream(r->stream, offset + kChunkSize);
    if (!n.sub) return kNoMem;
    for (int32_t format : {pfio::kFormatJpeg, pfio::kFormatBmp}) {
        // A failed attempt may have filled `info` and moved the window's position, so both are
        // reset before each format.
        n.info = {};
        n.info.size = sizeof(n.info);
        n.sub->procs.seek(&n.sub->procs, 0, 0);
        n.image = pfio::pixIOOpenImage(nullptr, &n.sub->procs, &n.info, format, nullptr);
        if (n.image) return 0;
    }
    return kFormat;
}

// Runs after OpenNested and fills `desc`, whose row order and row size decide flipping and buffer
// sizes later.
int32_t StartNested(Nested& n) {
    n.desc = {};
    n.desc.size = sizeof(n.desc);
    return pfio::pixIOStartReadImage(n.image, &n.desc) == 0 ? 0 : kFormat;
}

// Reads all rows of a started one-plane image of `rowBytes` bytes into `out` (height rows of
// rowBytes), in the row order `order`. False on a short read.
bool ReadWhole(LvfRecord* r, Nested& n, uint8_t* out, int32_t rowBytes, int32_t order) {
    const int32_t h = n.info.height;
    // The flip mirrors the row index: with four rows and differing orders, the first row read
    // lands in slot 3 and the last in slot 0.
    const bool flip = n.desc.rowOrder != order;
    for (int32_t i = 0; i < h; ++i) {
        uint8_t* row = r->rowBuffer;
        // The nested reader's row may be longer than the `rowBytes` kept, so the row buffer has to
        // be sized after this image was started, not before.
        if (pfio::pixIOReadRows(n.image, 1, &row, n.desc.rowBytes) != 1) return false;
        const int32_t at = flip ? h - 1 - i : i;
        std::memcpy(out + static_cast<size_t>(at) * static_cast<size_t>(rowBytes), row,
                    static_cast<size_t>(rowBytes));
    }
    return true;
}

// The row buffer, large enough for `bytes` and for what the nested readers ask.
bool AllocRowBuffer(LvfRecord* r, int32_t bytes) {
    PlugFree(r->rowBuffer);
    // `second` counts here too, which is why StartReadLayer sizes the buffer again once the mask
    // is started. A `desc` left from an earlier image can only make the buffer larger.
    const int32_t want = std::max({bytes, r->image.desc.rowBytes, r->second.desc.rowBytes}) + 32;
    r->rowBuffer = static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(want)));
    return r->rowBuffer != nullptr;
}

// A whole image held in memory may not claim more than its file could expand to: an uncompressed or
// run-length image never gives more than 256 bytes per byte of file.
bool Plausible(const LvfRecord* r, int64_t bytes) {
    // A mask of 640 by 400 needs 256000 bytes, so the file must be at least 1000 bytes long.
    return bytes <= r->fileSize * 256;
}

// Last step of both starts. The row counter goes back to 0, and no more is copied than the
// caller's `size` allows, so a shorter structure is not overrun; a negative size copies nothing.
int32_t CopyDesc(LvfRecord* r, pfio::LayerDesc* out) {
    r->rows = 0;
    std::memcpy(out, &r->desc, static_cast<size_t>(std::clamp<int32_t>(out->size, 0, sizeof(r->desc))));
    return 1;
}

}  // namespace

int32_t ReleaseNested(Nested& n) {
    // The image goes first because it works through the window's procs. With both pointers
    // cleared, a second call closes nothing and returns 0. The writer's EndNested depends on the
    // close code; the reading side ignores it.
    const int32_t code = n.image ? pfio::pixIOCloseImage(n.image) : 0;
    n.image = nullptr;
    PlugFree(n.sub);
    n.sub = nullptr;
    return code;
}

// Both read starts begin with this, which also clears up after a start that failed halfway. The
// pointers must end as null: ReadRows takes a null mask or low-byte buffer to mean that there is
// none.
void ReleaseReadImages(LvfRecord* r) {
    ReleaseNested(r->image);
    ReleaseNested(r->second);
    for (uint8_t** b : {&r->rowBuffer, &r->maskBuffer, &r->lowBuffer}) {
        PlugFree(*b);
        *b = nullptr;
    }
}

int32_t OpenImage(pfio::PlugStruct* p, pfio::ImageInfo* out) {
    LvfRecord* r = Rec(p);
    pfio::StreamProcs* s = r->stream;
    // The seek to the end yields the length that later bounds the table, the offsets and the
    // buffered images.
    r->fileSize = s->seek(s, 0, 2);
    if (s->seek(s, 0, 0) != 0 || !ReadAll(s, &r->header, sizeof(r->header))) return r->error.fail(kFormat);
    const Header& h = r->header;
    // The product is taken in 64 bits so that a huge count cannot wrap round and pass. A count of
    // 0 is accepted, since a file may hold just a flattened image.
    if (h.count < 0 || int64_t{h.count} * kRecordSize + kRecordSize > r->fileSize || h.width < 1 ||
        h.width > kMaxSide || h.height < 1 || h.height > kMaxSide)
        return r->error.fail(kFormat);
    if (h.count > 0) {
        r->table = static_cast<LayerRecord*>(PlugAlloc(static_cast<size_t>(h.count) * kRecordSize));
        if (!r->table) return r->error.fail(kNoMem);
        if (!ReadAll(s, r->table, h.count * kRecordSize)) return r->error.fail(kFormat);
    }
    // Checked once for the whole table, so the starts can use the offsets without repeating the
    // range test. What lies at an offset is examined when it is opened.
    for (int32_t i = 0; i < h.count; ++i) {
        const LayerRecord& rec = r->table[i];
        if (!OffsetOk(r, rec.name) || !OffsetOk(r, rec.pixels) || !OffsetOk(r, rec.mask))
            return r->error.fail(kFormat);
    }
    if (!OffsetOk(r, h.composite)) return r->error.fail(kFormat);
    r->cursor = 0;

    pfio::ImageInfo& info = r->info;
    info = {};
    info.size = sizeof(info);
    info.formatId = kFormatId;
    info.layerOrder = 1;
    info.width = h.width;
    info.height = h.height;
    // Depths 16 and 48 leave layerCount at 0, because their two records are halves of one picture
    // and not layers. An unknown depth still opens, but its planes stay 0 and StartReadImage
    // refuses it.
    switch (h.bitsPerPixel) {
        case 8:
            info.colorModel = pfio::kModelGray, info.bits = 8, info.planes = 1, info.layerCount = h.count;
            break;
        case 16:
            info.colorModel = pfio::kModelGray, info.bits = 16, info.planes = 1;
            break;
        case 24:
            info.colorModel = pfio::kModelPlanar, info.bits = 8, info.planes = 3, info.layerCount = h.count;
            break;
        case 48:
            info.colorModel = pfio::kModelPlanar, info.bits = 16, info.planes = 3;
            break;
        default:
            break;
    }
    r->bitsPerPixel = h.bitsPerPixel;
    // A wide file's picture comes from its first two records, so a flattened image named in its
    // header is ignored.
    r->composite = IsWide(h.bitsPerPixel) ? 0 : h.composite;
    r->dpiX = DpiFromDpm(h.dpmX);
    r->dpiY = DpiFromDpm(h.dpmY);
    std::memcpy(out, &info, static_cast<size_t>(std::clamp<int32_t>(out->size, 0, sizeof(info))));
    return 1;
}

// The callback gets the address of the record's own value and its size in bytes. The result is 0
// with or without a callback.
int32_t EnumImageInfo(pfio::PlugStruct* p, pfio::InfoItemProc proc, intptr_t user) {
    LvfRecord* r = Rec(p);
    if (!proc) return 0;
    proc(kInfoDpiX, 4, &r->dpiX, user);
    proc(kInfoDpiY, 4, &r->dpiY, user);
    return 0;
}

int32_t StartReadImage(pfio::PlugStruct* p, pfio::LayerDesc* out) {
    LvfRecord* r = Rec(p);
    ReleaseReadImages(r);
    const int32_t bpp = r->bitsPerPixel;
    if (r->info.planes == 0) return r->error.fail(kFormat);
    const int32_t bits = NestedBits(bpp);
    const int32_t count = r->header.count;
    bool flat = false;
    // Runs at most twice: a flattened image of the wrong depth clears `composite`, so the second
    // pass takes the last layer. A flattened image that cannot be opened fails the start instead.
    for (;;) {
        int32_t offset = 0;
        flat = r->composite != 0;
        if (flat) {
            offset = r->composite;
        } else if (IsWide(bpp)) {
            if (count < 2) return r->error.fail(kFormat);
            r->cursor = 0;
            offset = r->table[0].pixels;
        } else {
            if (count < 1) return r->error.fail(kFormat);
            r->cursor = count - 1;
            offset = r->table[r->cursor].pixels;
        }
        if (const int32_t code = OpenNested(r, r->image, offset); code != 0) return r->error.fail(code);
        if (flat && r->image.info.bits != bpp) {
            // A flattened image of another depth is passed over for the last layer.
            ReleaseNested(r->image);
            r->composite = 0;
            continue;
        }
        break;
    }
    pfio::ImageInfo& ni = r->image.info;
    if (!Acceptable(ni, bits) || StartNested(r->image) != 0) return r->error.fail(kFormat);
    const int32_t w = ni.width;
    const int32_t h = ni.height;
    // A flattened image or high-byte half must fit the picture. A layer standing in for it may be
    // larger, as the description below reports the nested size and not the header's.
    if ((flat || IsWide(bpp)) && (w > r->info.width || h > r->info.height)) return r->error.fail(kFormat);
    if (IsWide(bpp)) {
        r->cursor = 1;
        if (const int32_t code = OpenNested(r, r->second, r->table[1].pixels); code != 0)
            return r->error.fail(code);
        // ReadRows joins the halves byte by byte at the same index, so their sizes must match
        // exactly.
        if (!Acceptable(r->second.info, bits) || r->second.info.width != w || r->second.info.height != h ||
            StartNested(r->second) != 0)
            return r->error.fail(kFormat);
    }
    const int32_t rowBytes = w * (bits / 8);
    if (!AllocRowBuffer(r, rowBytes)) return r->error.fail(kNoMem);
    if (IsWide(bpp)) {
        // The low bytes come whole, in the high-byte image's row order, whatever order they were stored in.
        if (!Plausible(r, int64_t{rowBytes} * h)) return r->error.fail(kFormat);
        r->lowBuffer =
            static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(rowBytes) * static_cast<size_t>(h)));
        if (!r->lowBuffer) return r->error.fail(kNoMem);
        if (!ReadWhole(r, r->second, r->lowBuffer, rowBytes, r->image.desc.rowOrder))
            return r->error.fail(kFormat);
        ReleaseNested(r->second);
    }
    pfio::LayerDesc& d = r->desc;
    d = {};
    d.size = sizeof(d);
    d.kind = 1;
    d.planes = r->info.planes;
    d.hasPalette = r->image.desc.hasPalette;
    d.palette = r->image.desc.palette;
    d.left = r->image.desc.left;
    d.top = r->image.desc.top;
    d.right = r->image.desc.right;
    d.bottom = r->image.desc.bottom;
    d.rowOrder = r->image.desc.rowOrder;
    // Counts one host plane and not the nested row: 100 pixels of 16-bit samples give 232, raised
    // to the nested row size where that is larger.
    d.rowBytes = std::max(w * (r->info.bits / 8) + 32, r->image.desc.rowBytes);
    d.visible = 1;
    d.opacity = 255;
    r->width = w;
    r->height = h;
    return CopyDesc(r, out);
}

int32_t StartReadLayer(pfio::PlugStruct* p, pfio::LayerDesc* out) {
    LvfRecord* r = Rec(p);
    ReleaseReadImages(r);
    const int32_t bpp = r->bitsPerPixel;
    // Wide files have no layers, and the cursor is tested before it indexes the table.
    if ((bpp != 8 && bpp != 24) || r->cursor < 0 || r->cursor >= r->header.count)
        return r->error.fail(kFormat);
    const LayerRecord& rec = r->table[r->cursor];
    if (const int32_t code = OpenNested(r, r->image, rec.pixels); code != 0) return r->error.fail(code);
    if (!Acceptable(r->image.info, bpp) || StartNested(r->image) != 0) return r->error.fail(kFormat);
    const int32_t w = r->image.info.width;
    const int32_t h = r->image.info.height;
    // The file measures y from the bottom edge, the host from the top. In a picture 7 high, a
    // layer 3 high with y = 3 gets top 7 - 3 - 3 = 1.
    const int64_t top = int64_t{r->info.height} - rec.y - h;
    if (top < INT32_MIN || top + h > INT32_MAX || int64_t{rec.x} + w > INT32_MAX)
        return r->error.fail(kFormat);

    pfio::LayerDesc& d = r->desc;
    d = {};
    d.size = sizeof(d);
    d.kind = rec.kind != 0 ? 3 : 1;
    d.planes = r->info.planes;
    d.visible = (rec.flags & kFlagVisible) ? 1 : 0;
    d.opacity = OpacityFromPercent(rec.opacity);
    d.rowOrder = r->image.desc.rowOrder;
    d.left = rec.x;
    d.top = static_cast<int32_t>(top);
    d.right = rec.x + w;
    d.bottom = d.top + h;

    if (rec.name != 0) {
        NameHead head{};
        if (r->stream->seek(r->stream, rec.name, 0) != rec.name || !ReadAll(r->stream, &head, sizeof(head)))
            return r->error.fail(kFormat);
        const int32_t length = head.length < 0 || head.length >= kNameLimit ? 0 : head.length;
        char name[kNameLimit + 1] = {};
        if (length > 0 && !ReadAll(r->stream, name, length)) return r->error.fail(kFormat);
        name[length] = 0;
        platform::pixpltfm::pixStrFromCStr(d.name, static_cast<int32_t>(std::size(d.name)), name);
    }

    if (!AllocRowBuffer(r, w * (bpp / 8))) return r->error.fail(kNoMem);
    if (rec.mask != 0) {
        d.hasMask = 1;
        // The mask travels as one more plane behind the colours: a 24-bit layer then has four, and
        // ReadRows fills planes[3] with it.
        d.planes += 1;
        if (const int32_t code = OpenNested(r, r->second, rec.mask); code != 0) return r->error.fail(code);
        if (!Acceptable(r->second.info, 8) || r->second.info.width != w || r->second.info.height != h ||
            StartNested(r->second) != 0)
            return r->error.fail(kFormat);
        if (!AllocRowBuffer(r, w * (bpp / 8))) return r->error.fail(kNoMem);
        if (!Plausible(r, int64_t{w} * h)) return r->error.fail(kFormat);
        r->maskBuffer = static_cast<uint8_t*>(PlugAlloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
        if (!r->maskBuffer) return r->error.fail(kNoMem);
        // Buffer rows follow the pixel rows in the order they are delivered.
        if (!ReadWhole(r, r->second, r->maskBuffer, w, d.rowOrder)) return r->error.fail(kNoMem);
        ReleaseNested(r->second);
    }
    d.rowBytes = std::max(w, r->image.desc.rowBytes);
    r->width = w;
    r->height = h;
    return CopyDesc(r, out);
}

int32_t ReadRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    LvfRecord* r = Rec(p);
    if (!r->image.image || !planes || rows <= 0 || rows > r->height - r->rows) return r->error.fail(kFormat);
    const int32_t w = r->width;
    const int32_t bpp = r->bitsPerPixel;
    const auto at = [stride](uint8_t* plane, int32_t i) {
        return plane + static_cast<ptrdiff_t>(i) * stride;
    };
    // One-byte pixels need no splitting, so the nested reader fills the host's plane directly with
    // the host's stride.
    if (bpp == 8) {
        if (pfio::pixIOReadRows(r->image.image, rows, planes, stride) != rows) return r->error.fail(kFormat);
    } else {
        for (int32_t i = 0; i < rows; ++i) {
            uint8_t* row = r->rowBuffer;
            if (pfio::pixIOReadRows(r->image.image, 1, &row, r->image.desc.rowBytes) != 1)
                return r->error.fail(kFormat);
            // The low bytes lie in delivery order, so the running row number finds them: in a
            // 48-bit image 10 wide, row 2 starts at byte 60.
            const uint8_t* low = r->lowBuffer
                                     ? r->lowBuffer + static_cast<size_t>(r->rows + i) *
                                                          static_cast<size_t>(w) * (bpp == 48 ? 3 : 1)
                                     : nullptr;
            if (bpp == 24) {
                uint8_t* red = at(planes[0], i);
                uint8_t* green = at(planes[1], i);
                uint8_t* blue = at(planes[2], i);
                for (int32_t x = 0; x < w; ++x) {
                    // Nested rows hold blue, green, red; the host's planes come as red, green,
                    // blue.
                    blue[x] = row[3 * x];
                    green[x] = row[3 * x + 1];
                    red[x] = row[3 * x + 2];
                }
            } else if (bpp == 16) {
                uint8_t* out = at(planes[0], i);
                for (int32_t x = 0; x < w; ++x) {
                    // Low byte first: a sample 0x1234 has 0x34 in `low` and 0x12 in `row`, and
                    // reaches the host as 34 12.
                    out[2 * x] = low[x];
                    out[2 * x + 1] = row[x];
                }
            } else {
                for (int32_t c = 0; c < 3; ++c) {
                    uint8_t* out = at(planes[c], i);
                    for (int32_t x = 0; x < w; ++x) {
                        // 2 - c turns plane order into stored order: plane 0, red, takes byte 2 of
                        // the pixel and plane 2, blue, byte 0.
                        out[2 * x] = low[3 * x + 2 - c];
                        out[2 * x + 1] = row[3 * x + 2 - c];
                    }
                }
            }
        }
    }
    if (r->desc.hasMask && r->maskBuffer) {
        uint8_t* out = planes[r->desc.planes - 1];
        for (int32_t i = 0; i < rows; ++i)
            std::memcpy(at(out, i), r->maskBuffer + static_cast<size_t>(r->rows + i) * static_cast<size_t>(w),
                        static_cast<size_t>(w));
    }
    // Advanced after the copies above, which need the number of the first row of this call.
    r->rows += rows;
    return rows;
}

}  // namespace imaging::plugins::lvf
