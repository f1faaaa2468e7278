// Layered PSD files, the subset skins use: 8-bit RGB or RGBA, raw or run-length channels, layer
// records with names, transparency and layer masks, and the merged picture.
#include <algorithm>
#include <cstring>

#include "platform/qwikit/byte_reader.h"
#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Finds the layer section and the merged picture from the file header, then decodes either one.
// DecodePsd takes the merged picture; DecodePsdLayers reads the layer records and their channel
// data, and falls back to the merged picture when no layer gives an image. Both paths decode
// single planes with DecodePlane, then interleave the colours into a 24-bit picture and put
// transparency in an 8-bit mask. Sizes are checked against the pixel limit and the bytes left
// before planes are allocated.
constexpr uint16_t kModeRgb = 3;
// Bounds the channel count both in the file header and in each layer record.
constexpr int kMaxChannels = 56;
// Channel ids 0 to 2 are red, green and blue; negative ids mark the extra planes of a layer.
constexpr int kChannelAlpha = -1;
constexpr int kChannelMask = -2;

struct Header {
    int channels = 0;
    int width = 0, height = 0;
};

// Height comes before width in the file. The reader's state is tested once after the last field,
// before the values are used.
bool ReadHeader(ByteReader& r, Header& h) {
    if (r.u8() != '8' || r.u8() != 'B' || r.u8() != 'P' || r.u8() != 'S') return false;
    if (r.be16() != 1) return false;
    r.skip(6);
    h.channels = r.be16();
    const uint32_t height = r.be32(), width = r.be32();
    const uint16_t depth = r.be16(), mode = r.be16();
    if (!r.ok() || depth != 8 || mode != kModeRgb || h.channels < 3 || h.channels > kMaxChannels)
        return false;
    // The side limit comes first, so the 64-bit product below cannot overflow: 300000 squared is 9
    // * 10^10.
    if (width == 0 || height == 0 || width > 300000 || height > 300000) return false;
    if (int64_t{width} * height > PixelLimit()) return false;
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    return true;
}

// One PackBits row into exactly `width` bytes; false when the data runs short or overflows the row.
bool UnpackRow(std::span<const uint8_t> in, uint8_t* out, int width) {
    size_t at = 0;
    int x = 0;
    while (x < width) {
        if (at >= in.size()) return false;
        // The control byte is signed. FE AA 02 01 02 03 fills six bytes: FE is -2, so AA is
        // repeated 3 times, then 02 copies the next 3 bytes. -128 does nothing and just moves on
        // to the next control byte.
        const int n = static_cast<int8_t>(in[at++]);
        if (n >= 0) {
            const int count = n + 1;
            // Tests both the space left in the row and the data left before copying, so a bad
            // count cannot pass either end.
            if (x + count > width || in.size() - at < static_cast<size_t>(count)) return false;
            std::memcpy(out + x, in.data() + at, static_cast<size_t>(count));
            at += count;
            x += count;
        } else if (n != -128) {
            const int count = 1 - n;
            if (x + count > width || at >= in.size()) return false;
            std::memset(out + x, in[at++], static_cast<size_t>(count));
            x += count;
        }
    }
    return true;
}

// Least data a channel of this size can take, so hostile sizes are refused before allocation.
size_t LeastChannelBytes(int compression, int64_t width, int64_t height) {
    if (compression == 0) return static_cast<size_t>(width * height);
    // Each row needs a 2-byte count and at least 2 bytes for every run of up to 128 pixels. For
    // 300 x 10 that is 20 + 3 * 2 * 10 = 80 bytes. Compression words other than 0 and 1 also come
    // here and are refused later by DecodePlane.
    return static_cast<size_t>(height * 2 + ((width + 127) / 128) * 2 * height);
}

