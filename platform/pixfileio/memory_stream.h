// A read-only stream over bytes in memory (nested images, tests and fuzz targets).
#pragma once

#include <cstdint>
#include <span>

#include "platform/pixfileio/pixfileio.h"

namespace platform::pixfileio {

// The bytes must outlive the stream; writes move nothing.
class MemoryStream {
  public:
    explicit MemoryStream(std::span<const uint8_t> bytes);
    StreamProcs* procs() { return &rec_.procs; }

  private:
    struct Record {
        StreamProcs procs;
        std::span<const uint8_t> bytes;
        size_t at;
    };
    static int32_t read(StreamProcs* s, void* buffer, int32_t count);
    static int32_t write(StreamProcs* s, const void* buffer, int32_t count);
    static int32_t seek(StreamProcs* s, int32_t offset, int32_t origin);
    Record rec_;
};

}  // namespace platform::pixfileio
