// Data layers: the slot grid, block insertion, pixel writes through the blocks, enumeration and copy.
#include "imaging/engine/data_layer.h"

#include <algorithm>

#include "imaging/engine/layer.h"
#include "imaging/engine/row_copy.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// Rounds up, so a partial last column or row still counts as a cell: width 600 with blocks of 256
// gives (600 + 255) / 256 = 3. The sum is taken in 64 bits because a + b can pass the int32 range.
// b must be at least 1, which the callers check or take from a grid that has slots.
int32_t CeilDiv(int32_t a, int32_t b) {
    return static_cast<int32_t>((int64_t{a} + b - 1) / b);
}

}  // namespace

int32_t SlotIndexAt(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight, int32_t x,
                    int32_t y) {
    if (x < 0 || x >= width || y < 0 || y >= height || blockWidth < 1 || blockHeight < 1) {
        return 0;
    }
    // Row by row, plus 1 so that 0 stays free for "no slot". In a 600 x 600 layer with blocks of
    // 256, point (300, 260) gives 1 * 3 + 1 + 1 = 5.
    return (y / blockHeight) * CeilDiv(width, blockWidth) + x / blockWidth + 1;
}

PixHandle DataLayer::Create(int32_t width, int32_t height) {
    DataLayer* d = EngineObject::Allocate<DataLayer>(sizeof(DataLayer), 0, width, height);
    return d ? d->Release(1) : 0;
}

DataLayer::DataLayer(const ObjectBlock& block, int32_t width, int32_t height)
    : EngineObject(block, kTagDataLayer), width_(width), height_(height) {}

DataLayer::~DataLayer() {
    for (BlockSlot& s : slots_) {
        // LockAs, not LockWithPixels, so that a block whose pixels no longer lock is destroyed
        // too.
        if (Block* b = LockAs<Block>(s.block)) {
            b->Destroy();
        }
    }
    owners_.clear();
}

// The fields must be set before Regrid, which reads the block size. Blocks already held are
// destroyed, not converted to the new depth.
void DataLayer::TakeParams(const Layer& layer) {
    bits_ = layer.bits();
    blockWidth_ = layer.blockWidth();
    blockHeight_ = layer.blockHeight();
    kind_ = layer.kind();
    Regrid();
}

void DataLayer::CopyParams(const DataLayer& other) {
    bits_ = other.bits_;
    blockWidth_ = other.blockWidth_;
    blockHeight_ = other.blockHeight_;
    kind_ = other.kind_;
    Regrid();
}

void DataLayer::SetSize(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight) {
    width_ = width;
    height_ = height;
    blockWidth_ = blockWidth;
    blockHeight_ = blockHeight;
    Regrid();
}

// The old blocks go first, so a size or block size under 1 leaves a grid without slots.
// InsertBlock relies on that state: it is the only one in which a block may set the cell size.
void DataLayer::Regrid() {
    for (BlockSlot& s : slots_) {
        if (Block* b = LockAs<Block>(s.block)) {
            b->Destroy();
        }
    }
    slots_.clear();
    if (width_ < 1 || height_ < 1 || blockWidth_ < 1 || blockHeight_ < 1) {
        return;
    }
    const int32_t columns = CeilDiv(width_, blockWidth_), rows = CeilDiv(height_, blockHeight_);
    slots_.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            // Cells on the right and bottom edges are cut to the layer: width 600 gives columns
            // 0-256, 256-512 and 512-600. The products are 64-bit because the uncut edge of the
            // last cell can pass the int32 range.
            const PixRect g{c * blockWidth_, r * blockHeight_,
                            static_cast<int32_t>(std::min<int64_t>(int64_t{c + 1} * blockWidth_, width_)),
                            static_cast<int32_t>(std::min<int64_t>(int64_t{r + 1} * blockHeight_, height_))};
            // A new cell has no block and is wholly stale.
            slots_.push_back(BlockSlot{0, g, g});
        }
    }
}

// Appends to out without clearing it. Callers pass rectangles that meet the layer; the clamping
// here only trims the overhang.
void DataLayer::SlotsIn(const PixRect& local, std::vector<int32_t>& out) const {
    if (pixRectIsEmpty(&local) || slots_.empty()) {
        return;
    }
    const int32_t columns = CeilDiv(width_, blockWidth_);
    // Right and bottom are exclusive, hence the - 1: a right edge of 512 gives 511 / 256 = 1, so
    // the untouched column 2 is left out.
    const int32_t c0 = std::max(0, local.left) / blockWidth_,
                  c1 = (std::min(local.right, width_) - 1) / blockWidth_;
    const int32_t r0 = std::max(0, local.top) / blockHeight_,
                  r1 = (std::min(local.bottom, height_) - 1) / blockHeight_;
    for (int32_t r = r0; r <= r1; ++r) {
        for (int32_t c = c0; c <= c1; ++c) {
            out.push_back(r * columns + c + 1);
        }
    }
}

