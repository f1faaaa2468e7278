// What the fuzz targets share: their input read front to back (little-endian, zeros once it runs
// out), the stop on a broken expectation, and picture sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() {
        const uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Fills `n` bytes of `out` from the input.
    void take(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) o[i] = u8();
    }
    // Mostly `typical`, sometimes near it, now and then any number.
    int32_t small(int32_t typical) {
        const uint8_t k = u8();
        return k < 16 ? i32() : k < 64 ? typical + static_cast<int8_t>(u8()) : typical;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A broken expectation of `target`: said on stderr, then the run stops.
[[noreturn]] inline void Fail(const char* target, const char* what) {
    std::fprintf(stderr, "%s fuzz: %s\n", target, what);
    std::abort();
}

struct Size {
    int32_t width, height;
};

}  // namespace fuzz
