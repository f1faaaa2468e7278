// Chunked reads of the 64 x 48 previews that effect components hand out piece by piece.
#pragma once

#include <cstdint>

#include "driver/media/result_codes.h"
#include "platform/base/types.h"

namespace driver::core {

// Value of the upload and preview identifiers: a picture's header, one chunk of it, or a read of it.
struct LogoDataRecord {
    int32_t id;
    int32_t pixelType;
    int32_t width;
    int32_t height;
    int32_t chunkCount;
    int32_t chunkIndex;
    int32_t byteCount;  // reads: the capacity of one piece on entry, the bytes copied on return
    BYTE* data;
};
static_assert(sizeof(LogoDataRecord) == 40);

inline constexpr int32_t kPreviewWidth = 64;
inline constexpr int32_t kPreviewHeight = 48;
inline constexpr int32_t kPreviewBytes = kPreviewWidth * kPreviewHeight * 3;  // B, G, R

// Read position of one component's preview; both zero between reads.
struct PreviewReadState {
    int32_t chunkIndex = 0;
    int32_t chunkTotal = 0;
};

// Renders the preview into the component's block; a non-zero result is answered by the read.
using PreviewRenderer = ComponentResult (*)(void* component);

// When a read starts over: at the component's own piece counter (the style host), or at the caller's
// chunk index (the attribute overlay, which also keeps its position over a whole read).
enum class PreviewRestart { OwnCounter, CallerIndex };

// One read of `record` from `preview` (kPreviewBytes): no data pointer reports the piece count and resets
// the position; byte count 0 renders and copies everything; otherwise the next piece, rendered afresh at
// the first one. A negative byte count is refused with kResultBadArgument before anything is copied.
ComponentResult ReadPreviewChunk(LogoDataRecord& record, PreviewReadState& state, const BYTE* preview,
                                 PreviewRestart restart, PreviewRenderer render, void* component);

}  // namespace driver::core
