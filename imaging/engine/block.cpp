// Blocks: creation, locking with pixels, release and its notice, copy and the rectangle write.
#include "imaging/engine/block.h"

#include <algorithm>
#include <cstring>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/data_layer.h"
#include "imaging/engine/row_copy.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// Record sizes by kind on a 32-bit layout; the kind-specific part follows our own 40-byte head.
constexpr uint32_t kLegacySizes[8] = {0, 44, 44, 136, 128, 144, 136, 208};
// The table's sizes include a 32-byte head, which RecordSize takes off before adding BlockRecord:
// kind 1 gets 44 - 32 = 12 bytes after it.
constexpr uint32_t kLegacyHead = 32;

}  // namespace

// A result of 0 marks a refused kind, and Create relies on it to fail before allocating.
uint32_t Block::RecordSize(int32_t kind) {
    if (kind < 1 || kind > 7) {
        return 0;
    }
    return static_cast<uint32_t>(sizeof(BlockRecord)) + kLegacySizes[kind] - kLegacyHead;
}

// Worked out in 64 bits so that the range test sees the true value. At 24 bits a width of 5 gives
// (15 + 3) & ~3 = 16, and a width of 6 gives 20. Callers must treat 0 as failure.
int32_t Block::RowStride(int32_t width, int32_t bits) {
    const int64_t s = (static_cast<int64_t>(width) * BytesPerPixel(bits) + 3) & ~int64_t{3};
    return s > 0x7fffffff ? 0 : static_cast<int32_t>(s);
}

Block::Block(const ObjectBlock& block, int32_t kind) : EngineObject(block, kTagBlock) {
    record().kind = kind;
}

// Frees just the pixels held by handle. Borrowed pixels have no handle here and stay with their
// owner.
Block::~Block() {
    if (dataHandle_) {
        pixHeapUnlock(dataHeap_, dataHandle_, 1);
        pixHeapFree(dataHeap_, dataHandle_);
    }
}

Block* Block::Create(int32_t dataSize, int32_t kind) {
    const uint32_t recordSize = RecordSize(kind);
    if (recordSize == 0 || dataSize < 0) {
        return nullptr;
    }
    Block* b = EngineObject::Allocate<Block>(static_cast<uint32_t>(kRecordOffset) + recordSize, 0, kind);
    if (!b) {
        return nullptr;
    }
    // A size of 0 is valid and gives a block without pixels, which can then stand for a colour
    // through setColour.
    if (dataSize > 0) {
        const PixHeapId heap = RunHeap();
        const PixHandle h = pixHeapAlloc(heap, static_cast<uint32_t>(dataSize), 0);
        void* p = h ? pixHeapLock(heap, h, 0) : nullptr;
        if (!p) {
            pixHeapFree(heap, h);
            // The handle has not been stored in the block yet, so destroying it here does not free
            // the pixels a second time.
            b->Destroy();
            return nullptr;
        }
        b->dataHandle_ = h;
        b->dataHeap_ = heap;
        b->dataSize_ = static_cast<uint32_t>(dataSize);
        b->record().data = static_cast<uint8_t*>(p);
    }
    return b;
}

Block* Block::FromRecord(BlockRecord* record) {
    if (!record) {
        return nullptr;
    }
    // Record and object share one heap block at a fixed distance, so stepping back gives a
    // candidate. It counts only if locking its handle leads to the same address.
    auto* candidate = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(record) - kRecordOffset);
    Block* b = LockAs<Block>(candidate->handle());
    if (b && b != candidate) {
        // The base release drops the lock just taken without going through Block's handling of
        // pixels and notices.
        b->EngineObject::Release(0);
        return nullptr;
    }
    return b;
}

