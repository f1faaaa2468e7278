// Test helpers that write compressed bands by hand: a bit writer and a generator of random legal streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reference_band_decoder.h"

namespace bandtest {

// LSB-first bit writer over one band, starting at band bit 0.
class BandWriter {
  public:
    explicit BandWriter(std::span<uint8_t> band) : band_(band) {}
    void put(uint32_t value, int n) {
        for (int j = 0; j < n; ++j, ++pos_) {
            const uint8_t mask = static_cast<uint8_t>(1u << (pos_ % 8));
            if ((value >> j) & 1)
                band_[pos_ / 8] |= mask;
            else
                band_[pos_ / 8] &= static_cast<uint8_t>(~mask);
        }
    }
    void code(const std::string& bits) {
        for (char c : bits) put(static_cast<uint32_t>(c - '0'), 1);
    }
    void header(int set, uint32_t ignored = 0) {
        put(ignored, 8);
        put(static_cast<uint32_t>(set), 4);
    }
    void flat(int dc, int dcBits) {
        put(static_cast<uint32_t>(dc), dcBits);
        put(0, 2);
    }
    // Block header of a coded block of class k (2..7): DC, then k's bits most significant first.
    void coded(int dc, int dcBits, int k) {
        put(static_cast<uint32_t>(dc), dcBits);
        put(static_cast<uint32_t>((k >> 2) & 1), 1);
        put(static_cast<uint32_t>((k >> 1) & 1), 1);
        put(static_cast<uint32_t>(k & 1), 1);
    }
    void escape(int q, int t, int width, bool negative) {
        code("111");
        put(static_cast<uint32_t>(q), 4);
        put(static_cast<uint32_t>(t), width);
        put(negative ? 1 : 0, 1);
    }
    void endOfBlock() { put(0, 2); }
    size_t pos() const { return pos_; }

  private:
    std::span<uint8_t> band_;
    size_t pos_ = 0;
};

inline size_t BandBytes(uint32_t bandBits) {
    return (bandBits / 16 + 1) * 2;
}

// A payload of legal bands: every escape has a width of 0..7 and every band ends inside its bytes
// with 14 bits to spare. Unused bits (the 8 ignored ones and the band's tail) are random.
inline std::vector<uint8_t> RandomLegalPayload(const reference::Format& f, std::mt19937& rng,
                                               int maxCodes = 12, int flatPercent = 25) {
    const size_t bandBytes = BandBytes(f.bandBits);
    std::vector<uint8_t> payload(bandBytes * (f.height / 4));
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    const size_t budget = std::min<size_t>(f.bandBits, bandBytes * 8 - 14);
    const int blocks = f.width / 4 + f.width / 8;
    const auto& codes = reference::Codes();
    if (12 + static_cast<size_t>(blocks) * (f.dcBits + 2) > budget) return {};  // not even flat blocks fit
    for (int n = 0; n < f.height / 4; ++n) {
        BandWriter out(std::span<uint8_t>(payload).subspan(n * bandBytes, bandBytes));
        const int set = static_cast<int>(rng() % 16);
        out.header(set, rng() & 255);
        for (int b = 0; b < blocks; ++b) {
            const int part = b < f.width / 4 ? 0 : 1;
            const size_t reserve = static_cast<size_t>(blocks - b - 1) * (f.dcBits + 2);
            const int dc = static_cast<int>(rng() % (1u << f.dcBits));
            const size_t codedMin = out.pos() + f.dcBits + 5 + reserve;
            if (static_cast<int>(rng() % 100) < flatPercent || codedMin > budget) {
                out.flat(dc, f.dcBits);
                continue;
            }
            const int k = 2 + static_cast<int>(rng() % 6);
            out.coded(dc, f.dcBits, k);
            const uint32_t word = platform::camera::WidthTable[f.tableIndex][part * 128 + set * 8 + k];
            const int count = static_cast<int>(rng() % (maxCodes + 1));
            int p = 0;
            for (int c = 0; c < count; ++c) {
                if (rng() % 6 == 0) {
                    const int q = static_cast<int>(rng() % 16);
                    const int np = (p + q + 1) % 16;
                    const int width = np == 0 ? 8 : k - reference::Shift(word, np);
                    if (width < 0 || width > 7) continue;
                    if (out.pos() + 8 + width + 2 + reserve > budget) break;
                    out.escape(q, static_cast<int>(rng() % (1u << width)), width, rng() & 1);
                    p = np;
                } else {
                    const auto& code = codes[1 + rng() % (codes.size() - 1)];
                    if (code.level == 99) continue;
                    if (out.pos() + code.bits.size() + 2 + reserve > budget) break;
                    out.code(code.bits);
                    p = (p + code.run) % 16;
                }
            }
            out.endOfBlock();
        }
    }
    return payload;
}

}  // namespace bandtest
