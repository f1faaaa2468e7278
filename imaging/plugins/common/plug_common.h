// Helpers shared by the image-file plug-ins: heap blocks, a window stream over the host's stream and
// the record's last error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pixfileio/pixfileio.h"

namespace imaging::plugins {

// The handle of a block sits in a header of this size, so the address behind it suits 8-byte fields.
constexpr size_t kPlugBlockHeader = 16;

// A zero-filled, locked block of heap 0; null when there is no memory or size does not fit.
void* PlugAlloc(size_t size);
// Unlocks and frees a block from PlugAlloc; null is ignored.
void PlugFree(void* block);

// A window of a parent stream that starts at `base`: offsets it takes and gives are relative to base.
struct SubStream {
    platform::pixfileio::StreamProcs procs;
    int32_t reserved;
    platform::pixfileio::StreamProcs* parent;
    int32_t base;
    int32_t current;  // absolute position in the parent
};

// A sub-stream from PlugAlloc (release it with PlugFree; the parent is left alone); null without memory.
SubStream* OpenSubStream(platform::pixfileio::StreamProcs* parent, int32_t base);

// The latest error code a slot set; a failure without a code of its own leaves it as it was.
class LastError {
  public:
    // Records `code` and returns 0, the failed slot's result.
    int32_t fail(int32_t code) {
        code_ = code;
        return 0;
    }
    int32_t get() const { return code_; }

  private:
    int32_t code_ = 0;
};

}  // namespace imaging::plugins
