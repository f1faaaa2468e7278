// The FlashPix plug-in: its exports and slots. The toolkit works on named files, so a read copies the
// host's stream into a private temporary file first and a write fills one that Close copies out.
#include "imaging/plugins/fpx/fpx_plug.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace imaging::plugins::fpx {

namespace {

// Connects the host's slot table to the FlashPix toolkit. GetPlugStruct builds one record per
// stream, and the slots find it again through the pointer to its base. Reading goes through
// OpenImage, StartReadImage and ReadRows; writing goes through CreateImage, StartWriteImage and
// WriteRows. Both share the record's image, component description and row counter. Close ends
// either path, and the record is gone after it.
constexpr int32_t kFormat = pfio::kPixIOErrFormat;

constexpr pfio::PlugInfo MakeInfo() {
    pfio::PlugInfo info{};
    info.size = sizeof(pfio::PlugInfo);
    info.version = 1;
    info.formatId = kFormatId;
    info.capB = 1;
    info.writes = 1;
    info.capD = 1;
    const char16_t filter[] = u"FPX(*.FPX)";
    const char16_t pattern[] = u"*.FPX";
    // The size in bytes halved counts 16-bit units including the terminator, so "*.FPX" copies 6
    // units.
    for (size_t i = 0; i < sizeof(filter) / 2; ++i) info.filter[i] = filter[i];
    for (size_t i = 0; i < sizeof(pattern) / 2; ++i) info.patterns[i] = pattern[i];
    return info;
}
constexpr pfio::PlugInfo kInfo = MakeInfo();

// Pairs of colour model and bits, handed out by QueryFormat.
constexpr int32_t kWritePairs[] = {pfio::kModelPlanar, 8, pfio::kModelGray, 8};

// Component colour codes per plane: grey files deliver monochrome and alpha, colour ones RGBA.
void SetCodes(FpxRecord* r, bool gray, int32_t planes) {
    static const int32_t kColour[] = {NIFRGB_R, NIFRGB_G, NIFRGB_B, ALPHA};
    static const int32_t kGray[] = {MONOCHROME, ALPHA, ALPHA, ALPHA};
    // The description has room for four components, so the count is held to 0 through 4.
    r->desc.numberOfComponents = static_cast<uint32_t>(std::clamp(planes, 0, 4));
    for (int i = 0; i < 4; ++i) {
        FPXImageComponentDesc& c = r->desc.components[i];
        c.myColorType = gray ? kGray[i] : kColour[i];
        c.myDataType = DATA_TYPE_UNSIGNED_BYTE;
        c.horzSubSampFactor = 1;
        c.vertSubSampFactor = 1;
        c.columnStride = 1;
        c.lineStride = r->width;
        // No buffer is known yet; ReadRows and WriteRows put the caller's plane pointers here on
        // each call.
        c.theData = nullptr;
    }
}

bool SetLimit() {
    const uint32_t limit = kMemoryLimit;
    return FPX_SetToolkitMemoryLimit(&limit) == FPX_OK;
}

int32_t OpenImage(pfio::PlugStruct* p, pfio::ImageInfo* info) {
    FpxRecord* r = Rec(p);
    // A record carries one image at a time, so a second open is refused while the first is held.
    if (!info || r->image) return r->error.fail(kFormat);
    // The signature probe has moved the stream on by four bytes, and the copy starts at the
    // current position, so it must go back to 0 first.
    r->stream->seek(r->stream, 0, 0);
    if (!SetLimit()) return r->error.fail(kErrLimit);
    if (!r->temp.make()) return r->error.fail(pfio::kPixIOErrWrite);
    if (const int32_t code = CopyStreamToTempFile(r); code != 0) {
        r->temp.remove();
        return r->error.fail(code);
    }
    uint32_t w = 0, h = 0, tw = 64, th = 64;
    FPXColorspace cs{};
    const FPXStatus s =
        FPX_OpenImageByFilename(r->temp.path().c_str(), nullptr, &w, &h, &tw, &th, &cs, &r->image);
    // The toolkit holds the file open; its name is needed no longer.
    r->temp.remove();
    // Resetting the pointer matters because the other slots and Close take a non-null image as an
    // open one.
    if (s != FPX_OK) {
        r->image = nullptr;
        return r->error.fail(s == FPX_MEMORY_ALLOCATION_FAILED ? kErrLimit : kFormat);
    }
    r->width = static_cast<int32_t>(w);
    r->height = static_cast<int32_t>(h);
    pfio::ImageInfo& i = r->info;
    i = {};
    switch (cs.numberOfComponents) {
        case 1:
        case 2:
            i.colorModel = pfio::kModelGray;
            i.bits = 8;
            i.planes = cs.numberOfComponents;
            break;
        case 3:
        case 4:
            i.colorModel = pfio::kModelPlanar;
            i.bits = 8;
            i.planes = cs.numberOfComponents;
            break;
        // Any other count leaves planes at 0, so the description gets no components and ReadRows
        // refuses to run.
        default:
            break;
    }
    SetCodes(r, cs.numberOfComponents <= 2, i.planes);
    FPX_SetResampleMethod(1);
    r->rows = 0;
    i.size = sizeof(pfio::ImageInfo);
    i.formatId = kFormatId;
    i.layerOrder = 1;
    i.word16 = 1;
    i.encoding = 4;
    i.width = r->width;
    i.height = r->height;
    // The caller's size field says how many bytes it takes. It is read before the copy overwrites
    // it; a negative size copies nothing and a larger one stops at the struct's end.
    std::memcpy(info, &i, static_cast<size_t>(std::clamp<int32_t>(info->size, 0, sizeof(i))));
    return 1;
}

int32_t EnumImageInfo(pfio::PlugStruct*, pfio::InfoItemProc, intptr_t) {
    return 0;
}

int32_t StartReadImage(pfio::PlugStruct* p, pfio::LayerDesc* desc) {
    FpxRecord* r = Rec(p);
    if (!desc || !r->image) return r->error.fail(kFormat);
    pfio::LayerDesc d{};
    d.size = sizeof(d);
    d.kind = 1;
    d.planes = r->info.planes;
    d.right = r->width;
    d.bottom = r->height;
    d.rowBytes = r->width + 32;
    d.rowOrder = pfio::kRowsTopFirst;
    d.visible = 1;
    d.opacity = 255;
    std::memcpy(desc, &d, static_cast<size_t>(std::clamp<int32_t>(desc->size, 0, sizeof(d))));
    // Starting again rewinds to the first row, so the image can be read more than once.
    r->rows = 0;
    return 1;
}

int32_t ReadRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    FpxRecord* r = Rec(p);
    // Comparing with the rows left avoids an overflowing sum: at height 100 with 90 rows read, at
    // most 10 more are accepted.
    if (!r->image || !planes || rows <= 0 || rows > r->height - r->rows || r->desc.numberOfComponents == 0)
        return r->error.fail(kFormat);
    for (uint32_t i = 0; i < r->desc.numberOfComponents; ++i) {
        if (!planes[i]) return r->error.fail(kFormat);
        r->desc.components[i].theData = planes[i];
        r->desc.components[i].lineStride = stride;
    }
    const uint32_t y0 = static_cast<uint32_t>(r->rows);
    // Both corners of the rectangle are inclusive, hence the -1 terms: 4 rows from row 90 cover 90
    // to 93.
    if (FPX_ReadImageRectangle(r->image, 0, y0, static_cast<uint32_t>(r->width - 1),
                               y0 + static_cast<uint32_t>(rows) - 1, FPX_FULL_RESOLUTION,
                               &r->desc) != FPX_OK) {
        return r->error.fail(kFormat);
    }
    // Advances only after success, so a failed call can be repeated from the same row.
    r->rows += rows;
    return rows;
}

