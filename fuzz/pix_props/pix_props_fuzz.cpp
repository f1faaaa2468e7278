// Property paths from the outside: ids, sizes and values on layers, pictures, blocks and stale or
// made-up handles, with layer-list moves between them and allocations failing on request. A get
// never writes past the size it is given; every block the input made is gone at its end.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"

namespace {

using namespace platform::pixpltfm;

// Reads the input as a program of up to 1000 steps, each picking one of twelve cases by its next
// byte. Created and cloned objects go into the lists in Run, and later steps draw targets from
// those lists, so an early step decides what the later ones can reach. Most results are ignored: a
// step fails only on the checks made after a get. The balance of the heap is judged once, after
// the teardown.
void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_props", what);
}

// Weights the draw towards narrow ranges: -101 to -120, -201 to -217, -301 to -315 and 101 to 116.
// For example, k = 100 gives 100 % 17 = 15, so -216. Values from 240 up take any 32-bit id.
int32_t pickId(fuzz::Bytes& in) {
    const uint8_t k = in.u8();
    if (k < 96) return -101 - k % 20;
    if (k < 160) return -201 - k % 17;
    if (k < 192) return -301 - k % 15;
    if (k < 224) return 101 + k % 16;
    return k < 240 ? 10003 : in.i32();
}

// The handle lists only grow: a destroyed object keeps its entry, which is how stale handles reach
// later calls. Blocks holds only those no layer took.
struct Run {
    std::vector<PixHandle> layers, pictures;
    std::vector<BlockRecord*> blocks;
};

// An empty list falls through to the next test: k = 50 without layers gives a picture, and with
// both lists empty it gives 0. From 230 up the handle is made up from raw input.
PixHandle pick(fuzz::Bytes& in, const Run& r) {
    const uint8_t k = in.u8();
    if (k < 100 && !r.layers.empty()) return r.layers[in.u8() % r.layers.size()];
    if (k < 200 && !r.pictures.empty()) return r.pictures[in.u8() % r.pictures.size()];
    return k < 230 ? 0 : in.u32();
}

