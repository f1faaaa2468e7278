// Constant tables of the compressed-stream decoder: codes, scan order, transform products.
#pragma once

#include <array>
#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

// The twelve basis products ab, ac, -ac, -ab, aa, -aa, bb, bc, -bc, -bb, cc, -cc of the 4-point
// transform (a = 1, b = 1.33146, c = 0.55056), scaled by 31684.
inline constexpr std::array<int32_t, 12> kTransformProducts = {42186, 17444, -17444, -42186, 31684, -31684,
                                                               56169, 23226, -23226, -56169, 9604,  -9604};

// DcStartTable[i] = i * 31684: the accumulators' start for DC index i.
inline constexpr std::array<int32_t, 256> DcStartTable = [] {
    std::array<int32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = i * 31684;
    return t;
}();

// TransformTable[r][column]: the product of coefficient value r - 128 with each basis product.
inline constexpr std::array<std::array<int32_t, 12>, 256> TransformTable = [] {
    std::array<std::array<int32_t, 12>, 256> t{};
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 12; ++c) t[r][c] = (r - 128) * kTransformProducts[c];
    return t;
}();

// SignMagnitudeTable[j][k]: the low j bits of k as a magnitude, negated when bit j of k is set.
inline constexpr std::array<std::array<int8_t, 256>, 8> SignMagnitudeTable = [] {
    std::array<std::array<int8_t, 256>, 8> t{};
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 256; ++k) {
            const int mag = k & ((1 << j) - 1);
            t[j][k] = static_cast<int8_t>(((k >> j) & 1) ? -mag : mag);
        }
    return t;
}();

enum class CodeKind : uint8_t { Level, EndOfBlock, Escape };

// One entry of CodeTable: what the next 6 bits of the stream start with.
struct CodeEntry {
    CodeKind kind;
    uint8_t length;  // bits of the code (escape: the 3-bit prefix only)
    uint8_t run;     // added to the scan position
    uint8_t column;  // level column: 0..3 levels +1..+4, 4..7 levels -1..-4
};

namespace band_detail {

struct CodeWord {
    const char* bits;  // in the order they are read
    CodeKind kind;
    uint8_t run;
    uint8_t column;
};

inline constexpr CodeWord kCodeList[] = {
    {"00", CodeKind::EndOfBlock, 0, 0}, {"100", CodeKind::Level, 1, 0},    {"101", CodeKind::Level, 1, 4},
    {"111", CodeKind::Escape, 0, 0},    {"0100", CodeKind::Level, 1, 1},   {"0101", CodeKind::Level, 1, 5},
    {"01100", CodeKind::Level, 1, 2},   {"01101", CodeKind::Level, 1, 6},  {"01110", CodeKind::Level, 3, 0},
    {"01111", CodeKind::Level, 3, 4},   {"11010", CodeKind::Level, 2, 0},  {"11011", CodeKind::Level, 2, 4},
    {"110000", CodeKind::Level, 1, 3},  {"110001", CodeKind::Level, 1, 7}, {"110010", CodeKind::Level, 2, 1},
    {"110011", CodeKind::Level, 2, 5},
};

constexpr int Length(const char* s) {
    int n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Symbols of the basis rows [a, a, a, a], [b, c, -c, -b], [a, -a, -a, a], [c, -b, b, -c]: 0 a, 1 b, 2 c.
inline constexpr int kBasisSymbol[4][4] = {{0, 0, 0, 0}, {1, 2, 2, 1}, {0, 0, 0, 0}, {2, 1, 1, 2}};
inline constexpr int kBasisSign[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

// Column of kTransformProducts for the product of two symbols with a sign.
constexpr int ProductColumn(int s1, int s2, int sign) {
    const int lo = s1 < s2 ? s1 : s2;
    const int hi = s1 < s2 ? s2 : s1;
    int pos = 0, neg = 0;
    if (lo == 0 && hi == 0)
        pos = 4, neg = 5;
    else if (lo == 0 && hi == 1)
        pos = 0, neg = 3;
    else if (lo == 0 && hi == 2)
        pos = 1, neg = 2;
    else if (lo == 1 && hi == 1)
        pos = 6, neg = 9;
    else if (lo == 1 && hi == 2)
        pos = 7, neg = 8;
    else
        pos = 10, neg = 11;
    return sign > 0 ? pos : neg;
}

}  // namespace band_detail

// CodeTable[next 6 bits], the first bit read in bit 0.
inline constexpr std::array<CodeEntry, 64> CodeTable = [] {
    std::array<CodeEntry, 64> t{};
    for (int idx = 0; idx < 64; ++idx) {
        for (const auto& code : band_detail::kCodeList) {
            const int len = band_detail::Length(code.bits);
            bool match = true;
            for (int j = 0; j < len; ++j)
                if (((idx >> j) & 1) != (code.bits[j] - '0')) match = false;
            if (match) t[idx] = {code.kind, static_cast<uint8_t>(len), code.run, code.column};
        }
    }
    return t;
}();

// Frequencies (horizontal u, vertical v) of scan positions 0..15: the 4 x 4 zigzag.
inline constexpr int kScanFrequency[16][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 1}, {2, 0}, {3, 0}, {2, 1},
                                              {1, 2}, {0, 3}, {1, 3}, {2, 2}, {3, 1}, {3, 2}, {2, 3}, {3, 3}};

// ScanTable[p][o]: the TransformTable column of output pixel o = 4 x row + column at scan position p.
inline constexpr std::array<std::array<uint8_t, 16>, 16> ScanTable = [] {
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (int p = 0; p < 16; ++p)
        for (int o = 0; o < 16; ++o) {
            if (p == 0) {
                t[p][o] = 0;  // never reached by a regular code
                continue;
            }
            const int u = kScanFrequency[p][0], v = kScanFrequency[p][1];
            const int row = o / 4, col = o % 4;
            const int sign = band_detail::kBasisSign[v][row] * band_detail::kBasisSign[u][col];
            t[p][o] = static_cast<uint8_t>(band_detail::ProductColumn(
                band_detail::kBasisSymbol[v][row], band_detail::kBasisSymbol[u][col], sign));
        }
    return t;
}();

// FlatLevelTable entry for DC index i: ((i x 31684 + 16384) >> 15) << (8 - dcBits) in all four bytes.
constexpr DWORD FlatLevel(int i, int dcBits) {
    const DWORD b = static_cast<DWORD>(((i * 31684 + 16384) >> 15) << (8 - dcBits)) & 0xFF;
    return b * 0x01010101u;
}

}  // namespace driver::core
