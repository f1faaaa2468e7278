// The GIF decoder: header, extensions, image descriptors, LZW image data and interlace order. Every read
// stays inside the file's bytes.
#include "medialib/gif_decoder.h"

#include <cstring>
#include <new>

#include "medialib/dib_helpers.h"
#include "platform/win32/memory.h"

namespace medialib {
namespace {

// GIF codes grow to at most 12 bits, so 4096 entries cover every code the reader can return.
constexpr int kMaxCodes = 4096;
// Charged for each frame on top of its pixels, so that a file full of empty frames still runs into
// the byte limit.
constexpr uint64_t kFrameOverhead = sizeof(GifImageFrame);

// The caller must have checked that two bytes are available.
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The offset just past the data sub-blocks starting at `pos` (past their zero terminator); 0 when the
// file ends first.
size_t skipSubBlocks(std::span<const uint8_t> f, size_t pos) {
    while (pos < f.size()) {
        const size_t n = f[pos];
        if (n == 0) return pos + 1;
        // This may step past the end of the file; the loop condition catches that and the result
        // is 0, which no complete chain can return.
        pos += 1 + n;
    }
    return 0;
}

std::vector<uint32_t> readTable(const uint8_t* p, int entries) {
    // The table has 256 entries whatever the file supplies, so any 8-bit pixel can index it, and
    // unused entries are black. Bytes FF 80 00 become 0x00FF8000, which lies in memory in the
    // blue, green, red order of a DIB palette.
    std::vector<uint32_t> t(256, 0);
    for (int i = 0; i < entries; ++i)
        t[i] = static_cast<uint32_t>(p[i * 3 + 2]) | (static_cast<uint32_t>(p[i * 3 + 1]) << 8) |
               (static_cast<uint32_t>(p[i * 3]) << 16);
    return t;
}

// Codes least significant bit first across the sub-blocks of [pos, end).
class CodeReader {
  public:
    CodeReader(std::span<const uint8_t> f, size_t pos, size_t end) : f_(f), pos_(pos), end_(end) {}
    // The next code of `size` bits; `endCode` at a block terminator, -1 when the data runs out.
    int next(int size, int endCode) {
        // Codes can straddle bytes and sub-blocks, so bytes are added above the bits still held.
        // With sizes up to 12 the accumulator never holds more than 19 bits.
        while (bits_ < size) {
            if (left_ == 0) {
                if (pos_ >= end_) return -1;
                left_ = f_[pos_++];
                if (left_ == 0) return endCode;
            }
            if (pos_ >= end_) return -1;
            acc_ |= static_cast<uint32_t>(f_[pos_++]) << bits_;
            bits_ += 8;
            --left_;
        }
        // With a size of 3 and 10101100 held, the code is the low 100, or 4, and 10101 stays for
        // the next call.
        const int code = static_cast<int>(acc_ & ((1u << size) - 1));
        acc_ >>= size;
        bits_ -= size;
        return code;
    }

