// Merged layer stacks against Pillow's alpha_composite of the same RGBA layers (masks as alpha,
// opacity folded in).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/layer.h"
#include "imaging/engine/picture.h"
#include "pix_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;
// Neither size is a multiple of the 16-pixel blocks used below: 53 is three blocks and 5 pixels,
// 37 is two blocks and 5, so cut-off edge cells are covered too.
constexpr int32_t kW = 53, kH = 37;

// One layer as plain data, from which both Build and Model start. Rows have no padding, with three
// bytes a pixel for the colour and one for the mask; a stack lists its layers bottom first.
struct StackLayer {
    PixRect rect;
    int32_t opacity;
    Bytes rgb, mask;  // over the layer's rect
};

// RandomStack makes the layers, Build turns them into an engine picture and Model has Pillow
// composite the same data. The tests render or merge the picture and compare the two results.
class PillowComposite : public PixTest {
  protected:
    void SetUp() override {
        PixTest::SetUp();
        KV_NEED(kv::testing::HavePythonModule("PIL")) << "Pillow is the model";
    }

    static void Write(const std::string& path, const Bytes& b) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }

    // Pillow's composite of the stack over a start image (opaque or transparent): RGBA bytes.
    Bytes Model(const std::vector<StackLayer>& stack, bool opaqueStart, const Bytes& start) {
        // The model is a Python script put together as text, with the pixels handed over in raw
        // files next to it.
        std::string code = "from PIL import Image\nimport numpy as np\n";
        // The canvas starts as all zeros, which is fully transparent; an opaque start then
        // overwrites the colour and sets alpha to 255.
        code += "acc = np.zeros((" + std::to_string(kH) + ", " + std::to_string(kW) + ", 4), np.uint8)\n";
        if (opaqueStart) {
            Write(dir_ / "start.raw", start);
            code += "acc[:, :, :3] = np.fromfile('" + std::string(dir_ / "start.raw") +
                    "', np.uint8).reshape(" + std::to_string(kH) + ", " + std::to_string(kW) +
                    ", 3)\nacc[:, :, 3] = 255\n";
        }
        code += "img = Image.fromarray(acc, 'RGBA')\n";
        for (size_t i = 0; i < stack.size(); ++i) {
            const StackLayer& l = stack[i];
            const int32_t w = l.rect.right - l.rect.left, h = l.rect.bottom - l.rect.top;
            Bytes rgba(static_cast<size_t>(w) * h * 4);
            for (size_t p = 0; p < static_cast<size_t>(w) * h; ++p) {
                rgba[p * 4] = l.rgb[p * 3];
                rgba[p * 4 + 1] = l.rgb[p * 3 + 1];
                rgba[p * 4 + 2] = l.rgb[p * 3 + 2];
                // Mask and opacity become one alpha, rounded to nearest: a mask of 200 at opacity
                // 128 gives (25600 + 127) / 255 = 100.
                rgba[p * 4 + 3] = static_cast<uint8_t>((l.mask[p] * l.opacity + 127) / 255);
            }
            const std::string f = dir_ / ("l" + std::to_string(i) + ".raw");
            Write(f, rgba);
            // alpha_composite needs two images of equal size, so the layer is placed on a
            // transparent canvas as large as the picture.
            code += "a = np.zeros((" + std::to_string(kH) + ", " + std::to_string(kW) + ", 4), np.uint8)\n";
            code += "a[" + std::to_string(l.rect.top) + ":" + std::to_string(l.rect.bottom) + ", " +
                    std::to_string(l.rect.left) + ":" + std::to_string(l.rect.right) + "] = np.fromfile('" +
                    f + "', np.uint8).reshape(" + std::to_string(h) + ", " + std::to_string(w) + ", 4)\n";
            // The result so far lies below and the new layer on top, so the loop has to run from
            // the bottom of the stack upwards.
            code += "img = Image.alpha_composite(img, Image.fromarray(a, 'RGBA'))\n";
        }
        const std::string out = dir_ / "out.raw";
        code += "np.asarray(img).tofile('" + out + "')\n";
        Write(dir_ / "model.py", Bytes(code.begin(), code.end()));
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + std::string(dir_ / "model.py") + " 2>&1", &status);
        // A fatal assertion cannot be used in a function that returns a value. The callers
        // therefore check the size of the returned bytes before they index them.
        EXPECT_EQ(status, 0);
        Bytes back;
        if (FILE* g = std::fopen(out.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        return back;
    }

    // The caller's generator has a fixed seed, so a failing stack comes back on the next run. The
    // order of the draws decides the layers: adding or moving one changes all that follow.
    static std::vector<StackLayer> RandomStack(std::mt19937& rng, int32_t count) {
        std::vector<StackLayer> out;
        for (int32_t i = 0; i < count; ++i) {
            StackLayer l;
            const int32_t l0 = static_cast<int32_t>(rng() % 20), t0 = static_cast<int32_t>(rng() % 15);
            // The remainders keep the layer inside the canvas. With a left edge of 19 the random
            // part is 0 to 24, so the right edge lies between 29 and 53. Layers are at least 10
            // wide and 8 high.
            l.rect = {l0, t0, l0 + 10 + static_cast<int32_t>(rng() % (kW - l0 - 9)),
                      t0 + 8 + static_cast<int32_t>(rng() % (kH - t0 - 7))};
            // Layers at even positions get an opacity from 128 to 255, those at odd positions 255.
            // A stack of one is therefore drawn from the first range.
            l.opacity = i % 2 ? 255 : 128 + static_cast<int32_t>(rng() % 128);
            const size_t n = static_cast<size_t>(l.rect.right - l.rect.left) * (l.rect.bottom - l.rect.top);
            l.rgb.resize(n * 3);
            l.mask.resize(n);
            for (auto& v : l.rgb) v = static_cast<uint8_t>(rng());
            for (auto& v : l.mask) v = static_cast<uint8_t>(rng());
            out.push_back(std::move(l));
        }
        return out;
    }

    PixHandle Build(const std::vector<StackLayer>& stack, const Bytes* opaqueBottom) {
        const PixHandle p = picture();
        setPicInt(p, PIX_PICTURE_WIDTH, kW);
        setPicInt(p, PIX_PICTURE_HEIGHT, kH);
        int32_t e = 0;
        // The opaque layer is inserted first so that it lies under the stack. Without it, parts of
        // the picture stay uncovered, which is what the merge test needs.
        if (opaqueBottom) {
            const PixHandle b = pixCreateLayer(0, 0, kW, kH, &e);
            pixSetLayerBits(opaqueBottom->data(), b, 0, 0, kW, kH, kW * 3, 0);
            pixInsertLayer(p, b, 0);
        }
        for (const StackLayer& l : stack) {
            const int32_t w = l.rect.right - l.rect.left, h = l.rect.bottom - l.rect.top;
            const PixHandle h1 = pixCreateLayer(l.rect.left, l.rect.top, l.rect.right, l.rect.bottom, &e);
            // Small blocks make a layer span several cells, whose borders start at the layer's own
            // corner and so rarely line up with those of the target.
            setInt(h1, PIX_LAYER_BLOCK_WIDTH, 16);
            setInt(h1, PIX_LAYER_BLOCK_HEIGHT, 16);
            // Pixels are addressed from the layer's own corner, not from the picture's.
            pixSetLayerBits(l.rgb.data(), h1, 0, 0, w, h, w * 3, 0);
            setInt(h1, PIX_LAYER_OPACITY, l.opacity);
            // The mask has the rect and block size of its layer, at 8 bits, and is attached before
            // the layer goes into the picture.
            const PixHandle m = pixCreateLayer(l.rect.left, l.rect.top, l.rect.right, l.rect.bottom, &e);
            setInt(m, PIX_LAYER_BITS, 8);
            setInt(m, PIX_LAYER_BLOCK_WIDTH, 16);
            setInt(m, PIX_LAYER_BLOCK_HEIGHT, 16);
            pixSetLayerBits(l.mask.data(), m, 0, 0, w, h, w, 0);
            pixLayerAttachMask(h1, m);
            pixInsertLayer(p, h1, 0);
        }
        return p;
    }

    // Holds the script, the raw inputs and the output. Repeated Model calls in one test write to
    // the same names.
    kv::testing::TempFolder dir_{"pillow_composite"};
};

