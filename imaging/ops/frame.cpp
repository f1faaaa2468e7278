/*
 * Reads layer facts through the engine's property calls, checks them, and makes the blocks and
 * scratch memory that the operations work in. The reads fall back to a default when the engine
 * does not return the expected size, so callers test values and not error codes. ReadLayerInfo
 * gathers the geometry that tile loops depend on, while the progress and cancel helpers accept a
 * null record or callback. No state is shared between calls apart from what a WorkBuffer owns.
 */
#include "imaging/ops/frame.h"

#include <initializer_list>

#include "imaging/engine/pixengin.h"

namespace imaging::ops {

using namespace platform::pixpltfm;

namespace {
int32_t GetInt(PixHandle layer, int32_t id, int32_t fallback) {
    int32_t v = fallback;
    if (pixGetLayerProperty(layer, id, &v, sizeof(v), nullptr) != static_cast<int32_t>(sizeof(v)))
        return fallback;
    return v;
}
}  // namespace

bool ReadLayerInfo(PixHandle layer, LayerInfo& info) {
    if (!layer) return false;
    if (pixGetLayerProperty(layer, PIX_LAYER_RECT, &info.rect, sizeof(info.rect), nullptr) != sizeof(PixRect))
        return false;
    // Subtracted in 64 bits, since the difference of two extreme int32 edges would overflow.
    const int64_t w = int64_t{info.rect.right} - info.rect.left,
                  h = int64_t{info.rect.bottom} - info.rect.top;
    if (w < 1 || h < 1 || w > PIX_MAX_SIDE || h > PIX_MAX_SIDE) return false;
    info.width = static_cast<int32_t>(w);
    info.height = static_cast<int32_t>(h);
    info.bits = GetInt(layer, PIX_LAYER_BITS, 0);
    info.tileWidth = GetInt(layer, PIX_LAYER_BLOCK_WIDTH, 0);
    info.tileHeight = GetInt(layer, PIX_LAYER_BLOCK_HEIGHT, 0);
    const bool depthOk = info.bits == 8 || info.bits == 16 || info.bits == 24 || info.bits == 48;
    // Positive block sizes keep the callers' tile loops advancing and their divisions valid. On
    // false, info may already be partly filled.
    return depthOk && info.tileWidth > 0 && info.tileHeight > 0;
}

int32_t LayerBits(PixHandle layer) {
    return layer ? GetInt(layer, PIX_LAYER_BITS, 0) : 0;
}

int32_t LayerBlockCount(PixHandle layer) {
    return layer ? GetInt(layer, PIX_LAYER_BLOCK_COUNT, 0) : 0;
}

bool IsGrayLayer(PixHandle layer) {
    if (!layer || LayerBits(layer) != 8) return false;
    const int32_t picture = GetInt(layer, PIX_LAYER_PICTURE, 0);
    // A layer that belongs to no picture has no palette to look up.
    if (!picture) return true;
    int32_t palette = 0;
    pixGetPictureProperty(static_cast<PixHandle>(picture), PIX_PICTURE_PALETTE, &palette, sizeof(palette),
                          nullptr);
    return palette == 0;
}

PixHandle LayerMask(PixHandle layer) {
    return layer ? pixLayerGetMask(layer, nullptr) : 0;
}

bool AttachMask(PixHandle layer, PixHandle mask) {
    // The mask is read back, so success means that the layer really reports this handle.
    return pixLayerAttachMask(layer, mask) == 0 && LayerMask(layer) == mask;
}

bool HasProgress(const ProgressRecord* progress) {
    return progress && progress->progress;
}

void ReportProgress(const ProgressRecord* progress, int64_t done, int64_t total) {
    if (!HasProgress(progress) || total <= 0) return;
    // With start 20, end 60, done 1 and total 4 the position is 20 + 40 / 4 = 30.
    const int64_t span = int64_t{progress->end} - progress->start;
    const int64_t position = progress->start + span * done / total;
    progress->progress(static_cast<int32_t>(position), progress->user);
}

bool Cancelled(const ProgressRecord* progress) {
    return progress && progress->cancel && progress->cancel(progress->user) != 0;
}

BlockRecord* NewBlock(int32_t left, int32_t top, int32_t width, int32_t height, int32_t bytesPerPixel) {
    // A 5-pixel row of 3 bytes takes 15 bytes and gets a stride of 16.
    const int64_t stride = BlockStride(bytesPerPixel, width);
    const int64_t size = stride * height;
    // The create call takes an int32 size; empty rectangles are refused here too.
    if (size <= 0 || size > INT32_MAX) return nullptr;
    BlockRecord* b = pixCreateBlock(static_cast<int32_t>(size), 1, nullptr);
    if (!b) return nullptr;
    b->left = left;
    b->top = top;
    b->right = left + width;
    b->bottom = top + height;
    b->stride = static_cast<int32_t>(stride);
    return b;
}

WorkBuffer::~WorkBuffer() {
    if (handle_) {
        pixHeapUnlock(0, handle_, 0);
        pixHeapFree(0, handle_);
    }
}

// Meant for one call per object, as a second would overwrite handle_ without freeing it. If the
// lock fails, handle_ stays set and the destructor frees it.
bool WorkBuffer::Allocate(int64_t size) {
    if (size < 0 || size > UINT32_MAX) return false;
    handle_ = pixHeapAlloc(0, static_cast<uint32_t>(size), 0);
    if (!handle_) return false;
    data_ = static_cast<uint8_t*>(pixHeapLock(0, handle_, 0));
    return data_ != nullptr;
}

void RequireDepth(PixHandle layer, bool gray, std::initializer_list<int32_t> bits) {
    // The gray flag admits 8-bit layers without a palette; listing 8 in bits admits those with one
    // as well.
    if (gray && IsGrayLayer(layer)) return;
    const int32_t b = LayerBits(layer);
    for (int32_t ok : bits)
        if (b == ok) return;
    pixThrow(PXT_THROW_DEPTH);
}

}  // namespace imaging::ops
