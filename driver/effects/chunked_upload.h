// Pictures uploaded in chunks of LogoDataRecord and read back: the pending record of a reassembly is the
// header, its chunkIndex and byteCount count what has come so far and its data is the pool block the
// chunks fill.
#pragma once

#include <cstdint>
#include <cstring>

#include "driver/media/preview_read.h"
#include "driver/media/result_codes.h"

namespace driver::effects {

using driver::core::ComponentResult;
using driver::core::LogoDataRecord;

// Opens an upload from its header: nothing received yet and no block.
void StartUpload(LogoDataRecord& pending, const LogoDataRecord& header);
// Frees the block and closes the upload.
void DropUpload(LogoDataRecord& pending);

// Copies the next chunk of an upload of `total` bytes. The chunks must come in order and carry bytes; no
// chunk may run past the total, the last one must end on it and none before the last may fill it (the
// rest would carry nothing). Anything else is refused with kResultBadArgument and changes nothing. With
// the last chunk `*complete` is set and pending holds the whole picture as a single-chunk record.
ComponentResult AddUploadChunk(LogoDataRecord& pending, const LogoDataRecord& chunk, int64_t total,
                               bool* complete);

// AddUploadChunk, then the whole picture to `store`; a complete picture that could not be kept is not
// kept half.
template <class Store>
ComponentResult AppendUploadChunk(LogoDataRecord& pending, const LogoDataRecord& chunk, int64_t total,
                                  Store store) {
    bool complete = false;
    const ComponentResult added = AddUploadChunk(pending, chunk, total, &complete);
    if (added != driver::core::kResultDone || !complete) {
        return added;
    }
    const LogoDataRecord whole = pending;
    const ComponentResult r = store(whole);
    if (r != driver::core::kResultDone) {
        DropUpload(pending);
    }
    return r;
}

// The data answer on held pictures: two int32, how many and their bytes; kResultBadArgument when `size`
// has no room for them.
ComponentResult WriteHeldPictures(void* data, int32_t size, int32_t count, int32_t bytes);

// A read through the caller's record: copied out of `data` before `read` sees it, copied back after.
template <class Read>
ComponentResult ReadThroughRecord(void* data, Read read) {
    LogoDataRecord record;
    std::memcpy(&record, data, sizeof(record));
    const ComponentResult r = read(record);
    std::memcpy(data, &record, sizeof(record));
    return r;
}

}  // namespace driver::effects
