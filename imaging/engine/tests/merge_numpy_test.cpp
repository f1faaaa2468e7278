// pixMergeLayers of random stacks (24-bit layers with and without masks and opacities, at a ratio,
// over an area) against a numpy model of the pipeline and the routines: bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pix_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The temporary folder is the channel between the two sides: the test puts the model, the spec and
// the raw pixels there, and the model leaves its result in "out". The names repeat in each round,
// so a round overwrites the files of the one before.
class MergeNumpy : public PixTest {
  protected:
    void SetUp() override {
        PixTest::SetUp();
        KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model";
    }
    void Write(const std::string& name, const Bytes& b) {
        // Raw bytes without a header, because the model loads them with np.fromfile and takes the
        // shape from the spec.
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    kv::testing::TempFolder dir_{"merge_numpy"};
};

// The model: the target over the scaled area; each drawn layer's pixels sampled at (x den / num,
// y den / num) inside the layer's rect at the zoom as the layer draw clips it; copy, mix or over by
// the weight Mul(k, m), m or k.
constexpr const char* kModel = R"(
import numpy as np, sys
d0 = sys.argv[1] + '/'
spec = [int(v) for v in open(d0 + 'spec').read().split()]
Mul = lambda a, b: (a * b + 127) // 255
InvMul = lambda a, b: ((255 - a) * b + 127) // 255
Screen = lambda a, b: a + b - Mul(a, b)
Div = lambda a, b: np.where(b == 0, 0, (a * 256) // np.maximum(b, 1))
num, den, L, T, R, B, coverage, count = spec[:8]
tl, tt, tr, tb = (num * L + den - 1) // den, (num * T + den - 1) // den, num * R // den, num * B // den
H, W = tb - tt, tr - tl
col = np.zeros((H, W, 3), np.int64)
alpha = np.zeros((H, W), np.int64)
ys, xs = np.mgrid[tt:tb, tl:tr]
sy, sx = ys * den // num, xs * den // num
at = 8
for i in range(count):
    l, t, r, b, k, masked = spec[at:at + 6]; at += 6
    w, h = r - l, b - t
    px = np.fromfile(d0 + 'l%d' % i, np.uint8).astype(np.int64).reshape(h, w, 3)
    m = np.fromfile(d0 + 'm%d' % i, np.uint8).astype(np.int64).reshape(h, w) if masked else None
    inside = (sx >= l) & (sx < r) & (sy >= t) & (sy < b)
    # the layer's rect at the zoom as the layer draw clips it: floor(left z) + ceil(width z)
    z = num / den
    zl, zt = int(np.floor(l * z)), int(np.floor(t * z))
    inside &= (xs >= zl) & (xs < zl + int(np.ceil(w * z))) & (ys >= zt) & (ys < zt + int(np.ceil(h * z)))
    cy, cx = np.clip(sy - t, 0, h - 1), np.clip(sx - l, 0, w - 1)
    s = px[cy, cx]
    if masked:
        mm = m[cy, cx]
        a = mm if k == 255 else Mul(k, mm)
    else:
        a = np.full((H, W), k, np.int64)
    if coverage:
        n = Screen(alpha, a); f = Div(a, n)
        new = col + (((s - col) * f[..., None]) >> 8)
        na = n
        if not masked and k == 255:
            new, na = s, np.full((H, W), 255, np.int64)
    else:
        new = InvMul(a[..., None], col) + Mul(a[..., None], s)
        if not masked and k == 255:
            new = s
        na = alpha
    col = np.where(inside[..., None], new, col)
    alpha = np.where(inside, na, alpha)
np.concatenate([col.ravel(), alpha.ravel()]).astype(np.uint8).tofile(d0 + 'out')
)";

// Each round builds one stack twice, as engine layers and as files for the model, then compares
// the merged colours and, where there is one, the coverage mask. The two descriptions must stay in
// step.
TEST_F(MergeNumpy, RandomStacksAreBitExact) {
    // The fixed seed makes the stacks the same on each run. Adding, removing or reordering a draw
    // changes the stacks that follow it.
    std::mt19937 rng(8591);
    Write("model.py", Bytes(kModel, kModel + std::char_traits<char>::length(kModel)));
    for (int32_t round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int32_t pw = 40, ph = 30;
        const PixHandle p = picture();
        setPicInt(p, PIX_PICTURE_WIDTH, pw);
        setPicInt(p, PIX_PICTURE_HEIGHT, ph);
        const int32_t count = 1 + static_cast<int32_t>(rng() % 4);
        const bool opaqueOnly = round % 4 == 0;  // a full opaque bottom and no masks: no coverage mask
        std::string spec;
        std::string layers;
        int32_t e = 0;
        for (int32_t i = 0; i < count; ++i) {
            PixRect r{};
            if (opaqueOnly && i == 0) {
                r = {0, 0, pw, ph};
            } else {
                const int32_t l = static_cast<int32_t>(rng() % 30), t = static_cast<int32_t>(rng() % 20);
                // Keeps the rect inside the picture with sides of at least 1: for l = 29 the width
                // is 1 to 11, so the right edge is at most 40. Braces evaluate left to right,
                // which keeps the draws in a fixed order.
                r = {l, t, l + 1 + static_cast<int32_t>(rng() % (pw - l)),
                     t + 1 + static_cast<int32_t>(rng() % (ph - t))};
            }
            const int32_t w = r.right - r.left, h = r.bottom - r.top;
            const bool masked = !opaqueOnly && rng() % 2;
            // Outside the opaque rounds, one draw in three forces 255, because the model handles
            // full opacity without a mask as a plain copy.
            const int32_t k = opaqueOnly ? 255 : (rng() % 3 ? static_cast<int32_t>(rng() % 256) : 255);
            Bytes px(static_cast<size_t>(w) * h * 3), m(static_cast<size_t>(w) * h);
            for (auto& v : px) v = static_cast<uint8_t>(rng());
            for (auto& v : m) v = static_cast<uint8_t>(rng());
            Write("l" + std::to_string(i), px);
            // Written for unmasked layers too; the model opens it only when the layer's masked
            // flag is 1.
            Write("m" + std::to_string(i), m);
            const PixHandle lh = pixCreateLayer(r.left, r.top, r.right, r.bottom, &e);
            const int32_t block = 3 + static_cast<int32_t>(rng() % 20);
            // Block sides of 3 to 22 make many layers span several blocks. They have to be set
            // before the pixels, since a new block width empties the grid.
            setInt(lh, PIX_LAYER_BLOCK_WIDTH, block);
            setInt(lh, PIX_LAYER_BLOCK_HEIGHT, block);
            pixSetLayerBits(px.data(), lh, 0, 0, w, h, w * 3, 0);
            setInt(lh, PIX_LAYER_OPACITY, k);
            if (masked) {
                const PixHandle mh = pixCreateLayer(r.left, r.top, r.right, r.bottom, &e);
                // Set before the bits are written, as blocks keep the depth they were stored at.
                setInt(mh, PIX_LAYER_BITS, 8);
                setInt(mh, PIX_LAYER_BLOCK_WIDTH, block);
                setInt(mh, PIX_LAYER_BLOCK_HEIGHT, block);
                pixSetLayerBits(m.data(), mh, 0, 0, w, h, w, 0);
                pixLayerAttachMask(lh, mh);
            }
            // Position 0 must put each new layer above the earlier ones, because the model draws
            // layer 0 first and the full opaque layer of the opaque rounds is number 0.
            pixInsertLayer(p, lh, 0);
            // Six numbers for each layer, in the order the model unpacks them: the rect, the
            // opacity and the masked flag.
            layers += " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                      std::to_string(r.right) + " " + std::to_string(r.bottom) + " " + std::to_string(k) +
                      " " + (masked ? "1" : "0");
        }
        int32_t num = 1 + static_cast<int32_t>(rng() % 3);
        // Of the nine possible ratios, 1/2 and 1/3 become 1 below, so the smallest one tested is
        // 2/3.
        const int32_t den = 1 + static_cast<int32_t>(rng() % 3);
        // at 1/2 and below unmasked layers draw from their levels (box means), which the model has not
        if (den >= 2 * num) num = den;
        // The area stays inside the 40 x 30 picture: its right edge is at most 9 + 12 + 17 = 38
        // and its bottom at most 9 + 8 + 11 = 28.
        const int32_t L = static_cast<int32_t>(rng() % 10), T = static_cast<int32_t>(rng() % 10);
        const PixRect area{L, T, L + 12 + static_cast<int32_t>(rng() % 18),
                           T + 8 + static_cast<int32_t>(rng() % 12)};
        const PixHandle merged = keepLayer(pixMergeLayers(p, num, den, nullptr, &area, 0, &e));
        ASSERT_NE(merged, 0u);
        // A merged layer carries a mask of its coverage unless the stack is opaque throughout. Its
        // presence goes into the spec and selects the model's formula: "over" with a growing
        // alpha, or a plain mix.
        const PixHandle cov = pixLayerGetMask(merged, nullptr);
        EXPECT_EQ(cov == 0, opaqueOnly);
        spec = std::to_string(num) + " " + std::to_string(den) + " " + std::to_string(area.left) + " " +
               std::to_string(area.top) + " " + std::to_string(area.right) + " " +
               std::to_string(area.bottom) + " " + (cov ? "1" : "0") + " " + std::to_string(count) + layers;
        Write("spec", Bytes(spec.begin(), spec.end()));
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + (dir_ / "model.py") + " " + dir_.path() + " 2>&1",
                              &status);
        // Has to hold before "out" is read, since a failed run could leave the previous round's
        // result in place.
        ASSERT_EQ(status, 0);
        PixRect r{};
        // Taken from the engine's result and not computed here, so the size check below also tests
        // the rounding. The model rounds the left edge up and the right edge down: 5 to 20 at 3/2
        // becomes 8 to 30.
        pixGetLayerProperty(merged, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        Bytes got(static_cast<size_t>(w) * h * 3), alpha(static_cast<size_t>(w) * h, 0);
        pixGetLayerBits(got.data(), merged, 0, 0, w, h, w * 3);
        if (cov) pixGetLayerBits(alpha.data(), cov, 0, 0, w, h, w);
        Bytes want;
        if (FILE* g = std::fopen((dir_ / "out").c_str(), "rb")) {
            // An int and not a byte, so that EOF stays distinct from the value 255.
            int c;
            while ((c = std::fgetc(g)) != EOF) want.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        // The model writes the alpha plane in both cases, as zeros without coverage, so its size
        // counts even when there is no mask.
        ASSERT_EQ(want.size(), got.size() + alpha.size());
        // Names the first differing byte by pixel: with w = 20, byte 130 is pixel 43, at (3, 2).
        for (size_t i = 0; i < got.size(); ++i) {
            if (want[i] != got[i]) {
                ADD_FAILURE() << "spec " << spec << " first colour difference at pixel " << i / 3 << " ("
                              << (i / 3) % static_cast<size_t>(w) << ", " << (i / 3) / static_cast<size_t>(w)
                              << ") got " << int(got[i]) << " want " << int(want[i]);
                break;
            }
        }
        EXPECT_EQ(Bytes(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(got.size())), got);
        if (cov) {
            EXPECT_EQ(Bytes(want.begin() + static_cast<std::ptrdiff_t>(got.size()), want.end()), alpha);
        }
    }
}

}  // namespace
}  // namespace imaging::engine::testing
