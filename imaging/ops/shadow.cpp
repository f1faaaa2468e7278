// Drop shadows: the layer's coverage grown by the softness, averaged with the box filter and painted
// in one colour at an opacity; either as a layer of its own or merged under a copy of the layer.
#include <algorithm>
#include <cstring>

#include "imaging/ops/band_filters.h"

namespace imaging::ops {
namespace {

using platform::pixpltfm::PixRect;

// Softness does two jobs: it is the margin added on each side of the layer and the value handed to
// pxtAverage. Opacity is a percentage, clamped to 0..100 only when it is used, while a negative
// softness is refused in RunShadow.
struct Shadow {
    uint8_t red, green, blue;
    int32_t dx, dy, softness, opacity;
};

// Frees the block on every early return, until InsertOwned hands it to a layer and clears b.
struct OwnedBlock {
    BlockRecord* b;
    ~OwnedBlock() {
        if (b) pixDestroyBlock(b);
    }
};

// On refusal o still holds the block, so its destructor frees it. On success the layer owns the
// block, and o.b must be cleared or the destructor would destroy a block in use.
bool InsertOwned(OwnedBlock& o, PixHandle layer) {
    BlockRecord* placed = pixInsertBlock(o.b, layer, nullptr);
    if (!placed) return false;
    if (placed != o.b) pixDestroyBlock(placed);
    pixUnlockBlock(o.b, 1);
    o.b = nullptr;
    return true;
}

// Sets the layer and its attached mask to the same rectangle, so a resize or move never leaves the
// mask behind.
bool SetRect(PixHandle layer, const PixRect& r) {
    if (pixSetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), 0) < 0) return false;
    const PixHandle mask = LayerMask(layer);
    return !mask || pixSetLayerProperty(mask, PIX_LAYER_RECT, &r, sizeof(r), 0) >= 0;
}

// The rectangle grown by g and moved by (dx, dy); false beyond int32 or the largest side.
bool Grow(const PixRect& r, int64_t g, int64_t dx, int64_t dy, PixRect& out) {
    // The int64 operands keep the sums from overflowing before the range check. With left 10,
    // right 110, dx 5 and g 3 the result runs from 12 to 118.
    const int64_t v[4] = {r.left + dx - g, r.top + dy - g, r.right + dx + g, r.bottom + dy + g};
    for (int64_t x : v)
        if (x < INT32_MIN || x > INT32_MAX) return false;
    if (v[2] - v[0] > PIX_MAX_SIDE || v[3] - v[1] > PIX_MAX_SIDE) return false;
    out = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
           static_cast<int32_t>(v[3])};
    return true;
}

