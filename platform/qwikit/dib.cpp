// Packed DIB views and owned pictures.
#include "platform/qwikit/dib.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace platform::qwikit {
namespace {

// Validates packed DIB bytes once and then serves rows and colours from them without further
// checks, and builds owned pictures in one normalised layout. Parse works out the palette
// position, pixel offset and stride that row and rowToBgr later rely on; Create lays out the same
// structure in fresh zeroed memory, and CopyOf joins the two. The pixel limit is the one piece of
// shared state. It is atomic with relaxed order, since no other data depends on it. The default of
// 1 << 26 still admits 8192 x 8192 exactly.
std::atomic<int64_t> g_pixelLimit{int64_t{1} << 26};

// Copies through memcpy because the offset may be unaligned; the caller must have checked that
// four bytes exist there.
uint32_t ReadU32(std::span<const uint8_t> b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace

int64_t PixelLimit() {
    return g_pixelLimit.load(std::memory_order_relaxed);
}
void SetPixelLimit(int64_t pixels) {
    g_pixelLimit.store(pixels, std::memory_order_relaxed);
}

size_t DibStride(int64_t width, int bitCount) {
    // Capping the width keeps width * bitCount far inside 64 bits for the depths used here.
    // Callers treat 0 as a refusal.
    if (width <= 0 || bitCount <= 0 || width > (int64_t{1} << 40)) return 0;
    // Rounds the bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    return static_cast<size_t>(((width * bitCount + 31) / 32) * 4);
}

// Checks run in file order, header, masks, palette, rows, and each proves the bytes that the next
// one reads. The view does not own the bytes, so they must outlive it.
std::optional<DibView> DibView::Parse(std::span<const uint8_t> bytes, bool checkLimit) {
    if (bytes.size() < sizeof(DibHeader)) return std::nullopt;
    DibView v;
    v.bytes_ = bytes;
    std::memcpy(&v.header_, bytes.data(), sizeof(DibHeader));
    const DibHeader& h = v.header_;
    if (h.biSize < sizeof(DibHeader) || h.biSize > 124 || h.biSize > bytes.size()) return std::nullopt;
    if (h.biPlanes != 1) return std::nullopt;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    // The smallest int32 is refused because its magnitude does not fit the int that holds the
    // height.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min())
        return std::nullopt;
    // Widened to 64 bits so that neither the negation nor the product with the width can overflow.
    const int64_t w = h.biWidth, ht = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
    if (checkLimit && w * ht > PixelLimit()) return std::nullopt;

    size_t at = h.biSize;
    if (h.biCompression == kBiBitfields) {
        if (bits != 16 && bits != 32) return std::nullopt;
        // The three masks follow a 40-byte header and sit inside the longer ones.
        const size_t maskAt = sizeof(DibHeader);
        if (bytes.size() < maskAt + 12) return std::nullopt;
        const uint32_t r = ReadU32(bytes, maskAt), g = ReadU32(bytes, maskAt + 4),
                       b = ReadU32(bytes, maskAt + 8);
        // Only 5-6-5 needs a flag. The other two accepted mask sets describe the layout rowToBgr
        // already assumes for that depth.
        if (bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) {
            v.is565_ = true;
        } else if (bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
        } else if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
        } else {
            return std::nullopt;
        }
        // Behind a 40-byte header the masks are extra bytes, so the palette starts at 52. In a
        // longer header biSize already counts them.
        if (h.biSize == sizeof(DibHeader)) at += 12;
    } else if (h.biCompression != kBiRgb) {
        return std::nullopt;
    }

    // For palette depths a count of 0 means the full table, 16 entries at 4 bits. Deeper pictures
    // may still carry a colour table; it is stepped over below but not exposed as a palette.
    size_t colours = h.biClrUsed;
    if (bits <= 8) {
        const size_t most = size_t{1} << bits;
        if (colours == 0) colours = most;
        if (colours > most) return std::nullopt;
    } else if (colours > 256) {
        return std::nullopt;
    }
    // The subtraction cannot wrap, because the checks above established that at is within the
    // bytes.
    if (bytes.size() - at < colours * 4) return std::nullopt;
    if (bits <= 8) v.palette_ = bytes.subspan(at, colours * 4);
    at += colours * 4;

    v.stride_ = DibStride(w, bits);
    const size_t rows = static_cast<size_t>(ht);
    // Dividing the remaining bytes by the stride avoids a stride * rows product that could
    // overflow before it was checked. Bytes beyond the last row are allowed.
    if (v.stride_ == 0 || (bytes.size() - at) / v.stride_ < rows) return std::nullopt;
    v.pixelOffset_ = at;
    v.used_ = at + v.stride_ * rows;
    v.width_ = static_cast<int>(w);
    v.height_ = static_cast<int>(ht);
    v.bitCount_ = bits;
    v.topDown_ = h.biHeight < 0;
    return v;
}

// Maps a top-based y to storage order: in a bottom-up picture of height 10, row 0 is stored row 9.
// y is not checked and must lie in 0 to height - 1.
const uint8_t* DibView::row(int y) const {
    const size_t stored = topDown_ ? static_cast<size_t>(y) : static_cast<size_t>(height_ - 1 - y);
    return bytes_.data() + pixelOffset_ + stored * stride_;
}

// Needs the complete 256-entry ramp; a shorter grey palette counts as an ordinary palette.
bool DibView::isGray() const {
    if (bitCount_ != 8 || paletteCount() != 256) return false;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* e = palette_.data() + i * 4;
        if (e[0] != i || e[1] != i || e[2] != i) return false;
    }
    return true;
}

