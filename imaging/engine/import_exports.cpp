// The import exports: a picture, a JPEG picture at a DCT scale, a free layer or the description of a
// file through pixFileIO, and the plug-in load and unload it forwards.
#include <algorithm>
#include <cstring>

#include "imaging/engine/export_frame.h"
#include "imaging/engine/image_import.h"
#include "imaging/engine/pixengin.h"

using namespace imaging::engine;
using namespace platform::pixfileio;

namespace {

// Turns an image file into picture layers, a free layer or a bare description. A Session holds the
// file stream, the open image and the kept palette; an import opens it, picks a depth, has the
// readers of image_import.h fetch the pixels and inserts the result or hands it back. For small
// pictures the thumbnail is tried first, with the full image as the fallback. The request is also
// working state: mode, wanted size and progress range can change in it, and RangeKeeper puts back
// the progress range alone. Calls on an image keep one order: open, start a read, read the rows,
// close.
constexpr size_t kNameChars = 260;

// The caller's name in a bounded copy, ended at character 259 (the caller's buffer is never written).
struct FileName {
    // Zero-filled because Prepare stores all 260 characters (520 bytes) as a property. The copy
    // below leaves index 259 alone, so a longer name is cut there and still ends in zero, and a
    // null name gives an empty string.
    char16_t text[kNameChars] = {};
    explicit FileName(const char16_t* name) {
        for (size_t i = 0; name && i + 1 < kNameChars && name[i]; ++i) text[i] = name[i];
    }
};

// The stream, the open image and the palette of one import, released on every path.
class Session {
  public:
    explicit Session(const char16_t* name) : name_(name) {
        stream_ = pixIOCreateStdStream(name_.text, kStreamRead);
    }
    // The image goes before the stream it reads from. palette_ is freed here after a successful
    // import too, since the readers are only lent the handle.
    ~Session() {
        close();
        pixIODestroyStdStream(stream_);
        if (palette_) platform::pixpltfm::pixHeapFree(0, palette_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // info works both ways: a size or format the caller put in it goes to the provider, and the
    // description comes back in it. A second call therefore needs info reset by the caller. When
    // the stream cannot be rewound the answer is false and *error stays untouched.
    bool open(void* context, int32_t formatId, bool thumb, int32_t* error) {
        close();
        // A second open reads the file from its start again.
        if (!stream_ || stream_->seek(stream_, 0, 0) != 0) return false;
        info.size = sizeof(ImageInfo);
        image_ = thumb ? pixIOOpenThumb(context, stream_, &info, formatId, error)
                       : pixIOOpenImage(context, stream_, &info, formatId, error);
        return image_ != nullptr;
    }
    void close() {
        if (image_) pixIOCloseImage(image_);
        image_ = nullptr;
    }
    StreamProcs* stream() const { return stream_; }
    PixIOImage* image() const { return image_; }
    const char16_t* name() const { return name_.text; }

    ImageInfo info{};
    LayerDesc desc{};
    PixHandle palette_ = 0;

  private:
    FileName name_;
    StreamProcs* stream_ = nullptr;
    PixIOImage* image_ = nullptr;
};

// user carries the picture handle through the enumeration. Ids 14003 and 14004, which
// SetSourceSize writes beforehand, lie in the accepted range, so a file item with one of them is
// stored over that size.
int32_t CopyPictureItem(int32_t id, int32_t size, const void* data, intptr_t user) {
    // Only the image property ids of the files' range become picture properties.
    if (id >= 14001 && id <= 14999 && size > 0 && data)
        pixSetPictureProperty(static_cast<PixHandle>(user), id, data, size, 0);
    return 1;
}

void SetPictureInt(PixHandle picture, int32_t id, int32_t v) {
    pixSetPictureProperty(picture, id, &v, sizeof(v), 0);
}

void SetSourceSize(PixHandle picture, const ImageInfo& info) {
    SetPictureInt(picture, 14003, info.width);
    SetPictureInt(picture, 14004, info.height);
}

// Restores the request's progress range however the import ends.
struct RangeKeeper {
    ImportRequest& request;
    int32_t start, end;
    explicit RangeKeeper(ImportRequest& r) : request(r), start(r.progressStart), end(r.progressEnd) {}
    ~RangeKeeper() {
        request.progressStart = start;
        request.progressEnd = end;
    }
    RangeKeeper(const RangeKeeper&) = delete;
    RangeKeeper& operator=(const RangeKeeper&) = delete;
};

// The picture properties of steps after the open, and the depth; 0 or the import's code.
int32_t Prepare(Session& s, PixHandle picture, const ImportRequest& request, int32_t& depth) {
    if (request.refuseCode6 && s.info.encoding == 6) return PIX_ERR_IO;
    depth = ChooseImportDepth(s.info, request, &s.palette_);
    if (depth == 0) return PIX_ERR_IO;
    pixSetPictureProperty(picture, PIX_PICTURE_FILENAME, s.name(), sizeof(char16_t) * kNameChars, 0);
    SetPictureInt(picture, PIX_PICTURE_FORMAT, s.info.formatId);
    SetPictureInt(picture, PIX_PICTURE_WIDTH, s.info.width);
    SetPictureInt(picture, PIX_PICTURE_HEIGHT, s.info.height);
    SetPictureInt(picture, PIX_PICTURE_BITS, depth);
    return 0;
}

// A composite or small-picture read (modes 1, 2 and 4) inserted at position 1; 0 or the code.
int32_t ReadComposite(Session& s, PixHandle picture, ImportRequest& request, int32_t depth, bool scaled) {
    s.desc.size = sizeof(LayerDesc);
    if (pixIOStartReadImage(s.image(), &s.desc) != 0) return PIX_ERR_IO;
    if (s.palette_ && s.desc.hasPalette) {
        // The layer's own palette replaces the kept one.
        if (auto* p = static_cast<PaletteBlock*>(platform::pixpltfm::pixHeapLock(0, s.palette_, 0))) {
            // The provider's count is held to 0..256, so 300 becomes 256; the entries are copied
            // whole whatever the count. If the block cannot be locked, the palette from
            // ChooseImportDepth stays in use.
            p->count = std::clamp(s.desc.palette.count, 0, 256);
            std::memcpy(p->entries, s.desc.palette.entries, sizeof(p->entries));
            platform::pixpltfm::pixHeapUnlock(0, s.palette_, 1);
        }
        depth = 8;
    }
    request.progressStart = request.progressEnd;
    int32_t code = 0;
    const PixHandle layer =
        scaled ? ReadImageScaled(s.image(), depth, s.palette_, s.info, s.desc, request, &code)
               : ReadImageToLayer(s.image(), depth, s.palette_, s.info, s.desc, request, false, &code);
    // A missing layer with code 0 would pass for success if that 0 were returned, so it becomes
    // PIX_ERR_IO.
    if (!layer) return code ? code : PIX_ERR_IO;
    if (pixInsertLayer(picture, layer, 1) < 0) {
        pixDestroyLayer(layer);
        return PIX_ERR_IO;
    }
    if (scaled) {
        SetPictureInt(picture, PIX_PICTURE_WIDTH, s.info.width);
        SetPictureInt(picture, PIX_PICTURE_HEIGHT, s.info.height);
    }
    return 0;
}

int32_t Finish(Session& s, const ImportRequest& request, int32_t counted) {
    // Reading nothing counts as failure, except in info mode, where the properties are the whole
    // result. An unknown mode also ends here with PIX_ERR_IO, because the switch leaves counted at
    // 0.
    if (counted == 0 && request.mode != PIX_IMPORT_INFO) return PIX_ERR_IO;
    // The image is closed before the last progress call, so the callback does not run with it
    // open. The callback's answer is ignored, as the work is done.
    s.close();
    if (request.progress) request.progress(request.progressEnd, request.user);
    return 0;
}

// The format code an open sees when the caller's property 109 is -1.
constexpr int32_t kFormatCodeCd = ('P' << 24) | ('C' << 16) | ('D' << 8) | ' ';

int32_t CallerInt(PixHandle picture, int32_t id) {
    int32_t v = 0;
    if (pixGetPictureProperty(picture, id, &v, sizeof(v), nullptr) < 0) return 0;
    return v;
}

// A caller's property 109 of -1 describes the source before the open: format code "PCD ", the colour
// model of property 110 and the width of property 111.
void PreFill(PixHandle picture, ImageInfo& info) {
    if (CallerInt(picture, 109) != -1) return;
    info.formatId = kFormatCodeCd;
    info.colorModel = CallerInt(picture, 110);
    info.width = CallerInt(picture, 111);
}

int32_t ImportToPicture(void* context, PixHandle picture, const char16_t* fileName, ImportRequest& request) {
    Session s(fileName);
    if (!s.stream()) return PIX_ERR_OPEN;
    int32_t error = 0;
    const int32_t mode = request.mode;
    bool opened = false;
    PreFill(picture, s.info);
    if (mode == PIX_IMPORT_THUMB || mode == PIX_IMPORT_FIT) {
        s.info.width = request.wantedWidth;
        s.info.height = request.wantedHeight;
        if (s.open(context, request.formatId, true, &error)) {
            int64_t w = request.wantedWidth, h = request.wantedHeight;
            const int64_t tw = s.info.width, th = s.info.height;
            // The wanted box shrinks to the thumbnail's proportions before the two are compared.
            // For a wanted 160 x 160 and a thumbnail of 160 x 120, h * tw is 25600 and w * th is
            // 19200, so h becomes 19200 / 160 = 120 and the thumbnail is large enough; a wanted
            // 200 x 200 becomes 200 x 150 and it is not. The products are 64-bit because two
            // 32-bit sides can overflow 32 bits.
            if (request.keepAspect && tw > 0 && th > 0) {
                if (h * tw < w * th)
                    w = h * tw / th;
                else
                    h = w * th / tw;
            }
            opened = tw >= w && th >= h;
            if (!opened) s.close();
        }
        if (!opened) {
            // Clears the thumbnail's answers, which would otherwise go into the full open as
            // input.
            s.info = ImageInfo{};
            PreFill(picture, s.info);
            if (s.open(context, request.formatId, false, &error)) {
                opened = true;
                SetSourceSize(picture, s.info);
                // A source smaller than the wanted size on both sides is not enlarged: 100 x 80
                // for a wanted 200 x 200 is read at 100 x 80. The new size remains in the caller's
                // request.
                if (s.info.width < request.wantedWidth && s.info.height < request.wantedHeight) {
                    request.wantedWidth = s.info.width;
                    request.wantedHeight = s.info.height;
                }
            }
        }
    } else {
        opened = s.open(context, request.formatId, false, &error);
    }
    if (!opened) return PIX_ERR_IO;
    SetSourceSize(picture, s.info);
    if (mode != PIX_IMPORT_FIT)
        pixIOEnumImageInfo(s.image(), CopyPictureItem, static_cast<intptr_t>(picture));
    int32_t depth = 0;
    if (const int32_t c = Prepare(s, picture, request, depth); c != 0) return c;
    RangeKeeper range(request);
    const int32_t S = range.start, E = range.end;
    request.progressStart = request.progressEnd = S;
    // A file that reports no layers is read as one merged image; otherwise the loop would not run
    // and Finish would return an error.
    if (s.info.layerCount == 0 && request.mode == PIX_IMPORT_LAYERS) request.mode = PIX_IMPORT_COMPOSITE;
    int32_t counted = 0;
    switch (request.mode) {
        case PIX_IMPORT_LAYERS:
            for (int32_t i = 0; i < s.info.layerCount; ++i) {
                // The first layer is current right after the open, so stepping starts with the
                // second. A failed step ends the loop but keeps the layers read so far.
                if (i > 0 && pixIONextLayer(s.image()) != 0) break;
                s.desc = LayerDesc{};
                s.desc.size = sizeof(LayerDesc);
                if (pixIOStartReadLayer(s.image(), &s.desc) != 0) continue;
                request.progressStart = request.progressEnd;
                // Each layer ends at its share of the range: with S 0, E 100 and four layers, the
                // second runs from 25 to 50. A start is the previous end, so a layer that could
                // not be started leaves no gap.
                request.progressEnd = static_cast<int32_t>(S + int64_t{E - S} * (i + 1) / s.info.layerCount);
                int32_t code = 0;
                const PixHandle layer =
                    ReadImageToLayer(s.image(), depth, s.palette_, s.info, s.desc, request, true, &code);
                if (!layer) {
                    // A cancel ends the import, with the layers inserted so far left in the
                    // picture; other read failures skip just this layer.
                    if (code == PIX_ERR_CANCELLED) return code;
                    continue;
                }
                // With layerOrder 1 each layer goes in at position 1, where the one before it
                // went; otherwise the position is the largest int, past any index in use.
                if (pixInsertLayer(picture, layer, s.info.layerOrder == 1 ? 1 : 0x7FFFFFFF) >= 0)
                    ++counted;
                else
                    pixDestroyLayer(layer);
            }
            break;
        case PIX_IMPORT_COMPOSITE:
        case PIX_IMPORT_THUMB:
        case PIX_IMPORT_FIT: {
            request.progressEnd = E;
            const int32_t c = ReadComposite(s, picture, request, depth, request.mode != PIX_IMPORT_COMPOSITE);
            if (c != 0) return c;
            counted = 1;
            break;
        }
        default:
            break;
    }
    return Finish(s, request, counted);
}

}  // namespace

extern "C" {

int32_t pixImportToPicture(void* context, PixHandle picture, const char16_t* fileName,
                           ImportRequest* request) noexcept {
    if (!request || !fileName) return PIX_ERR_BADARG;
    return GuardStatus([&] { return ImportToPicture(context, picture, fileName, *request); });
}

int32_t pixImportJpegToPicture(void* context, PixHandle picture, const char16_t* fileName,
                               ImportRequest* request, int32_t scaleShift) noexcept {
    if (!request || !fileName) return PIX_ERR_BADARG;
    return GuardStatus([&]() -> int32_t {
        if (scaleShift < 0 || scaleShift > 3) return PIX_ERR_BADARG;
        Session s(fileName);
        if (!s.stream()) return PIX_ERR_OPEN;
        request->formatId = kFormatJpeg;
        request->mode = PIX_IMPORT_COMPOSITE;
        int32_t error = 0;
        if (!s.open(context, kFormatJpeg, false, &error)) return PIX_ERR_IO;
        // Source size and file items are taken from this full open, because the reopen at a scale
        // describes the reduced image.
        SetSourceSize(picture, s.info);
        pixIOEnumImageInfo(s.image(), CopyPictureItem, static_cast<intptr_t>(picture));
        if (request->refuseCode6 && s.info.encoding == 6) return PIX_ERR_IO;
        if (scaleShift > 0) {
            // A width of 1001 becomes 1002 >> 1 = 501 at shift 1. The same numbers serve as the
            // size asked of the provider and as the wanted size of the scaled read.
            const int32_t w = (s.info.width + 1) >> scaleShift, h = (s.info.height + 1) >> scaleShift;
            s.info = ImageInfo{};
            s.info.width = request->wantedWidth = w;
            s.info.height = request->wantedHeight = h;
            request->mode = PIX_IMPORT_THUMB;
            if (!s.open(context, kFormatJpeg, true, &error)) return PIX_ERR_IO;
        }
        int32_t depth = 0;
        if (const int32_t c = Prepare(s, picture, *request, depth); c != 0) return c;
        RangeKeeper range(*request);
        request->progressStart = request->progressEnd = range.start;
        request->progressEnd = range.end;
        if (const int32_t c = ReadComposite(s, picture, *request, depth, scaleShift > 0); c != 0) return c;
        return Finish(s, *request, 1);
    });
}

// Unlike the picture imports, this one gives refused encodings and depths codes of their own, and
// it calls CheckImageAnswers itself before choosing a depth.
PixHandle pixImportToLayer(void* context, const char16_t* fileName, ImportRequest* request,
                           int32_t* error) noexcept {
    return GuardProduce<PixHandle>(error, [&](PixHandle& produced) -> PixHandle {
        auto fail = [&](int32_t code) -> PixHandle {
            if (error) *error = code;
            return 0;
        };
        if (!request || !fileName) return fail(PIX_ERR_BADARG);
        Session s(fileName);
        if (!s.stream()) return fail(PIX_ERR_OPEN);
        int32_t openCode = 0;
        if (!s.open(context, request->formatId, false, &openCode))
            return fail(openCode ? openCode : PIX_ERR_IO);
        if (request->refuseCode6 && s.info.encoding == 6) return fail(PIX_ERR_REFUSED);
        s.desc.size = sizeof(LayerDesc);
        // A refused start is a failure even after a clean open.
        if (pixIOStartReadImage(s.image(), &s.desc) != 0) return fail(openCode ? openCode : PIX_ERR_IO);
        if (const int32_t c = CheckImageAnswers(s.info, s.desc); c != 0) return fail(c);
        const int32_t depth = ChooseImportDepth(s.info, *request, &s.palette_);
        if (depth == 0) return fail(PIX_ERR_DEPTH);
        int32_t code = 0;
        // Both modes read the one merged image here, since the result is a single layer.
        if (request->mode == PIX_IMPORT_LAYERS || request->mode == PIX_IMPORT_COMPOSITE)
            produced = ReadImageToLayer(s.image(), depth, s.palette_, s.info, s.desc, *request, false, &code);
        else if (request->mode == PIX_IMPORT_THUMB)
            produced = ReadImageScaled(s.image(), depth, s.palette_, s.info, s.desc, *request, &code);
        else
            return 0;
        // The reader's code when the rows could not be read.
        if (!produced) return fail(code ? code : PIX_ERR_IO);
        return produced;
    });
}

int32_t pixGetImageInfo(void* context, const char16_t* fileName, ImageInfo* info) noexcept {
    if (!fileName || !info) return PIX_ERR_BADARG;
    return GuardStatus([&]() -> int32_t {
        StreamProcs* stream = pixIOCreateStdStream(fileName, kStreamRead);
        if (!stream) return PIX_ERR_OPEN;
        int32_t code = 0;
        info->size = sizeof(ImageInfo);
        PixIOImage* image = pixIOOpenImage(context, stream, info, 0, &code);
        pixIOCloseImage(image);
        pixIODestroyStdStream(stream);
        return image ? 0 : code;
    });
}

int32_t pixLoadFilePlugIns(int32_t arg) noexcept {
    return pixIOLoadPlugsEx(arg);
}

int32_t pixUnloadFilePlugIns(int32_t arg) noexcept {
    return pixIOUnloadPlugs(arg);
}

}  // extern "C"
