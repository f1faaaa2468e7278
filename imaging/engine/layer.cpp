// Layers: properties and their notices, copy, the link to a picture and pixel access through the
// data layer.
#include "imaging/engine/layer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/export_frame.h"
#include "imaging/engine/picture.h"
#include "imaging/engine/row_copy.h"

namespace imaging::engine {

using namespace platform::pixpltfm;

namespace {

// Keeps a layer's settings in the Layer object and its pixels in a separate DataLayer, which is
// made on first need and lives as long as it has owners. A property change first sends a notice to
// the tap and the picture, then checks and stores the value; a new size or block size also regrids
// the data layer. Pixel reads and writes are clipped to the layer, in coordinates that start at
// 0,0 wherever rect_ lies, and need the data layer's depth to equal bits_. The tap is one pair of
// variables shared by all layers and set without a lock.
LayerNoticeTap noticeTap = nullptr;
void* noticeUser = nullptr;

bool SideOk(int64_t side) {
    return side >= 1 && side <= PIX_MAX_SIDE;
}

}  // namespace

void SetLayerNoticeTap(LayerNoticeTap tap, void* user) {
    noticeTap = tap;
    noticeUser = user;
}

PixHandle CopyHeapBlock(PixHandle block) {
    // A block of size 0 gives 0, the same answer as a failed copy, so a caller has to test its
    // source handle first, as Clone does with palette_.
    const uint32_t size = pixHeapSize(0, block);
    const void* from = size ? pixHeapLock(0, block, 0) : nullptr;
    if (!from) {
        return 0;
    }
    const PixHandle h = pixHeapAlloc(0, size, 0);
    void* to = h ? pixHeapLock(0, h, 0) : nullptr;
    if (to) {
        std::memcpy(to, from, size);
        pixHeapUnlock(0, h, 1);
    } else {
        pixHeapFree(0, h);
    }
    pixHeapUnlock(0, block, 0);
    return to ? h : 0;
}

PixHandle Layer::Create(const PixRect& rect) {
    Layer* l = EngineObject::Allocate<Layer>(sizeof(Layer), 0, rect);
    return l ? l->Release(1) : 0;
}

Layer::Layer(const ObjectBlock& block, const PixRect& rect) : EngineObject(block, kTagLayer), rect_(rect) {}

Layer::~Layer() {
    DropLevels();
    if (shape_) pixDestroyRectMask(shape_);
    if (rendered_) pixDestroyLayer(rendered_);
    DetachDataLayer();
    FreePalette();
    for (PixHandle* owned : {&floatLayer_, &mask_, &extraMask_}) {
        if (*owned) {
            pixDestroyLayer(*owned);
            *owned = 0;
        }
    }
    FreeExtraRecord();
}

void Layer::SendChangeNotice(int32_t code, const void* data) {
    // A pixel notice carries the changed PixRect in data; with null data nothing is marked. The
    // levels are marked stale before the tap and the picture hear of it, so a listener that uses
    // them during the call meets the mark.
    if (code == PIX_NOTIFY_PIXELS && data) {
        MarkLevelsStale(*static_cast<const PixRect*>(data));
    }
    if (noticeTap) {
        noticeTap(handle(), picture_, code, data, noticeUser);
    }
    if (picture_) {
        NotifyPicture(picture_, code, data);
    }
}

int32_t Layer::SetProperty(int32_t id, const void* value, uint32_t size, uint32_t extra) {
    (void)extra;
    // Sent before the value is checked or stored: a listener that reads the layer back sees the
    // old value, and it also hears of changes that are refused below.
    SendChangeNotice(id, value);
    int32_t v = 0;
    switch (id) {
        case PIX_LAYER_PICTURE:
            return TakeBuiltIn(value, size, picture_);
        case PIX_LAYER_INDEX:
            return TakeBuiltIn(value, size, index_);
        case PIX_LAYER_USER1:
            return TakeBuiltIn(value, size, user1_);
        case PIX_LAYER_USER2:
            return TakeBuiltIn(value, size, user2_);
        case PIX_LAYER_PALETTE:
            // Just the handle is stored, and the destructor frees it, so the block passes into the
            // layer's ownership.
            return TakeBuiltIn(value, size, palette_);
        case PIX_LAYER_VISIBLE:
            return TakeBuiltIn(value, size, visible_);
        case PIX_LAYER_KIND:
            return TakeBuiltIn(value, size, kind_);
        case PIX_LAYER_BITS:
            // Stored blocks are not converted here; while the data layer has another depth,
            // GetBits and SetBits answer PIX_ERR_BADARG.
            return TakeBuiltIn(value, size, bits_);
        case PIX_LAYER_KEEP_MASK:
            return TakeBuiltIn(value, size, keepMask_);
        case PIX_LAYER_OPACITY: {
            const int32_t n = TakeBuiltIn(value, size, v);
            if (n > 0) {
                // The low byte alone is kept, so 300 is stored as 44.
                opacity_ = v & 0xff;
            }
            return n;
        }
        case PIX_LAYER_BLOCK_WIDTH:
        case PIX_LAYER_BLOCK_HEIGHT: {
            const int32_t n = TakeBuiltIn(value, size, v);
            if (n <= 0) {
                return n;
            }
            if (v < 1) {
                return PIX_ERR_BADARG;
            }
            (id == PIX_LAYER_BLOCK_WIDTH ? blockWidth_ : blockHeight_) = v;
            RegridDataLayer();
            return n;
        }
        case PIX_LAYER_RECT: {
            PixRect r{};
            const int32_t n = TakeBuiltIn(value, size, r);
            if (n <= 0) {
                return n;
            }
            // The sides are taken in 64 bits, because right - left can overflow 32 bits for
            // extreme coordinates. The plain int subtractions further down rely on this check.
            if (!SideOk(int64_t{r.right} - r.left) || !SideOk(int64_t{r.bottom} - r.top)) {
                return PIX_ERR_BADARG;
            }
            MoveShapeMask(rect_, r);
            if (!pixRectIsEqual(&r, &rect_)) {
                DropLevels();
            }
            // Like MoveShapeMask, this needs the old rectangle, so it comes before rect_ is
            // assigned. A move from (0,0,100,50) to (10,10,110,60) drops the levels but leaves the
            // pixel grid alone, as the size is still 100 x 50.
            const bool resized = r.right - r.left != width() || r.bottom - r.top != height();
            rect_ = r;
            if (resized) {
                RegridDataLayer();
            }
            return n;
        }
        case PIX_LAYER_RENDER_PROC:
            DropLevels();
            DropRendered();
            return TakeBuiltIn(value, size, renderRecord_);
        case PIX_LAYER_EXTRA_RECORD: {
            LayerExtraRecord record{};
            const int32_t n = TakeBuiltIn(value, size, &record, sizeof(record), 4);
            if (n > 0) {
                FreeExtraRecord();
                CopyExtraRecord(record);
            }
            return n;
        }
        case PIX_LAYER_SHAPE_MATRIX: {
            std::array<double, 9> m{};
            const int32_t n = TakeBuiltIn(value, size, m.data(), sizeof(m), 4);
            if (n > 0 && !SetShapeMatrix(m.data())) {
                return PIX_ERR_NOMEM;
            }
            return n;
        }
        default:
            return 0;
    }
}

int32_t Layer::GetProperty(int32_t id, void* out, uint32_t size, uint32_t) {
    switch (id) {
        case PIX_LAYER_PICTURE:
            return PutBuiltIn(out, size, picture_);
        case PIX_LAYER_BLOCK_COUNT:
            return PutBuiltIn(out, size, GetBlockCount());
        case PIX_LAYER_RECT:
            return PutBuiltIn(out, size, rect_);
        case PIX_LAYER_INDEX:
            return PutBuiltIn(out, size, index_);
        case PIX_LAYER_USER1:
            return PutBuiltIn(out, size, user1_);
        case PIX_LAYER_USER2:
            return PutBuiltIn(out, size, user2_);
        case PIX_LAYER_OPACITY:
            return PutBuiltIn(out, size, opacity_);
        case PIX_LAYER_PALETTE:
            return PutBuiltIn(out, size, palette_);
        case PIX_LAYER_VISIBLE:
            return PutBuiltIn(out, size, visible_);
        case PIX_LAYER_KIND:
            return PutBuiltIn(out, size, kind_);
        case PIX_LAYER_BITS:
            return PutBuiltIn(out, size, bits_);
        case PIX_LAYER_BLOCK_WIDTH:
            return PutBuiltIn(out, size, blockWidth_);
        case PIX_LAYER_BLOCK_HEIGHT:
            return PutBuiltIn(out, size, blockHeight_);
        case PIX_LAYER_KEEP_MASK:
            return PutBuiltIn(out, size, keepMask_);
        case PIX_LAYER_RENDER_PROC:
            return PutBuiltIn(out, size, renderRecord_);
        case PIX_LAYER_EXTRA_RECORD: {
            if (size > 0 && size < sizeof(LayerExtraRecord)) {
                return PIX_ERR_BADARG;
            }
            const void* p = extraRecord_ ? pixHeapLock(0, extraRecord_, 0) : nullptr;
            if (p && out) {
                std::memcpy(out, p, sizeof(LayerExtraRecord));
            }
            if (p) {
                pixHeapUnlock(0, extraRecord_, 0);
            }
            return 4;
        }
        default:
            return 0;
    }
}

// Stores a copy with a string block of its own, so the caller keeps its handles. extraRecord_ is
// set only when everything worked, and it is overwritten without a free, so an earlier record has
// to go through FreeExtraRecord first.
bool Layer::CopyExtraRecord(const LayerExtraRecord& record) {
    LayerExtraRecord copy = record;
    copy.stringHandle = 0;
    if (record.stringHandle) {
        // The string block holds length + 1 units; a shorter block is copied as far as it goes.
        const uint64_t want = (uint64_t{record.stringLength} + 1) * 2;
        const uint32_t have = pixHeapSize(0, record.stringHandle);
        const void* from = have ? pixHeapLock(0, record.stringHandle, 0) : nullptr;
        if (from) {
            // For a length of 10, want is 11 * 2 = 22 bytes. Doubling a 32-bit length can pass 32
            // bits, hence the cap; the copy below also stops at have, so it stays within both
            // blocks.
            const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(want, 0xffffffffu));
            const PixHandle h = pixHeapAlloc(0, size, 0);
            void* to = h ? pixHeapLock(0, h, 0) : nullptr;
            if (to) {
                std::memcpy(to, from, std::min<uint64_t>(want, have));
                pixHeapUnlock(0, h, 1);
                copy.stringHandle = h;
            } else {
                pixHeapFree(0, h);
            }
            pixHeapUnlock(0, record.stringHandle, 0);
            if (!to) {
                return false;
            }
        }
    }
    const PixHandle h = pixHeapAlloc(0, sizeof(LayerExtraRecord), 0);
    void* to = h ? pixHeapLock(0, h, 0) : nullptr;
    if (!to) {
        pixHeapFree(0, h);
        // The string block copied above has no record to own it now, so it is freed as well.
        pixHeapFree(0, copy.stringHandle);
        return false;
    }
    std::memcpy(to, &copy, sizeof(copy));
    pixHeapUnlock(0, h, 1);
    extraRecord_ = h;
    return true;
}

