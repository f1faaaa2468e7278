// Blocks: rectangular tiles of pixels (or of one uniform colour) with a public BlockRecord behind
// them in the same heap block.
#pragma once

#include <cstdint>

#include "imaging/engine/engine_object.h"

namespace imaging::engine {

class Block final : public EngineObject {
  public:
    static constexpr bool IsTag(uint32_t tag) { return tag == kTagBlock; }
    static constexpr int32_t kNoColour = -1;

    // Bytes of the record of a kind (1..7), 0 for other kinds.
    static uint32_t RecordSize(int32_t kind);
    // Bytes per pixel at a depth: (bits + 7) / 8 above 8 bits, else 1.
    static int32_t BytesPerPixel(int32_t bits) { return bits > 8 ? (bits + 7) >> 3 : 1; }
    // (width x bytes per pixel + 3) rounded down to 4; 0 when it does not fit 31 bits.
    static int32_t RowStride(int32_t width, int32_t bits);

    // A new locked block (use count 1) of the kind with dataSize zeroed bytes of pixels in the run
    // heap, locked into the record; null when the kind is refused or memory is short.
    static Block* Create(int32_t dataSize, int32_t kind);
    // The block of a record, locked once more; null when the record is no live block's.
    static Block* FromRecord(BlockRecord* record);

    Block(const ObjectBlock& block, int32_t kind);
    ~Block() override;

    // Releases one lock; modified sends PIX_NOTIFY_PIXELS to every layer of the owner store.
    // The last release unlocks the pixels (a uniform block read clean drops them).
    PixHandle Release(int32_t modified) override;
    // One more lock; the first one also locks the pixels into the record. False (and nothing held)
    // when the pixels do not lock.
    static Block* LockWithPixels(PixHandle handle);

    // A locked copy with its own pixels; bits per pixel 0 and no owner until it is inserted.
    Block* Clone() const;
    // Clipped to the block: the rows of source (stride apart), or the colour without a source;
    // `streamed` rows bypass the caches (see row_copy.h).
    void WriteRect(const PixRect& area, const uint8_t* source, int64_t sourceStride, int32_t colour,
                   bool streamed = false);
    // Gives a data-less uniform block of kind 1 or 2 pixels filled with its colour; false when that
    // cannot be done (the block is left as it was).
    bool MakePixels();
    // Frees the pixels (the block then stands for the colour).
    void DropPixels();
    void NotifyUsers() const;
    // Whether every row of the rect lies inside the block's own pixels (a caller's bitmap is
    // trusted).
    bool Addressable() const;

    BlockRecord& record() {
        return *reinterpret_cast<BlockRecord*>(reinterpret_cast<uint8_t*>(this) + kRecordOffset);
    }
    const BlockRecord& record() const {
        return *reinterpret_cast<const BlockRecord*>(reinterpret_cast<const uint8_t*>(this) + kRecordOffset);
    }
    PixRect rect() const { return {record().left, record().top, record().right, record().bottom}; }
    bool hasData() const { return record().data != nullptr; }
    PixHandle dataHandle() const { return dataHandle_; }
    int32_t colour() const { return colour_; }
    void setColour(int32_t c) { colour_ = c; }
    PixHandle owner() const { return owner_; }
    void setOwner(PixHandle store) { owner_ = store; }
    // Pixels that are not the block's own (a caller's bitmap), kept for the block's life.
    void borrowPixels(uint8_t* pixels) {
        record().data = pixels;
        borrowed_ = true;
    }

    static constexpr size_t kRecordOffset = (sizeof(EngineObject) + 8 * 8 + 15) & ~size_t{15};

  private:
    PixHandle owner_ = 0;
    PixHandle dataHandle_ = 0;
    platform::pixpltfm::PixHeapId dataHeap_ = 0;
    uint32_t dataSize_ = 0;
    int32_t colour_ = kNoColour;
    bool borrowed_ = false;
};

static_assert(Block::kRecordOffset >= sizeof(Block));

// `pixels` pixels of a colour at a depth: bytes (c2, c1, c0) at 24 bits; at 48 bits the same in
// bytes 0, 2, 4 with 0 between, or all six bytes when the three are equal; else c0 in every byte.
void FillPixels(uint8_t* row, size_t pixels, int32_t bits, uint8_t c2, uint8_t c1, uint8_t c0);

}  // namespace imaging::engine