// An 8-bit layer over the rectangle grown by s: the layer's mask where it lies, else 255 over the
// layer and 0 around it.
PixHandle ShadowMask(PixHandle layer, const LayerInfo& info, const PixRect& grown, int32_t s,
                     ProgressRecord* progress) {
    LayerOwner m(pixCreateLayer(grown.left, grown.top, grown.right, grown.bottom, nullptr));
    const int32_t eight = 8;
    // The mask takes the layer's block size, but its grid starts at the grown corner, so its
    // blocks are shifted by s against the layer's own.
    if (!m.get() || pixSetLayerProperty(m.get(), PIX_LAYER_BITS, &eight, 4, 0) < 0 ||
        pixSetLayerProperty(m.get(), PIX_LAYER_BLOCK_WIDTH, &info.tileWidth, 4, 0) < 0 ||
        pixSetLayerProperty(m.get(), PIX_LAYER_BLOCK_HEIGHT, &info.tileHeight, 4, 0) < 0)
        return 0;
    const PixHandle mask = LayerMask(layer);
    const int32_t W = grown.right - grown.left, H = grown.bottom - grown.top;
    const int32_t cols = (W + info.tileWidth - 1) / info.tileWidth,
                  rows = (H + info.tileHeight - 1) / info.tileHeight;
    const int64_t tiles = int64_t{cols} * rows;
    int64_t k = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = r * info.tileHeight, h = std::min(info.tileHeight, H - y);
        for (int32_t c = 0; c < cols; ++c, ++k) {
            const int32_t x = c * info.tileWidth, w = std::min(info.tileWidth, W - x);
            // Polled at columns 0, 15, 30 and so on of each row. Returning here drops the partly
            // filled mask through its owner.
            if (c % 15 == 0 && Cancelled(progress)) return 0;
            OwnedBlock b{NewBlock(x, y, w, h, 1)};
            if (!b.b) return 0;
            if (mask) {
                // The layer's corner lies at (s, s) in the grown rectangle, so subtracting s turns
                // grown coordinates into the mask's. In the margin they go negative or past its
                // far edge.
                if (pixGetLayerBits(b.b->data, mask, x - s, y - s, x - s + w, y - s + h, b.b->stride) != 0)
                    return 0;
            } else {
                // The part of this tile the layer covers, as columns x0 to x1. With s 4, layer
                // width 100 and tile width 64, the first tile gets 4..64 and the second, 44 wide,
                // gets 0..40. A tile wholly in the margin gets an empty run.
                const int32_t x0 = std::clamp(s - x, 0, w), x1 = std::clamp(s + info.width - x, 0, w);
                for (int32_t j = std::clamp(s - y, 0, h); j < std::clamp(s + info.height - y, 0, h); ++j)
                    std::memset(b.b->data + int64_t{j} * b.b->stride + x0, 255, static_cast<size_t>(x1 - x0));
            }
            if (!InsertOwned(b, m.get())) return 0;
            ReportProgress(progress, k + 1, tiles);
        }
    }
    return m.release();
}

// Every tile of the layer a new block of the colour: blue, green, red at 24 bits, each widened to 16
// bits (v x 257) at 48; the gray (77 r + 151 g + 28 b) >> 8 at 8, widened at 16.
bool FillLayerColour(PixHandle layer, uint8_t red, uint8_t green, uint8_t blue) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return false;
    const int32_t bytes = info.bits / 8;
    // The weights add up to 256, so white stays 255; pure red gives 19635 >> 8 = 76.
    const uint8_t gray = static_cast<uint8_t>((77 * red + 151 * green + 28 * blue) >> 8);
    uint8_t pixel[6];
    switch (info.bits) {
        case 8:
            pixel[0] = gray;
            break;
        case 16:
            pixel[0] = pixel[1] = gray;
            break;
        case 24:
            pixel[0] = blue, pixel[1] = green, pixel[2] = red;
            break;
        default:
            // Storing the byte twice equals v x 257 in either byte order: 18 becomes 4626.
            pixel[0] = pixel[1] = blue, pixel[2] = pixel[3] = green, pixel[4] = pixel[5] = red;
            break;
    }
    WorkBuffer row;
    if (!row.Allocate(int64_t{info.tileWidth} * bytes)) return false;
    // One full-width row is prepared once and copied into each row of every block; narrower blocks
    // at the right edge take only its start.
    for (int32_t x = 0; x < info.tileWidth; ++x) std::memcpy(row.data() + int64_t{x} * bytes, pixel, bytes);
    for (int32_t y = 0; y < info.height; y += info.tileHeight)
        for (int32_t x = 0; x < info.width; x += info.tileWidth) {
            const int32_t w = std::min(info.tileWidth, info.width - x),
                          h = std::min(info.tileHeight, info.height - y);
            OwnedBlock b{NewBlock(x, y, w, h, bytes)};
            if (!b.b) return false;
            for (int32_t j = 0; j < h; ++j)
                std::memcpy(b.b->data + int64_t{j} * b.b->stride, row.data(), static_cast<size_t>(w) * bytes);
            if (!InsertOwned(b, layer)) return false;
        }
    return true;
}