// Decodes one plane of width x height from a compression word and its data. `counts` is where the row
// byte counts of a run-length plane start and `data` where its rows start (the merged image keeps every
// plane's counts together).
bool DecodePlane(std::span<const uint8_t> bytes, int compression, size_t counts, size_t& data, int width,
                 int height, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(width) * height, 0);
    if (compression == 0) {
        const size_t n = out.size();
        // data is compared with the size first, since the subtraction would wrap if it lay beyond
        // the end.
        if (data > bytes.size() || bytes.size() - data < n) return false;
        std::memcpy(out.data(), bytes.data() + data, n);
        // data is the caller's variable: moving it past the plane lets the next call start at the
        // following one.
        data += n;
        return true;
    }
    if (compression != 1) return false;
    // The counts have their own reader, because they lie apart from the rows they describe.
    ByteReader c(bytes, counts);
    for (int y = 0; y < height; ++y) {
        const size_t len = c.be16();
        if (!c.ok() || data > bytes.size() || bytes.size() - data < len) return false;
        // The row is limited to its own count, so a damaged row cannot read into the next one.
        // Bytes left over once the row is full are ignored.
        if (!UnpackRow(bytes.subspan(data, len), out.data() + static_cast<size_t>(y) * width, width))
            return false;
        data += len;
    }
    return true;
}

// Copies row by row, because the plane is tightly packed while the picture's rows are reached only
// through row().
std::optional<Dib> GrayDib(const std::vector<uint8_t>& plane, int width, int height) {
    auto dib = Dib::Create(width, height, 8);
    if (!dib) return std::nullopt;
    dib->setGrayPalette();
    for (int y = 0; y < height; ++y) {
        std::memcpy(dib->row(y), plane.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
    }
    return dib;
}

// Interleaves three planes given in R, G, B order into B, G, R bytes. A null plane reads as 0,
// which lets a layer lack some of its colours.
std::optional<Dib> ColourDib(const std::vector<uint8_t>* rgb[3], int width, int height) {
    auto dib = Dib::Create(width, height, 24);
    if (!dib) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        uint8_t* o = dib->row(y);
        const size_t base = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            o[x * 3] = rgb[2] ? (*rgb[2])[base + x] : 0;
            o[x * 3 + 1] = rgb[1] ? (*rgb[1])[base + x] : 0;
            o[x * 3 + 2] = rgb[0] ? (*rgb[0])[base + x] : 0;
        }
    }
    return dib;
}

// at must point to the compression word that starts the merged picture; that one word covers all
// its planes.
std::optional<Picture> DecodeMerged(std::span<const uint8_t> bytes, const Header& h, size_t at) {
    ByteReader r(bytes, at);
    const int compression = r.be16();
    if (!r.ok()) return std::nullopt;
    // The fourth channel is taken as transparency; further ones are not decoded.
    const int planes = std::min(h.channels, 4);
    if (r.left() < LeastChannelBytes(compression, h.width, h.height) * planes) return std::nullopt;
    size_t counts = r.pos();
    // The run-length counts of all channels come before the first row, those of undecoded channels
    // included: 5 channels of 100 rows put the data 1000 bytes after the counts.
    size_t data = compression == 1 ? counts + static_cast<size_t>(h.channels) * h.height * 2 : counts;
    std::vector<uint8_t> plane[4];
    for (int c = 0; c < planes; ++c) {
        // Each plane's counts lie height * 2 bytes after the previous plane's, while data runs on
        // from plane to plane.
        if (!DecodePlane(bytes, compression, counts + static_cast<size_t>(c) * h.height * 2, data, h.width,
                         h.height, plane[c])) {
            return std::nullopt;
        }
    }
    const std::vector<uint8_t>* rgb[3] = {&plane[0], &plane[1], &plane[2]};
    auto colour = ColourDib(rgb, h.width, h.height);
    if (!colour) return std::nullopt;
    std::optional<Dib> mask;
    if (planes == 4) {
        mask = GrayDib(plane[3], h.width, h.height);
        if (!mask) return std::nullopt;
    }
    return Picture{std::move(*colour), std::move(mask)};
}

// length covers the channel's 2-byte compression word as well as its data.
struct ChannelInfo {
    int id = 0;
    uint32_t length = 0;
};

