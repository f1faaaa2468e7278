// GIF through giflib: the first image as indices on the logical screen (interlaced rows put in place),
// its transparent index kept as an ordinary palette entry; written as one image.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pixfileio/codec.h"

namespace platform::pixfileio {
namespace {

// Reads the first image of a GIF into a full 8-bit screen and writes indexed rows as a
// single-image GIF. When reading, open stops at the first image's description, startRead decodes
// that image into whole_, and readRows only copies from there. When writing, create stores size
// and palette, startWrite puts out the headers, writeRows compresses row by row and finish closes
// the file. next_ counts the rows passed in either direction, and started_ lets each codec start
// once. Palette entries are kept blue first and swapped at the giflib boundary.
constexpr int32_t kSaveList[] = {kModelIndexed, 8};
constexpr int kMaxSide = 1 << 16;
// The first image is decoded whole onto the screen: at most this many pixels, and an image of no more
// pixels than its file's bytes can hold (an LZW code stands for at most 4096 of them).
constexpr int64_t kMaxScreenPixels = int64_t{1} << 26;
constexpr int64_t kMaxPixelsPerByte = 4096;

// giflib hands back the pointer given to DGifOpen as UserData. A count below n tells it that the
// data ran out.
int gifRead(GifFileType* gif, GifByteType* out, int n) {
    auto* stream = static_cast<StreamProcs*>(gif->UserData);
    return n > 0 ? stream->read(stream, out, n) : 0;
}

int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* stream = static_cast<StreamProcs*>(gif->UserData);
    return n > 0 ? stream->write(stream, data, n) : 0;
}

class GifCodec final : public Codec {
  public:
    using Codec::Codec;
    // Closes whatever is still open, such as the reader after an open that failed halfway. finish
    // clears out_ before closing, so the writer is not closed twice.
    ~GifCodec() override {
        int error = 0;
        if (in_) DGifCloseFile(in_, &error);
        if (out_) EGifCloseFile(out_, &error);
    }