void DibView::rowToBgr(int y, uint8_t* out) const {
    const uint8_t* src = row(y);
    const int count = paletteCount();
    // A palette may be shorter than the depth allows, so a pixel can name a missing entry; it
    // becomes black instead of reading past the palette.
    const auto look = [&](unsigned index, uint8_t* o) {
        if (static_cast<int>(index) < count) {
            std::memcpy(o, palette_.data() + index * 4, 3);
        } else {
            o[0] = o[1] = o[2] = 0;
        }
    };
    switch (bitCount_) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
            for (int x = 0; x < width_; ++x) look((src[x >> 3] >> (7 - (x & 7))) & 1, out + x * 3);
            break;
        case 4:
            // Even columns sit in the high nibble, odd ones in the low nibble.
            for (int x = 0; x < width_; ++x) look((src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15, out + x * 3);
            break;
        case 8:
            for (int x = 0; x < width_; ++x) look(src[x], out + x * 3);
            break;
        case 16:
            for (int x = 0; x < width_; ++x) {
                const unsigned p = src[x * 2] | (src[x * 2 + 1] << 8);
                uint8_t* o = out + x * 3;
                if (is565_) {
                    // Channels are widened by shifting alone, so a full 5-bit value of 31 becomes
                    // 248, not 255.
                    o[0] = static_cast<uint8_t>((p & 0x1F) << 3);
                    o[1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
                    o[2] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
                } else {
                    o[0] = static_cast<uint8_t>((p & 0x1F) << 3);
                    o[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
                    o[2] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
                }
            }
            break;
        case 24:
            std::memcpy(out, src, static_cast<size_t>(width_) * 3);
            break;
        case 32:
            for (int x = 0; x < width_; ++x) std::memcpy(out + x * 3, src + x * 4, 3);
            break;
        default:
            break;
    }
}

// The limit is tested before anything is allocated. A 10 x 2 picture at 24 bits gets a stride of
// 32 and 40 + 64 = 104 bytes.
std::optional<Dib> Dib::Create(int width, int height, int bitCount, int paletteCount) {
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32) {
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || int64_t{width} * height > PixelLimit()) return std::nullopt;
    // A negative count asks for the full palette of the depth, or none above 8 bits.
    if (paletteCount < 0) paletteCount = bitCount <= 8 ? (1 << bitCount) : 0;
    if (paletteCount > 256 || (bitCount <= 8 && paletteCount > (1 << bitCount))) return std::nullopt;
    Dib d;
    d.stride_ = DibStride(width, bitCount);
    d.pixelOffset_ = sizeof(DibHeader) + static_cast<size_t>(paletteCount) * 4;
    d.bytes_.assign(d.pixelOffset_ + d.stride_ * static_cast<size_t>(height), 0);
    DibHeader& h = d.header();
    h.biSize = sizeof(DibHeader);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biCompression = kBiRgb;
    h.biSizeImage = static_cast<uint32_t>(d.stride_ * static_cast<size_t>(height));
    h.biXPelsPerMeter = kDefaultPelsPerMeter;
    h.biYPelsPerMeter = kDefaultPelsPerMeter;
    h.biClrUsed = static_cast<uint32_t>(paletteCount);
    return d;
}

Dib Dib::CopyOf(const DibView& view) {
    const int bits = view.bitCount();
    // 5-6-5 and other masked layouts are kept only as 24-bit copies; plain layouts copy byte for byte.
    const bool plain = view.header().biCompression == kBiRgb;
    Dib d = *Create(view.width(), view.height(), plain ? bits : 24, plain ? view.paletteCount() : 0);
    d.header().biXPelsPerMeter = view.header().biXPelsPerMeter;
    d.header().biYPelsPerMeter = view.header().biYPelsPerMeter;
    if (plain) {
        if (view.paletteCount() > 0) std::memcpy(d.palette(), view.palette().data(), view.palette().size());
        // Both strides come from DibStride with the same width and depth, so whole rows can be
        // copied. Going through row() on both sides turns a top-down source bottom-up.
        for (int y = 0; y < view.height(); ++y) std::memcpy(d.row(y), view.row(y), view.stride());
    } else {
        for (int y = 0; y < view.height(); ++y) view.rowToBgr(y, d.row(y));
    }
    return d;
}

// Takes red, green, blue but stores blue first, as the format requires. The index is not checked.
void Dib::setPaletteEntry(int i, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* e = palette() + i * 4;
    e[0] = b;
    e[1] = g;
    e[2] = r;
    e[3] = 0;
}

// Spreads the entries evenly from black to white: with 16 entries, entry 5 is 5 * 255 / 15 = 85.
// With 256 entries each value equals its index, which is what isGray looks for.
void Dib::setGrayPalette() {
    const int n = static_cast<int>(header().biClrUsed);
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        setPaletteEntry(i, v, v, v);
    }
}

DibType TypeOf(const DibView& view) {
    switch (view.bitCount()) {
        case 1:
            return DibType::Mono1;
        case 4:
            return DibType::Palette4;
        case 8:
            // The 8-bit case depends on palette content, so changing a single colour entry can
            // turn Gray8 into Palette8.
            return view.isGray() ? DibType::Gray8 : DibType::Palette8;
        case 16:
            return DibType::HighColor16;
        case 24:
            return DibType::TrueColor24;
        case 32:
            return DibType::TrueColor32;
        default:
            return DibType::Invalid;
    }
}

}  // namespace platform::qwikit