// Both rectangles are in document coordinates, with right and bottom exclusive, so width is right
// - left. The mask fields count only when hasMask is set.
struct LayerRecord {
    int top = 0, left = 0, bottom = 0, right = 0;
    std::vector<ChannelInfo> channels;
    bool hasMask = false;
    int maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
    uint8_t maskDefault = 0;
    std::string name;
};

// Writes one to three bytes, so cp must be below 0x10000; the caller passes 16-bit units. 0x20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one record and leaves the reader at the start of the next. The variable parts carry their
// own lengths, and the reader seeks to the end they give, so unread fields do not shift what
// follows.
bool ReadLayerRecord(ByteReader& r, LayerRecord& l) {
    l.top = static_cast<int32_t>(r.be32());
    l.left = static_cast<int32_t>(r.be32());
    l.bottom = static_cast<int32_t>(r.be32());
    l.right = static_cast<int32_t>(r.be32());
    const int channels = r.be16();
    if (!r.ok() || channels > kMaxChannels) return false;
    for (int c = 0; c < channels; ++c) {
        ChannelInfo ch;
        // The sign matters: 0xFFFF must become -1 and 0xFFFE -2 to match the alpha and mask ids.
        ch.id = static_cast<int16_t>(r.be16());
        ch.length = r.be32();
        l.channels.push_back(ch);
    }
    r.skip(4 + 4 + 4);  // blend signature and key, opacity, clipping, flags, filler
    const uint32_t extraLength = r.be32();
    if (!r.ok() || r.left() < extraLength) return false;
    const size_t extraEnd = r.pos() + extraLength;
    const uint32_t maskLength = r.be32();
    if (!r.ok() || r.left() < maskLength) return false;
    const size_t maskEnd = r.pos() + maskLength;
    // The rectangle and default value take 17 bytes; shorter mask data, including none at all,
    // leaves hasMask false.
    if (maskLength >= 18) {
        l.hasMask = true;
        l.maskTop = static_cast<int32_t>(r.be32());
        l.maskLeft = static_cast<int32_t>(r.be32());
        l.maskBottom = static_cast<int32_t>(r.be32());
        l.maskRight = static_cast<int32_t>(r.be32());
        l.maskDefault = r.u8();
    }
    // Skips whatever mask data was not read above.
    r.seek(maskEnd);
    const uint32_t rangesLength = r.be32();
    r.skip(rangesLength);
    const uint8_t nameLength = r.u8();
    auto name = r.take(nameLength);
    if (!r.ok()) return false;
    l.name.assign(name.begin(), name.end());
    // The length byte and the name together are padded to a multiple of 4: a 5-byte name takes 6
    // bytes and 2 of padding, a 3-byte name needs none.
    r.skip((4 - (1 + nameLength) % 4) % 4);
    // Additional blocks: a Unicode name ("luni") replaces the short one.
    while (r.ok() && r.pos() + 12 <= extraEnd) {
        const uint32_t sig = r.be32(), key = r.be32(), len = r.be32();
        // An unknown signature or a length beyond the record ends the search without failing, so
        // the layer keeps the name it has so far.
        if (!r.ok() || (sig != 0x3842494D && sig != 0x38423634) || extraEnd - r.pos() < len) break;
        const size_t blockEnd = r.pos() + len;
        if (key == 0x6C756E69 /* luni */) {
            const uint32_t chars = r.be32();
            if (r.ok() && chars <= (len - 4) / 2) {
                std::string s;
                for (uint32_t i = 0; i < chars; ++i) {
                    const uint16_t u = r.be16();
                    // Zero units are dropped, so a terminator does not end up in the name.
                    if (u != 0) AppendUtf8(s, u);
                }
                if (r.ok()) l.name = s;
            }
        }
        // Moves to the next block whether this one was read, only partly read or of another kind.
        r.seek(blockEnd);
    }
    r.seek(extraEnd);
    return r.ok();
}

