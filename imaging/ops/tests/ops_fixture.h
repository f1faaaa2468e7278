// What the operation tests share: layers with pixels, pictures with and without a palette, reads of a
// whole layer, progress and cancel records that log, and the leak check of the default heap.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "imaging/ops/pixtools.h"

namespace imaging::ops::testing {

using platform::pixpltfm::PixHeapLive;

// The callbacks' log and answers.
struct CallbackLog {
    std::vector<int32_t> positions;
    int32_t cancelCalls = 0;
    int32_t cancelAfter = -1;  // cancel answers 0 this many times, then 1; -1 never

    static void Progress(int32_t position, intptr_t user) {
        reinterpret_cast<CallbackLog*>(user)->positions.push_back(position);
    }
    static int32_t Cancel(intptr_t user) {
        auto* log = reinterpret_cast<CallbackLog*>(user);
        const int32_t call = log->cancelCalls++;
        return log->cancelAfter >= 0 && call >= log->cancelAfter ? 1 : 0;
    }
    ProgressRecord Record(int32_t start = 0, int32_t end = 100) {
        return ProgressRecord{start, end, reinterpret_cast<intptr_t>(this), Progress, Cancel};
    }
};

class OpsTest : public ::testing::Test {
  protected:
    void SetUp() override { before_ = platform::pixpltfm::pixHeapLiveCount(0); }
    void TearDown() override {
        platform::pixpltfm::pixHeapFailNth(0);
        for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) pixDestroyLayer(*it);
        for (PixHandle p : pictures_) pixDestroyPicture(p);
        // A picture leaves its palette block to whoever set it.
        for (PixHandle b : palettes_) platform::pixpltfm::pixHeapFree(0, b);
        const PixHeapLive after = platform::pixpltfm::pixHeapLiveCount(0);
        EXPECT_EQ(after.blocks, before_.blocks) << "blocks left in the default heap";
        EXPECT_EQ(after.bytes, before_.bytes);
    }

    // A free layer of the size and depth, its pixels from the generator (x, y, byte index) -> byte.
    template <class F>
    PixHandle MakeLayer(int32_t w, int32_t h, int32_t bits, F&& pixel, int32_t tile = 0) {
        PixHandle l = pixCreateLayer(0, 0, w, h, nullptr);
        if (!l) return 0;
        layers_.push_back(l);
        pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), 0);
        if (tile > 0) {
            pixSetLayerProperty(l, PIX_LAYER_BLOCK_WIDTH, &tile, sizeof(tile), 0);
            pixSetLayerProperty(l, PIX_LAYER_BLOCK_HEIGHT, &tile, sizeof(tile), 0);
        }
        const int32_t B = bits / 8;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * B);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t b = 0; b < B; ++b) px[(static_cast<size_t>(y) * w + x) * B + b] = pixel(x, y, b);
        EXPECT_EQ(pixSetLayerBits(px.data(), l, 0, 0, w, h, w * B, -1), 0);
        return l;
    }
    PixHandle Noise(int32_t w, int32_t h, int32_t bits, int32_t tile = 0) {
        return MakeLayer(
            w, h, bits,
            [](int32_t x, int32_t y, int32_t b) {
                return static_cast<uint8_t>((x * 7919 + y * 104729 + b * 31 + ((x * y) >> 3)) * 2654435761u >>
                                            24);
            },
            tile);
    }
    // A layer the test made elsewhere, destroyed at the end.
    PixHandle Keep(PixHandle l) {
        if (l) layers_.push_back(l);
        return l;
    }
    // Moves the layer into a new picture (with a gray palette block when asked): the picture owns it.
    PixHandle IntoPicture(PixHandle layer, bool palette) {
        PixHandle p = pixCreatePicture(nullptr);
        pictures_.push_back(p);
        if (palette) {
            const PixHandle block = platform::pixpltfm::pixHeapAlloc(0, 1032, 0);
            auto* bytes = static_cast<uint8_t*>(platform::pixpltfm::pixHeapLock(0, block, 0));
            const int32_t count = 16;
            std::memcpy(bytes, &count, 4);
            for (int i = 0; i < 16; ++i)
                bytes[8 + 4 * i] = bytes[9 + 4 * i] = bytes[10 + 4 * i] = uint8_t(i * 17);
            platform::pixpltfm::pixHeapUnlock(0, block, 1);
            palettes_.push_back(block);
            int32_t h = static_cast<int32_t>(block);
            pixSetPictureProperty(p, PIX_PICTURE_PALETTE, &h, sizeof(h), 0);
        }
        for (auto it = layers_.begin(); it != layers_.end(); ++it)
            if (*it == layer) {
                layers_.erase(it);
                break;
            }
        EXPECT_GT(pixInsertLayer(p, layer, 0), 0);
        int32_t zero = 0;
        pixSetPictureProperty(p, PIX_PICTURE_MODIFIED, &zero, sizeof(zero), 0);
        return p;
    }

  public:
    static int32_t GetInt(PixHandle l, int32_t id) {
        int32_t v = 0x5a5a5a5a;
        pixGetLayerProperty(l, id, &v, sizeof(v), nullptr);
        return v;
    }
    static int32_t PicInt(PixHandle p, int32_t id) {
        int32_t v = 0x5a5a5a5a;
        pixGetPictureProperty(p, id, &v, sizeof(v), nullptr);
        return v;
    }
    static PixRect Rect(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        return r;
    }
    // The whole layer's pixels in packed rows.
    static std::vector<uint8_t> Pixels(PixHandle l) {
        const PixRect r = Rect(l);
        const int32_t w = r.right - r.left, h = r.bottom - r.top, B = GetInt(l, PIX_LAYER_BITS) / 8;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * B, 0xcd);
        pixGetLayerBits(px.data(), l, 0, 0, w, h, w * B);
        return px;
    }
    // Number of cells holding a block.
    static int32_t HeldBlocks(PixHandle l) {
        const PixRect r = Rect(l);
        const int32_t tw = GetInt(l, PIX_LAYER_BLOCK_WIDTH), th = GetInt(l, PIX_LAYER_BLOCK_HEIGHT);
        int32_t n = 0;
        for (int32_t y = 0; y < r.bottom - r.top; y += th)
            for (int32_t x = 0; x < r.right - r.left; x += tw)
                if (BlockRecord* b = pixLockBlock(l, x, y, nullptr)) {
                    ++n;
                    pixUnlockBlock(b, 0);
                }
        return n;
    }

  protected:
    std::vector<PixHandle> layers_;
    std::vector<PixHandle> pictures_;
    std::vector<PixHandle> palettes_;

  private:
    PixHeapLive before_;
};

}  // namespace imaging::ops::testing
