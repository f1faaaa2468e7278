// BMP files of our own: palette depths and run-length files as indices, 24 and 32 bits as BGR(A), rows
// in the file's order (bottom first unless the file is top-down); written bottom first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pixfileio/codec.h"

namespace platform::pixfileio {
namespace {

// Reads and writes BMP through the codec interface. For reading, open checks the headers, loads
// the palette and moves to the pixels, startRead describes the rows, and readRows delivers them;
// run-length pictures are decoded whole in startRead and then copied out. For writing, create
// fixes the size and palette, startWrite emits the headers, writeRows the padded rows, and finish
// checks that none is missing. Both directions share the size fields, the row counter next_ and
// the started_ flag, which permits one start per object.
constexpr int32_t kFileHeader = 14;
constexpr int32_t kInfoHeader = 40;
// The order matters: open refuses any code greater than kBitfields with a single comparison.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3;
// At this limit a 32-bit row takes 65536 * 4 = 262144 bytes, so row sizes fit easily in int32_t.
constexpr int32_t kMaxSide = 1 << 16;
// Run-length pictures are decoded whole: at most this many pixels for each byte of the file.
constexpr int64_t kMaxRlePixelsPerByte = 1024;

// Flat (model, bits) pairs; create accepts the same three, so change both together.
constexpr int32_t kSaveList[] = {kModelIndexed, 8, kModelGray, 8, kModelInterleaved, 24};

// Built from single bytes, so the result does not depend on the host's byte order or on alignment.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

class BmpCodec final : public Codec {
  public:
    using Codec::Codec;