// The shadow placed at its offset rectangle; 0 when it cannot be made (or the run was cancelled).
PixHandle MakeShadow(PixHandle layer, const Shadow& sh, ProgressRecord* progress) {
    LayerInfo info;
    PixRect grown{}, placed{};
    // Both rectangles are checked before any pixel work. They have the same size: grown lines up
    // with the layer while the mask is built, placed adds the offset at the end.
    if (!ReadLayerInfo(layer, info) || !Grow(info.rect, sh.softness, 0, 0, grown) ||
        !Grow(info.rect, sh.softness, sh.dx, sh.dy, placed))
        return 0;
    ProgressRecord maskPart{}, blurPart{};
    ProgressRecord *maskProgress = nullptr, *blurProgress = nullptr;
    if (progress) {
        // The mask gets the first 30% of the caller's range and the averaging the rest: 0..100
        // splits into 0..30 and 30..100. Going through double keeps end - start from overflowing.
        const int32_t split =
            static_cast<int32_t>((double(progress->end) - progress->start) * 0.3 + progress->start);
        maskPart = blurPart = *progress;
        maskPart.end = blurPart.start = split;
        maskProgress = &maskPart;
        blurProgress = &blurPart;
    }
    LayerOwner m(ShadowMask(layer, info, grown, sh.softness, maskProgress));
    if (!m.get()) return 0;
    int32_t averageOut = 0;
    LayerOwner blurred(pxtAverage(m.get(), &sh.softness, blurProgress, &averageOut));
    // The unblurred mask is no longer needed, so it is dropped before the colour layer is filled.
    m.reset(0);
    if (!blurred.get()) return 0;
    LayerOwner shadow(pixCloneLayer(layer, 0, nullptr));
    // The order matters: FillLayerColour takes its size from the layer, so the grown rectangle
    // must be set first.
    if (!shadow.get() || !SetRect(shadow.get(), grown) ||
        !FillLayerColour(shadow.get(), sh.red, sh.green, sh.blue) || !AttachMask(shadow.get(), blurred.get()))
        return 0;
    // The shadow owns the attached mask from here; until then a failure leaves it to its owner.
    blurred.release();
    // Percent to 0..255, rounded: 50 gives 12800 / 100 = 128, and 100 gives 255.
    const int32_t opacity = (std::clamp(sh.opacity, 0, 100) * 255 + 50) / 100;
    if (pixSetLayerProperty(shadow.get(), PIX_LAYER_OPACITY, &opacity, sizeof(opacity), 0) < 0 ||
        !SetRect(shadow.get(), placed))
        return 0;
    return shadow.release();
}