int32_t CreateImage(pfio::PlugStruct* p, const pfio::CreateInfo* create, pfio::WriteInfo* answer) {
    FpxRecord* r = Rec(p);
    if (!create || !answer || r->image) return r->error.fail(kFormat);
    if (create->bits != 8) return r->error.fail(kFormat);
    // Without options the quality is 90; a given value is held to 0 through 100, so 150 becomes
    // 100.
    const int32_t quality = create->options ? std::clamp(create->options->value, 0, 100) : kDefaultQuality;
    if (!SetLimit()) return r->error.fail(kErrLimit);
    if (!r->temp.make()) return r->error.fail(pfio::kPixIOErrWrite);
    const bool gray = create->colorModel == pfio::kModelGray;
    FPXColorspace cs{};
    cs.isUncalibrated = 1;
    cs.numberOfComponents = static_cast<int16_t>(create->planes);
    static const int32_t kColour[] = {NIFRGB_R, NIFRGB_G, NIFRGB_B, ALPHA};
    static const int32_t kGray[] = {MONOCHROME, ALPHA, 0, 0};
    for (int i = 0; i < 4; ++i) cs.theComponents[i] = {gray ? kGray[i] : kColour[i], DATA_TYPE_UNSIGNED_BYTE};
    const FPXBackground background{0, 0, 0, 0};
    // The size test comes first, so a negative width never reaches the unsigned conversion, where
    // -1 would turn into 4294967295.
    if (create->width < 1 || create->height < 1 ||
        FPX_CreateImageByFilename(r->temp.path().c_str(), static_cast<uint32_t>(create->width),
                                  static_cast<uint32_t>(create->height), 64, 64, cs, background,
                                  JPEG_UNSPECIFIED, &r->image) != FPX_OK) {
        r->image = nullptr;
        r->temp.remove();
        // No code is recorded here, so GetLastError still gives the previous one.
        return 0;
    }
    if (FPX_SetJPEGCompression(r->image, static_cast<uint16_t>(quality)) != FPX_OK) return 0;
    r->width = create->width;
    r->height = create->height;
    SetCodes(r, gray, create->planes);
    r->rows = 0;
    pfio::ImageInfo& i = r->info;
    i.size = sizeof(i);
    i.planes = create->planes;
    i.colorModel = create->colorModel;
    i.bits = create->bits;
    i.width = create->width;
    i.height = create->height;
    i.layerCount = create->layerCount;
    answer->reserved4 = 0;
    answer->reserved8 = 0;
    answer->flag12 = 0;
    answer->flag16 = 1;
    answer->rowOrder = pfio::kRowsTopFirst;
    // A buffer of one row of one plane, as the reader asks for.
    answer->rowBytes = create->width + 32;
    return 1;
}