void Layer::FreeExtraRecord() {
    if (!extraRecord_) {
        return;
    }
    if (const auto* r = static_cast<const LayerExtraRecord*>(pixHeapLock(0, extraRecord_, 0))) {
        if (r->stringHandle) {
            pixHeapFree(0, r->stringHandle);
        }
    }
    pixHeapFree(0, extraRecord_);
    extraRecord_ = 0;
}

void Layer::FreePalette() {
    if (palette_) {
        pixHeapFree(0, palette_);
        palette_ = 0;
    }
}

// The copy is returned still locked, and the caller has to release it. It belongs to no picture,
// and the pixels come along only if withPixels is non-zero; otherwise EnsureDataLayer makes a new
// data layer at first need.
Layer* Layer::Clone(int32_t withPixels) {
    ObjectLock<Layer> copy(Create(rect_), 1);
    if (!copy) {
        return nullptr;
    }
    auto fail = [&]() -> Layer* {
        Layer* doomed = copy.get();
        // The lock has to forget the object before Destroy, or its destructor would release an
        // object that is gone.
        copy.forget();
        doomed->Destroy();
        return nullptr;
    };
    try {
        CopyBag(*this, copy->bag());
        uint8_t scratch[1024];
        for (const int32_t id :
             {PIX_LAYER_RECT, PIX_LAYER_USER1, PIX_LAYER_USER2, PIX_LAYER_OPACITY, PIX_LAYER_BITS,
              PIX_LAYER_KIND, PIX_LAYER_VISIBLE, PIX_LAYER_BLOCK_WIDTH, PIX_LAYER_BLOCK_HEIGHT}) {
            const int32_t n = GetPropertyOrBag(id, scratch, 0, nullptr);
            if (n > 0) {
                copy->SetPropertyOrBag(id, scratch, static_cast<uint32_t>(n), 0);
            }
        }
        if (palette_ && !(copy->palette_ = CopyHeapBlock(palette_))) {
            return fail();
        }
        if (extraRecord_) {
            const auto* r = static_cast<const LayerExtraRecord*>(pixHeapLock(0, extraRecord_, 0));
            const bool ok = r && copy->CopyExtraRecord(*r);
            if (r) {
                pixHeapUnlock(0, extraRecord_, 0);
            }
            if (!ok) {
                return fail();
            }
        }
        // Pixels come after the properties, because setting a new size or block size on a layer
        // that has a data layer would regrid it.
        if (withPixels && dataLayer_) {
            ObjectLock<DataLayer> d(dataLayer_, 0);
            const PixHandle pixels = d ? d->Clone() : 0;
            if (!pixels) {
                return fail();
            }
            copy->AttachDataLayer(pixels);
            // AttachDataLayer reports no result, so the field shows whether it took the pixels. If
            // not, the cloned data layer has no owner that would destroy it later, and it is
            // destroyed here.
            if (copy->dataLayer_ != pixels) {
                if (ObjectLock<DataLayer> orphan(pixels, 1); orphan) {
                    DataLayer* doomed = orphan.get();
                    orphan.forget();
                    doomed->Destroy();
                }
                return fail();
            }
        }
    } catch (...) {
        fail();
        throw;
    }
    Layer* made = copy.get();
    copy.forget();
    return made;
}

