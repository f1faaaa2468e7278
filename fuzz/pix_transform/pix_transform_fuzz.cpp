// Layer transforms from the outside: a matrix (hostile doubles included), a small layer of any depth,
// block size and position, with or without a mask, a crop, the widen flag, and allocations failing
// on request. The result and its mask are read back and rasterised; nothing is left in the heap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"

namespace {

using namespace platform::pixpltfm;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_transform", what);
}

// The selector byte modulo 14 makes about half of all values ordinary: cases 0 to 6 give the
// special ones and the other seven remainders fall to the default, a 16-bit integer over 4096.
// That spans -8 to just under 8, so 2048 becomes 0.5 and -4096 becomes -1.
double value(fuzz::Bytes& in) {
    switch (in.u8() % 14) {
        case 0:
            return std::nan("");
        case 1:
            return std::numeric_limits<double>::infinity() * (in.u8() % 2 ? 1 : -1);
        case 2: {
            // Set to 0 first so that bytes the input can't supply are still defined; the eight raw
            // bytes may spell any double, NaNs and denormals included.
            double d = 0;
            in.take(&d, sizeof d);
            return d;
        }
        case 3:
            return 0.0;
        case 4:
            // At most 1.28e-8 in size, so a matrix can be almost singular without holding an exact
            // zero.
            return 1e-10 * static_cast<int8_t>(in.u8());
        case 5:
            return 1.0;
        case 6:
            return -1.0;
        default:
            return static_cast<int16_t>(in.u16()) / 4096.0;
    }
}

void setInt(PixHandle l, int32_t id, int32_t v) {
    pixSetLayerProperty(l, id, &v, sizeof(v), 0);
}

void readBack(PixHandle l) {
    // Zeros here mean that a property read which writes nothing gives a width of 0 and fails the
    // size check below.
    PixRect r{};
    int32_t bits = 0;
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    // Widened before subtracting: edges near opposite ends of the 32-bit range would overflow an
    // int32_t.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    check(w >= 1 && h >= 1 && w <= PIX_MAX_SIDE && h <= PIX_MAX_SIDE, "result size");
    // Results above 4,194,304 pixels are checked for size only, which bounds the buffer below.
    if (w * h > (1 << 22)) return;
    // Depth rounded up to whole bytes: 24 bits give 3 and 48 give 6, while 8 or fewer give 1.
    const int32_t bpp = bits > 8 ? (bits + 7) / 8 : 1;
    std::vector<uint8_t> px(static_cast<size_t>(w * h * bpp));
    pixGetLayerBits(px.data(), l, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h),
                    static_cast<int32_t>(w * bpp));
}

// A value near `base` (computed wide, kept in 32 bits).
int32_t near(fuzz::Bytes& in, int64_t base) {
    // The sum is made in 64 bits and then pinned to the int32_t limits, so a base near the edge
    // saturates instead of wrapping.
    const int64_t v = base + in.small(0);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const PixHeapLive before = pixHeapLiveCount(0);
    static constexpr int32_t kBits[] = {8, 16, 24, 48, 24, 32};
    const int32_t bits = kBits[in.u8() % 6];
    const int32_t x = in.small(0), y = in.small(0);
    // 40 is the largest width or height chosen below, so x + w and y + h can't overflow once this
    // passes.
    if (int64_t{x} + 40 > INT32_MAX || int64_t{y} + 40 > INT32_MAX) return 0;
    const int32_t w = 1 + in.u8() % 40, h = 1 + in.u8() % 40;
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(x, y, x + w, y + h, &error);
    if (!l) return 0;
    setInt(l, PIX_LAYER_BITS, bits);
    if (in.u8() % 2) {
        setInt(l, PIX_LAYER_BLOCK_WIDTH, 1 + in.u8() % 32);
        setInt(l, PIX_LAYER_BLOCK_HEIGHT, 1 + in.u8() % 32);
    }
    const int32_t bpp = bits / 8;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    // At most 64 bytes come from the input and the rest of the layer stays zero. A 40 by 40 layer
    // of 48 bits needs 9600 bytes, which would otherwise eat the input meant for the matrices.
    in.take(px.data(), std::min<size_t>(px.size(), 64));
    pixSetLayerBits(px.data(), l, 0, 0, w, h, w * bpp, -1);
    if (in.u8() % 3 == 0) {
        const PixHandle m = pixCreateLayer(x, y, x + w, y + h, &error);
        setInt(m, PIX_LAYER_BITS, 8);
        pixSetLayerBits(nullptr, m, 0, 0, w, h, 0, in.u8());
        pixLayerAttachMask(l, m);
    }
    for (int round = 0; round < 3 && !in.empty(); ++round) {
        double matrix[9];
        for (double& v : matrix) v = value(in);
        const PixRect crop{near(in, x), near(in, y), near(in, int64_t{x} + 20), near(in, int64_t{y} + 20)};
        if (in.u8() % 4 == 0) pixHeapFailNth(1 + in.u8() % 12);
        const PixHandle t =
            pixCropTransform(l, in.u8() % 2 ? &crop : nullptr, matrix, in.u8() % 2, 0, &error);
        // Disarmed before the result is read, so that a failure still pending can't hit the reads
        // or a later round.
        pixHeapFailNth(0);
        // A refused or failed transform is a valid outcome; whatever it left allocated shows in
        // the count at the end.
        if (!t) continue;
        readBack(t);
        if (const PixHandle m = pixLayerGetMask(t, nullptr)) {
            pixLayerRaster(m);
            readBack(m);
        }
        // The mask isn't destroyed separately: the final count balances only if it goes with its
        // layer.
        pixDestroyLayer(t);
    }
    pixDestroyLayer(l);
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