    bool open(ImageInfo* info, bool thumb) override {
        if (thumb) return fail(kPixIOErrFormat);
        // The picture may begin anywhere in the stream, so the pixel offset is later added to this
        // start.
        const int32_t start = stream_->seek(stream_, 0, 1);
        const int32_t end = stream_->seek(stream_, 0, 2);
        if (start < 0 || stream_->seek(stream_, start, 0) != start) return fail(kPixIOErrFormat);
        // Zero stands for an unknown size, also when the seek to the end failed, and turns off the
        // size checks further down.
        const int64_t fileBytes = end > start ? end - start : 0;
        uint8_t h[kFileHeader + 124] = {};
        // Takes 18 bytes, the file header plus the first field of the info header, which tells how
        // much more to read.
        if (!ReadExact(stream_, h, kFileHeader + 4) || h[0] != 'B' || h[1] != 'M')
            return fail(kPixIOErrFormat);
        const uint32_t offBits = le32(h + 10);
        const uint32_t infoSize = le32(h + 14);
        // The upper bound also keeps the next read inside h, which has room for 14 + 124 bytes.
        if (infoSize < kInfoHeader || infoSize > 124 ||
            !ReadExact(stream_, h + 18, static_cast<int32_t>(infoSize) - 4))
            return fail(kPixIOErrFormat);
        const int32_t w = static_cast<int32_t>(le32(h + 18));
        const int32_t rawH = static_cast<int32_t>(le32(h + 22));
        const uint16_t bits = le16(h + 28);
        compression_ = le32(h + 30);
        uint32_t colours = le32(h + 46);
        topDown_ = rawH < 0;
        // Widened before the sign change, because the lowest int32_t value has no positive
        // counterpart in 32 bits.
        const int64_t height = topDown_ ? -int64_t{rawH} : rawH;
        if (w <= 0 || w > kMaxSide || height <= 0 || height > kMaxSide || le16(h + 26) != 1)
            return fail(kPixIOErrFormat);
        width_ = w;
        height_ = static_cast<int32_t>(height);
        bits_ = bits;
        // Tracks where the header, masks and palette end, so the pixel offset can be checked
        // against them.
        int32_t after = kFileHeader + static_cast<int32_t>(infoSize);
        uint32_t alphaMask = 0;
        if (compression_ == kBitfields) {
            // Masks follow a 40-byte header; longer headers carry them (and the alpha mask) inside.
            uint8_t m[16] = {};
            if (infoSize >= 56) {
                std::memcpy(m, h + 54, 16);
            } else if (infoSize >= 52) {
                std::memcpy(m, h + 54, 12);
            } else {
                if (!ReadExact(stream_, m, 12)) return fail(kPixIOErrFormat);
                after += 12;
            }
            // Just the masks that put blue, green, red in memory order pass, so unpack can copy
            // bytes without shifting channels.
            if (bits != 32 || le32(m) != 0xFF0000 || le32(m + 4) != 0xFF00 || le32(m + 8) != 0xFF)
                return fail(kPixIOErrFormat);
            alphaMask = le32(m + 12);
            if (alphaMask != 0 && alphaMask != 0xFF000000u) return fail(kPixIOErrFormat);
        } else if (infoSize >= 56 && bits == 32) {
            alphaMask = le32(h + 66);
        }
        const bool rle = compression_ == kRle8 || compression_ == kRle4;
        // Run-length data must match its depth and run bottom up; from here on the compression
        // code alone decides how rows are read.
        if ((compression_ == kRle8 && bits != 8) || (compression_ == kRle4 && bits != 4) ||
            (compression_ > kBitfields) || (rle && topDown_))
            return fail(kPixIOErrFormat);
        if (bits == 1 || bits == 4 || bits == 8) {
            // A count of 0 or one too large for the depth means the full table: at 4 bits both
            // give 16 entries. It also bounds the read into pal.
            if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
            uint8_t pal[256 * 4] = {};
            if (!ReadExact(stream_, pal, static_cast<int32_t>(colours) * 4)) return fail(kPixIOErrFormat);
            after += static_cast<int32_t>(colours) * 4;
            palette_.count = static_cast<int32_t>(colours);
            for (uint32_t i = 0; i < colours; ++i) {
                palette_.entries[i][0] = pal[4 * i];
                palette_.entries[i][1] = pal[4 * i + 1];
                palette_.entries[i][2] = pal[4 * i + 2];
            }
            model_ = kModelIndexed;
            // Indices are handed out one per byte whatever the file's depth.
            outBits_ = 8;
        } else if (bits == 24 || (bits == 32 && compression_ != kRle8)) {
            model_ = kModelInterleaved;
            // Without an alpha mask the fourth byte of a 32-bit pixel carries no meaning, so the
            // output drops to 24 bits.
            outBits_ = bits == 32 && alphaMask ? 32 : 24;
        } else {
            return fail(kPixIOErrFormat);
        }
        // File rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
        // 4 words, so 16 bytes.
        fileStride_ = ((static_cast<int64_t>(width_) * bits + 31) / 32) * 4;
        // The pixels begin after the tables and, where the file's size is known, lie inside it.
        if (offBits < static_cast<uint32_t>(after)) return fail(kPixIOErrFormat);
        if (fileBytes > 0) {
            // The length of run-length data is not known ahead, so it must just have room for one
            // two-byte code.
            const int64_t need = rle ? 2 : fileStride_ * height_;
            if (int64_t{offBits} + need > fileBytes) return fail(kPixIOErrFormat);
            // Limits what decodeRle will allocate: a file of 1000 bytes may declare at most 1000 *
            // 1024 + 65536 = 1089536 pixels.
            if (rle && int64_t{width_} * height_ > fileBytes * kMaxRlePixelsPerByte + 65536)
                return fail(kPixIOErrFormat);
        }
        if (stream_->seek(stream_, start + static_cast<int32_t>(offBits), 0) !=
            start + static_cast<int32_t>(offBits))
            return fail(kPixIOErrFormat);
        info->formatId = kFormatBmp;
        info->layerCount = 0;
        info->colorModel = model_;
        info->bits = outBits_;
        info->planes = 1;
        info->width = width_;
        info->height = height_;
        if (model_ == kModelIndexed) info->palette = palette_;
        return true;
    }

