// Sequences from the outside over a picture of small layers: masks attached, cuts, floats made,
// moved and discarded back into the picture, extra masks in and out, turned (shape) layers, rasters,
// mask merges, selections, extend and background values, merges at ratios; allocations fail on
// request. Nothing is left in the heap once the picture is destroyed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"

namespace {

using namespace platform::pixpltfm;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_masks", what);
}

// The result is dropped on purpose: the engine may refuse a value or run out of memory here, and
// the run goes on with whatever the layer then holds.
void setInt(PixHandle l, int32_t id, int32_t v) {
    pixSetLayerProperty(l, id, &v, sizeof(v), 0);
}

// The rectangle starts zeroed, so a get that writes nothing leaves width and height 0, which
// readBack reports as a bad layer size instead of working on garbage.
PixRect rectOf(PixHandle l) {
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

// The remainder keeps the sign, so x and y lie in -23..23, and adding 1 before the size byte keeps
// each side in 1..32, never empty. Bytes 0xFF, 5, 31, 0 give x = -1, y = 5, right = 31, bottom =
// 6.
PixRect someRect(fuzz::Bytes& in) {
    const int32_t x = static_cast<int8_t>(in.u8()) % 24, y = static_cast<int8_t>(in.u8()) % 24;
    return {x, y, x + 1 + in.u8() % 32, y + 1 + in.u8() % 32};
}

// Returns 0 when the layer cannot be made, which happens when a step has armed an allocation
// failure, so callers test the handle. A layer that is returned belongs to the caller until a
// picture or another layer takes it. Depth and block size are set before any pixels are written.
PixHandle makeLayer(fuzz::Bytes& in, int32_t bits, PixRect r) {
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
    if (!l) return 0;
    setInt(l, PIX_LAYER_BITS, bits);
    if (in.u8() % 2) {
        setInt(l, PIX_LAYER_BLOCK_WIDTH, 1 + in.u8() % 16);
        setInt(l, PIX_LAYER_BLOCK_HEIGHT, 1 + in.u8() % 16);
    }
    const int32_t w = r.right - r.left, h = r.bottom - r.top, bpp = bits / 8;
    switch (in.u8() % 4) {
        case 0:
            // A null pixel pointer goes with a value in the last argument; the branch that passes
            // real pixels gives -1 there.
            pixSetLayerBits(nullptr, l, 0, 0, w, h, 0, static_cast<int32_t>(in.u32() & 0xffffff));
            break;
        case 1: {
            // part of it only: the rest has no blocks
            const int32_t pw = 1 + in.u8() % w, ph = 1 + in.u8() % h;
            pixSetLayerBits(nullptr, l, 0, 0, pw, ph, 0, in.u8());
            break;
        }
        default: {
            // At most 32 bytes come from the input and the rest are derived from them, so a short
            // input still fills a whole layer. With px[1] = 10, px[33] becomes 10 * 3 + 33 = 63.
            // Buffers of 32 bytes or fewer skip the loop.
            std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
            in.take(px.data(), std::min<size_t>(px.size(), 32));
            for (size_t i = 32; i < px.size(); ++i) px[i] = static_cast<uint8_t>(px[i % 32] * 3 + i);
            pixSetLayerBits(px.data(), l, 0, 0, w, h, w * bpp, -1);
        }
    }
    if (in.u8() % 3 == 0) setInt(l, PIX_LAYER_OPACITY, in.u8());
    return l;
}

// Reads the whole layer into a buffer of exactly the computed size, so a wrong size or stray write
// in the engine shows up in the heap checks of the build. Layers above 1048576 pixels are only
// size-checked, which bounds the buffer. Depths up to 8 bits count as one byte per pixel; deeper
// ones round up.
void readBack(PixHandle l) {
    const PixRect r = rectOf(l);
    int32_t bits = 0;
    pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    check(w >= 1 && h >= 1, "layer size");
    if (w * h > (1 << 20)) return;
    const int32_t bpp = bits > 8 ? (bits + 7) / 8 : 1;
    std::vector<uint8_t> px(static_cast<size_t>(w * h * bpp));
    pixGetLayerBits(px.data(), l, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h),
                    static_cast<int32_t>(w * bpp));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    // Counted before the picture exists, so the comparison at the end covers the picture and all
    // it owns.
    const PixHeapLive before = pixHeapLiveCount(0);
    int32_t error = 0;
    const PixHandle pic = pixCreatePicture(&error);
    if (!pic) return 0;
    const int32_t pw = 40, ph = 40, bits = in.u8() % 2 ? 24 : 8;
    pixSetPictureProperty(pic, PIX_PICTURE_WIDTH, &pw, sizeof(pw), 0);
    pixSetPictureProperty(pic, PIX_PICTURE_HEIGHT, &ph, sizeof(ph), 0);
    pixSetPictureProperty(pic, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    // One to three layers of the picture's own depth. No failure is armed yet. Inserted layers are
    // not destroyed one by one: pixDestroyPicture has to take them down.
    for (int32_t i = 0, n = 1 + in.u8() % 3; i < n; ++i)
        if (const PixHandle l = makeLayer(in, bits, someRect(in))) pixInsertLayer(pic, l, 0);
    // The layer count is read again in each step because discarding a float replaces a layer and
    // the transform case adds one.
    for (int32_t step = 0; step < 24 && !in.empty(); ++step) {
        int32_t count = 0;
        pixGetPictureProperty(pic, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        if (count < 1) break;
        // Layer indexes start at 1: with count = 3, byte 7 gives 1 + 7 % 3 = 2.
        const int32_t index = 1 + in.u8() % count;
        const PixHandle l = pixGetLayer(pic, index, &error);
        if (!l) continue;
        // About one step in eight makes one of its first 24 allocations fail. It is armed after
        // the layer is fetched, so the skip above cannot leave a failure pending for the next
        // step.
        const bool fail = in.u8() % 8 == 0;
        if (fail) pixHeapFailNth(1 + in.u8() % 24);
        switch (in.u8() % 14) {
            case 0: {
                const PixRect r = in.u8() % 2 ? rectOf(l) : someRect(in);
                if (const PixHandle m = makeLayer(in, 8, r)) {
                    setInt(m, PIX_LAYER_OPACITY, 255);
                    // The mask stays ours unless the attach succeeded and the layer reports this
                    // very handle; only then is it left to the layer.
                    if (pixLayerAttachMask(l, m) != 0 || pixLayerGetMask(l, nullptr) != m) pixDestroyLayer(m);
                }
                break;
            }
            case 1: {
                // One time in four the cut gets no selection (0). The selection is destroyed after
                // the call in either case, so pixCutLayer does not take it over.
                const PixHandle s = in.u8() % 4 ? makeLayer(in, 8, someRect(in)) : 0;
                pixCutLayer(l, s);
                pixDestroyLayer(s);
                break;
            }
            case 2: {
                const PixHandle s = in.u8() % 4 ? makeLayer(in, 8, someRect(in)) : 0;
                const PixHandle f = pixCreateFloatLayer(l, s, in.u8() % 2, &error);
                pixDestroyLayer(s);
                // As with the mask, the float is destroyed here unless the layer both accepted it
                // and gives it back as its float.
                if (f && (pixLayerAttachFloat(l, f) != 0 || pixLayerGetFloat(l, nullptr) != f))
                    pixDestroyLayer(f);
                break;
            }
            case 3:
                if (const PixHandle f = pixLayerGetFloat(l, nullptr)) {
                    PixRect r = rectOf(f);
                    const int32_t dx = static_cast<int8_t>(in.u8()) % 16,
                                  dy = static_cast<int8_t>(in.u8()) % 16;
                    // All four edges move by the same amount, -15..15, so the float keeps its size
                    // and only its place changes.
                    r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
                    pixSetLayerProperty(f, PIX_LAYER_RECT, &r, sizeof(r), 0);
                }
                break;
            case 4:
                // The discard yields a separate layer m, which then takes the old layer's place in
                // the picture at the same index.
                if (const PixHandle m = pixDiscardFloatLayer(l, &error)) {
                    readBack(m);
                    int32_t at = 0;
                    pixGetLayerProperty(l, PIX_LAYER_INDEX, &at, sizeof(at), nullptr);
                    // The old layer may be destroyed only if the removal really handed it back.
                    // Otherwise the picture still holds it, so m is dropped instead.
                    if (pixRemoveLayer(pic, at, &error) == l) {
                        pixDestroyLayer(l);
                        pixInsertLayer(pic, m, at);
                    } else {
                        pixDestroyLayer(m);
                    }
                }
                break;
            case 5:
                if (const PixHandle x = makeLayer(in, 8, someRect(in))) {
                    if (in.u8() % 2) setInt(x, PIX_LAYER_OPACITY, in.u8());
                    // The handle that pixInsertMaskEx returns is the caller's to destroy.
                    // Destroying x as well could free it twice or pull it from under the layer.
                    pixDestroyLayer(pixInsertMaskEx(l, x));
                    if (pixLayerGetMask(l, nullptr) == 0 && in.u8() % 2) pixDestroyLayer(pixRemoveMaskEx(l));
                }
                break;
            case 6:
                pixDestroyLayer(pixRemoveMaskEx(l));
                break;
            case 7:
                // A layer without a mask gives handle 0 here, so the raster call is also tried on
                // no layer at all.
                pixLayerRaster(in.u8() % 2 ? l : pixLayerGetMask(l, nullptr));
                break;
            case 8:
                // This must report 0 with or without a mask, and also while an allocation failure
                // is armed.
                check(pixMergeMasks(l, pixLayerGetMask(l, nullptr)) == 0, "pixMergeMasks");
                break;
            case 9:
                setInt(l, PIX_LAYER_EXTEND, in.u8() % 2);
                setInt(l, PIX_LAYER_BACKGROUND, static_cast<int32_t>(in.u32()));
                break;
            case 10: {
                // 256 byte values cover one full turn: 64 gives pi / 2, a quarter turn. The matrix
                // holds sine and cosine in its first two rows and an offset of 0..19 per axis in
                // the third.
                const double a = in.u8() * 3.14159265358979 / 128;
                const double m[9] = {std::cos(a),
                                     std::sin(a),
                                     0,
                                     -std::sin(a),
                                     std::cos(a),
                                     0,
                                     static_cast<double>(in.u8() % 20),
                                     static_cast<double>(in.u8() % 20),
                                     1};
                if (const PixHandle t = pixTransform(l, m, 0, 0, &error)) {
                    if (in.u8() % 2) {
                        const PixRect xr = someRect(in);
                        if (const PixHandle x = makeLayer(in, 8, xr)) pixDestroyLayer(pixInsertMaskEx(t, x));
                    }
                    // Only a positive result means the picture took the layer; with 0 or a
                    // negative code it is still ours to destroy.
                    if (pixInsertLayer(pic, t, 0) <= 0) pixDestroyLayer(t);
                }
                break;
            }
            case 11: {
                // Ratios run from 1/4 to 4/1 and need not be reduced, so 2/4 occurs as well as
                // 1/2.
                const int32_t num = 1 + in.u8() % 4, den = 1 + in.u8() % 4;
                const PixRect area = someRect(in);
                if (const PixHandle merged = pixMergeLayers(
                        pic, num, den, nullptr, in.u8() % 2 ? &area : nullptr, in.u8() % 2, &error)) {
                    readBack(merged);
                    // The mask belongs to the merged layer, so it is read before that layer is
                    // destroyed and is not destroyed itself.
                    if (const PixHandle m = pixLayerGetMask(merged, nullptr)) readBack(m);
                    pixDestroyLayer(merged);
                }
                break;
            }
            case 12: {
                const PixHandle s = makeLayer(in, 8, someRect(in));
                // Only the handle that comes back is destroyed. The selection s is not touched
                // again, since the picture may now hold it.
                pixDestroyLayer(pixSetSelection(pic, s, &error));
                break;
            }
            default:
                check(pixFindLayerWithFloat(pic) >= 0, "pixFindLayerWithFloat");
                break;
        }
        // Disarms a failure that was not used up, so it cannot hit the next step's layer lookup or
        // the final merge.
        pixHeapFailNth(0);
    }
    int32_t error2 = 0;
    // A last merge of the whole picture at 1:1 with no failure armed, so whatever state the steps
    // left behind is walked once more.
    if (const PixHandle merged = pixMergeLayers(pic, 1, 1, nullptr, nullptr, 0, &error2)) {
        readBack(merged);
        pixDestroyLayer(merged);
    }
    pixDestroyPicture(pic);
    // Every layer, mask, float and selection must be gone by now. Both the block count and the
    // byte count have to match.
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
