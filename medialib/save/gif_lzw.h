// GifLzwEncoder: the GIF variant of LZW for one image, codes least-significant bit first, packed into
// data sub-blocks of at most 255 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace medialib {

class GifLzwEncoder {
  public:
    // bitsPerPixel 1-8 (a depth of 1 codes with 2 bits).
    explicit GifLzwEncoder(int bitsPerPixel);
    // Encodes rows of one index per byte, top row first, and appends the image data after the minimum
    // code size: the sub-blocks and the 0x00 terminator.
    void encode(const uint8_t* const* rows, int width, int height, std::vector<uint8_t>& out);

  private:
    void resetDictionary();
    void emit(unsigned code, std::vector<uint8_t>& out);
    void flushBlock(std::vector<uint8_t>& out);
    // The code of prefix followed by c, or -1.
    int find(unsigned prefix, uint8_t c) const;
    void add(unsigned prefix, uint8_t c, unsigned code);
    size_t slotOf(unsigned key) const;

    int codeSize_;
    unsigned clear_, end_, next_ = 0;
    int width_ = 0;
    uint32_t partial_ = 0;
    int pending_ = 0;
    uint8_t block_[256]{};
    int blockCount_ = 0;
    // Open-addressed dictionary: key (prefix << 8 | c) + 1, 0 when empty.
    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
};

}  // namespace medialib