// One masked layer over an opaque one is within 1; every further layer may add its own rounding of
// 1 (mix rounds its two table products apart), so a stack of n is within n: measured worst 1, 2, 3, 4,
// 4, 4 for 1 to 6 layers. A mix rounded once would stay within 1, but the tables' formula is kept.
TEST_F(PillowComposite, MixPathWithinOneALayer) {
    std::mt19937 rng(8501);
    // Three different single layers test the bound of 1, then deeper stacks test that it grows by
    // no more than 1 for each layer.
    for (const int32_t count : {1, 1, 1, 2, 3}) {
        const auto stack = RandomStack(rng, count);
        Bytes bottom(static_cast<size_t>(kW) * kH * 3);
        for (auto& v : bottom) v = static_cast<uint8_t>(rng());
        const PixHandle p = Build(stack, &bottom);
        int32_t e = 0;
        const PixHandle d = keepLayer(pixCreateLayer(0, 0, kW, kH, &e));
        pixSetLayerBits(nullptr, d, 0, 0, kW, kH, 0, 0);
        {
            // The braces release both locks before the pixels are read back.
            ObjectLock<Picture> pic(p, 0);
            ObjectLock<Layer> dl(d, 1);
            pic->Render(*dl.get(), {0, 0, kW, kH}, 1, 1, nullptr, 1, 0);
        }
        Bytes got(static_cast<size_t>(kW) * kH * 3);
        pixGetLayerBits(got.data(), d, 0, 0, kW, kH, kW * 3);
        const Bytes want = Model(stack, true, bottom);
        // An empty or short result stops the test here, before the loop below would read past its
        // end.
        ASSERT_EQ(want.size(), static_cast<size_t>(kW) * kH * 4);
        int32_t worst = 0;
        for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i)
            for (int32_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(got[i * 3 + c] - want[i * 4 + c]));
        EXPECT_LE(worst, count) << count << " layers";
    }
}