    bool open(ImageInfo* info, bool thumb) override {
        if (thumb) return fail(kPixIOErrFormat);
        // The bytes from here to the end limit the image size further down; 0 means unknown and
        // turns that limit off. The position goes back before giflib reads the signature.
        const int32_t at = stream_->seek(stream_, 0, 1);
        const int32_t end = stream_->seek(stream_, 0, 2);
        const int64_t fileBytes = end > at ? end - at : 0;
        if (stream_->seek(stream_, at, 0) != at) return fail(kPixIOErrFormat);
        int error = 0;
        in_ = DGifOpen(stream_, gifRead, &error);
        if (!in_) return fail(kPixIOErrFormat);
        width_ = in_->SWidth;
        height_ = in_->SHeight;
        // Checked before the screen is allocated. The product needs 64 bits, as 65536 x 65536 is
        // 2^32; 8192 x 8192 is exactly 2^26 and still passes.
        if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide ||
            int64_t{width_} * height_ > kMaxScreenPixels)
            return fail(kPixIOErrFormat);
        // Up to the first image: its description and the graphic control block before it.
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(in_, &type) != GIF_OK) return fail(kPixIOErrFormat);
            if (type == IMAGE_DESC_RECORD_TYPE) break;
            // A trailer before any image means there is no picture to deliver.
            if (type != EXTENSION_RECORD_TYPE) return fail(kPixIOErrFormat);
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(in_, &code, &block) != GIF_OK) return fail(kPixIOErrFormat);
            // The sub-blocks are drained unread so that the next record type is read from the
            // right place; giflib sets block to null after the last one.
            while (block) {
                if (DGifGetExtensionNext(in_, &block) != GIF_OK) return fail(kPixIOErrFormat);
            }
        }
        if (DGifGetImageDesc(in_) != GIF_OK) return fail(kPixIOErrFormat);
        const GifImageDesc& d = in_->Image;
        // An image's own colour map takes precedence over the one of the screen.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : in_->SColorMap;
        // With 1000 bytes left in the file, an image of more than 4,096,000 pixels is refused
        // before its data is touched.
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide ||
            (fileBytes > 0 && int64_t{d.Width} * d.Height > fileBytes * kMaxPixelsPerByte))
            return fail(kPixIOErrFormat);
        palette_.count = std::min(map->ColorCount, 256);
        for (int i = 0; i < palette_.count; ++i) {
            palette_.entries[i][0] = map->Colors[i].Blue;
            palette_.entries[i][1] = map->Colors[i].Green;
            palette_.entries[i][2] = map->Colors[i].Red;
        }
        info->formatId = kFormatGif;
        info->layerCount = 0;
        info->colorModel = kModelIndexed;
        info->bits = 8;
        info->planes = 1;
        info->width = width_;
        info->height = height_;
        info->palette = palette_;
        return true;
    }

    bool startRead(LayerDesc* desc) override {
        // The compressed data can be run through only once, so a second start is refused, even
        // after a failed first one.
        if (started_ || !in_) return fail(kPixIOErrFormat);
        started_ = true;
        desc->kind = 1;
        desc->planes = 1;
        desc->hasPalette = 1;
        desc->palette = palette_;
        desc->left = desc->top = 0;
        desc->right = width_;
        desc->bottom = height_;
        desc->rowBytes = width_;
        desc->rowOrder = kRowsTopFirst;
        desc->visible = 1;
        desc->opacity = 255;
        // The image is decoded whole onto the screen, filled with the background index elsewhere.
        const GifImageDesc& d = in_->Image;
        const size_t w = static_cast<size_t>(width_);
        // Kept inside the palette so that each index delivered has a colour: background 200 with
        // 16 entries becomes 15.
        const auto background = static_cast<uint8_t>(std::min(in_->SBackGroundColor, palette_.count - 1));
        whole_.assign(w * static_cast<size_t>(height_), background);
        // Sized by the image, not the screen: an image may be wider than the screen and is clipped
        // below.
        std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
        // Interlaced rows arrive in four passes. For 10 rows the file order is 0, 8, then 4, then
        // 2, 6, then 1, 3, 5, 7, 9, and y is the true row each time.
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        const int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
            for (int y = start; y < d.Height; y += step) {
                // The line is fetched even when its row lies off the screen, because the rows
                // after it can be decoded only in sequence.
                if (DGifGetLine(in_, line.data(), d.Width) != GIF_OK) return fail(kPixIOErrFormat);
                const int64_t row = int64_t{d.Top} + y;
                if (row < 0 || row >= height_) continue;
                for (int x = 0; x < d.Width; ++x) {
                    const int64_t col = int64_t{d.Left} + x;
                    if (col >= 0 && col < width_)
                        whole_[static_cast<size_t>(row) * w + static_cast<size_t>(col)] = std::min<uint8_t>(
                            line[static_cast<size_t>(x)], static_cast<uint8_t>(palette_.count - 1));
                }
            }
        }
        return true;
    }

    int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // The comma records the error and returns 0 rows. Reading past the last row ends here too.
        if (!started_ || next_ >= height_) return fail(kPixIOErrFormat), 0;
        const int32_t n = std::min(rows, height_ - next_);
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(RowOf(planes[0], i, stride),
                        whole_.data() + static_cast<size_t>(width_) * (next_ + i),
                        static_cast<size_t>(width_));
        next_ += n;
        return n;
    }

    bool create(const CreateInfo* c, WriteInfo* answer) override {
        // GIF stores its sizes in 16 bits, hence 65535. At least one palette entry is needed,
        // since writeRows clamps to count - 1.
        if (c->colorModel != kModelIndexed || c->bits != 8 || c->width <= 0 || c->height <= 0 ||
            c->width > 65535 || c->height > 65535 || c->palette.count <= 0 || c->palette.count > 256)
            return fail(kPixIOErrFormat);
        width_ = c->width;
        height_ = c->height;
        palette_ = c->palette;
        answer->rowOrder = kRowsTopFirst;
        answer->rowBytes = width_;
        answer->flag16 = 1;
        return true;
    }

    bool startWrite() override {
        // A zero width means create has not succeeded.
        if (started_ || width_ == 0) return fail(kPixIOErrFormat);
        started_ = true;
        int error = 0;
        out_ = EGifOpen(stream_, gifWrite, &error);
        if (!out_) return fail(kPixIOErrWrite);
        // giflib makes colour maps only with a power of two entries: 5 colours need 8, 256 stay
        // 256. The entries beyond the palette stay black.
        int size = 2;
        while (size < palette_.count) size *= 2;
        ColorMapObject* map = GifMakeMapObject(size, nullptr);
        if (!map) return fail(kPixIOErrNoMem);
        for (int i = 0; i < palette_.count; ++i)
            map->Colors[i] = {palette_.entries[i][2], palette_.entries[i][1], palette_.entries[i][0]};
        // false selects GIF87a. The version has to be set before the screen description, which
        // writes the signature.
        EGifSetGifVersion(out_, false);
        // The palette goes out as the screen's map, and the null map of the image refers to it.
        // giflib copies the map, so it is freed on success and failure alike.
        const bool ok = EGifPutScreenDesc(out_, width_, height_, 8, 0, map) == GIF_OK &&
                        EGifPutImageDesc(out_, 0, 0, width_, height_, false, nullptr) == GIF_OK;
        GifFreeMapObject(map);
        return ok || fail(kPixIOErrWrite);
    }

    int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // Too many rows are refused whole here, while readRows trims the request to what is left.
        if (!started_ || !out_ || rows <= 0 || rows > height_ - next_) return fail(kPixIOErrFormat), 0;
        line_.resize(static_cast<size_t>(width_));
        for (int32_t i = 0; i < rows; ++i) {
            const uint8_t* in = RowOf(planes[0], i, stride);
            // An index beyond the palette would make the file unreadable.
            for (int32_t x = 0; x < width_; ++x)
                line_[static_cast<size_t>(x)] =
                    std::min<uint8_t>(in[x], static_cast<uint8_t>(palette_.count - 1));
            // The line goes through line_ because giflib may alter the pixels it is given; the
            // caller's rows stay as they were.
            if (EGifPutLine(out_, line_.data(), width_) != GIF_OK) return fail(kPixIOErrWrite), 0;
        }
        next_ += rows;
        return rows;
    }

    bool finish() override {
        if (!out_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        int error = 0;
        const bool whole = next_ == height_;
        GifFileType* out = out_;
        // Cleared before the close, which frees the handle even when it fails, so the destructor
        // leaves it alone.
        out_ = nullptr;
        // Closing writes the trailer; an unfinished image is closed all the same, and reported.
        if (EGifCloseFile(out, &error) != GIF_OK) return fail(kPixIOErrWrite);
        return whole || fail(lastError_ ? lastError_ : kPixIOErrWrite);
    }

  private:
    PaletteBlock palette_{};
    GifFileType* in_ = nullptr;
    GifFileType* out_ = nullptr;
    bool started_ = false;
    int32_t width_ = 0, height_ = 0, next_ = 0;
    // The decoded screen, width_ bytes a row without padding; filled by startRead.
    std::vector<uint8_t> whole_;
    std::vector<GifPixelType> line_;
};

// The length is tested first, so a short or empty head is no match rather than a read past its
// end.
bool matchesGif(std::span<const uint8_t> head) {
    return head.size() >= 6 &&
           (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

std::unique_ptr<Codec> makeGif(StreamProcs* stream) {
    return std::make_unique<GifCodec>(stream);
}

}  // namespace

const BuiltinFormat kGifFormat{kFormatGif, "GIF(*.GIF)", "*.GIF", matchesGif, makeGif, kSaveList};

}  // namespace platform::pixfileio