    bool startRead(LayerDesc* desc) override {
        // width_ stays 0 until open has accepted a size, so this refuses a start without an open
        // as well as a second start.
        if (started_ || width_ == 0) return fail(kPixIOErrFormat);
        started_ = true;
        desc->kind = 1;
        desc->planes = 1;
        desc->hasMask = outBits_ == 32;  // the alpha byte of each pixel
        desc->hasPalette = model_ == kModelIndexed;
        if (desc->hasPalette) desc->palette = palette_;
        desc->left = desc->top = 0;
        desc->right = width_;
        desc->bottom = height_;
        // Output rows carry no padding: 5 pixels at 24 bits give 15 bytes here, against 16 in the
        // file.
        desc->rowBytes = width_ * (outBits_ / 8);
        desc->rowOrder = topDown_ ? kRowsTopFirst : kRowsBottomFirst;
        desc->visible = 1;
        desc->opacity = 255;
        if (compression_ == kRle8 || compression_ == kRle4) return decodeRle();
        row_.resize(static_cast<size_t>(fileStride_));
        return true;
    }

    int32_t readRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // The comma expression records the error and then yields 0 rows. Asking again after the
        // last row also ends here.
        if (!started_ || next_ >= height_) return fail(kPixIOErrFormat), 0;
        const int32_t n = std::min(rows, height_ - next_);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* out = RowOf(planes[0], i, stride);
            // Filled by decodeRle alone, so a non-empty buffer means the rows are already unpacked
            // and the stream is not touched.
            if (!whole_.empty()) {
                std::memcpy(out, whole_.data() + static_cast<size_t>(width_) * (next_ + i),
                            static_cast<size_t>(width_));
                continue;
            }
            if (!ReadExact(stream_, row_.data(), static_cast<int32_t>(fileStride_))) {
                // The rows before the short read are good: they are counted and returned, and the
                // error code tells the caller why there are fewer.
                next_ += i;
                lastError_ = kPixIOErrFormat;
                return i;
            }
            unpack(row_.data(), out);
        }
        next_ += n;
        return n;
    }

    bool create(const CreateInfo* c, WriteInfo* answer) override {
        const bool listed = (c->colorModel == kModelIndexed && c->bits == 8) ||
                            (c->colorModel == kModelGray && c->bits == 8) ||
                            (c->colorModel == kModelInterleaved && c->bits == 24);
        if (!listed || c->width <= 0 || c->height <= 0 || c->width > kMaxSide || c->height > kMaxSide)
            return fail(kPixIOErrFormat);
        if (c->colorModel == kModelIndexed && (c->palette.count <= 0 || c->palette.count > 256))
            return fail(kPixIOErrFormat);
        width_ = c->width;
        height_ = c->height;
        model_ = c->colorModel;
        outBits_ = c->bits;
        if (model_ == kModelIndexed) {
            palette_ = c->palette;
        } else if (model_ == kModelGray) {
            // Grey is written as 8-bit indices into a ramp where entry i is (i, i, i), so samples
            // go out unchanged.
            palette_.count = 256;
            for (int i = 0; i < 256; ++i)
                palette_.entries[i][0] = palette_.entries[i][1] = palette_.entries[i][2] =
                    static_cast<uint8_t>(i);
        }
        fileStride_ = ((static_cast<int64_t>(width_) * outBits_ + 31) / 32) * 4;
        // The caller has to deliver rows in this order, because writeRows writes them as they
        // come.
        answer->rowOrder = kRowsBottomFirst;
        answer->rowBytes = width_ * (outBits_ / 8);
        answer->flag16 = 1;
        return true;
    }

