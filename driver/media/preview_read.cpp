// Chunked reads of the 64 x 48 previews that effect components hand out piece by piece.
#include "driver/media/preview_read.h"

#include <algorithm>
#include <cstring>

#include "driver/media/image_buffer.h"

namespace driver::core {

namespace {

// Rounds the quotient up, so a short last piece counts too: kPreviewBytes is 9216, and a capacity
// of 4096 gives 13311 / 4096 = 3. The capacity must be positive, which both callers check first.
int32_t PieceCount(int32_t capacity) {
    return static_cast<int32_t>((int64_t{capacity} + kPreviewBytes - 1) /
                                capacity);  // any capacity up to INT32_MAX
}

}  // namespace

ComponentResult ReadPreviewChunk(LogoDataRecord& record, PreviewReadState& state, const BYTE* preview,
                                 PreviewRestart restart, PreviewRenderer render, void* component) {
    if (record.byteCount < 0) {
        return kResultBadArgument;  // never a copy size
    }
    record.pixelType = PixelPacked24;
    record.width = kPreviewWidth;
    record.height = kPreviewHeight;
    if (record.data == nullptr) {
        record.chunkCount = record.byteCount > 0 ? PieceCount(record.byteCount) : 1;
        record.chunkIndex = 0;
        state = {};
        return kResultDone;
    }
    if (record.byteCount == 0) {
        const ComponentResult r = render(component);
        if (r != kResultDone) {
            return r;
        }
        record.chunkCount = 1;
        record.chunkIndex = 0;
        record.byteCount = kPreviewBytes;
        std::memcpy(record.data, preview, kPreviewBytes);
        if (restart == PreviewRestart::OwnCounter) {
            state = {};
        }
        return kResultDone;
    }
    const bool first = restart == PreviewRestart::OwnCounter ? state.chunkIndex == 0 : record.chunkIndex == 0;
    // A failed render returns before the position moves, so the next call asks for the same piece
    // and renders again.
    if (first) {
        const ComponentResult r = render(component);
        if (r != kResultDone) {
            return r;
        }
    }
    // The count must be taken before byteCount, still the capacity here, is replaced by the size
    // copied.
    record.chunkCount = PieceCount(record.byteCount);
    record.chunkIndex = state.chunkIndex++;
    // The last piece is cut to what remains: capacity 4096 yields 4096, 4096 and 1024 bytes.
    const int32_t n = std::min(record.byteCount, kPreviewBytes - state.chunkTotal);
    record.byteCount = n;
    std::memcpy(record.data, preview + state.chunkTotal, static_cast<size_t>(n));
    state.chunkTotal += n;
    // Clearing the position after the final byte makes the following read start again at piece 0.
    if (state.chunkTotal >= kPreviewBytes) {
        state = {};
    }
    return kResultDone;
}

}  // namespace driver::core