  private:
    std::span<const uint8_t> f_;
    size_t pos_, end_;
    // Bytes not yet read from the current sub-block; at 0 the next byte is a block length.
    size_t left_ = 0;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// LZW data at `pos` (the minimum code size first) into `out`; false when nothing could be decoded.
bool decodeLzw(std::span<const uint8_t> f, size_t pos, size_t end, std::vector<uint8_t>& out) {
    if (pos + 3 > end) return false;
    const int minSize = f[pos];
    // The first code is one bit wider than the minimum size, so 11 is the largest value that stays
    // within 12 bits.
    if (minSize < 1 || minSize > 11) return false;
    // With a minimum size of 2, codes 0 to 3 are pixels, 4 clears, 5 ends, 6 is the first free
    // entry and reading starts at 3 bits.
    const int clear = 1 << minSize, endCode = clear + 1;
    int size = minSize + 1, nextFree = clear + 2;
    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t first[kMaxCodes];
    uint8_t stack[kMaxCodes];
    // Every string is stored as a shorter string plus one last pixel. The separate first array
    // gives a string's opening pixel without walking its chain.
    for (int i = 0; i < clear; ++i) prefix[i] = 0, suffix[i] = first[i] = static_cast<uint8_t>(i);
    CodeReader reader(f, pos + 1, end);
    size_t written = 0;
    const size_t total = out.size();
    int prev = -1;
    // A string may run past the last pixel; the surplus is counted but not stored.
    auto put = [&](uint8_t v) {
        if (written < total) out[written] = v;
        ++written;
    };
    bool any = false;
    for (;;) {
        const int code = reader.next(size, endCode);
        if (code < 0 || code == endCode) break;
        if (code == clear) {
            size = minSize + 1;
            nextFree = clear + 2;
            prev = -1;
            continue;
        }
        if (prev < 0) {
            if (code >= clear) break;  // the first code after a clear must be a pixel
            put(static_cast<uint8_t>(code));
            prev = code;
            any = true;
            continue;
        }
        // A code may name an existing string or the one about to be added, nothing beyond.
        if (code > nextFree || (code == nextFree && nextFree >= kMaxCodes)) break;
        int depth = 0;
        int c = code;
        uint8_t lead;
        // The code names the entry this very step will create: the previous string followed by its
        // own first pixel. With a minimum size of 2, pixel 1 followed by code 6 yields 1 1 for the
        // 6, and entry 6 is then stored as exactly that.
        if (code == nextFree) {
            stack[depth++] = first[prev];
            c = prev;
        }
        // The chain runs from the last pixel to the first, so it is stacked and written out in
        // reverse.
        while (c >= clear) {
            if (depth >= kMaxCodes) return any;  // deeper than the table can make
            stack[depth++] = suffix[c];
            c = prefix[c];
        }
        if (depth >= kMaxCodes) return any;
        stack[depth++] = static_cast<uint8_t>(c);
        lead = static_cast<uint8_t>(c);
        while (depth > 0) put(stack[--depth]);
        any = true;
        // A full table stays as it is, and decoding goes on with it until a clear code.
        if (nextFree < kMaxCodes) {
            prefix[nextFree] = static_cast<uint16_t>(prev);
            suffix[nextFree] = lead;
            first[nextFree] = first[prev];
            ++nextFree;
            // The width grows as soon as the next free code no longer fits: at 8, 3-bit codes
            // become 4-bit. It stops at 12.
            if (nextFree == (1 << size) && size < 12) ++size;
        }
        prev = code;
        if (written >= total) break;
    }
    return any || total == 0;
}

// Stored rows come in four passes. For a height of 10 they belong to rows 0, 8, then 4, then 2, 6,
// then 1, 3, 5, 7, 9. The pixel buffer must hold exactly width times height bytes.
void deinterlace(GifImageFrame& fr) {
    const size_t w = fr.width;
    std::vector<uint8_t> rows(fr.pixels.size());
    size_t k = 0;
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (size_t r = kStart[pass]; r < fr.height; r += kStep[pass], ++k)
            std::memcpy(&rows[r * w], &fr.pixels[k * w], w);
    fr.pixels.swap(rows);
}

struct GraphicControl {
    uint16_t delay = 0;
    uint8_t transparent = 0, index = 0, disposal = 0;
};

}  // namespace

// Decodes as many frames as the data and limits allow. Damage after the first good frame ends the
// loop but keeps what was read, so true means at least one frame, not a complete file.
bool DecodeGif(std::span<const uint8_t> f, GifImage& out, const GifLimits& limits) {
    out = GifImage{};
    if (f.size() < 13) return false;
    if (std::memcmp(f.data(), "GIF87a", 6) != 0 && std::memcmp(f.data(), "GIF89a", 6) != 0) return false;
    out.width = le16(&f[6]);
    out.height = le16(&f[8]);
    if (out.width > limits.maxSide || out.height > limits.maxSide) return false;
    const uint8_t packed = f[10];
    const int globalBits = (packed & 7) + 1;
    size_t pos = 13;
    int globalTable = -1;
    try {
        if (packed & 0x80) {
            // Three bytes per colour: a low field of 1 means 2 bits, 4 colours and 12 bytes.
            const size_t n = size_t{3} << globalBits;
            if (pos + n > f.size()) return false;
            out.palettes.push_back(readTable(&f[pos], 1 << globalBits));
            globalTable = 0;
            out.backgroundIndex = f[11];
            pos += n;
        }
        uint64_t used = 0;
        for (;;) {
            // Created anew for each image, so delay, transparency and disposal do not carry over
            // to a later frame.
            GraphicControl gc;
            bool found = false;
            while (pos < f.size() && !found) {
                const uint8_t b = f[pos];
                if (b == 0x3B) break;
                if (b == 0x2C) {
                    found = true;
                } else if (b == 0x21) {
                    if (pos + 1 >= f.size()) break;
                    const uint8_t label = f[pos + 1];
                    if (label != 0xF9 && label != 0x01 && label != 0xFF && label != 0xFE) break;
                    if (label == 0xF9 && pos + 7 < f.size() && f[pos + 2] >= 4) {
                        gc.delay = le16(&f[pos + 4]);
                        // A flag byte of 0x09 gives transparent 1 and disposal 2.
                        gc.transparent = f[pos + 3] & 1;
                        gc.index = f[pos + 6];
                        gc.disposal = (f[pos + 3] >> 2) & 7;
                    }
                    const size_t after = skipSubBlocks(f, pos + 2);
                    if (after == 0) break;  // an extension without its terminator ends the file
                    pos = after;
                } else {
                    ++pos;
                }
            }
            if (!found) break;
            if (pos + 10 > f.size()) break;
            GifImageFrame fr;
            fr.left = le16(&f[pos + 1]);
            fr.top = le16(&f[pos + 3]);
            fr.width = le16(&f[pos + 5]);
            fr.height = le16(&f[pos + 7]);
            const uint8_t ip = f[pos + 9];
            pos += 10;
            if (ip & 0x80) {
                const int bits = (ip & 7) + 1;
                const size_t n = size_t{3} << bits;
                if (pos + n > f.size()) break;
                out.palettes.push_back(readTable(&f[pos], 1 << bits));
                fr.palette = static_cast<uint32_t>(out.palettes.size() - 1);
                fr.tableBits = static_cast<uint8_t>(bits);
                pos += n;
            } else if (globalTable >= 0) {
                fr.palette = 0;
                fr.tableBits = static_cast<uint8_t>(globalBits);
            } else {
                break;  // no colour table at all
            }
            // The 64-bit product cannot overflow for 16-bit sides, and the limit is tested before
            // the pixels are allocated.
            const uint64_t bytes = uint64_t{fr.width} * fr.height + kFrameOverhead;
            if (used + bytes > limits.maxBytes) break;
            // The sub-blocks start after the minimum code size byte. If the file ends inside them,
            // the rest is still decoded and the frame kept, but it is the last one.
            const size_t dataEnd = pos < f.size() ? skipSubBlocks(f, pos + 1) : 0;
            const size_t end = dataEnd ? dataEnd : f.size();
            // Pixels the data does not reach keep index 0.
            fr.pixels.assign(size_t{fr.width} * fr.height, 0);
            if (!decodeLzw(f, pos, end, fr.pixels)) break;
            if ((ip & 0x40) && !fr.pixels.empty()) deinterlace(fr);
            fr.delay = gc.delay;
            fr.transparent = gc.transparent;
            fr.transparentIndex = gc.index;
            fr.disposal = gc.disposal;
            used += bytes;
            out.frames.push_back(std::move(fr));
            if (!dataEnd) break;
            pos = dataEnd;
        }
    } catch (const std::bad_alloc&) {
        // what was decoded stays
    }
    return !out.frames.empty();
}

// Builds a packed DIB: header, palette, then rows from bottom to top. The caller owns the returned
// memory, which is unlocked.
HGLOBAL GifFrameDib(const GifImage& image, size_t index) {
    if (index >= image.frames.size()) return nullptr;
    const GifImageFrame& fr = image.frames[index];
    // DIBs have no 2- or 3-bit form here, so a table of 3 bits is stored at 4 bits per pixel with
    // 8 palette entries.
    const int bits = fr.tableBits < 2 ? 1 : fr.tableBits < 5 ? 4 : 8;
    const int colours = 1 << fr.tableBits;
    const DWORD row = DibRowBytes(fr.width, bits);
    const size_t size = 40 + size_t{4} * colours + size_t{row} * fr.height;
    // The block must start zeroed: pixels are merged in with OR, and row padding is never written.
    HGLOBAL dib = platform::win32::GlobalAlloc(platform::win32::GHND, size);
    if (!dib) return nullptr;
    auto* p = static_cast<uint8_t*>(platform::win32::GlobalLock(dib));
    const uint32_t head[10] = {40,
                               fr.width,
                               fr.height,
                               1u | (static_cast<uint32_t>(bits) << 16),
                               0,
                               row * fr.height,
                               0,
                               0,
                               static_cast<uint32_t>(colours),
                               0};
    std::memcpy(p, head, 40);
    const std::vector<uint32_t>& pal = image.palettes[fr.palette];
    std::memcpy(p + 40, pal.data(), size_t{4} * colours);
    uint8_t* bitsStart = p + 40 + size_t{4} * colours;
    const unsigned mask = (1u << bits) - 1;
    for (size_t y = 0; y < fr.height && !fr.pixels.empty(); ++y) {
        uint8_t* r = bitsStart + (fr.height - 1 - y) * row;
        const uint8_t* src = &fr.pixels[y * fr.width];
        for (size_t x = 0; x < fr.width; ++x) {
            const size_t bit = x * bits;
            // The leftmost pixel takes the highest bits. At 4 bits, x = 2 goes to the upper half
            // of byte 1 and x = 3 to the lower half. The mask keeps a large index from spilling
            // into its neighbour.
            r[bit / 8] |= static_cast<uint8_t>((src[x] & mask) << (8 - bits - bit % 8));
        }
    }
    platform::win32::GlobalUnlock(dib);
    return dib;
}

}  // namespace medialib