    bool startWrite() override {
        if (started_ || width_ == 0) return fail(kPixIOErrFormat);
        started_ = true;
        const uint32_t colours = outBits_ == 8 ? static_cast<uint32_t>(palette_.count) : 0;
        // For grey this is 14 + 40 + 256 * 4 = 1078; at 24 bits there is no table and the pixels
        // start at 54.
        const uint32_t offBits = kFileHeader + kInfoHeader + colours * 4;
        const int64_t total = offBits + fileStride_ * height_;
        // Checked before the first byte goes out, so a picture too large for the size fields
        // leaves the stream untouched.
        if (total > INT32_MAX) return fail(kPixIOErrFormat);
        uint8_t h[kFileHeader + kInfoHeader] = {'B', 'M'};
        put32(h + 2, static_cast<uint32_t>(total));
        put32(h + 10, offBits);
        put32(h + 14, kInfoHeader);
        put32(h + 18, static_cast<uint32_t>(width_));
        put32(h + 22, static_cast<uint32_t>(height_));
        put16(h + 26, 1);
        put16(h + 28, static_cast<uint32_t>(outBits_));
        put32(h + 34, static_cast<uint32_t>(fileStride_ * height_));
        // The unit is pixels per metre: 72 / 0.0254 is about 2835.
        put32(h + 38, 2835);  // 72 dots per inch
        put32(h + 42, 2835);
        put32(h + 46, colours);
        if (!WriteExact(stream_, h, sizeof(h))) return fail(kPixIOErrWrite);
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t e[4] = {palette_.entries[i][0], palette_.entries[i][1], palette_.entries[i][2], 0};
            if (!WriteExact(stream_, e, 4)) return fail(kPixIOErrWrite);
        }
        // Zeroed once here; writeRows overwrites just the pixel bytes, so the padding at the end
        // stays zero in each row.
        row_.assign(static_cast<size_t>(fileStride_), 0);
        return true;
    }

    int32_t writeRows(int32_t rows, uint8_t** planes, int32_t stride) override {
        // Unlike readRows, a band that is too long is refused rather than shortened.
        if (!started_ || rows <= 0 || rows > height_ - next_) return fail(kPixIOErrFormat), 0;
        const size_t bytes = static_cast<size_t>(width_) * (outBits_ / 8);
        for (int32_t i = 0; i < rows; ++i) {
            std::memcpy(row_.data(), RowOf(planes[0], i, stride), bytes);
            if (!WriteExact(stream_, row_.data(), static_cast<int32_t>(fileStride_)))
                return fail(kPixIOErrWrite), 0;
        }
        // Advanced after the whole band is out, so a failed write leaves the count short and
        // finish reports it.
        next_ += rows;
        return rows;
    }

    bool finish() override {
        // An earlier error code wins over the general write error, so the first cause is not
        // hidden by the missing rows.
        if (!started_ || next_ != height_) return fail(lastError_ ? lastError_ : kPixIOErrWrite);
        return true;
    }

  private:
    void unpack(const uint8_t* in, uint8_t* out) const {
        const size_t w = static_cast<size_t>(width_);
        switch (bits_) {
            case 1:
                // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
                for (size_t x = 0; x < w; ++x) out[x] = (in[x / 8] >> (7 - x % 8)) & 1;
                break;
            case 4:
                // Even pixels sit in the high half of the byte, odd ones in the low half.
                for (size_t x = 0; x < w; ++x) out[x] = (in[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                break;
            case 8:
            case 24:
                std::memcpy(out, in, w * (bits_ / 8));
                break;
            case 32:
                if (outBits_ == 32) {
                    std::memcpy(out, in, w * 4);
                } else {
                    for (size_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, in + 4 * x, 3);
                }
                break;
            default:
                break;
        }
        // With 16 entries an index of 20 becomes 15. The count is at least 1 after open, so the
        // subtraction cannot go below zero.
        if (model_ == kModelIndexed) {
            // An index beyond the palette would read past it downstream.
            for (size_t x = 0; x < w; ++x)
                out[x] = std::min<uint8_t>(out[x], static_cast<uint8_t>(palette_.count - 1));
        }
    }

    // The whole picture of a run-length file, rows in file order; a run past a row or the picture is
    // damage.
    bool decodeRle() {
        const size_t w = static_cast<size_t>(width_);
        // Zeroed first, because short rows, jumps and an early end leave pixels that no code sets;
        // they come out as index 0.
        whole_.assign(w * static_cast<size_t>(height_), 0);
        const bool four = compression_ == kRle4;
        size_t x = 0, y = 0;
        std::vector<uint8_t> in;
        size_t at = 0;
        // Refills in blocks and accepts short reads; it returns false when the stream ends or
        // fails, which the callers treat as damage.
        auto byte = [&](uint8_t& v) {
            if (at == in.size()) {
                in.resize(4096);
                const int32_t n = stream_->read(stream_, in.data(), 4096);
                if (n <= 0) return false;
                in.resize(static_cast<size_t>(n));
                at = 0;
            }
            v = in[at++];
            return true;
        };
        // Some writers run rows on to their padded length; those pixels are dropped. Past it is damage.
        const size_t padded = static_cast<size_t>(fileStride_) * (four ? 2 : 1);
        // Moves x on even for dropped pixels, so an overlong run is still caught at the padded
        // edge.
        auto put = [&](uint8_t index) {
            if (x >= padded || y >= static_cast<size_t>(height_)) return false;
            if (x < w) whole_[y * w + x] = std::min<uint8_t>(index, static_cast<uint8_t>(palette_.count - 1));
            ++x;
            return true;
        };
        for (;;) {
            uint8_t count = 0, value = 0;
            if (!byte(count) || !byte(value)) return fail(kPixIOErrFormat);
            if (count > 0) {
                for (int i = 0; i < count; ++i) {
                    // A 4-bit run alternates the two halves of its value: count 5 with 0x12 gives
                    // 1, 2, 1, 2, 1.
                    const uint8_t index = four ? ((i % 2) ? value & 15 : value >> 4) : value;
                    if (!put(index)) return fail(kPixIOErrFormat);
                }
            } else if (value == 0) {
                x = 0;
                // y may equal the height after the last row's end code; put then refuses further
                // pixels, and another row end is an error.
                if (++y > static_cast<size_t>(height_)) return fail(kPixIOErrFormat);
            } else if (value == 1) {
                return true;
            } else if (value == 2) {
                uint8_t dx = 0, dy = 0;
                if (!byte(dx) || !byte(dy)) return fail(kPixIOErrFormat);
                x += dx;
                y += dy;
                // Checked after the jump. x may rest on the padded edge, where the next code has
                // to be something other than a pixel.
                if (x > padded || y >= static_cast<size_t>(height_)) return fail(kPixIOErrFormat);
            } else {
                const int n = value;
                // Literal pixels: 5 at 4 bits take 3 bytes, and the low half of the third is
                // ignored.
                const int bytes = four ? (n + 1) / 2 : n;
                uint8_t b = 0;
                for (int i = 0; i < bytes; ++i) {
                    if (!byte(b)) return fail(kPixIOErrFormat);
                    if (four) {
                        if (!put(b >> 4)) return fail(kPixIOErrFormat);
                        if (2 * i + 1 < n && !put(b & 15)) return fail(kPixIOErrFormat);
                    } else if (!put(b)) {
                        return fail(kPixIOErrFormat);
                    }
                }
                // Literals are padded to an even length, so those 3 bytes are followed by one to
                // skip; missing it would shift each later code.
                if (bytes % 2 && !byte(b)) return fail(kPixIOErrFormat);
            }
        }
    }

    PaletteBlock palette_{};
    bool started_ = false;
    bool topDown_ = false;
    uint32_t compression_ = kRgb;
    // next_ is the next row in file order, for reading and writing alike.
    int32_t width_ = 0, height_ = 0, next_ = 0;
    // bits_ is the depth in the file being read; outBits_ is the depth exchanged with the caller.
    int32_t model_ = 0, bits_ = 0, outBits_ = 0;
    int64_t fileStride_ = 0;
    std::vector<uint8_t> row_, whole_;
};

bool matchesBmp(std::span<const uint8_t> head) {
    // Requires a whole file header's length, which the 16-byte probe can supply.
    return head.size() >= 14 && head[0] == 'B' && head[1] == 'M';
}

std::unique_ptr<Codec> makeBmp(StreamProcs* stream) {
    return std::make_unique<BmpCodec>(stream);
}

}  // namespace

const BuiltinFormat kBmpFormat{kFormatBmp, "BMP(*.BMP)", "*.BMP;*.DIB", matchesBmp, makeBmp, kSaveList};

}  // namespace platform::pixfileio