void Layer::SetPicture(PixHandle layer, PixHandle picture) {
    if (!layer || !picture) {
        return;
    }
    ObjectLock<Layer> l(layer, 1);
    if (!l) {
        return;
    }
    // The layer leaves its old picture before picture_ changes, while index_ still names its place
    // there.
    if (l->picture_) {
        pixRemoveLayer(l->picture_, l->index_, nullptr);
    }
    l->picture_ = picture;
    for (const PixHandle dependant : {l->floatLayer_, l->mask_}) {
        if (dependant) {
            SetPicture(dependant, picture);
        }
    }
}

// dataLayer_ is set last, so a failure on the way leaves the layer without one and a later call
// can try again. The new data layer takes its size and parameters from the layer as it stands at
// this moment.
int32_t Layer::EnsureDataLayer() {
    if (dataLayer_) {
        return 0;
    }
    const PixHandle h = DataLayer::Create(width(), height());
    ObjectLock<DataLayer> d(h, 1);
    if (!d) {
        return PIX_ERR_NOBUFFER;
    }
    try {
        d->TakeParams(*this);
    } catch (...) {
        DataLayer* doomed = d.get();
        d.forget();
        doomed->Destroy();
        return PIX_ERR_NOBUFFER;
    }
    if (!d->AddOwner(handle())) {
        DataLayer* doomed = d.get();
        d.forget();
        doomed->Destroy();
        return PIX_ERR_NOBUFFER;
    }
    dataLayer_ = h;
    return 0;
}