// The layer merged over its shadow, in a picture of their own: the caller's layer and picture are
// only read.
PixHandle AddShadow(PixHandle layer, const Shadow& sh, ProgressRecord* progress) {
    LayerInfo info;
    if (!ReadLayerInfo(layer, info)) return 0;
    LayerOwner shadow(MakeShadow(layer, sh, progress));
    if (!shadow.get()) return 0;
    PixRect S{}, U{};
    pixGetLayerProperty(shadow.get(), PIX_LAYER_RECT, &S, sizeof(S), nullptr);
    const PixRect L = info.rect;
    U = {std::min(S.left, L.left), std::min(S.top, L.top), std::max(S.right, L.right),
         std::max(S.bottom, L.bottom)};
    // Each rectangle may fit alone while a large offset pushes their union past the limit.
    if (int64_t{U.right} - U.left > PIX_MAX_SIDE || int64_t{U.bottom} - U.top > PIX_MAX_SIDE) return 0;
    LayerOwner copy(pixCloneLayer(layer, 1, nullptr));
    if (!copy.get()) return 0;
    // The mask is cloned and attached separately, so that SetRect below moves the copy's own mask
    // and not the caller's.
    if (const PixHandle mask = LayerMask(layer)) {
        LayerOwner m(pixCloneLayer(mask, 1, nullptr));
        if (!m.get() || !AttachMask(copy.get(), m.get())) return 0;
        m.release();
    }
    // Shifts the union's corner to the picture's origin. With the layer at left 100 and the shadow
    // at 90, they land at 10 and 0.
    auto moved = [&U](const PixRect& r) {
        return PixRect{r.left - U.left, r.top - U.top, r.right - U.left, r.bottom - U.top};
    };
    if (!SetRect(shadow.get(), moved(S)) || !SetRect(copy.get(), moved(L))) return 0;
    struct PictureOwner {
        PixHandle p;
        ~PictureOwner() {
            if (p) pixDestroyPicture(p);
        }
    } picture{pixCreatePicture(nullptr)};
    if (!picture.p) return 0;
    const int32_t size[3] = {U.right - U.left, U.bottom - U.top, info.bits};
    if (pixSetPictureProperty(picture.p, PIX_PICTURE_WIDTH, &size[0], 4, 0) < 0 ||
        pixSetPictureProperty(picture.p, PIX_PICTURE_HEIGHT, &size[1], 4, 0) < 0 ||
        pixSetPictureProperty(picture.p, PIX_PICTURE_BITS, &size[2], 4, 0) < 0)
        return 0;
    // The returned positions must be 1 and then 2, which puts the layer above its shadow. Each
    // owner lets go only after its insertion succeeds, as the picture holds the layer from then
    // on.
    if (pixInsertLayer(picture.p, shadow.get(), 0) != 1) return 0;
    shadow.release();
    if (pixInsertLayer(picture.p, copy.get(), 0) != 2) return 0;
    copy.release();
    LayerOwner merged(pixMergeLayers(picture.p, 1, 1, nullptr, nullptr, 0, nullptr));
    if (!merged.get()) return 0;
    PixRect r{};
    pixGetLayerProperty(merged.get(), PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    // Only the size comes from the merged layer; its corner goes back to the union's place in the
    // caller's coordinates.
    const PixRect at{U.left, U.top, U.left + (r.right - r.left), U.top + (r.bottom - r.top)};
    if (!SetRect(merged.get(), at)) return 0;
    return merged.release();
}

// Runs make only once the arguments pass, and turns any exception into 0 since nothing may escape
// a noexcept function. A cancelled run also reports 1, the same as a failure.
template <class F>
PixHandle RunShadow(PixHandle layer, const void* record, const Shadow& sh, int32_t* out, F&& make) noexcept {
    if (!layer || !record || sh.softness < 0) {
        if (out) *out = PXT_THROW_BADARG;
        return 0;
    }
    PixHandle made = 0;
    try {
        made = make();
    } catch (...) {
        made = 0;
    }
    if (out) *out = made ? 0 : 1;
    return made;
}

// Reads the record by byte offset, up to byte 24; memcpy avoids any alignment demand. The third
// colour byte is at 4 and the integers start at 8, unlike in ReadAdd, so the two readers cannot be
// swapped.
Shadow ReadCreate(const uint8_t* r) {
    Shadow s{r[0], r[1], r[4], 0, 0, 0, 0};
    std::memcpy(&s.dx, r + 8, 4);
    std::memcpy(&s.dy, r + 12, 4);
    std::memcpy(&s.softness, r + 16, 4);
    std::memcpy(&s.opacity, r + 20, 4);
    return s;
}

// Here the colour bytes are adjacent and the integers start at 4, so 20 bytes are read.
Shadow ReadAdd(const uint8_t* r) {
    Shadow s{r[0], r[1], r[2], 0, 0, 0, 0};
    std::memcpy(&s.dx, r + 4, 4);
    std::memcpy(&s.dy, r + 8, 4);
    std::memcpy(&s.softness, r + 12, 4);
    std::memcpy(&s.opacity, r + 16, 4);
    return s;
}

}  // namespace
}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtCreateShadow(PixHandle layer, const CreateShadowRecord* record, ProgressRecord* progress,
                          int32_t* out) noexcept {
    // A null record yields a zeroed Shadow that is never used, because RunShadow rejects the null
    // before calling make.
    const Shadow sh = record ? ReadCreate(reinterpret_cast<const uint8_t*>(record)) : Shadow{};
    return RunShadow(layer, record, sh, out, [&] { return MakeShadow(layer, sh, progress); });
}

PixHandle pxtAddShadow(PixHandle layer, const ShadowRecord* record, ProgressRecord* progress,
                       int32_t* out) noexcept {
    const Shadow sh = record ? ReadAdd(reinterpret_cast<const uint8_t*>(record)) : Shadow{};
    // Progress and cancelling reach only the making of the shadow; the merge after it runs without
    // either.
    return RunShadow(layer, record, sh, out, [&] { return AddShadow(layer, sh, progress); });
}