Block* Block::LockWithPixels(PixHandle handle) {
    Block* b = LockAs<Block>(handle);
    if (!b) {
        return nullptr;
    }
    // Pixels are locked with the first use alone; later locks find the pointer already in the
    // record. Blocks without a handle, uniform or borrowed, pass through unchanged.
    if (b->useCount() == 1 && b->dataHandle_ && !b->record().data) {
        void* p = pixHeapLock(b->dataHeap_, b->dataHandle_, 0);
        if (!p) {
            // The data pointer is still null, so this release skips the pixel unlock and just
            // gives the use back.
            b->Release(0);
            return nullptr;
        }
        b->record().data = static_cast<uint8_t*>(p);
    }
    return b;
}

PixHandle Block::Release(int32_t modified) {
    // The notice goes out while the lock is still held, because NotifyUsers reads the owner and
    // the rectangle from this block.
    if (modified) {
        NotifyUsers();
    }
    // A count of 1 means this is the last use. Changed pixels make the colour invalid; unchanged
    // pixels of a uniform block can be dropped, as the colour still describes them; others are
    // just unlocked and kept.
    if (useCount() == 1 && dataHandle_ && record().data) {
        if (modified) {
            pixHeapUnlock(dataHeap_, dataHandle_, 1);
            colour_ = kNoColour;
        } else if (colour_ >= 0) {
            DropPixels();
        } else {
            pixHeapUnlock(dataHeap_, dataHandle_, 0);
        }
        record().data = nullptr;
    }
    return EngineObject::Release(modified);
}

void Block::DropPixels() {
    if (dataHandle_) {
        pixHeapUnlock(dataHeap_, dataHandle_, 0);
        pixHeapFree(dataHeap_, dataHandle_);
    }
    // Clearing the handle keeps the destructor from freeing it again, and the zero size matches
    // the missing pixels. A borrowed pointer stays in the record.
    dataHandle_ = 0;
    dataSize_ = 0;
    if (!borrowed_) {
        record().data = nullptr;
    }
}

bool Block::MakePixels() {
    BlockRecord& r = record();
    // Existing pixels count as success. Without them, a block that has no colour or is of another
    // kind is refused unchanged.
    if (r.data || colour_ < 0 || (r.kind != 1 && r.kind != 2)) {
        return r.data != nullptr;
    }
    const int64_t width = int64_t{r.right} - r.left, height = int64_t{r.bottom} - r.top;
    if (width <= 0 || height <= 0 || width > 0x7fffffff) {
        return false;
    }
    // At 24 bits, 64 x 64 pixels need a stride of 192 and 12288 bytes. Both stride and total size
    // must fit 31 bits.
    const int32_t stride = RowStride(static_cast<int32_t>(width), r.bitsPerPixel);
    const int64_t size = int64_t{stride} * height;
    if (stride == 0 || size > 0x7fffffff) {
        return false;
    }
    const PixHeapId heap = RunHeap();
    const PixHandle h = pixHeapAlloc(heap, static_cast<uint32_t>(size), 0);
    void* p = h ? pixHeapLock(heap, h, 0) : nullptr;
    if (!p) {
        pixHeapFree(heap, h);
        return false;
    }
    dataHandle_ = h;
    dataHeap_ = heap;
    dataSize_ = static_cast<uint32_t>(size);
    r.data = static_cast<uint8_t*>(p);
    r.stride = stride;
    // WriteRect checks Addressable first, so the pointer, stride and size must be in place before
    // this call. The colour is cleared only afterwards, because the fill uses it.
    WriteRect(rect(), nullptr, 0, colour_);
    colour_ = kNoColour;
    return true;
}

