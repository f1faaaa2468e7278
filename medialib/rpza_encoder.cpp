// The 'rpza' encoder: a chunk (0xE1 and a 24-bit size) of block opcodes in raster order of 4x4 blocks.
#include "medialib/rpza_encoder.h"

#include <algorithm>
#include <array>

namespace medialib {

namespace {

constexpr uint8_t kChunkStart = 0xE1;
constexpr uint8_t kOneColour = 0xA0;   // + blocks - 1, then the colour
constexpr uint8_t kFourColour = 0xC0;  // + blocks - 1, then two colours and 4 index bytes a block
constexpr int kMaxRun = 32;
constexpr size_t kMaxChunk = 0xFFFFFF;

using Block = std::array<uint16_t, 16>;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The block at block column bx, row by (top-down); pixels past the picture repeat its last column or row.
Block blockAt(const uint8_t* rows, int stride, int w, int h, int bx, int by) {
    Block b{};
    for (int y = 0; y < 4; ++y) {
        const int py = std::min(by * 4 + y, h - 1);
        const uint8_t* row = rows + static_cast<std::ptrdiff_t>(h - 1 - py) * stride;
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = row + std::min(bx * 4 + x, w - 1) * 3;
            b[static_cast<size_t>(y * 4 + x)] = Rgb555(p[2], p[1], p[0]);
        }
    }
    return b;
}

bool uniform(const Block& b) {
    return std::all_of(b.begin(), b.end(), [&](uint16_t c) { return c == b[0]; });
}

// The second colour of a block of exactly two, or false.
bool twoColours(const Block& b, uint16_t* other) {
    bool found = false;
    for (uint16_t c : b) {
        if (c == b[0]) continue;
        if (found && c != *other) return false;
        *other = c;
        found = true;
    }
    return found;
}

}  // namespace

bool EncodeRpza(const uint8_t* rows, int stride, int w, int h, std::vector<uint8_t>* out) {
    out->clear();
    if (!rows || w <= 0 || h <= 0) return false;
    const int bw = (w + 3) / 4, bh = (h + 3) / 4;
    const size_t blocks = static_cast<size_t>(bw) * bh;
    if (blocks * 33 + 4 > kMaxChunk) return false;
    out->reserve(blocks * 8 + 4);
    out->insert(out->end(), {kChunkStart, 0, 0, 0});
    size_t i = 0;
    while (i < blocks) {
        const Block b = blockAt(rows, stride, w, h, static_cast<int>(i % bw), static_cast<int>(i / bw));
        uint16_t second = 0;
        if (uniform(b)) {
            // A run of blocks of this one colour.
            int run = 1;
            while (run < kMaxRun && i + run < blocks) {
                const size_t k = i + run;
                const Block n =
                    blockAt(rows, stride, w, h, static_cast<int>(k % bw), static_cast<int>(k / bw));
                if (!uniform(n) || n[0] != b[0]) break;
                ++run;
            }
            out->push_back(static_cast<uint8_t>(kOneColour | (run - 1)));
            put16(*out, b[0]);
            i += static_cast<size_t>(run);
            continue;
        }
        if (twoColours(b, &second)) {
            // Index 3 is the first colour, index 0 the second: both exact, the two blends unused.
            out->push_back(kFourColour);
            put16(*out, b[0]);
            put16(*out, second);
            for (int y = 0; y < 4; ++y) {
                uint8_t bits = 0;
                for (int x = 0; x < 4; ++x)
                    bits =
                        static_cast<uint8_t>(bits << 2 | (b[static_cast<size_t>(y * 4 + x)] == b[0] ? 3 : 0));
                out->push_back(bits);
            }
        } else {
            // Sixteen colours: the first colour's top bit is clear, which marks the form.
            for (uint16_t c : b) put16(*out, c);
        }
        ++i;
    }
    const size_t size = out->size();
    (*out)[1] = static_cast<uint8_t>(size >> 16);
    (*out)[2] = static_cast<uint8_t>(size >> 8);
    (*out)[3] = static_cast<uint8_t>(size);
    return true;
}

}  // namespace medialib
