// A writer of small GIF files for the GIF source tests: images coded with a clear code before every
// pixel, so the table never grows, with any header, colour tables, control values and interlace.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace medialib::test {

// Appends the parts of a GIF to one byte string in the order of the calls: the constructor writes
// the header and global table, control and image add blocks and return the object for chaining,
// and done closes the file. A control applies to the image after it, so it has to be called first.
// The code size of an image comes from its local table, or else from the global one kept in bits_.
// Values are not checked, which lets tests write odd files.
class GifFile {
  public:
    // global: colours as 0xRRGGBB (none: no global table).
    GifFile(int w, int h, const std::vector<uint32_t>& global, int background = 0,
            const char* signature = "GIF89a") {
        append(std::string(signature, 6));
        put16(w), put16(h);
        const int bits = tableBits(global.size());
        // The low three bits hold the table's size as bits - 1, so a table has at most 256
        // colours. Four colours give 0x80 | 0x70 | 1 = 0xF1.
        b.push_back(static_cast<uint8_t>(global.empty() ? 0 : 0x80 | 0x70 | (bits - 1)));
        b.push_back(static_cast<uint8_t>(background));
        b.push_back(0);
        if (!global.empty()) table(global, bits);
        bits_ = global.empty() ? 1 : bits;
    }
    // A graphic control extension; transparent < 0 for none.
    GifFile& control(int delay, int disposal = 0, int transparent = -1) {
        b.insert(b.end(), {0x21, 0xF9, 4});
        // Disposal sits above the transparency flag: disposal 3 with a transparent index gives 13.
        b.push_back(static_cast<uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)));
        put16(delay);
        b.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
        b.push_back(0);
        return *this;
    }
    // px: w x h indexes, top row first.
    GifFile& image(int left, int top, int w, int h, const std::vector<uint8_t>& px, bool interlace = false,
                   const std::vector<uint32_t>& local = {}) {
        b.push_back(0x2C);
        put16(left), put16(top), put16(w), put16(h);
        const int lbits = tableBits(local.size());
        b.push_back(static_cast<uint8_t>((local.empty() ? 0 : 0x80 | (lbits - 1)) | (interlace ? 0x40 : 0)));
        if (!local.empty()) table(local, lbits);
        std::vector<uint8_t> order;
        if (interlace) {
            // Rows are stored in four passes; for 11 rows the order is 0, 8, 4, 2, 6, 10, 1, 3, 5,
            // 7, 9.
            static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int r = kStart[p]; r < h; r += kStep[p])
                    order.insert(order.end(), &px[r * w], &px[r * w] + w);
        } else {
            order = px;
        }
        // GIF's smallest code size is 2, even for a two-colour table.
        lzw(order, std::max(2, local.empty() ? bits_ : lbits));
        return *this;
    }
    std::string done() {
        // Each call appends a trailer to b, so call this once, last.
        b.push_back(0x3B);
        return std::string(b.begin(), b.end());
    }
    std::vector<uint8_t> b;

  private:
    // Smallest power of two that holds n colours, at least 2: 4 colours give 2 bits, 5 give 3.
    static int tableBits(size_t n) {
        int bits = 1;
        while ((size_t{1} << bits) < n) ++bits;
        return bits;
    }
    void append(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
    void put16(int v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); }
    void table(const std::vector<uint32_t>& colours, int bits) {
        // A table is written at its full power-of-two size, with black after the given colours.
        for (int i = 0; i < (1 << bits); ++i) {
            const uint32_t c = i < static_cast<int>(colours.size()) ? colours[i] : 0;
            b.push_back(static_cast<uint8_t>(c >> 16)), b.push_back(static_cast<uint8_t>(c >> 8));
            b.push_back(static_cast<uint8_t>(c));
        }
    }
    // Pixels must be below the clear code, or they would read as control codes.
    void lzw(const std::vector<uint8_t>& px, int minSize) {
        b.push_back(static_cast<uint8_t>(minSize));
        const int size = minSize + 1, clear = 1 << minSize;
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int n = 0;
        // Codes are packed from the low bit up. One pixel of index 1 at minSize 2 gives the 3-bit
        // codes 4, 1, 5, stored as 0x4C 0x01.
        auto code = [&](int c) {
            acc |= static_cast<uint32_t>(c) << n;
            for (n += size; n >= 8; n -= 8, acc >>= 8) data.push_back(static_cast<uint8_t>(acc));
        };
        for (uint8_t p : px) code(clear), code(p);
        code(clear + 1);
        if (n > 0) data.push_back(static_cast<uint8_t>(acc));
        // Each sub-block starts with its length in one byte, hence 255 at most; a length of 0 ends
        // the image.
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t k = std::min<size_t>(255, data.size() - i);
            b.push_back(static_cast<uint8_t>(k));
            b.insert(b.end(), data.begin() + i, data.begin() + i + k);
        }
        b.push_back(0);
    }
    int bits_ = 1;
};

}  // namespace medialib::test
