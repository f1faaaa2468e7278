// Read-only bytes of a media file or of a memory block, for the probes and sniffers: reads at an
// offset never run past the end and report how much they delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/win32/windef.h"

namespace medialib {

class MediaBytes {
  public:
    MediaBytes() = default;
    explicit MediaBytes(std::span<const uint8_t> memory)
        : memory_(memory), size_(memory.size()), open_(true) {}
    ~MediaBytes();
    MediaBytes(const MediaBytes&) = delete;
    MediaBytes& operator=(const MediaBytes&) = delete;

    // A library path (Windows form, or a Linux path starting with '/'). False when it cannot be read.
    bool open(LPCWSTR path);
    bool isOpen() const { return open_; }
    uint64_t size() const { return size_; }
    // Copies up to `count` bytes from `offset`; the number copied (0 past the end or on error).
    size_t read(uint64_t offset, void* out, size_t count) const;

  private:
    int fd_ = -1;
    std::span<const uint8_t> memory_;
    uint64_t size_ = 0;
    bool open_ = false;
};

// The Linux path of a library path; empty for a null or empty one.
std::string HostPathOf(LPCWSTR path);

}  // namespace medialib
