// GifLzwEncoder: widens at next code 2^w + 1, clears at 4094, as GIF decoders expect one code behind.
#include "medialib/save/gif_lzw.h"

#include <algorithm>

namespace medialib {

namespace {

// The code stops here, so the last code handed out is 4093 and width never passes 12 bits. From a
// clear code of 4, at most 4088 pairs fill the 8192 slots, which leaves the free slot that ends
// each probe.
constexpr unsigned kClearAt = 4094;
constexpr int kMaxWidth = 12;
constexpr size_t kSlots = 8192;  // twice the codes: short probe chains

}  // namespace

GifLzwEncoder::GifLzwEncoder(int bitsPerPixel)
    : codeSize_(bitsPerPixel < 2 ? 2 : bitsPerPixel),
      clear_(1u << codeSize_),
      end_(clear_ + 1),
      keys_(kSlots),
      codes_(kSlots) {}

void GifLzwEncoder::resetDictionary() {
    // Only the keys need wiping: find reads a code after its key matched, so stale codes_ entries
    // are unreachable.
    std::fill(keys_.begin(), keys_.end(), 0u);
    next_ = clear_ + 2;
    width_ = codeSize_ + 1;
}

size_t GifLzwEncoder::slotOf(unsigned key) const {
    // The product wraps at 32 bits and the shift by 19 keeps its top 13 bits, a slot from 0 to
    // 8191.
    return (key * 2654435761u >> 19) & (kSlots - 1);
}

int GifLzwEncoder::find(unsigned prefix, uint8_t c) const {
    // The + 1 keeps prefix 0 with c 0 apart from an empty slot, whose key is 0.
    const uint32_t key = (prefix << 8 | c) + 1;
    for (size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
        if (keys_[s] == key) return codes_[s];
        if (keys_[s] == 0) return -1;
    }
}

void GifLzwEncoder::add(unsigned prefix, uint8_t c, unsigned code) {
    const uint32_t key = (prefix << 8 | c) + 1;
    size_t s = slotOf(key);
    while (keys_[s] != 0) s = (s + 1) & (kSlots - 1);
    keys_[s] = key;
    codes_[s] = static_cast<uint16_t>(code);
}

void GifLzwEncoder::flushBlock(std::vector<uint8_t>& out) {
    // An empty block must not be written, as its zero length byte would read as the terminator.
    if (blockCount_ == 0) return;
    out.push_back(static_cast<uint8_t>(blockCount_));
    out.insert(out.end(), block_, block_ + blockCount_);
    blockCount_ = 0;
}

void GifLzwEncoder::emit(unsigned code, std::vector<uint8_t>& out) {
    // At most 7 bits wait here, so a 12-bit code fits easily. For 9-bit code 256, byte 0x00 leaves
    // and a single 1 bit stays.
    partial_ |= code << pending_;
    pending_ += width_;
    while (pending_ >= 8) {
        block_[blockCount_++] = static_cast<uint8_t>(partial_);
        if (blockCount_ == 255) flushBlock(out);
        partial_ >>= 8;
        pending_ -= 8;
    }
}

void GifLzwEncoder::encode(const uint8_t* const* rows, int width, int height, std::vector<uint8_t>& out) {
    partial_ = 0;
    pending_ = 0;
    blockCount_ = 0;
    resetDictionary();
    emit(clear_, out);
    if (width > 0 && height > 0) {
        const unsigned mask = (1u << codeSize_) - 1;
        unsigned prefix = rows[0][0] & mask;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = rows[y];
            for (int x = y == 0 ? 1 : 0; x < width; ++x) {
                const uint8_t c = static_cast<uint8_t>(row[x] & mask);
                const int code = find(prefix, c);
                if (code >= 0) {
                    prefix = static_cast<unsigned>(code);
                    continue;
                }
                add(prefix, c, next_++);
                emit(prefix, out);
                prefix = c;
                if (next_ == (1u << width_) + 1 && width_ < kMaxWidth) ++width_;
                if (next_ >= kClearAt) {
                    // The clear code goes out at the old width, so it must precede the reset.
                    emit(clear_, out);
                    resetDictionary();
                }
            }
        }
        emit(prefix, out);
    }
    emit(end_, out);
    if (pending_ > 0) {
        block_[blockCount_++] = static_cast<uint8_t>(partial_);
        if (blockCount_ == 255) flushBlock(out);
    }
    partial_ = 0;
    pending_ = 0;
    flushBlock(out);
    out.push_back(0);
}

}  // namespace medialib