// The new data layer is taken before the old one is let go, so a refusal keeps the present pixels.
// The inner scope ends the lock on it before DetachDataLayer runs.
void Layer::AttachDataLayer(PixHandle data) {
    {
        ObjectLock<DataLayer> d(data, 1);
        if (!d || !d->AddOwner(handle())) {
            return;
        }
    }
    DetachDataLayer();
    dataLayer_ = data;
}

void Layer::DetachDataLayer() {
    if (!dataLayer_) {
        return;
    }
    ObjectLock<DataLayer> d(dataLayer_, 1);
    dataLayer_ = 0;
    // The data layer is destroyed with its last owner and otherwise lives on for the others.
    if (d && d->RemoveOwner(handle()) == 0) {
        DataLayer* doomed = d.get();
        d.forget();
        doomed->Destroy();
    }
}

void Layer::RegridDataLayer() {
    ObjectLock<DataLayer> d(dataLayer_, 1);
    if (d) {
        d->SetSize(width(), height(), blockWidth_, blockHeight_);
    }
}

// Asking for the count creates the data layer if there is none, so reading PIX_LAYER_BLOCK_COUNT
// can allocate.
int32_t Layer::GetBlockCount() {
    if (EnsureDataLayer() < 0) {
        return 0;
    }
    ObjectLock<DataLayer> d(dataLayer_, 0);
    return d ? d->slotCount() : 0;
}

// The data layer's lock ends on return but the block stays locked, so the caller has to give it
// back with Release, as GetBits does.
Block* Layer::LockBlockAt(int32_t x, int32_t y) {
    ObjectLock<DataLayer> d(dataLayer_, 0);
    return d ? d->LockSlot(d->SlotAt(x, y)) : nullptr;
}

Block* Layer::InsertBlock(Block* block) {
    if (!block || EnsureDataLayer() < 0) {
        return nullptr;
    }
    ObjectLock<DataLayer> d(dataLayer_, 1);
    return d ? d->InsertBlock(*block) : nullptr;
}

