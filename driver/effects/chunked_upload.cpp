// Pictures uploaded in LogoDataRecord chunks: reassembly, and the held pictures read back.
#include "driver/effects/chunked_upload.h"

#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::kResultBadArgument;
using driver::core::kResultDone;
using driver::core::kResultOutOfMemory;

// Takes over the header's fields but not its data pointer: the buffer is made by the first chunk.
// Any unfinished upload is freed first, since overwriting pending would lose its buffer.
void StartUpload(LogoDataRecord& pending, const LogoDataRecord& header) {
    DropUpload(pending);
    pending = header;
    pending.chunkIndex = 0;
    pending.byteCount = 0;
    pending.data = nullptr;
}

// Clearing the record also nulls data, so a second drop does not free the same buffer again.
void DropUpload(LogoDataRecord& pending) {
    driver::core::PoolFree(pending.data);
    pending = LogoDataRecord{};
}

ComponentResult AddUploadChunk(LogoDataRecord& pending, const LogoDataRecord& chunk, int64_t total,
                               bool* complete) {
    *complete = false;
    // Chunks must arrive in order, because pending.chunkIndex is the next one expected.
    if (chunk.id != pending.id || chunk.chunkIndex != pending.chunkIndex || chunk.byteCount <= 0 ||
        pending.chunkCount < 1) {
        return kResultBadArgument;
    }
    const int64_t after = static_cast<int64_t>(pending.byteCount) + chunk.byteCount;
    const bool last = chunk.chunkIndex == pending.chunkCount - 1;
    // The total must be reached exactly on the last chunk. With total 100 and two chunks, 60 then
    // 40 passes; 100 at once is refused.
    if (after > total || (last && after != total) || (!last && after == total)) {
        return kResultBadArgument;
    }
    // Allocated at full size, so later chunks only append.
    if (chunk.chunkIndex == 0) {
        pending.data = static_cast<BYTE*>(driver::core::PoolAllocZeroed(static_cast<size_t>(total)));
        if (pending.data == nullptr) {
            return kResultOutOfMemory;
        }
    }
    std::memcpy(pending.data + pending.byteCount, chunk.data, static_cast<size_t>(chunk.byteCount));
    pending.byteCount = static_cast<int32_t>(after);
    ++pending.chunkIndex;
    // The finished picture now reads as a single chunk.
    if (last) {
        pending.chunkCount = 1;
        pending.chunkIndex = 0;
        *complete = true;
    }
    return kResultDone;
}

ComponentResult WriteHeldPictures(void* data, int32_t size, int32_t count, int32_t bytes) {
    if (size < static_cast<int32_t>(2 * sizeof(int32_t))) {
        return kResultBadArgument;
    }
    const int32_t values[2] = {count, bytes};
    // Copied bytewise, so data needs no int32_t alignment.
    std::memcpy(data, values, sizeof(values));
    return kResultDone;
}

}  // namespace driver::effects
