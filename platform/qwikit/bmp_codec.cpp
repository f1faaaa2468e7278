// BMP files: every header kind in use (core, info, v4, v5), palettes, run-length, bit fields, top-down.
#include <bit>
#include <cstring>

#include "platform/qwikit/byte_reader.h"
#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Turns BMP bytes into a picture, and a picture back into BMP bytes. Decoding reads the header
// into common variables, checks size and depth, finds palette and pixels, and then takes one of
// three paths: run-length expansion, a plain row copy, or conversion through channel masks to 24
// bits with an optional separate alpha mask. Damaged headers and short uncompressed pixel data
// give no picture, while run-length data that stops early keeps the rows decoded so far. Encoding
// puts a file header before a packed copy.
constexpr size_t kFileHeaderSize = 14;
// Like the ordinary bit-field kind, but with a fourth mask for alpha.
constexpr uint32_t kBiAlphaBitfields = 6;

struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // Scales the channel to 0..255 with rounding. For 5 bits max is 31, so 16 gives (16 * 255 +
    // 15) / 31 = 132. An absent channel returns early, as its max of 0 cannot be a divisor.
    uint8_t get(uint32_t p) const {
        if (mask == 0) return 0;
        const uint32_t v = (p & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

Channel MakeChannel(uint32_t mask) {
    Channel c;
    // A zero mask has no lowest set bit: countr_zero would give 32, and shifting by that is
    // undefined.
    if (mask == 0) return c;
    c.shift = std::countr_zero(mask);
    c.mask = mask;
    // 0xF800 gives shift 11 and max 31. A solid run of ones shares no bit with its successor (31 &
    // 32 is 0), but 5 & 6 is 4, so a mask with a gap is switched off and reads as 0.
    c.max = mask >> c.shift;
    // Masks with holes are not a layout any writer makes.
    if ((c.max & (c.max + 1)) != 0) c.mask = 0;
    return c;
}

// Run-length rows into an 8-bit index picture; codes outside the picture are dropped.
void DecodeRle(std::span<const uint8_t> data, bool four, Dib& out, bool topDown) {
    ByteReader r(data);
    const int w = out.width(), h = out.height();
    int x = 0, y = 0;  // y counts stored rows, bottom first
    // x advances even when the pixel is dropped, so a run that is too long is clipped at the right
    // edge and does not wrap into the next row.
    const auto put = [&](int index) {
        if (x < w && y < h) {
            const int row = topDown ? y : h - 1 - y;
            out.row(row)[x] = static_cast<uint8_t>(index);
        }
        ++x;
    };
    while (r.ok() && r.has(2) && y < h) {
        const int n = r.u8(), code = r.u8();
        if (n > 0) {
            // In 4-bit data the code byte holds two pixels used in turn, high half first: a run of
            // 3 with 0x12 gives 1, 2, 1.
            for (int i = 0; i < n; ++i) put(four ? ((i & 1) ? code & 15 : code >> 4) : code);
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            x += r.u8();
            y += r.u8();
        } else {
            // Literal pixels are padded to an even byte count. Five 4-bit pixels take 3 bytes, and
            // the skip below passes the fourth.
            const int bytes = four ? (code + 1) / 2 : code;
            auto lit = r.take(static_cast<size_t>(bytes));
            if (!r.ok()) break;
            for (int i = 0; i < code; ++i) put(four ? ((i & 1) ? lit[i / 2] & 15 : lit[i / 2] >> 4) : lit[i]);
            if (bytes & 1) r.skip(1);
        }
    }
}

}  // namespace

// The reader turns failed reads into zeros, so whole groups of fields are read before a single
// ok() check.
std::optional<Picture> DecodeBmp(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    if (r.u8() != 'B' || r.u8() != 'M') return std::nullopt;
    r.skip(8);
    const uint32_t offBits = r.le32();
    const uint32_t headerSize = r.le32();
    if (!r.ok()) return std::nullopt;
    int64_t width = 0, height = 0;
    int bits = 0;
    uint32_t compression = kBiRgb, clrUsed = 0;
    int32_t xppm = kDefaultPelsPerMeter, yppm = kDefaultPelsPerMeter;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteEntry = 4;
    // The core header has 16-bit sizes, no compression field and palette entries of 3 bytes
    // instead of 4.
    if (headerSize == 12) {
        width = r.le16();
        height = static_cast<int16_t>(r.le16());
        r.le16();
        bits = r.le16();
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = static_cast<int32_t>(r.le32());
        height = static_cast<int32_t>(r.le32());
        if (r.le16() != 1) return std::nullopt;
        bits = r.le16();
        compression = r.le32();
        r.le32();
        xppm = static_cast<int32_t>(r.le32());
        yppm = static_cast<int32_t>(r.le32());
        clrUsed = r.le32();
        r.le32();
        if (headerSize >= 52) {
            masks[0] = r.le32();
            masks[1] = r.le32();
            masks[2] = r.le32();
        }
        if (headerSize >= 56) masks[3] = r.le32();
        // Jumps over whatever the longer headers hold beyond the masks, so that the palette
        // position is right for each size.
        r.seek(kFileHeaderSize + headerSize);
        // With a 40-byte header the masks follow it. Reading them here also moves the position to
        // where the palette starts.
        if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && headerSize == 40) {
            masks[0] = r.le32();
            masks[1] = r.le32();
            masks[2] = r.le32();
            if (compression == kBiAlphaBitfields) masks[3] = r.le32();
        }
    } else {
        return std::nullopt;
    }
    if (!r.ok()) return std::nullopt;
    const bool topDown = height < 0;
    // The 64-bit height makes this negation fit even for -2147483648, which the range check then
    // refuses.
    if (topDown) height = -height;
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        width * height > PixelLimit()) {
        return std::nullopt;
    }
    const int w = static_cast<int>(width), h = static_cast<int>(height);

    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    if (compression == kBiRle8 && bits != 8) return std::nullopt;
    if (compression == kBiRle4 && bits != 4) return std::nullopt;
    const bool fields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (fields && bits != 16 && bits != 32) return std::nullopt;
    if (!rle && !fields && compression != kBiRgb) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;

    // Palette: as many entries as the header says, at most the depth's, read only where present.
    int colours = 0;
    if (bits <= 8) {
        // Zero means the full palette, and a count too large for the depth is cut: at 8 bits, 200
        // stays 200 and 300 becomes 256.
        colours = clrUsed == 0 || clrUsed > (1u << bits) ? (1 << bits) : static_cast<int>(clrUsed);
    }
    // The header's pixel offset is used only if it lies inside the file and not before the
    // palette. Otherwise the pixels are taken to follow the palette directly.
    const size_t paletteAt = r.pos();
    const size_t pixelsAt =
        offBits >= paletteAt && offBits < bytes.size() ? offBits : paletteAt + colours * paletteEntry;
    if (pixelsAt > bytes.size()) return std::nullopt;

    // Run-length pictures become 8-bit indexes, even from 4 bits. Palette depths and plain 16 bits
    // stay as they are, and the rest becomes 24 bits.
    const int outBits = rle ? 8 : (bits <= 8 ? bits : (bits == 16 && !fields ? 16 : 24));
    auto dib = Dib::Create(w, h, outBits, bits <= 8 ? colours : 0);
    if (!dib) return std::nullopt;
    dib->header().biXPelsPerMeter = xppm;
    dib->header().biYPelsPerMeter = yppm;
    for (int i = 0; i < colours; ++i) {
        ByteReader p(bytes, paletteAt + static_cast<size_t>(i) * paletteEntry);
        const uint8_t b = p.u8(), g = p.u8(), rr = p.u8();
        // Stops where the palette would run into the pixels or past the file, so pixel bytes are
        // not taken for colours.
        if (!p.ok() || paletteAt + static_cast<size_t>(i + 1) * paletteEntry > pixelsAt) break;
        dib->setPaletteEntry(i, rr, g, b);
    }
    if (rle) {
        DecodeRle(bytes.subspan(pixelsAt), compression == kBiRle4, *dib, topDown);
        return Picture{std::move(*dib), std::nullopt};
    }

    const size_t stride = DibStride(w, bits);
    // Dividing the remaining bytes avoids a product of stride and height that might overflow.
    if ((bytes.size() - pixelsAt) / stride < static_cast<size_t>(h)) return std::nullopt;
    const auto srcRow = [&](int y) {
        const size_t stored = topDown ? static_cast<size_t>(y) : static_cast<size_t>(h - 1 - y);
        return bytes.data() + pixelsAt + stored * stride;
    };
    if (outBits == bits) {
        for (int y = 0; y < h; ++y) std::memcpy(dib->row(y), srcRow(y), stride);
        return Picture{std::move(*dib), std::nullopt};
    }

    // 16 bits with fields, and 32 bits: through the channel masks (32-bit default: blue, green, red, x).
    if (!fields) {
        // Replaces any masks a longer header carried, since they count only for bit-field
        // compression. With no alpha mask, the fourth byte of a pixel is ignored.
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
        masks[3] = 0;
    }
    const Channel red = MakeChannel(masks[0]), green = MakeChannel(masks[1]), blue = MakeChannel(masks[2]);
    const Channel alpha = MakeChannel(masks[3]);
    std::optional<Dib> mask;
    if (alpha.mask != 0) {
        mask = Dib::Create(w, h, 8);
        if (!mask) return std::nullopt;
        mask->setGrayPalette();
    }
    bool anyAlpha = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = srcRow(y);
        uint8_t* o = dib->row(y);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = bits == 16
                                   ? static_cast<uint32_t>(s[x * 2] | (s[x * 2 + 1] << 8))
                                   : static_cast<uint32_t>(s[x * 4]) | (s[x * 4 + 1] << 8) |
                                         (s[x * 4 + 2] << 16) | (static_cast<uint32_t>(s[x * 4 + 3]) << 24);
            // 24-bit rows store blue first.
            o[x * 3] = blue.get(p);
            o[x * 3 + 1] = green.get(p);
            o[x * 3 + 2] = red.get(p);
            if (mask) {
                const uint8_t a = alpha.get(p);
                mask->row(y)[x] = a;
                anyAlpha |= a != 0;
            }
        }
    }
    // An alpha channel left all zero is a writer's unused byte, not a transparent picture.
    if (mask && !anyAlpha) mask.reset();
    return Picture{std::move(*dib), std::move(mask)};
}

std::vector<uint8_t> EncodeBmp(const DibView& view) {
    const Dib copy = Dib::CopyOf(view);
    const auto& dib = copy.bytes();
    std::vector<uint8_t> out(kFileHeaderSize + dib.size());
    // Copies bytes because offsets 2 and 10 are not aligned for a 32-bit store.
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    // Pixels start after both headers and the palette, at 4 bytes per entry.
    put32(10, static_cast<uint32_t>(kFileHeaderSize + sizeof(DibHeader) + copy.header().biClrUsed * 4));
    std::memcpy(out.data() + kFileHeaderSize, dib.data(), dib.size());
    return out;
}

}  // namespace platform::qwikit
