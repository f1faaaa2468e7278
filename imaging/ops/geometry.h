// What the geometry operations share: whole copies with their mask, new layers over a rectangle,
// owned blocks inserted, and int32 range checks.
#pragma once

#include <cstdint>

#include "imaging/ops/frame.h"

namespace imaging::ops {

inline bool FitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}
// The rectangle when all four values fit int32, else false.
bool MakeRect(int64_t left, int64_t top, int64_t right, int64_t bottom, PixRect& out);

// A copy of the layer with its pixels and a copy of its mask attached; 0 on failure.
PixHandle CopyWithMask(PixHandle layer);
// A copy of the layer without pixels over rect; with withMask and a source mask, a pixel-less 8-bit
// copy of the mask over the same rectangle, in the layer's block size, is attached. 0 on failure.
PixHandle CloneOver(PixHandle layer, const PixRect& rect, bool withMask);
// A new plain layer over rect at the depth (in tilingOf's block size when given); 0 on failure.
PixHandle NewLayer(const PixRect& rect, int32_t bits, PixHandle tilingOf = 0);
// The block width and height of one layer given to another.
bool CopyTiling(PixHandle from, PixHandle to);

// A block that is destroyed at the end of the scope unless it went into a layer.
class BlockOwner {
  public:
    explicit BlockOwner(BlockRecord* b = nullptr) : b_(b) {}
    BlockOwner(const BlockOwner&) = delete;
    BlockOwner& operator=(const BlockOwner&) = delete;
    ~BlockOwner() {
        if (b_) pixDestroyBlock(b_);
    }
    BlockRecord* get() const { return b_; }
    // Inserts the block (an old block of the cell is destroyed); false on failure.
    bool InsertInto(PixHandle layer);

  private:
    BlockRecord* b_;
};

}  // namespace imaging::ops