// The layer's 8-bit mask: its transparency times its layer mask (placed in its own rectangle, with the
// mask's default value outside it); none when it has neither.
std::optional<Dib> LayerMask(const LayerRecord& l, const std::vector<uint8_t>* alpha,
                             const std::vector<uint8_t>* user, int width, int height, bool& failed) {
    // An empty result can mean no mask or a failed allocation; this flag tells the caller which.
    failed = false;
    if (!alpha && !user) return std::nullopt;
    auto dib = Dib::Create(width, height, 8);
    if (!dib) {
        failed = true;
        return std::nullopt;
    }
    dib->setGrayPalette();
    const int mw = l.maskRight - l.maskLeft, mh = l.maskBottom - l.maskTop;
    for (int y = 0; y < height; ++y) {
        uint8_t* o = dib->row(y);
        for (int x = 0; x < width; ++x) {
            int v = alpha ? (*alpha)[static_cast<size_t>(y) * width + x] : 255;
            if (user) {
                // Goes from layer to document to mask coordinates: with left 10, x 5 and maskLeft
                // 12, mx is 3.
                const int mx = l.left + x - l.maskLeft, my = l.top + y - l.maskTop;
                const int m = mx >= 0 && my >= 0 && mx < mw && my < mh
                                  ? (*user)[static_cast<size_t>(my) * mw + mx]
                                  : l.maskDefault;
                // Multiplies the two coverages, rounded: 128 and 128 give 16511 / 255 = 64, and
                // 255 leaves the other value unchanged.
                v = (v * m + 127) / 255;
            }
            o[x] = static_cast<uint8_t>(v);
        }
    }
    return dib;
}

// Layer and mask section: records, then every layer's channel data in record order.
bool ReadLayers(std::span<const uint8_t> bytes, size_t at, size_t end, std::vector<Layer>& out) {
    // The reader stops at the end of the section, so no record can run into the merged picture.
    ByteReader r(bytes.first(end), at);
    const uint32_t infoLength = r.be32();
    // An empty section counts as success with no layers, and the caller then uses the merged
    // picture.
    if (!r.ok() || infoLength == 0) return r.ok();
    if (r.left() < infoLength) return false;
    int count = static_cast<int16_t>(r.be16());
    // Only the size of the number is the layer count; the file may store it as negative.
    if (count < 0) count = -count;
    if (count > (1 << 12)) return false;
    std::vector<LayerRecord> records(static_cast<size_t>(count));
    // All records come before any pixel data, so they must be read in full to find where the first
    // channel starts.
    for (auto& l : records) {
        if (!ReadLayerRecord(r, l)) return false;
    }
    size_t data = r.pos();
    for (const auto& l : records) {
        // Widened before subtracting, since two 32-bit coordinates can differ by more than an int
        // holds.
        const int64_t w = int64_t{l.right} - l.left, h = int64_t{l.bottom} - l.top;
        const int64_t mw = int64_t{l.maskRight} - l.maskLeft, mh = int64_t{l.maskBottom} - l.maskTop;
        const bool empty = w <= 0 || h <= 0;
        if (!empty && (w > 300000 || h > 300000 || w * h > PixelLimit())) return false;
        std::vector<uint8_t> planes[3], alpha, user;
        bool have[3] = {false, false, false}, haveAlpha = false, haveUser = false;
        // Runs for empty layers too: nothing is decoded for them, but data must still move past
        // their channels.
        for (const auto& ch : l.channels) {
            if (ch.length > end || end - data < ch.length) return false;
            const size_t chEnd = data + ch.length;
            const bool isMask = ch.id == kChannelMask;
            // A layer mask has its own rectangle, so its plane is usually not the size of the
            // layer.
            const int64_t cw = isMask ? mw : w, chh = isMask ? mh : h;
            // Channels with other ids, and masks without a usable rectangle, are stepped over by
            // length alone.
            const bool wanted = !empty && ch.length >= 2 &&
                                ((ch.id >= 0 && ch.id <= 2) || ch.id == kChannelAlpha ||
                                 (isMask && l.hasMask && cw > 0 && chh > 0));
            if (wanted) {
                if (cw > 300000 || chh > 300000 || cw * chh > PixelLimit()) return false;
                ByteReader c(bytes.first(chEnd), data);
                const int compression = c.be16();
                if (c.left() < LeastChannelBytes(compression, cw, chh)) return false;
                std::vector<uint8_t>* target = ch.id >= 0 ? &planes[ch.id] : (isMask ? &user : &alpha);
                // Here the counts belong to this one channel, so its rows start height * 2 bytes
                // after them, unlike the merged picture's shared table.
                size_t rows = c.pos() + (compression == 1 ? static_cast<size_t>(chh) * 2 : 0);
                if (!DecodePlane(bytes.first(chEnd), compression, c.pos(), rows, static_cast<int>(cw),
                                 static_cast<int>(chh), *target)) {
                    return false;
                }
                if (ch.id >= 0) have[ch.id] = true;
                haveAlpha |= ch.id == kChannelAlpha;
                haveUser |= isMask;
            }
            // The stated length decides where the next channel starts, not how much the decoder
            // used.
            data = chEnd;
        }
        // A layer without colour data (a group marker, or a hostile record) makes no picture: what is
        // allocated stays bounded by the data the file really holds.
        if (empty || !(have[0] || have[1] || have[2])) continue;
        const std::vector<uint8_t>* rgb[3] = {have[0] ? &planes[0] : nullptr, have[1] ? &planes[1] : nullptr,
                                              have[2] ? &planes[2] : nullptr};
        auto image = ColourDib(rgb, static_cast<int>(w), static_cast<int>(h));
        if (!image) return false;
        bool failed = false;
        auto mask = LayerMask(l, haveAlpha ? &alpha : nullptr, haveUser ? &user : nullptr,
                              static_cast<int>(w), static_cast<int>(h), failed);
        if (failed) return false;
        // Keeps the layer's place in the document, which may be negative or partly outside it.
        out.push_back(Layer{l.name, l.left, l.top, std::move(*image), std::move(mask)});
    }
    return true;
}

