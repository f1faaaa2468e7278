// A plain decoder of the camera's compressed bands, bit by bit, kept apart from the driver's to compare with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/camera/camera_tables.h"

namespace reference {

// Bits of a band in order: bit j of the band is bit j % 8 of byte j / 8; the stream starts at bit 12.
class BitStream {
  public:
    explicit BitStream(std::span<const uint8_t> band) : band_(band) {}
    int bit(size_t j) const { return j / 8 < band_.size() ? (band_[j / 8] >> (j % 8)) & 1 : 0; }
    uint32_t read(int n) {
        uint32_t v = 0;
        for (int j = 0; j < n; ++j) v |= static_cast<uint32_t>(bit(pos_ + j)) << j;
        pos_ += n;
        return v;
    }
    bool next(const std::string& code) const {
        for (size_t j = 0; j < code.size(); ++j)
            if (bit(pos_ + j) != code[j] - '0') return false;
        return true;
    }
    void seek(size_t pos) { pos_ = pos; }
    size_t pos() const { return pos_; }

  private:
    std::span<const uint8_t> band_;
    size_t pos_ = 0;
};

struct LevelCode {
    std::string bits;
    int run;
    int level;  // 0 end of block, 99 escape
};

inline const std::vector<LevelCode>& Codes() {
    static const std::vector<LevelCode> codes = {
        {"00", 0, 0},     {"100", 1, 1},     {"101", 1, -1},   {"111", 0, 99},
        {"0100", 1, 2},   {"0101", 1, -2},   {"01100", 1, 3},  {"01101", 1, -3},
        {"01110", 3, 1},  {"01111", 3, -1},  {"11010", 2, 1},  {"11011", 2, -1},
        {"110000", 1, 4}, {"110001", 1, -4}, {"110010", 2, 2}, {"110011", 2, -2},
    };
    return codes;
}

// Basis row entries as (symbol, sign); symbols a = 0, b = 1, c = 2.
inline int Symbol(int row, int i) {
    static const int s[4][4] = {{0, 0, 0, 0}, {1, 2, 2, 1}, {0, 0, 0, 0}, {2, 1, 1, 2}};
    return s[row][i];
}
inline int Sign(int row, int i) {
    static const int s[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    return s[row][i];
}
// Scaled products aa, ab, ac, bb, bc, cc.
inline int64_t Product(int s1, int s2) {
    static const int64_t p[3][3] = {{31684, 42186, 17444}, {42186, 56169, 23226}, {17444, 23226, 9604}};
    return p[s1][s2];
}

// (horizontal, vertical) frequency of a scan position.
inline void Frequency(int position, int& u, int& v) {
    static const int f[16][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
                                 {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};
    u = f[position][0];
    v = f[position][1];
}

// What one unit of the coefficient at `position` adds to pixel (row, col).
inline int64_t Weight(int position, int row, int col) {
    if (position == 0) return 42186;
    int u, v;
    Frequency(position, u, v);
    return Sign(v, row) * Sign(u, col) * Product(Symbol(v, row), Symbol(u, col));
}

// Shift of a scan position from a packed width word.
inline int Shift(uint32_t word, int position) {
    if (position == 0) return 1;
    int field;
    if (position <= 2)
        field = 15;
    else if (position <= 5)
        field = 12;
    else if (position <= 9)
        field = 9;
    else if (position <= 12)
        field = 6;
    else if (position <= 14)
        field = 3;
    else
        field = 0;
    return (word >> field) & 7;
}

struct Format {
    int dcBits;
    int tableIndex;
    int width;
    int height;
    uint32_t bandBits;
};

// Decodes one block into out[16] (raster order); returns false when the stream asks for an escape
// width outside 0..7, which legal streams never do.
inline bool DecodeBlock(BitStream& in, const Format& f, int part, int set, int out[16]) {
    const int i = static_cast<int>(in.read(f.dcBits));
    if (in.next("00")) {
        in.read(2);
        const int value = (((i * 31684 + 16384) >> 15) << (8 - f.dcBits)) & 255;
        for (int o = 0; o < 16; ++o) out[o] = value;
        return true;
    }
    const int first = static_cast<int>(in.read(1)), second = static_cast<int>(in.read(1)),
              third = static_cast<int>(in.read(1));
    const int k = first * 4 + second * 2 + third;
    const uint32_t word = platform::camera::WidthTable[f.tableIndex][part * 128 + set * 8 + k];
    int64_t acc[16];
    for (auto& a : acc) a = static_cast<int64_t>(i) * 31684;
    int p = 0;
    for (;;) {
        const LevelCode* code = nullptr;
        for (const auto& c : Codes())
            if (in.next(c.bits)) code = &c;
        if (code->level == 0) {
            in.read(2);
            break;
        }
        int x;
        if (code->level == 99) {
            in.read(3);
            const int q = static_cast<int>(in.read(4));
            p = (p + q + 1) % 16;
            const int v = Shift(word, p);
            const int width = p == 0 ? 8 : k - v;
            if (width < 0 || width > 7) return false;
            const int t = static_cast<int>(in.read(width));
            const int negative = static_cast<int>(in.read(1));
            const int value = (negative ? -t : t) * (1 << v);
            x = ((value + 128) % 256 + 256) % 256 - 128;
        } else {
            in.read(static_cast<int>(code->bits.size()));
            p = (p + code->run) % 16;
            const int v = Shift(word, p);
            x = ((128 + code->level * (1 << v)) % 256 + 256) % 256 - 128;
        }
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) acc[row * 4 + col] += x * Weight(p, row, col);
    }
    const int shift = f.dcBits + 7;
    for (int o = 0; o < 16; ++o) {
        int64_t v = acc[o];
        v = v >= 0 ? v / (int64_t{1} << shift) : -((-v + (int64_t{1} << shift) - 1) / (int64_t{1} << shift));
        out[o] = static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return true;
}

// Decodes a whole frame into Y (width x height), then V, then U (width / 2 x height / 2 each).
// Returns false at the first impossible escape.
inline bool DecodeFrame(const Format& f, std::span<const uint8_t> payload, std::vector<uint8_t>& picture) {
    const int w = f.width, h = f.height;
    picture.assign(static_cast<size_t>(w) * h * 3 / 2, 0);
    uint8_t* y = picture.data();
    uint8_t* firstChroma = y + w * h;
    uint8_t* secondChroma = y + w * h * 5 / 4;
    const size_t bandBytes = (f.bandBits / 16 + 1) * 2;
    for (int n = 0; n < h / 4; ++n) {
        BitStream in(payload.subspan(n * bandBytes, bandBytes));
        in.seek(8);
        const int set = static_cast<int>(in.read(4));
        int out[16];
        for (int b = 0; b < w / 4; ++b) {
            if (!DecodeBlock(in, f, 0, set, out)) return false;
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    y[(n * 4 + row) * w + b * 4 + col] = static_cast<uint8_t>(out[row * 4 + col]);
        }
        const int cw = w / 2;
        for (int b = 0; b < w / 8; ++b) {
            if (!DecodeBlock(in, f, 1, set, out)) return false;
            uint8_t* plane = b % 2 == 0 ? secondChroma : firstChroma;
            uint8_t* line0 = plane + (n * 2) * cw + (b / 2) * 8;
            uint8_t* line1 = line0 + cw;
            static const int kLine0[8] = {0, 4, 1, 5, 2, 6, 3, 7};
            static const int kLine1[8] = {12, 8, 13, 9, 14, 10, 15, 11};
            for (int c = 0; c < 8; ++c) {
                line0[c] = static_cast<uint8_t>(out[kLine0[c]]);
                line1[c] = static_cast<uint8_t>(out[kLine1[c]]);
            }
        }
    }
    return true;
}

}  // namespace reference