Block* DataLayer::InsertBlock(Block& block) {
    const PixRect br = block.rect();
    int32_t n = SlotAt(br.left, br.top);
    const PixRect grid = n ? slot(n).grid : PixRect{};
    if (!pixRectIsEqual(&br, &grid)) {
        // Once slots exist the cell size is fixed, since changing it means a Regrid, which
        // destroys the blocks held.
        if (!slots_.empty()) {
            pixThrow(PIX_ERR_BADARG);
        }
        const int32_t w = br.right - br.left, h = br.bottom - br.top;
        if (w < 1 || h < 1) {
            pixThrow(PIX_ERR_BADARG);
        }
        blockWidth_ = w;
        blockHeight_ = h;
        // Owner layers keep their own copy of the block size, so they must hear of the change.
        TellOwnersBlockSize();
    }
    if (slots_.empty()) {
        Regrid();
    }
    n = SlotAt(br.left, br.top);
    // A fitting size is not enough, the position must match as well: a 256 wide block at left 100
    // falls into cell 0-256 and is refused.
    if (n == 0 || !pixRectIsEqual(&br, &slot(n).grid)) {
        pixThrow(PIX_ERR_BADARG);
    }
    BlockSlot& s = slots_[static_cast<size_t>(n - 1)];
    Block* previous = s.block ? Block::LockWithPixels(s.block) : nullptr;
    if (s.block && !previous) {
        // A block whose pixels no longer lock counts as absent; it still goes with the slot.
        if (Block* dead = LockAs<Block>(s.block)) {
            dead->Destroy();
        }
    }
    if (previous) {
        // The displaced block leaves with no owner but still locked, so the caller has to release
        // or destroy it.
        previous->setOwner(0);
    }
    s.block = block.handle();
    block.setOwner(handle());
    // Only the record's depth is set here; the pixels are not converted.
    block.record().bitsPerPixel = bits_;
    return previous;
}

void DataLayer::MarkStale(const PixRect& local) {
    std::vector<int32_t> cells;
    SlotsIn(local, cells);
    for (const int32_t n : cells) {
        BlockSlot& s = slots_[static_cast<size_t>(n - 1)];
        PixRect part{};
        if (!pixRectIntersect(&part, &s.grid, &local)) continue;
        if (pixRectIsEmpty(&s.stale)) {
            s.stale = part;
        } else {
            // The stale area is one bounding rect, so it can cover more than was marked: (0, 0,
            // 10, 10) and (50, 50, 60, 60) become (0, 0, 60, 60).
            const PixRect was = s.stale;
            pixRectUnion(&s.stale, &was, &part);
        }
    }
}

bool DataLayer::AllocateStale(const PixRect& local) {
    std::vector<int32_t> cells;
    SlotsIn(local, cells);
    for (const int32_t n : cells) {
        if (slot(n).block) continue;
        // No pixel bytes are asked for; the cell is represented by its colour alone until
        // something needs pixels. When this fails, the cells filled before it keep their new
        // blocks.
        Block* fresh = Block::Create(0, 1);
        if (!fresh) return false;
        const PixRect g = slot(n).grid;
        BlockRecord& r = fresh->record();
        r.left = g.left;
        r.top = g.top;
        r.right = g.right;
        r.bottom = g.bottom;
        r.stride = Block::RowStride(g.right - g.left, bits_);
        fresh->setColour(0);
        if (Block* old = InsertBlock(*fresh)) old->Destroy();
        fresh->Release(1);
        // Set outright, because ClearStale may have emptied the rect while the cell had no block.
        slots_[static_cast<size_t>(n - 1)].stale = g;
    }
    return true;
}

Block* DataLayer::LockSlot(int32_t n) const {
    if (n < 1 || n > slotCount()) {
        return nullptr;
    }
    return slot(n).block ? Block::LockWithPixels(slot(n).block) : nullptr;
}

Block* DataLayer::TakeSlot(int32_t n) {
    // When the lock fails the slot keeps its handle, so null does not mean that the slot is empty.
    Block* b = LockSlot(n);
    if (b) {
        slots_[static_cast<size_t>(n - 1)].block = 0;
        b->setOwner(0);
    }
    return b;
}

