// Layer stacks from the outside: 1 to 4 layers of any depth, block size and place, with palettes,
// plain or uniform masks and opacities, merged at a ratio over a rectangle (with or without a
// background block) and rendered into a caller's block; allocations fail on request. The merged
// layer is read back and nothing is left in the heap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"

namespace {

using namespace platform::pixpltfm;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_composite", what);
}

// The result is dropped, so the run goes on whether or not the engine accepts the value.
void setInt(PixHandle l, int32_t id, int32_t v) {
    pixSetLayerProperty(l, id, &v, sizeof(v), 0);
}

// 8 and 24 stand twice, so each comes up about a third of the time and 16 and 48 about a sixth.
// The callers index with % 6, which must follow any change in length.
constexpr int32_t kBits[] = {8, 16, 24, 48, 24, 8};

// Returns 0 when the layer can't be created. The rectangle must have positive sides, since the
// buffer size below is computed from them unchecked; the caller guarantees 1 to 40 each way.
PixHandle makeLayer(fuzz::Bytes& in, int32_t bits, PixRect r) {
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
    if (!l) return 0;
    setInt(l, PIX_LAYER_BITS, bits);
    if (in.u8() % 2) {
        setInt(l, PIX_LAYER_BLOCK_WIDTH, 1 + in.u8() % 24);
        setInt(l, PIX_LAYER_BLOCK_HEIGHT, 1 + in.u8() % 24);
    }
    const int32_t w = r.right - r.left, h = r.bottom - r.top, bpp = bits > 8 ? bits / 8 : 1;
    // A null buffer with stride 0 makes the set call a fill with the given colour, so about a
    // third of the layers are uniform.
    if (in.u8() % 3 == 0) {
        pixSetLayerBits(nullptr, l, 0, 0, w, h, 0, static_cast<int32_t>(in.u32() & 0xffffff));
    } else {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
        in.take(px.data(), std::min<size_t>(px.size(), 48));
        // Only the first 48 bytes come from the input; the rest derive from them, so large layers
        // need little input and still vary. Byte 97, for example, is byte 1 plus 97, cut to 8
        // bits.
        for (size_t i = 48; i < px.size(); ++i) px[i] = static_cast<uint8_t>(px[i % 48] + i);
        // Rows are packed and the vector holds exactly w * h * bpp bytes, so a read past the last
        // row leaves the allocation.
        pixSetLayerBits(px.data(), l, 0, 0, w, h, w * bpp, -1);
    }
    return l;
}