int32_t AddImageInfo(pfio::PlugStruct*, int32_t, const void*, int32_t) {
    return 0;
}

// CreateImage has already opened the file and set up the components, so nothing is left to
// prepare.
int32_t StartWriteImage(pfio::PlugStruct*) {
    return 1;
}

int32_t WriteRows(pfio::PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    FpxRecord* r = Rec(p);
    if (!r->image || !planes || rows <= 0) return r->error.fail(kFormat);
    for (uint32_t i = 0; i < r->desc.numberOfComponents; ++i) {
        if (!planes[i]) return r->error.fail(kFormat);
        r->desc.components[i].theData = planes[i];
    }
    for (int32_t row = 0; row < rows; ++row) {
        if (FPX_WriteImageLine(r->image, &r->desc) != FPX_OK) return r->error.fail(kFormat);
        // The toolkit takes one line per call, so each plane pointer moves on by the stride: with
        // stride 132, the third row is read 264 bytes in.
        for (uint32_t i = 0; i < r->desc.numberOfComponents; ++i) r->desc.components[i].theData += stride;
    }
    r->rows += rows;
    return rows;
}

// Unlike the row slots, this returns 0 for success and otherwise the error code itself, since the
// record that would hold it is destroyed here. GetLastError therefore has to be called before
// Close.
int32_t Close(pfio::PlugStruct* p) {
    FpxRecord* r = Rec(p);
    int32_t code = 0;
    if (r->image) {
        const FPXStatus s = FPX_CloseImage(r->image);
        r->image = nullptr;
        if (!r->reading) {
            if (s == FPX_OK) {
                // The toolkit must close the file before it is copied out, and the copy opens it
                // by name, so the removal waits until afterwards. A reader has nothing to copy
                // back.
                code = CopyTempFileToStream(r);
            } else {
                code = s == FPX_FILE_WRITE_ERROR ? pfio::kPixIOErrWrite : kFormat;
            }
        }
    }
    r->temp.remove();
    FPX_ClearSystem();
    // The record was built in place inside a PlugAlloc block, so its destructor is run by hand
    // before the block is freed.
    r->~FpxRecord();
    PlugFree(r);
    return code;
}

int32_t GetLastError(pfio::PlugStruct* p) {
    return Rec(p)->error.get();
}

// Returns the number of pairs, 2, whatever the count, so a caller can ask with 0 first. A count of
// 1 copies one pair, which is 8 bytes.
int32_t QueryFormat(int32_t count, int32_t* pairs) {
    const int32_t have = static_cast<int32_t>(std::size(kWritePairs) / 2);
    if (count > 0 && pairs) {
        std::memcpy(pairs, kWritePairs, static_cast<size_t>(std::min(count, have)) * 2 * sizeof(int32_t));
    }
    return have;
}

}  // namespace

}  // namespace imaging::plugins::fpx

using namespace imaging::plugins;
using namespace imaging::plugins::fpx;

extern "C" __attribute__((visibility("default"))) int32_t GetPlugInfo(pfio::PlugInfo* info) {
    if (!info) return 1;
    const size_t n = std::clamp<int32_t>(info->size, 0, sizeof(kInfo));
    std::memcpy(info, &kInfo, n);
    return 1;
}

extern "C" __attribute__((visibility("default"))) pfio::PlugStruct* GetPlugStruct(pfio::StreamProcs* stream,
                                                                                  int32_t mode,
                                                                                  int32_t formatId) {
    if (formatId != 0 && formatId != kFormatId) return nullptr;
    // Only mode 0, reading, needs the signature; a stream to be written may still be empty.
    if (!stream || (mode == 0 && !ProbeFpx(stream))) return nullptr;
    if (FPX_InitSystem() != FPX_OK) return nullptr;
    void* block = PlugAlloc(std::max(kRecordBytes, sizeof(FpxRecord)));
    if (!block) {
        // Balances FPX_InitSystem on this early exit; otherwise Close does it.
        FPX_ClearSystem();
        return nullptr;
    }
    // The base has to stay the first member, because Rec turns the pointer returned below back
    // into the record by a cast.
    auto* r = new (block) FpxRecord{};
    r->base.slots = {OpenImage,    nullptr,  EnumImageInfo,   nullptr,     StartReadImage,
                     nullptr,      ReadRows, nullptr,         CreateImage, nullptr,
                     AddImageInfo, nullptr,  StartWriteImage, nullptr,     WriteRows,
                     nullptr,      Close,    GetLastError,    QueryFormat};
    r->reading = mode == 0;
    r->stream = stream;
    return &r->base;
}