// Null data means fill with value. Otherwise data points at the top left corner of request, not of
// clip. Work goes cell by cell, so blocks written before a PIX_ERR_NOBUFFER keep their new
// content.
int32_t DataLayer::SetBits(const uint8_t* data, const PixRect& clip, const PixRect& request, int64_t stride,
                           int32_t value) {
    const int32_t bpp = Block::BytesPerPixel(bits_);
    const StreamedTransfer transfer(
        data && int64_t{clip.right - clip.left} * bpp * (clip.bottom - clip.top) >= kStreamedTransferBytes);
    const bool streamed = transfer.streamed();
    std::vector<int32_t> cells;
    SlotsIn(clip, cells);
    for (const int32_t n : cells) {
        Block* b = LockSlot(n);
        if (!b) {
            const PixRect g = slot(n).grid;
            const int32_t stride32 = Block::RowStride(g.right - g.left, bits_);
            // A fill needs no pixel memory, so its size is 0. With data, a size that does not fit
            // the int32 argument of Create is refused below.
            const int64_t size = data ? int64_t{stride32} * (g.bottom - g.top) : 0;
            Block* fresh = size <= 0x7fffffff ? Block::Create(static_cast<int32_t>(size), 1) : nullptr;
            if (!fresh) {
                return PIX_ERR_NOBUFFER;
            }
            BlockRecord& r = fresh->record();
            r.left = g.left;
            r.top = g.top;
            r.right = g.right;
            r.bottom = g.bottom;
            r.stride = stride32;
            Block* old = InsertBlock(*fresh);
            if (old) {
                old->Destroy();
            }
            b = fresh;
            if (!data) {
                b->setColour(value);
                b->Release(1);
                continue;
            }
        }
        PixRect part{};
        const PixRect br = b->rect();
        if (pixRectIntersect(&part, &br, &clip)) {
            const bool whole = pixRectIsEqual(&part, &br);
            // Steps from the request's corner to this block's part: with request.top 10 and
            // part.top 256, it skips 246 rows of stride bytes.
            const uint8_t* src = data ? data + (int64_t{part.top} - request.top) * stride +
                                            (int64_t{part.left} - request.left) * bpp
                                      : nullptr;
            if (!b->hasData()) {
                // A uniform block stays uniform only when a fill covers all of it; rows or a
                // partial fill need real pixels first.
                if (b->colour() >= 0 && !data && whole) {
                    b->setColour(value);
                } else if (b->MakePixels()) {
                    b->WriteRect(part, src, stride, value, streamed);
                }
            } else if (!data && whole && b->dataHandle()) {
                // A fill over the whole block makes its pixels redundant, so it goes back to a
                // uniform colour.
                b->DropPixels();
                b->setColour(value);
            } else {
                b->WriteRect(part, src, stride, value, streamed);
            }
        }
        b->Release(1);
    }
    return 0;
}

int32_t DataLayer::EnumBlocks(BlockEnumProc proc, uintptr_t user, int32_t modified) {
    for (int32_t n = 1; n <= slotCount(); ++n) {
        Block* b = LockSlot(n);
        if (!b) {
            continue;
        }
        int32_t r = 0;
        // proc is the caller's code and may throw; without this the block would stay locked. Cells
        // whose block is absent or does not lock are passed over.
        try {
            r = proc(&b->record(), user);
        } catch (...) {
            b->Release(modified);
            throw;
        }
        b->Release(modified);
        if (r == 0) {
            return -1;
        }
    }
    return 0;
}

PixHandle DataLayer::Clone() const {
    const PixHandle h = Create(width_, height_);
    ObjectLock<DataLayer> copy(h, 1);
    if (!copy) {
        return 0;
    }
    try {
        // Comes before the blocks so that the copy has the same cells and InsertBlock accepts each
        // cloned rect. Stale rects are not carried over: each cell of the copy starts wholly
        // stale.
        copy->CopyParams(*this);
        for (int32_t n = 1; n <= slotCount(); ++n) {
            Block* b = LockSlot(n);
            if (!b) {
                continue;
            }
            Block* c = b->Clone();
            b->Release(0);
            if (!c) {
                pixThrow(PIX_ERR_NOMEM);
            }
            copy->InsertBlock(*c);
            c->Release(0);
        }
    } catch (...) {
        DataLayer* doomed = copy.get();
        // The lock object must let go first, or its destructor would release an object that
        // Destroy has already ended.
        copy.forget();
        doomed->Destroy();
        throw;
    }
    return h;
}

uint32_t DataLayer::RemoveOwner(PixHandle layer) {
    for (uint32_t i = 0; i < owners_.count(); ++i) {
        if (owners_.at(i) == layer) {
            owners_.removeAt(i);
            // A layer listed twice stays listed once. A result of 0 tells the caller that no owner
            // is left.
            break;
        }
    }
    return owners_.count();
}

void DataLayer::TellOwnersBlockSize() {
    for (uint32_t i = 0; i < owners_.count(); ++i) {
        if (ObjectLock<Layer> l(owners_.at(i), 1); l) {
            l->setBlockSize(blockWidth_, blockHeight_);
        }
    }
}

void NotifyStoreUsers(PixHandle store, const PixRect& blockRect) {
    ObjectLock<DataLayer> d(store, 0);
    if (!d) {
        return;
    }
    for (uint32_t i = 0; i < d->owners().count(); ++i) {
        ObjectLock<Layer> l(d->owners().at(i), 0);
        if (!l) {
            continue;
        }
        // A fresh copy for each owner, since each is offset by that layer's own position: block
        // (0, 0, 256, 256) in a layer at (40, 10) is announced as (40, 10, 296, 266).
        PixRect r = blockRect;
        pixRectOffset(&r, l->rect().left, l->rect().top);
        l->SendChangeNotice(PIX_NOTIFY_PIXELS, &r);
    }
}

}  // namespace imaging::engine
