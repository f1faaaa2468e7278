// Pixel paths from the outside: sequences of rectangles (hostile ones included), strides of either
// sign, depths and block sizes on a few layers, some sharing a store, with copies, locks, inserted
// blocks and allocations failing on request. Buffers are exactly as large as the caller's contract
// says, so any access past them is caught; every block is gone at the end.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"

namespace {

using namespace platform::pixpltfm;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_bits", what);
}

int32_t pickBits(fuzz::Bytes& in) {
    static constexpr int32_t kBits[] = {8, 16, 24, 48, 24, 8, 1, 4, 32, 0, 255};
    return kBits[in.u8() % (sizeof(kBits) / sizeof(kBits[0]))];
}

int32_t bytesPerPixel(int32_t bits) {
    return bits > 8 ? (bits + 7) / 8 : 1;
}

int32_t hostile(fuzz::Bytes& in, int32_t typical) {
    const uint8_t k = in.u8();
    if (k < 8) return INT32_MIN;
    if (k < 16) return INT32_MAX;
    return in.small(typical);
}

// a + b as the machine wraps it (a hostile record's sides).
int32_t wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t enumCount = 0;
int32_t countBlocks(BlockRecord* b, uintptr_t stopAt) {
    check(b != nullptr, "enumeration: null record");
    return ++enumCount == static_cast<int32_t>(stopAt) ? 0 : 1;
}

void step(fuzz::Bytes& in, std::vector<PixHandle>& layers) {
    int32_t error = 0;
    switch (in.u8() % 10) {
        case 0: {
            const int32_t w = 1 + in.u8() % 200 + (in.u8() % 8 == 0 ? 400 : 0), h = 1 + in.u8() % 150;
            const int32_t x = in.small(0), y = in.small(0);
            const PixHandle made = pixCreateLayer(x, y, wrap(x, w), wrap(y, h), &error);
            if (!made) break;
            const int32_t bits = pickBits(in), bw = in.small(64), bh = in.small(64);
            pixSetLayerProperty(made, PIX_LAYER_BITS, &bits, 4, 0);
            pixSetLayerProperty(made, PIX_LAYER_BLOCK_WIDTH, &bw, 4, 0);
            pixSetLayerProperty(made, PIX_LAYER_BLOCK_HEIGHT, &bh, 4, 0);
            layers.push_back(made);
            break;
        }
        case 1:
        case 2:
        case 3: {
            if (layers.empty()) break;
            const PixHandle l = layers[in.u8() % layers.size()];
            int32_t bits = 24;
            pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, nullptr);
            const int32_t bpp = bytesPerPixel(bits);
            const int32_t left = in.small(0), top = in.small(0);
            const int32_t w = 1 + in.u8() % 80, h = 1 + in.u8() % 60;
            const int32_t pad = in.u8() % 6;
            const bool up = in.u8() % 2;
            const int64_t row = int64_t{w} * bpp + pad;
            std::vector<uint8_t> buf(static_cast<size_t>(row * h));
            in.take(buf.data(), std::min<size_t>(buf.size(), 64));
            uint8_t* base = up ? buf.data() + row * (h - 1) : buf.data();
            const int32_t stride = static_cast<int32_t>(up ? -row : row);
            const bool read = in.u8() % 2;
            const int32_t r =
                read ? pixGetLayerBits(base, l, left, top, wrap(left, w), wrap(top, h), stride)
                     : pixSetLayerBits(base, l, left, top, wrap(left, w), wrap(top, h), stride, in.i32());
            check(r == 0 || r == PIX_ERR_BADARG || r == PIX_ERR_NOBUFFER || r == PIX_ERR_NOMEM,
                  "bits: result");
            break;
        }
        case 4: {
            if (layers.empty()) break;
            // A fill over any rectangle, hostile ones included; or rows with a hostile stride.
            const PixHandle l = layers[in.u8() % layers.size()];
            const int32_t a = hostile(in, 0), b = hostile(in, 0), c = hostile(in, 50), d = hostile(in, 50);
            if (in.u8() % 2) {
                check(pixSetLayerBits(nullptr, l, a, b, c, d, 0, in.i32()) <= 0, "fill: result");
            } else {
                // Strides no buffer can have: refused before any row is touched.
                uint8_t one[8] = {};
                const int32_t s = in.u8() % 2 ? INT32_MIN : 0;
                const int32_t r = pixGetLayerBits(one, l, a, b, c, d, s);
                check(r == 0 || r == PIX_ERR_BADARG, "hostile read: result");
            }
            break;
        }
        case 5: {
            if (layers.size() < 2) break;
            // Two layers share the store of the first (through a copy made with its pixels).
            const PixHandle c = pixCloneLayer(layers[in.u8() % layers.size()], in.u8() % 2, &error);
            if (c) layers.push_back(c);
            break;
        }
        case 6: {
            if (layers.empty()) break;
            BlockRecord* b = pixLockBlock(layers[in.u8() % layers.size()], in.small(0), in.small(0), &error);
            // Blocks of this input may carry any stride: only the first byte is surely theirs.
            if (b && b->data) b->data[0] ^= 1;
            if (b) pixUnlockBlock(b, in.u8() % 2);
            break;
        }
        case 7: {
            if (layers.empty()) break;
            enumCount = 0;
            const int32_t r = pixEnumBlocks(layers[in.u8() % layers.size()], countBlocks, in.u8() % 4);
            check(r == 0 || r == -1, "enumeration: result");
            break;
        }
        case 8: {
            if (layers.empty()) break;
            const int32_t size = in.u8() % 2 ? 0 : static_cast<int32_t>(in.u16());
            BlockRecord* b = pixCreateBlock(size, 1 + in.u8() % 7, &error);
            if (!b) break;
            b->left = in.small(0);
            b->top = in.small(0);
            b->right = wrap(b->left, in.small(64));
            b->bottom = wrap(b->top, in.small(64));
            b->stride = in.small(64);
            BlockRecord* got = pixInsertBlock(b, layers[in.u8() % layers.size()], &error);
            if (got && got != b) {
                pixUnlockBlock(got, 0);
                pixDestroyBlock(got);
            }
            if (got) {
                pixUnlockBlock(b, 1);
            } else {
                pixDestroyBlock(b);
            }
            break;
        }
        case 9:
            pixHeapFailNth(in.u8() % 16);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    std::vector<PixHandle> layers;
    const PixHeapLive before = pixHeapLiveCount(0);
    for (int steps = 0; !in.empty() && steps < 400; ++steps) step(in, layers);
    pixHeapFailNth(0);
    for (PixHandle l : layers) pixDestroyLayer(l);
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