// Rows in buffer are laid out for the whole request, not the clipped part. Bytes outside the
// layer, or under blocks that cannot be read, keep what they had, and the result is still 0, as it
// is for a layer without a data layer.
int32_t Layer::GetBits(uint8_t* buffer, const PixRect& request, int64_t stride) {
    const PixRect whole{0, 0, width(), height()};
    PixRect clip{};
    if (!pixRectIntersect(&clip, &request, &whole)) {
        return 0;
    }
    ObjectLock<DataLayer> d(dataLayer_, 0);
    if (!d) {
        return 0;
    }
    // The caller's rows are laid out at the reported depth; blocks stored at another one (-112 set
    // after they were made) are not read into them.
    if (d->bits() != bits_) {
        return PIX_ERR_BADARG;
    }
    const int32_t bits = d->bits(), bpp = Block::BytesPerPixel(bits);
    const StreamedTransfer transfer(int64_t{clip.right - clip.left} * bpp * (clip.bottom - clip.top) >=
                                    kStreamedTransferBytes);
    std::vector<int32_t> cells;
    d->SlotsIn(clip, cells);
    // One row of the grid at a time, read across its blocks row by row so that the caller's rows
    // are written in order.
    struct Piece {
        Block* block;
        PixRect part;
    };
    std::vector<Piece> pieces;
    pieces.reserve(cells.size());  // no allocation while blocks are locked
    for (size_t i = 0; i < cells.size();) {
        // SlotsIn has to list the slots of one grid row side by side, since a group ends at the
        // first slot with another top.
        const int32_t gridTop = d->slot(cells[i]).grid.top;
        pieces.clear();
        // Starting from the crossed ends leaves the row loop empty when no block of this group can
        // be read.
        int32_t top = clip.bottom, bottom = clip.top;
        for (; i < cells.size() && d->slot(cells[i]).grid.top == gridTop; ++i) {
            Block* b = d->LockSlot(cells[i]);
            if (!b) {
                continue;
            }
            const PixRect br = b->rect();
            PixRect part{};
            // A block without data is kept, since it may stand for a plain colour; one with data
            // that cannot be addressed is released at once.
            if ((b->record().data && !b->Addressable()) || !pixRectIntersect(&part, &br, &clip)) {
                b->Release(0);
                continue;
            }
            pieces.push_back(Piece{b, part});
            top = std::min(top, part.top);
            bottom = std::max(bottom, part.bottom);
        }
        for (int32_t y = top; y < bottom; ++y) {
            uint8_t* const row = buffer + (int64_t{y} - request.top) * stride;
            for (const Piece& p : pieces) {
                if (y < p.part.top || y >= p.part.bottom) {
                    continue;
                }
                const BlockRecord& r = p.block->record();
                // With request.left at -10 and 3 bytes a pixel, layer column 0 lands at byte 30 of
                // the row.
                uint8_t* to = row + (int64_t{p.part.left} - request.left) * bpp;
                const size_t pixels = static_cast<size_t>(p.part.right - p.part.left);
                if (r.data) {
                    CopyRow(to,
                            r.data + (int64_t{y} - r.top) * r.stride + (int64_t{p.part.left} - r.left) * bpp,
                            pixels * static_cast<size_t>(bpp), transfer.streamed());
                } else if (p.block->colour() >= 0) {
                    // The colour is packed as three bytes: 0xFF8040 is passed on as 255, 128, 64.
                    // A negative colour leaves the caller's pixels as they were.
                    const int32_t c = p.block->colour();
                    FillPixels(to, pixels, bits, static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c));
                }
            }
        }
        // The blocks stay locked until the whole group is copied, as each buffer row can cross
        // several of them.
        for (const Piece& p : pieces) {
            p.block->Release(0);
        }
    }
    return 0;
}

int32_t Layer::SetBits(const uint8_t* data, const PixRect& request, int64_t stride, int32_t value) {
    const PixRect whole{0, 0, width(), height()};
    PixRect clip{};
    if (!pixRectIntersect(&clip, &request, &whole)) {
        return 0;
    }
    // Comes after the clip test, so a write wholly outside the layer does not create a data layer.
    if (const int32_t r = EnsureDataLayer(); r < 0) {
        return r;
    }
    ObjectLock<DataLayer> d(dataLayer_, 1);
    if (d && d->bits() != bits_) {
        return PIX_ERR_BADARG;
    }
    return d ? d->SetBits(data, clip, request, stride, value) : PIX_ERR_NOBUFFER;
}

// Does not create a data layer: a layer without one gives 0 and proc is not called.
int32_t Layer::EnumBlocks(BlockEnumProc proc, uintptr_t user, int32_t modified) {
    ObjectLock<DataLayer> d(dataLayer_, 0);
    return d ? d->EnumBlocks(proc, user, modified) : 0;
}

}  // namespace imaging::engine