void step(fuzz::Bytes& in, Run& r) {
    uint8_t value[600];
    int32_t error = 0;
    switch (in.u8() % 12) {
        case 0: {
            const int32_t l = in.small(0), t = in.small(0);
            // Adds as unsigned because signed overflow is undefined. The far edge may wrap:
            // 2147483647 + 1 becomes -2147483648.
            const auto wrap = [](int32_t a, int32_t b) {
                return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
            };
            const PixHandle h = pixCreateLayer(l, t, wrap(l, in.small(40)), wrap(t, in.small(30)), &error);
            if (h) r.layers.push_back(h);
            break;
        }
        case 1:
            if (const PixHandle h = pixCreatePicture(&error)) r.pictures.push_back(h);
            break;
        case 2:
        case 3: {
            const PixHandle h = pick(in, r);
            const int32_t id = pickId(in);
            const int32_t size = in.u8() % 4 == 0 ? in.small(4) : static_cast<int32_t>(in.u8()) * 2;
            in.take(value, sizeof(value));
            const bool null = in.u8() % 16 == 0;
            if (id == PIX_LAYER_PALETTE || id == PIX_PICTURE_EXTRA_LAYER || id == PIX_PICTURE_OWNED_BLOCK) {
                // These hand a block to the object, which frees it: only blocks the caller owns
                // may be given, and this input owns none.
                std::memset(value, 0, 4);
            }
            const int32_t extra = in.i32();
            // Sizes bigger than the buffer are never given: the caller's contract.
            const int32_t given =
                size > static_cast<int32_t>(sizeof(value)) ? static_cast<int32_t>(sizeof(value)) : size;
            // The setter is chosen apart from the handle, so a picture can reach the layer setter
            // and the other way round.
            if (in.u8() % 2) {
                pixSetLayerProperty(h, id, null ? nullptr : value, given, extra);
            } else {
                pixSetPictureProperty(h, id, null ? nullptr : value, given, extra);
            }
            break;
        }
        case 4:
        case 5: {
            const PixHandle h = pick(in, r);
            const int32_t id = pickId(in);
            // Gives odd sizes from 1 to 511, so at least 89 of the 600 bytes stay behind the
            // buffer as a guard for the loop below.
            const int32_t size = static_cast<int32_t>(in.u8()) * 2 + 1;
            std::memset(value, 0xA7, sizeof(value));
            int32_t got = 0;
            const int32_t n = in.u8() % 2 ? pixGetLayerProperty(h, id, value, size, &got)
                                          : pixGetPictureProperty(h, id, value, size, &got);
            // A result of 4 is accepted even when size is 1 or 3; the guard bytes still have to be
            // intact then.
            check(n <= size || n == 4, "a get reported more than its buffer");
            for (int32_t i = size; i < static_cast<int32_t>(sizeof(value)); ++i)
                check(value[i] == 0xA7, "a get wrote past its size");
            break;
        }
        case 6: {
            if (r.pictures.empty() || r.layers.empty()) break;
            const PixHandle p = r.pictures[in.u8() % r.pictures.size()];
            const PixHandle l = r.layers[in.u8() % r.layers.size()];
            pixInsertLayer(p, l, in.small(1));
            break;
        }
        case 7: {
            if (r.pictures.empty()) break;
            // A removed layer is the caller's (layers of picture copies were never listed).
            const PixHandle p = r.pictures[in.u8() % r.pictures.size()];
            const int32_t index = in.small(1);
            // Nothing looks for duplicates, so a layer already in the list can be entered again
            // and then be destroyed twice at the end.
            if (const PixHandle l = pixRemoveLayer(p, index, &error)) r.layers.push_back(l);
            break;
        }
        case 8: {
            const PixHandle h = pick(in, r);
            const PixHandle c =
                in.u8() % 2 ? pixCloneLayer(h, in.u8() % 2, &error) : pixClonePicture(h, in.u8() % 2, &error);
            // The source may be of either kind or stale, so the clone is filed by its own type and
            // not by the call that made it.
            if (c && pixCheckBaseObjectType(c, 0)) r.layers.push_back(c);
            if (c && pixCheckBaseObjectType(c, 1)) r.pictures.push_back(c);
            break;
        }
        case 9: {
            const PixHandle h = pick(in, r);
            if (in.u8() % 2) {
                pixDestroyLayer(h);
            } else {
                pixDestroyPicture(h);
            }
            break;
        }
        case 10: {
            BlockRecord* b = pixCreateBlock(in.u8(), in.small(1), &error);
            if (b) {
                b->right = in.u8() % 3 ? 256 : in.small(4);
                b->bottom = 256;
                b->stride = in.small(3);
                if (!r.layers.empty() && in.u8() % 2) {
                    BlockRecord* got = pixInsertBlock(b, r.layers[in.u8() % r.layers.size()], &error);
                    // A block other than b coming back is the caller's to free. Once the layer has
                    // taken b, the break skips the push below, or the teardown would destroy a
                    // block it no longer owns. With a null result b stays with the caller and is
                    // listed.
                    if (got && got != b) {
                        pixUnlockBlock(got, 0);
                        pixDestroyBlock(got);
                    }
                    if (got) {
                        pixUnlockBlock(b, 0);
                        break;
                    }
                }
                r.blocks.push_back(b);
            }
            break;
        }
        case 11:
            // Takes effect in later steps, as this one calls nothing else.
            pixHeapFailNth(in.u8() % 8);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    Run r;
    const PixHeapLive before = pixHeapLiveCount(0);
    for (int steps = 0; !in.empty() && steps < 1000; ++steps) step(in, r);
    // Turned off first so that a pending failure cannot disturb the teardown.
    pixHeapFailNth(0);
    // The layer list may still name layers that were inserted into these pictures, so the destroy
    // calls after this loop have to cope with handles that are already gone.
    for (PixHandle p : r.pictures) pixDestroyPicture(p);
    for (PixHandle l : r.layers) pixDestroyLayer(l);
    for (BlockRecord* b : r.blocks) pixDestroyBlock(b);
    // The vectors in r are still alive here, so the count must not include their storage.
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