TEST_F(PillowComposite, OverPathAlphaExactColourWithinTableRounding) {
    std::mt19937 rng(8502);
    for (int32_t round = 0; round < 3; ++round) {
        const auto stack = RandomStack(rng, 2 + round);
        const PixHandle p = Build(stack, nullptr);
        int32_t e = 0;
        // With no opaque bottom, the merge returns its coverage as a mask, which is compared with
        // the alpha channel of the model.
        const PixHandle m = keepLayer(pixMergeLayers(p, 1, 1, nullptr, nullptr, 0, &e));
        ASSERT_NE(m, 0u);
        const PixHandle cov = pixLayerGetMask(m, nullptr);
        ASSERT_NE(cov, 0u);
        Bytes got(static_cast<size_t>(kW) * kH * 3), alpha(static_cast<size_t>(kW) * kH);
        pixGetLayerBits(got.data(), m, 0, 0, kW, kH, kW * 3);
        pixGetLayerBits(alpha.data(), cov, 0, 0, kW, kH, kW);
        const Bytes want = Model(stack, false, {});
        ASSERT_EQ(want.size(), static_cast<size_t>(kW) * kH * 4);
        int32_t alphaOff = 0, worstHigh = 0, worstLow = 0;
        for (size_t i = 0; i < static_cast<size_t>(kW) * kH; ++i) {
            // Adds 1 for each pixel whose alpha differs; none may.
            alphaOff += alpha[i] != want[i * 4 + 3];
            // An uncovered pixel has no meaningful colour, so its channels are not compared.
            if (alpha[i] == 0) continue;
            for (int32_t c = 0; c < 3; ++c) {
                // Compositing over a transparent start divides the colour by the resulting alpha,
                // which enlarges rounding: one unit grows to about 255 / 96 = 2.7 at alpha 96 and
                // more below. Hence a separate, wider bound for faint pixels.
                const int32_t diff = std::abs(got[i * 3 + c] - want[i * 4 + c]);
                (alpha[i] >= 96 ? worstHigh : worstLow) =
                    std::max(alpha[i] >= 96 ? worstHigh : worstLow, diff);
            }
        }
        EXPECT_EQ(alphaOff, 0) << "round " << round;
        EXPECT_LE(worstHigh, 2) << "round " << round;
        EXPECT_LE(worstLow, 5) << "round " << round;
    }
}

}  // namespace
}  // namespace imaging::engine::testing