Block* Block::Clone() const {
    const BlockRecord& src = record();
    int64_t size = dataSize_;
    // dataSize_ counts just pixels allocated by the block, so for borrowed ones the size comes
    // from stride times height.
    if (borrowed_) {
        // A caller's bitmap: the copy gets pixels of its own.
        size = int64_t{src.stride} * (int64_t{src.bottom} - src.top);
        if (size < 0 || size > 0x7fffffff) {
            return nullptr;
        }
    }
    Block* c = Create(static_cast<int32_t>(size), src.kind);
    if (!c) {
        return nullptr;
    }
    // Copying the record also overwrites its data pointer. The clone's own pointer is saved and
    // put back, or both blocks would use the same pixels.
    uint8_t* keep = c->record().data;
    std::memcpy(&c->record(), &src, RecordSize(src.kind));
    c->record().data = keep;
    c->record().bitsPerPixel = 0;
    c->colour_ = colour_;
    c->setTag(tag());
    if (keep && src.data) {
        std::memcpy(keep, src.data, static_cast<size_t>(size));
    }
    return c;
}

void Block::WriteRect(const PixRect& area, const uint8_t* source, int64_t sourceStride, int32_t colour,
                      bool streamed) {
    BlockRecord& r = record();
    PixRect own = rect(), clip{};
    // An area that misses the block, or a block without usable pixels, writes nothing and reports
    // nothing.
    if (!Addressable() || !pixRectIntersect(&clip, &area, &own)) {
        return;
    }
    const int32_t bpp = BytesPerPixel(r.bitsPerPixel);
    const size_t rowBytes = static_cast<size_t>(int64_t{clip.right} - clip.left) * static_cast<size_t>(bpp);
    auto at = [&](int32_t x, int32_t y) {
        // Coordinates are taken relative to the block's corner, with 64-bit offsets so that large
        // blocks do not overflow.
        return r.data + (int64_t{y} - r.top) * r.stride + (int64_t{x} - r.left) * bpp;
    };
    if (source) {
        for (int32_t y = clip.top; y < clip.bottom; ++y) {
            CopyRow(at(clip.left, y), source + (int64_t{y} - clip.top) * sourceStride, rowBytes, streamed);
        }
        return;
    }
    const uint8_t c2 = static_cast<uint8_t>(colour >> 16), c1 = static_cast<uint8_t>(colour >> 8),
                  c0 = static_cast<uint8_t>(colour);
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        uint8_t* row = at(clip.left, y);
        FillPixels(row, rowBytes / static_cast<size_t>(bpp), r.bitsPerPixel, c2, c1, c0);
    }
}

void FillPixels(uint8_t* row, size_t pixels, int32_t bits, uint8_t c2, uint8_t c1, uint8_t c0) {
    switch (bits) {
        case 24:
            for (size_t i = 0; i < pixels; ++i) {
                row[3 * i] = c2;
                row[3 * i + 1] = c1;
                row[3 * i + 2] = c0;
            }
            break;
        case 48:
            if (c2 == c1 && c1 == c0) {
                std::memset(row, c0, pixels * 6);
                break;
            }
            for (size_t i = 0; i < pixels; ++i) {
                row[6 * i] = c2;
                row[6 * i + 2] = c1;
                row[6 * i + 4] = c0;
                row[6 * i + 1] = row[6 * i + 3] = row[6 * i + 5] = 0;
            }
            break;
        // Other depths repeat c0 in all bytes of a pixel, so at 8 bits one byte is written per
        // pixel.
        default:
            std::memset(row, c0, pixels * static_cast<size_t>(Block::BytesPerPixel(bits)));
            break;
    }
}

bool Block::Addressable() const {
    const BlockRecord& r = record();
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    const int64_t row = w * BytesPerPixel(r.bitsPerPixel);
    if (w <= 0 || h <= 0 || !r.data || r.stride < row) {
        return false;
    }
    // The last row needs its pixels but not its padding: 5 pixels at 24 bits, stride 16 and 2 rows
    // need 16 + 15 = 31 bytes. The size of borrowed pixels is not known here, so this test is left
    // out for them.
    return borrowed_ || int64_t{r.stride} * (h - 1) + row <= int64_t{dataSize_};
}

void Block::NotifyUsers() const {
    // Without an owning store no layer uses the block, so there is nobody to tell.
    if (owner_) {
        NotifyStoreUsers(owner_, rect());
    }
}

}  // namespace imaging::engine
