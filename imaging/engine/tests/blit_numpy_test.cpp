// The 8-bit mix and over of the routines against numpy's evaluation of the formulas over every
// (weight, destination) and (weight, destination alpha) byte pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "imaging/engine/blit.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine {
namespace {

using Bytes = std::vector<uint8_t>;

class BlitNumpy : public ::testing::Test {
  protected:
    void SetUp() override { KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model"; }
    void Write(const std::string& name, const Bytes& b) {
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    Bytes Run(const std::string& body, const std::string& out) {
        const std::string code = "import numpy as np\nd0 = '" + dir_.path() +
                                 "/'\nL = lambda n: np.fromfile(d0 + n, np.uint8).astype(np.int64)\n"
                                 "Mul = lambda a, b: (a * b + 127) // 255\n"
                                 "InvMul = lambda a, b: ((255 - a) * b + 127) // 255\n"
                                 "Screen = lambda a, b: a + b - Mul(a, b)\n"
                                 "Div = lambda a, b: np.where(b == 0, 0, (a * 256) // np.maximum(b, 1))\n" +
                                 body;
        FILE* f = std::fopen((dir_ / "model.py").c_str(), "wb");
        std::fwrite(code.data(), 1, code.size(), f);
        std::fclose(f);
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + std::string(dir_ / "model.py") + " 2>&1", &status);
        EXPECT_EQ(status, 0);
        Bytes back;
        if (FILE* g = std::fopen((dir_ / out).c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(g)) != EOF) back.push_back(static_cast<uint8_t>(c));
            std::fclose(g);
        }
        return back;
    }
    kv::testing::TempFolder dir_{"blit_numpy"};
};

TEST_F(BlitNumpy, EightBitMixAndOverOverEveryPair) {
    std::mt19937 rng(8585);
    Bytes a(65536), b(65536), s(65536), d(65536);
    for (int32_t i = 0; i < 65536; ++i) {
        a[static_cast<size_t>(i)] = static_cast<uint8_t>(i >> 8);
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        s[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
    }
    Write("a", a);
    Write("b", b);
    Write("s", s);
    Write("d", d);
    // mix(m): destination b under mask a; over(m): destination d with alpha b under mask a
    Bytes mixed = b, over = d, overAlpha = b;
    BlitContext c;
    c.destinationBits = c.sourceBits = 8;
    c.width = 256;
    c.height = 256;
    c.destinationStride = c.sourceStride = c.maskStride = c.alphaStride = 256;
    c.source = s.data();
    c.sourceMask = a.data();
    c.destination = mixed.data();
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    c.destination = over.data();
    c.destinationAlpha = overAlpha.data();
    ASSERT_EQ(SelectBlitRoutine(8, c)(c), 1);
    // the opacity form: weight Mul(k, m) with k from the row
    Bytes mixedK = b;
    BlitContext k = c;
    k.destination = mixedK.data();
    k.destinationAlpha = nullptr;
    k.opacity = 77;
    ASSERT_EQ(SelectBlitRoutine(8, k)(k), 1);

    const Bytes model =
        Run("a, b, s, d = L('a'), L('b'), L('s'), L('d')\n"
            "mix = InvMul(a, b) + Mul(a, s)\n"
            "n = Screen(b, a); f = Div(a, n)\n"
            "over = d + (((s - d) * f) >> 8)\n"
            "w = Mul(77, a)\n"
            "mixk = InvMul(w, b) + Mul(w, s)\n"
            "np.concatenate([mix, over, n, mixk]).astype(np.uint8).tofile(d0 + 'out')\n",
            "out");
    ASSERT_EQ(model.size(), 4u * 65536);
    EXPECT_EQ(Bytes(model.begin(), model.begin() + 65536), mixed);
    EXPECT_EQ(Bytes(model.begin() + 65536, model.begin() + 131072), over);
    EXPECT_EQ(Bytes(model.begin() + 131072, model.begin() + 196608), overAlpha);
    EXPECT_EQ(Bytes(model.begin() + 196608, model.end()), mixedK);
}

}  // namespace
}  // namespace imaging::engine