void readBack(PixHandle l) {
    PixRect r{};
    int32_t bits = 0;
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    // Widened before subtracting, so sides far apart can't overflow 32 bits.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    check(w >= 1 && h >= 1, "merged size");
    // Larger results pass with only their size checked, which bounds the allocation below.
    if (w * h > (1 << 20)) return;
    const int32_t bpp = bits > 8 ? (bits + 7) / 8 : 1;
    std::vector<uint8_t> px(static_cast<size_t>(w * h * bpp));
    pixGetLayerBits(px.data(), l, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h),
                    static_cast<int32_t>(w * bpp));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    // Taken before anything is created, as the closing comparison expects every later allocation
    // to be gone.
    const PixHeapLive before = pixHeapLiveCount(0);
    int32_t error = 0;
    const PixHandle pic = pixCreatePicture(&error);
    if (!pic) return 0;
    const int32_t pw = 1 + in.u8() % 48, ph = 1 + in.u8() % 48;
    const int32_t pbits = kBits[in.u8() % 6];
    pixSetPictureProperty(pic, PIX_PICTURE_WIDTH, &pw, sizeof(pw), 0);
    pixSetPictureProperty(pic, PIX_PICTURE_HEIGHT, &ph, sizeof(ph), 0);
    pixSetPictureProperty(pic, PIX_PICTURE_BITS, &pbits, sizeof(pbits), 0);
    const int32_t count = 1 + in.u8() % 4;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bits = in.u8() % 3 ? pbits : kBits[in.u8() % 6];
        // A signed byte % 40 gives -39 to 39, so a layer may lie partly or wholly outside the
        // picture. With x = -39 and a width of 1 it ends at -38.
        const int32_t x = static_cast<int8_t>(in.u8()) % 40, y = static_cast<int8_t>(in.u8()) % 40;
        const PixRect r{x, y, x + 1 + in.u8() % 40, y + 1 + in.u8() % 40};
        const PixHandle l = makeLayer(in, bits, r);
        if (!l) continue;
        setInt(l, PIX_LAYER_OPACITY, in.u8());
        if (in.u8() % 4 == 0) setInt(l, PIX_LAYER_VISIBLE, 0);
        if (bits == 8 && in.u8() % 2) {
            const int32_t n = 1 + in.u8() % 256;
            std::vector<uint32_t> pal(static_cast<size_t>(n) + 1);
            // Entry 0 holds the number of colours and the colours follow, so 256 colours take 257
            // entries, or 1028 bytes.
            pal[0] = static_cast<uint32_t>(n);
            for (int32_t k = 1; k <= n; ++k) pal[static_cast<size_t>(k)] = in.u32();
            const PixHandle h = pixHeapAlloc(0, static_cast<uint32_t>(pal.size() * 4), 0);
            if (void* p = h ? pixHeapLock(0, h, 0) : nullptr) {
                std::memcpy(p, pal.data(), pal.size() * 4);
                pixHeapUnlock(0, h, 0);
                // This code doesn't free the handle once it is set on the layer; the heap count at
                // the end would show a palette that nobody took over.
                pixSetLayerProperty(l, PIX_LAYER_PALETTE, &h, sizeof(h), 0);
            } else if (h) {
                // The lock failed and no layer knows the handle yet, so it has to be freed here.
                pixHeapFree(0, h);
            }
        }
        if (in.u8() % 2) {
            const PixHandle m = makeLayer(in, 8, r);
            if (m) pixLayerAttachMask(l, m);
        }
        pixInsertLayer(pic, l, 0);
    }
    const int32_t num = 1 + in.u8() % 5, den = 1 + in.u8() % 5;
    // Left and top run from -49 to 49, right and bottom from 0 to 59, each drawn alone, so the
    // rectangle may be empty or inverted, as with left 40 and right 5.
    const PixRect area{static_cast<int8_t>(in.u8()) % 50, static_cast<int8_t>(in.u8()) % 50, in.u8() % 60,
                       in.u8() % 60};
    BlockRecord* bg = nullptr;
    if (in.u8() % 3 == 0) {
        // 384 bytes hold 8 x 8 pixels at 48 bits, the deepest entry of kBits, so whichever depth
        // is drawn below fits.
        bg = pixCreateBlock(8 * 8 * 6, 1, &error);
        if (bg) {
            bg->right = bg->bottom = 8;
            bg->bitsPerPixel = kBits[in.u8() % 6];
            bg->stride = 8 * (bg->bitsPerPixel > 8 ? bg->bitsPerPixel / 8 : 1);
            in.take(bg->data, 64);
        }
    }
    // There are at most 4 layers, so 5 is past the last one.
    const int32_t current = 1 + in.u8() % 5;
    pixSetPictureProperty(pic, PIX_PICTURE_CURRENT_LAYER, &current, sizeof(current), 0);
    if (in.u8() % 4 == 0) pixHeapFailNth(1 + in.u8() % 40);
    const PixHandle merged =
        pixMergeLayers(pic, num, den, bg, in.u8() % 2 ? &area : nullptr, in.u8() % 2, &error);
    // Disarmed straight after the merge, so a pending failure can't hit the read-back or the
    // composite below.
    pixHeapFailNth(0);
    if (merged) {
        readBack(merged);
        if (const PixHandle m = pixLayerGetMask(merged, nullptr)) readBack(m);
        pixDestroyLayer(merged);
    }
    // the composite into a caller's block
    const int32_t bb = kBits[in.u8() % 6], bw = 1 + in.u8() % 20, bh = 1 + in.u8() % 20;
    // Rows are rounded up to 4 bytes: 5 pixels at 24 bits take 15 bytes and get a stride of 16.
    const int32_t stride = ((bw * (bb > 8 ? bb / 8 : 1)) + 3) & ~3;
    if (BlockRecord* b = pixCreateBlock(stride * bh, 1 + in.u8() % 2, &error)) {
        b->left = static_cast<int8_t>(in.u8()) % 30;
        b->top = static_cast<int8_t>(in.u8()) % 30;
        b->right = b->left + bw;
        b->bottom = b->top + bh;
        b->stride = stride;
        b->bitsPerPixel = bb;
        pixGetPictureBits(b, pic, area, 0);
        // Only the sides are compared.
        check(b->right - b->left == bw && b->bottom - b->top == bh, "caller's block moved");
        pixDestroyBlock(b);
    }
    if (bg) pixDestroyBlock(bg);
    pixDestroyPicture(pic);
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
