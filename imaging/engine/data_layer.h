// Data layers: the grid of block slots that holds a layer's pixels, shared by the layers listed as
// its owners.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/engine_object.h"
#include "imaging/engine/handle_list.h"

namespace imaging::engine {

class Layer;

struct BlockSlot {
    PixHandle block;
    PixRect grid;
    PixRect stale;
};

// 0 outside [0, width) x [0, height), else the 1-based slot of the point.
int32_t SlotIndexAt(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, int32_t x,
                    int32_t y);

class DataLayer final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagDataLayer; }

    // A new unlocked data layer of the size; 0 when it cannot be made.
    static PixHandle Create(int32_t width, int32_t height);

    DataLayer(const ObjectBlock& block, int32_t width, int32_t height);
    ~DataLayer() override;

    void TakeParams(const Layer& layer);
    void CopyParams(const DataLayer& other);
    // Sizes the grid to the current size and block size; every block goes.
    void Regrid();
    void SetSize(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);

    // Slots whose grid rects meet the (clipped, local) rectangle, row by row.
    void SlotsIn(const PixRect& local, std::vector<int32_t>& out) const;
    int32_t slotCount() const { return static_cast<int32_t>(slots_.size()); }
    const BlockSlot& slot(int32_t n) const { return slots_[static_cast<size_t>(n - 1)]; }
    int32_t SlotAt(int32_t x, int32_t y) const {
        return SlotIndexAt(width_, height_, blockWidth_, blockHeight_, x, y);
    }

    // Puts the block into its cell (raises PIX_ERR_BADARG for a rect that is no cell of a grid with
    // slots); the block the cell held, locked and now the caller's, or null.
    Block* InsertBlock(Block& block);
    // The block of slot n locked with its pixels, or null.
    Block* LockSlot(int32_t n) const;
    // Empties slot n and hands its block over, locked.
    Block* TakeSlot(int32_t n);
    // Writes rows or a colour into the clip (local); 0, or PIX_ERR_NOBUFFER.
    int32_t SetBits(const uint8_t* data, const PixRect& clip, const PixRect& request, int64_t stride,
                    int32_t value);
    // Calls proc for each block; modified says how the blocks are released. -1 when proc stopped.
    int32_t EnumBlocks(BlockEnumProc proc, uintptr_t user, int32_t modified);
    // Unites the part of the (local) rect inside each cell with that cell's stale rect.
    void MarkStale(const PixRect& local);
    void ClearStale(int32_t n) { slots_[static_cast<size_t>(n - 1)].stale = PixRect{}; }
    // Every empty cell under the (local) rect gets a uniform block of 0, wholly stale; false when
    // memory is short.
    bool AllocateStale(const PixRect& local);
    // A copy with copies of every block and no owner; 0 when it cannot be made.
    PixHandle Clone() const;

    [[nodiscard]] bool AddOwner(PixHandle layer) { return owners_.append(layer); }
    // Removes the first entry of the layer; the owners left.
    uint32_t RemoveOwner(PixHandle layer);
    const HandleList& owners() const { return owners_; }

    int32_t bits() const { return bits_; }
    int32_t blockWidth() const { return blockWidth_; }
    int32_t blockHeight() const { return blockHeight_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

  private:
    // Sets each owner's block width and height (a grid sized by its first block).
    void TellOwnersBlockSize();

    int32_t bits_ = 24;
    int32_t blockWidth_ = 256;
    int32_t blockHeight_ = 256;
    int32_t width_;
    int32_t height_;
    int32_t kind_ = 0;
    std::vector<BlockSlot> slots_;
    HandleList owners_;
};

// Sends PIX_NOTIFY_PIXELS for the block rect (local) to every owner layer of the store.
void NotifyStoreUsers(PixHandle store, const PixRect& blockRect);

}  // namespace imaging::engine