// Byte offsets into the whole file; the merged picture starts where the layer section ends.
struct Sections {
    Header header;
    size_t layersAt = 0, layersEnd = 0, mergedAt = 0;
};

bool ReadSections(std::span<const uint8_t> bytes, Sections& s) {
    ByteReader r(bytes);
    if (!ReadHeader(r, s.header)) return false;
    // Each skipped section starts with its own length, so the inner read must come first; the skip
    // then lands on the next length.
    r.skip(r.be32());  // colour mode data
    r.skip(r.be32());  // image resources
    const uint32_t layers = r.be32();
    if (!r.ok() || r.left() < layers) return false;
    s.layersAt = r.pos();
    s.layersEnd = r.pos() + layers;
    s.mergedAt = s.layersEnd;
    return true;
}

}  // namespace

std::optional<Picture> DecodePsd(std::span<const uint8_t> bytes) {
    Sections s;
    if (!ReadSections(bytes, s)) return std::nullopt;
    return DecodeMerged(bytes, s.header, s.mergedAt);
}

// Fails if the layer section is damaged, rather than falling back; the merged picture is used only
// when the section reads well but gives no layers.
std::optional<LayeredPicture> DecodePsdLayers(std::span<const uint8_t> bytes) {
    Sections s;
    if (!ReadSections(bytes, s)) return std::nullopt;
    LayeredPicture out;
    out.width = s.header.width;
    out.height = s.header.height;
    if (s.layersEnd > s.layersAt && !ReadLayers(bytes, s.layersAt, s.layersEnd, out.layers))
        return std::nullopt;
    if (out.layers.empty()) {
        auto merged = DecodeMerged(bytes, s.header, s.mergedAt);
        if (!merged) return std::nullopt;
        // The result then still holds at least one layer, covering the whole document from its
        // origin.
        out.layers.push_back(Layer{"", 0, 0, std::move(merged->colour), std::move(merged->mask)});
    }
    return out;
}

}  // namespace platform::qwikit
