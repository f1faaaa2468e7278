// The library's calls: picture files and DIB operations on global memory blocks.
#include "platform/qwikit/qwikit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/qwikit/codecs.h"
#include "platform/qwikit/dib_ops.h"
#include "platform/qwikit/file_io.h"
#include "platform/win32/memory.h"

namespace platform::qwikit {
namespace {

using namespace platform::win32;

// A layered block carries this value in its first field, and QkImageDelete refuses a block that
// doesn't. It tells the two kinds of block apart: a packed DIB starts with its own header size,
// 40, while this record of four 32-bit fields gives 16.
constexpr DWORD kImageMagic = sizeof(QkImageInfo);

// Copies the packed bytes into a new movable block that the caller owns. The block is unlocked
// again before it is returned, so its lock count starts at zero.
HGLOBAL ToGlobal(const Dib& dib) {
    const auto& bytes = dib.bytes();
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// Locks a block for the length of a call and offers a checked view of its picture.
class LockedDib {
  public:
    explicit LockedDib(HGLOBAL h) : h_(h) {
        if (!h_) return;
        // The block's size becomes the bound of the span given to Parse, so a header that promises
        // more rows than the block holds can be refused.
        const SIZE_T size = GlobalSize(h_);
        auto* p = static_cast<const uint8_t*>(GlobalLock(h_));
        if (!p) return;
        // Set before parsing, so the destructor also releases the lock of a block that locked but
        // holds no valid picture.
        locked_ = true;
        view_ = DibView::Parse(std::span<const uint8_t>(p, size));
    }
    ~LockedDib() {
        if (locked_) GlobalUnlock(h_);
    }
    // A copy would unlock the same handle a second time, so copying is ruled out.
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;
    // Both accessors dereference the optional unchecked. Test the object as a bool first, as the
    // calls below do.
    const DibView* operator->() const { return &*view_; }
    const DibView& operator*() const { return *view_; }
    explicit operator bool() const { return view_.has_value(); }

  private:
    HGLOBAL h_;
    bool locked_ = false;
    std::optional<DibView> view_;
};

// Lets an operation's empty result pass straight through as a null handle, so callers need no
// check between the operation and the return.
HGLOBAL ToGlobal(const std::optional<Dib>& dib) {
    return dib ? ToGlobal(*dib) : nullptr;
}

std::optional<std::vector<uint8_t>> ReadPath(LPCWSTR path) {
    return ReadHostFile(HostPathOf(path));
}

Dib ApplyOptions(Dib dib, const QkOpenOptions* options) {
    // The option counts when it is exactly 1. Pictures of 24 or 32 bits pass through unchanged.
    if (options && options->bTrueColor == 1 && dib.bitCount() < 24) return AnyToTrueColor(dib.view());
    return dib;
}

DecodeOptions DecodeOptionsOf(const QkOpenOptions* options) {
    DecodeOptions d;
    // A method above 2 is ignored and the decoder's default stays: 1 is passed on, 7 is not.
    if (options && options->dwDctMethod <= 2) d.dctMethod = static_cast<int>(options->dwDctMethod);
    return d;
}

// Builds the record block and one further block per picture and mask. On success the caller owns
// them all through the one handle; on failure those already made are freed and null comes back.
HGLOBAL ImageToGlobal(LayeredPicture picture) {
    const size_t bytes = sizeof(QkImageInfo) + picture.layers.size() * sizeof(QkLayerInfo);
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    auto* info = static_cast<QkImageInfo*>(GlobalLock(h));
    info->dwSize = kImageMagic;
    info->width = picture.width;
    info->height = picture.height;
    // Counts the finished layers and doubles as the index of the next one, so at each moment it
    // covers just the records whose handles are valid.
    info->nLayers = 0;
    for (auto& layer : picture.layers) {
        QkLayerInfo* out = QkImageLayer(info, info->nLayers);
        out->hImage = ToGlobal(layer.image);
        out->hMask = ToGlobal(layer.mask);
        // A missing mask is normal and leaves hMask null; a mask that exists but could not be
        // allocated is a failure.
        if (!out->hImage || (layer.mask && !out->hMask)) {
            GlobalFree(out->hImage);
            GlobalFree(out->hMask);
            out->hImage = out->hMask = nullptr;
            GlobalUnlock(h);
            // The failed layer is not yet counted in nLayers, so its two handles are freed here
            // and QkImageDelete frees those of the layers before it.
            QkImageDelete(h);
            return nullptr;
        }
        out->x = layer.x;
        out->y = layer.y;
        out->width = layer.image.width();
        out->height = layer.image.height();
        // Leaves room for the terminator, which is already there because GHND zeroes the block. A
        // 300-byte name is cut to 255 bytes and szName[255] stays 0.
        const size_t n = std::min(layer.name.size(), sizeof(out->szName) - 1);
        std::memcpy(out->szName, layer.name.data(), n);
        ++info->nLayers;
    }
    GlobalUnlock(h);
    return h;
}

// The tail must be given in lower case, since just the characters of s are folded, and only A to
// Z. For "a.PNG" and ".png" the comparison starts at index 5 - 4 = 1, and 'P' becomes 'p' before
// it is compared.
bool EndsWithNoCase(const std::u16string& s, std::u16string_view tail) {
    // Without this check the index below would wrap round for a string shorter than the tail.
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char16_t c = s[s.size() - tail.size() + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != tail[i]) return false;
    }
    return true;
}

}  // namespace

HGLOBAL QkOpenFile(LPCWSTR path, DWORD, const QkOpenOptions* options) {
    const auto bytes = ReadPath(path);
    if (!bytes) return nullptr;
    auto picture = DecodePicture(*bytes, DecodeOptionsOf(options));
    if (!picture) return nullptr;
    return ToGlobal(ApplyOptions(std::move(picture->colour), options));
}

HGLOBAL QkOpenFileForBox(LPCWSTR path, DWORD, const QkOpenOptions* options, int boxWidth, int boxHeight,
                         int* fileWidth, int* fileHeight) {
    const auto bytes = ReadPath(path);
    if (!bytes) return nullptr;
    DecodeOptions decode = DecodeOptionsOf(options);
    // The box applies when both sides are positive; with one side 0 the picture is decoded as in
    // QkOpenFile.
    if (boxWidth > 0 && boxHeight > 0) {
        decode.boxWidth = boxWidth;
        decode.boxHeight = boxHeight;
    }
    auto picture = DecodePicture(*bytes, decode);
    if (!picture) return nullptr;
    // A file size of 0 from the decoder means none was recorded, so the decoded picture's own size
    // is reported.
    if (fileWidth) *fileWidth = picture->fileWidth ? picture->fileWidth : picture->colour.width();
    if (fileHeight) *fileHeight = picture->fileHeight ? picture->fileHeight : picture->colour.height();
    return ToGlobal(ApplyOptions(std::move(picture->colour), options));
}

BOOL QkGetJpegFileSize(LPCWSTR path, int* width, int* height) {
    // The frame header follows the metadata segments, which rarely pass 64 KiB; a header further in
    // is looked for in the whole file.
    constexpr size_t kPrefix = size_t{256} << 10;
    const std::string host = HostPathOf(path);
    auto bytes = ReadHostFilePrefix(host, kPrefix);
    // FF D8 is the marker that opens a JPEG stream; other content is turned away before any header
    // search.
    if (!bytes || bytes->size() < 3 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8) return FALSE;
    int w = 0, h = 0;
    bool ok = ReadJpegSize(*bytes, &w, &h);
    // A prefix shorter than 262144 bytes was already the whole file, so reading again could find
    // nothing new. A full prefix may have been cut off before the frame header.
    if (!ok && bytes->size() == kPrefix) {
        bytes = ReadHostFile(host);
        ok = bytes && ReadJpegSize(*bytes, &w, &h);
    }
    if (!ok) return FALSE;
    if (width) *width = w;
    if (height) *height = h;
    return TRUE;
}

HGLOBAL QkOpenFileAsImage(LPCWSTR path, DWORD, const QkOpenOptions* options) {
    const auto bytes = ReadPath(path);
    if (!bytes) return nullptr;
    // Layered files take their own path, in which the options play no part.
    if (SniffFormat(*bytes) == FileFormat::Psd) {
        auto layered = DecodePsdLayers(*bytes);
        return layered ? ImageToGlobal(std::move(*layered)) : nullptr;
    }
    auto picture = DecodePicture(*bytes, DecodeOptionsOf(options));
    if (!picture) return nullptr;
    LayeredPicture layered;
    // Layers are 24-bit whatever the file's depth, as PSD layers are: callers combine them with their masks.
    Dib colour = picture->colour.bitCount() == 24 ? std::move(picture->colour)
                                                  : AnyToTrueColor(picture->colour.view());
    // The size is read before colour is moved into the layer below.
    layered.width = colour.width();
    layered.height = colour.height();
    layered.layers.push_back(Layer{"", 0, 0, std::move(colour), std::move(picture->mask)});
    return ImageToGlobal(std::move(layered));
}

HGLOBAL QkLoadPsdFileAsImage(LPCWSTR path) {
    const auto bytes = ReadPath(path);
    if (!bytes || SniffFormat(*bytes) != FileFormat::Psd) return nullptr;
    auto layered = DecodePsdLayers(*bytes);
    return layered ? ImageToGlobal(std::move(*layered)) : nullptr;
}

BOOL QkImageDelete(HGLOBAL image) {
    if (!image) return FALSE;
    const SIZE_T size = GlobalSize(image);
    auto* info = static_cast<QkImageInfo*>(GlobalLock(image));
    if (!info) return FALSE;
    // The order matters: the size test comes first so that the fields read lie inside the block
    // and the subtraction cannot wrap, and the sign test comes before the cast. Dividing instead
    // of multiplying keeps a huge nLayers from overflowing. The block may be larger than needed,
    // but not smaller.
    if (size < sizeof(QkImageInfo) || info->dwSize != kImageMagic || info->nLayers < 0 ||
        (size - sizeof(QkImageInfo)) / sizeof(QkLayerInfo) < static_cast<size_t>(info->nLayers)) {
        GlobalUnlock(image);
        return FALSE;
    }
    for (int i = 0; i < info->nLayers; ++i) {
        QkLayerInfo* layer = QkImageLayer(info, i);
        for (HGLOBAL* h : {&layer->hImage, &layer->hMask, &layer->hExtra}) {
            if (*h) GlobalFree(*h);
            *h = nullptr;
        }
    }
    // Callers may still hold locks of their own; a freed block needs none.
    while (GlobalUnlock(image)) {
    }
    GlobalFree(image);
    return TRUE;
}

HGLOBAL QkLoadBmpFileThumbnail(LPCWSTR path, int maxWidth, int maxHeight) {
    const auto bytes = ReadPath(path);
    if (!bytes) return nullptr;
    const bool fit = maxWidth > 0 && maxHeight > 0;
    DecodeOptions options;
    if (fit) {
        options.boxWidth = maxWidth;
        options.boxHeight = maxHeight;
    }
    auto picture = DecodePicture(*bytes, options);
    if (!picture) return nullptr;
    const Dib& dib = picture->colour;
    // A picture already inside the box is returned as decoded. A 64 x 48 JPEG for a 16 x 16 box is
    // decoded at 16 x 12 and stops here; a PNG of that size is decoded whole and goes on to the
    // resample.
    if (!fit || (dib.width() <= maxWidth && dib.height() <= maxHeight)) return ToGlobal(dib);
    int w = 0, h = 0;
    FitInBox(dib.width(), dib.height(), maxWidth, maxHeight, w, h);
    return ToGlobal(Resample(dib.view(), w, h));
}

namespace {

// A regenerable file is written quickly and not flushed to the disk on its own.
BOOL saveFile(HGLOBAL dib, LPCWSTR path, int kind, int quality, bool regenerable) {
    if (!path || !*path) return FALSE;
    std::vector<uint8_t> bytes;
    {
        LockedDib view(dib);
        if (!view) return FALSE;
        if (kind == QK_FILE_AUTO) {
            const std::u16string p(path);
            kind = EndsWithNoCase(p, u".jpg") || EndsWithNoCase(p, u".jpeg") ? QK_FILE_JPEG
                   : EndsWithNoCase(p, u".png")                              ? QK_FILE_PNG
                                                                             : QK_FILE_BMP;
        }
        switch (kind) {
            case QK_FILE_BMP:
                bytes = EncodeBmp(*view);
                break;
            case QK_FILE_PNG:
                bytes = EncodePng(*view, regenerable);
                break;
            case QK_FILE_JPEG:
                bytes = EncodeJpeg(*view, quality);
                break;
            default:
                return FALSE;
        }
    }
    if (bytes.empty()) return FALSE;
    // The last argument asks for the flush to disk, hence the negation.
    return WriteHostFileAtomically(HostPathOf(path), bytes, !regenerable) ? TRUE : FALSE;
}

}  // namespace

BOOL QkSaveFile(HGLOBAL dib, LPCWSTR path, int kind, int quality) {
    return saveFile(dib, path, kind, quality, false);
}

BOOL QkSaveRegenerableFile(HGLOBAL dib, LPCWSTR path, int kind, int quality) {
    return saveFile(dib, path, kind, quality, true);
}

HGLOBAL QkDibNew(int width, int height, int bitCount, DWORD, COLORREF colour) {
    return ToGlobal(NewDib(width, height, bitCount, colour));
}

HGLOBAL QkDibDuplicate(HGLOBAL dib) {
    LockedDib view(dib);
    if (!view) return nullptr;
    return ToGlobal(Dib::CopyOf(*view));
}

BOOL QkDibGetSize(HGLOBAL dib, int* width, int* height) {
    // On failure the two outputs are left untouched.
    LockedDib view(dib);
    if (!view) return FALSE;
    if (width) *width = view->width();
    if (height) *height = view->height();
    return TRUE;
}

int QkDibGetType(HGLOBAL dib) {
    LockedDib view(dib);
    // The cast passes DibType values straight out, so they must stay equal to the QK_DIB codes in
    // the header.
    return view ? static_cast<int>(TypeOf(*view)) : QK_DIB_INVALID;
}

namespace {
// Here bitCount is the depth the source must have, not the depth of the result, which is 24 bits.
HGLOBAL ConvertDepth(HGLOBAL dib, int bitCount) {
    LockedDib view(dib);
    if (!view) return nullptr;
    return ToGlobal(ToTrueColor(*view, bitCount));
}
}  // namespace

HGLOBAL QkDibConvert8BitToTrueColor(HGLOBAL dib) {
    return ConvertDepth(dib, 8);
}
HGLOBAL QkDibConvert4BitToTrueColor(HGLOBAL dib) {
    return ConvertDepth(dib, 4);
}
HGLOBAL QkDibConvert1BitToTrueColor(HGLOBAL dib) {
    return ConvertDepth(dib, 1);
}
HGLOBAL QkDibConvert16BitToTrueColor(HGLOBAL dib) {
    return ConvertDepth(dib, 16);
}

HGLOBAL QkDibConvertTrueColorToGrayScale(HGLOBAL dib) {
    LockedDib view(dib);
    if (!view) return nullptr;
    return ToGlobal(ToGray(*view));
}

HGLOBAL QkDibCrop(HGLOBAL dib, int x, int y, int width, int height) {
    LockedDib view(dib);
    if (!view) return nullptr;
    // The crop is a copy with its own block, so the source may be freed afterwards.
    return ToGlobal(Crop(*view, x, y, width, height));
}

HGLOBAL QkDibResampleHQ(HGLOBAL dib, int width, int height) {
    LockedDib view(dib);
    if (!view) return nullptr;
    // Resample gives no picture for a side of zero or less, or for an area above PixelLimit, and
    // the caller then gets null.
    return ToGlobal(Resample(*view, width, height));
}

}  // namespace platform::qwikit
