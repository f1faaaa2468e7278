// What the operations and drivers share: layer facts, the gray-layer test, mask access, progress and
// cancel, fresh blocks, and the two guards of an operation.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "imaging/ops/pixtools.h"

namespace imaging::ops {

using platform::pixpltfm::PixRaise;

struct LayerInfo {
    PixRect rect{};
    int32_t width = 0, height = 0;
    int32_t bits = 0;
    int32_t tileWidth = 0, tileHeight = 0;
};

// False for a layer whose rectangle, depth or block size cannot be read or make no sense.
bool ReadLayerInfo(PixHandle layer, LayerInfo& info);
// PIX_LAYER_BITS, 0 when it cannot be read.
int32_t LayerBits(PixHandle layer);
int32_t LayerBlockCount(PixHandle layer);
// 8 bits and the owning picture (if any) has no palette.
bool IsGrayLayer(PixHandle layer);

// The layer's mask, 0 when it has none.
PixHandle LayerMask(PixHandle layer);
// True when the mask now goes with the layer.
bool AttachMask(PixHandle layer, PixHandle mask);

// Position start + (end - start) x done / total, in 64 bits, when the record has a progress callback.
void ReportProgress(const ProgressRecord* progress, int64_t done, int64_t total);
bool HasProgress(const ProgressRecord* progress);
// Nonzero answer of the cancel callback, when there is one.
bool Cancelled(const ProgressRecord* progress);

// A block row's bytes: (bytes per pixel x width + 3) rounded down to a multiple of 4.
inline int64_t BlockStride(int32_t bytesPerPixel, int32_t width) {
    return (static_cast<int64_t>(bytesPerPixel) * width + 3) & ~int64_t{3};
}
// A fresh zeroed block of the rectangle with its stride set; null when it cannot be made.
BlockRecord* NewBlock(int32_t left, int32_t top, int32_t width, int32_t height, int32_t bytesPerPixel);

// A layer destroyed at the end of the scope unless released.
class LayerOwner {
  public:
    explicit LayerOwner(PixHandle h = 0) : h_(h) {}
    LayerOwner(const LayerOwner&) = delete;
    LayerOwner& operator=(const LayerOwner&) = delete;
    ~LayerOwner() {
        if (h_) pixDestroyLayer(h_);
    }
    PixHandle get() const { return h_; }
    PixHandle release() {
        const PixHandle h = h_;
        h_ = 0;
        return h;
    }
    void reset(PixHandle h) {
        if (h_) pixDestroyLayer(h_);
        h_ = h;
    }

  private:
    PixHandle h_;
};

// A heap-0 block locked for the scope; size refused beyond 32 bits.
class WorkBuffer {
  public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer();
    bool Allocate(int64_t size);
    uint8_t* data() const { return data_; }

  private:
    PixHandle handle_ = 0;
    uint8_t* data_ = nullptr;
};

// The first guard: a raise in the checks gives its code in *out; true when the operation goes on.
template <class F>
bool FirstGuard(int32_t* out, F&& checks) noexcept {
    try {
        checks();
        return true;
    } catch (const PixRaise& r) {
        if (out) *out = r.code;
    } catch (...) {
        if (out) *out = 1;
    }
    return false;
}

// The second guard around tables and the driver: a raise or a refused allocation gives *out = 1 and
// no layer; otherwise *out = 1 without a layer, 0 with one.
template <class F>
PixHandle SecondGuard(int32_t* out, F&& body) noexcept {
    PixHandle result = 0;
    try {
        result = body();
    } catch (...) {
        result = 0;
    }
    if (out) *out = result ? 0 : 1;
    return result;
}

// Raises PXT_THROW_DEPTH unless the layer is gray (IsGrayLayer) or of a listed depth.
void RequireDepth(PixHandle layer, bool gray, std::initializer_list<int32_t> bits);

}  // namespace imaging::ops
