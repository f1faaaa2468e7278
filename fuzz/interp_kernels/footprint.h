// Kernel fuzz helpers: an input byte reader and heap areas poisoned everywhere but a kernel's footprint.
#pragma once

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvfuzz {

// Reads the input front to back; once it is used up, a fixed sequence so that samples still vary.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (pos_ < size_) return data_[pos_++];
        filler_ = filler_ * 1103515245u + 12345u;
        return static_cast<uint8_t>(filler_ >> 16);
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Long() { return static_cast<uint32_t>(Word()) | (static_cast<uint32_t>(Word()) << 16); }
    // 0 .. n - 1 (0 for n <= 0).
    int32_t Below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(Word() % static_cast<uint32_t>(n)); }
    // lo .. hi inclusive.
    int32_t Range(int32_t lo, int32_t hi) { return lo + Below(hi - lo + 1); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t filler_ = 0x9E3779B9u;
};

// Bytes [offset, offset + size) relative to an area's origin.
struct Span {
    ptrdiff_t offset;
    size_t size;
};

// `rows` spans of `width` bytes, `stride` apart, the first at `origin`.
inline void AddRows(std::vector<Span>& spans, ptrdiff_t origin, ptrdiff_t stride, int32_t rows,
                    size_t width) {
    for (int32_t r = 0; r < rows; ++r) spans.push_back({origin + r * stride, width});
}

// One heap block from the lowest to the highest byte of the spans, filled from the input; every
// byte outside the spans is poisoned (to ASan's 8-byte granularity, which can only leave a few
// bytes before a span open). No spans: a zero-byte block, so any access is caught.
class Area {
  public:
    Area(const std::vector<Span>& spans, ByteReader& in) {
        ptrdiff_t lo = 0, hi = 0;
        if (!spans.empty()) {
            lo = spans.front().offset;
            hi = lo;
            for (const Span& s : spans) {
                lo = std::min(lo, s.offset);
                hi = std::max(hi, s.offset + static_cast<ptrdiff_t>(s.size));
            }
        }
        size_ = static_cast<size_t>(hi - lo);
        block_ = std::make_unique<uint8_t[]>(size_);
        for (size_t i = 0; i < size_; ++i) block_[i] = in.Byte();
        origin_ = block_.get() - lo;
        ASAN_POISON_MEMORY_REGION(block_.get(), size_);
        for (const Span& s : spans) ASAN_UNPOISON_MEMORY_REGION(origin_ + s.offset, s.size);
    }
    ~Area() { ASAN_UNPOISON_MEMORY_REGION(block_.get(), size_); }
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    // The byte at offset 0 (it may lie outside the block when no span starts there).
    uint8_t* origin() const { return origin_; }

  private:
    std::unique_ptr<uint8_t[]> block_;
    size_t size_ = 0;
    uint8_t* origin_ = nullptr;
};

// Byte distance between two unrelated addresses, formed without pointer subtraction.
inline ptrdiff_t Distance(const uint8_t* from, const uint8_t* to) {
    return static_cast<ptrdiff_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

}  // namespace kvfuzz
