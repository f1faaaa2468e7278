// The cross-fade: the formula at every percent on random 24- and 32-bit pictures, the fourth bytes, the
// vector kernels against the scalar twin, and the refusals.
#include "slideshow/effects/cross_fade.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects_test_support.h"
#include "platform/com/ptr.h"
#include "platform/win32/strings.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// Tests the cross-fade from single values up to whole surfaces. formula is the reference: each
// picture is scaled by 64, its share at percent a is rounded to the nearest whole number, and the
// sum is shifted back, so 0 % gives f and 100 % gives s exactly. AlphaBlendSurfaces is held
// against it on surfaces, and the SSE2 and AVX2 rows are held against the scalar row. The row
// kernels take tables made for one percent, so MakeCrossFadeTables has to run before them whenever
// the percent changes.
int formula(int f, int s, int a) {
    auto r = [a](int v) { return (64 * a * v + 50) / 100; };
    return (64 * f + 1 - r(f) + r(s)) >> 6;
}

class CrossFade : public EngineTest {};

// All other fields stay zero; these tests vary nothing but the duration.
tag_EffectRunDesc fadeDesc(DWORD total) {
    tag_EffectRunDesc d{};
    d.effect.type = LUMEFFECT::kTransition;
    d.dwTotal = total;
    return d;
}

TEST_F(CrossFade, EveryPercentMatchesTheFormulaAndKeepsFourthBytes) {
    for (int bits : {24, 32}) {
        const int w = 37, h = 5, bpp = bits / 8;
        // adopt takes over the reference, so a and b are released by themselves. out stays a raw
        // pointer because the blend is given its address.
        auto a = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, bits));
        auto b = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, bits));
        IDirectDrawSurface* out = NewSurface(w, h, bits);
        const std::vector<uint8_t> f = Noise(w * h * bpp, 11), s = Noise(w * h * bpp, 12),
                                   o = Noise(w * h * bpp, 13);
        SetSurfacePixels(a.get(), f);
        SetSurfacePixels(b.get(), s);
        for (int p = 0; p <= 100; ++p) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << p << "%");
            // The output is refilled before each percent, so fourth bytes left alone can be told
            // from ones written by an earlier pass.
            SetSurfacePixels(out, o);
            // With a total of 100 the elapsed time is the percent itself.
            ASSERT_TRUE(AlphaBlendSurfaces(fadeDesc(100), a.get(), b.get(), &out, static_cast<DWORD>(p)));
            const std::vector<uint8_t> got = SurfacePixels(out);
            for (size_t i = 0; i < got.size(); ++i) {
                // In 32-bit pictures the fourth byte is neither blended nor copied: it must keep
                // the value the output had before.
                const int expected = (bpp == 4 && i % 4 == 3) ? o[i] : formula(f[i], s[i], p);
                ASSERT_EQ(got[i], expected) << "byte " << i;
            }
            // Repeats the two ends without formula, so a mistake shared by formula and the blend
            // cannot hide there.
            if (p == 0 || p == 100) {
                for (size_t i = 0; i < got.size(); ++i)
                    if (bpp == 3 || i % 4 != 3) {
                        ASSERT_EQ(got[i], p == 0 ? f[i] : s[i]);
                    }
            }
            EXPECT_EQ(SurfacePixels(a.get()), f);
            EXPECT_EQ(SurfacePixels(b.get()), s);
        }
        // The percent is MulDiv(e, 100, T): 1 of 3 is 33 %, 2 of 3 is 67 %.
        SetSurfacePixels(out, o);
        ASSERT_TRUE(AlphaBlendSurfaces(fadeDesc(3), a.get(), b.get(), &out, 2));
        EXPECT_EQ(SurfacePixels(out)[0], formula(f[0], s[0], platform::win32::MulDiv(2, 100, 3)));
        out->Release();  // AlphaBlendSurfaces takes it in and out
    }
}

TEST_F(CrossFade, WorkedValues) {
    // f = 100, s = 200 at 27 %: r(100) = 1728, r(200) = 3456, (6400 + 1 - 1728 + 3456) >> 6 = 127.
    EXPECT_EQ(formula(100, 200, 27), 127);
    kernels::CrossFadeTables t;
    kernels::MakeCrossFadeTables(27, &t);
    uint8_t f[3] = {100, 100, 100}, s[3] = {200, 200, 200}, o[3] = {};
    // One pixel of 3 bytes through the real tables and the scalar row, since the line above checks
    // only the test's own formula.
    kernels::ScalarCrossFade().row(o, f, s, 1, 3, t);
    EXPECT_EQ(o[0], 127);
}

TEST_F(CrossFade, VectorKernelsEqualTheScalarTwin) {
    std::vector<const kernels::CrossFadeKernel*> variants{&kernels::Sse2CrossFade()};
    // Avx2CrossFade() can return null, and then just the SSE2 row is compared.
    if (kernels::Avx2CrossFade()) variants.push_back(kernels::Avx2CrossFade());
    for (const kernels::CrossFadeKernel* k : variants) {
        for (int bpp : {3, 4}) {
            for (int width : {1, 7, 8, 9, 17, 641}) {
                for (int pad : {0, 1, 13}) {
                    // A pad of 1 or 13 moves the later rows to other alignments, and the pad bytes
                    // lie directly behind each row's last pixel.
                    const int pitch = width * bpp + pad, rows = 3;
                    const std::vector<uint8_t> f = Noise(pitch * rows, width),
                                               s = Noise(pitch * rows, width + 1);
                    const std::vector<uint8_t> o = Noise(pitch * rows, width + 2);
                    for (int p : {0, 1, 27, 50, 63, 99, 100}) {
                        SCOPED_TRACE(testing::Message() << k->name << " bpp " << bpp << " width " << width
                                                        << " pad " << pad << " p " << p);
                        kernels::CrossFadeTables t;
                        kernels::MakeCrossFadeTables(p, &t);
                        // Both outputs start from the same noise and are compared whole, so a
                        // write into the padding, or into a fourth byte the scalar row leaves
                        // alone, makes them differ.
                        std::vector<uint8_t> want = o, got = o;
                        for (int y = 0; y < rows; ++y) {
                            kernels::ScalarCrossFade().row(want.data() + y * pitch, f.data() + y * pitch,
                                                           s.data() + y * pitch, width, bpp, t);
                            k->row(got.data() + y * pitch, f.data() + y * pitch, s.data() + y * pitch, width,
                                   bpp, t);
                        }
                        ASSERT_EQ(got, want);
                    }
                }
            }
        }
    }
}

TEST_F(CrossFade, EveryByteValueAtEveryPercentInTheVectorKernels) {
    std::vector<uint8_t> f(256 * 256 * 3), s(f.size());
    // The 65536 pixels hold each pair of byte values once, f in the low byte of i and s in the
    // high one: i = 0x1234 gives f = 0x34 and s = 0x12. Together with the outer loop this covers
    // all inputs of the blend.
    for (int i = 0; i < 256 * 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            f[i * 3 + c] = static_cast<uint8_t>(i & 255);
            s[i * 3 + c] = static_cast<uint8_t>(i >> 8);
        }
    }
    std::vector<const kernels::CrossFadeKernel*> variants{&kernels::Sse2CrossFade()};
    if (kernels::Avx2CrossFade()) variants.push_back(kernels::Avx2CrossFade());
    for (int p = 0; p <= 100; ++p) {
        kernels::CrossFadeTables t;
        kernels::MakeCrossFadeTables(p, &t);
        // The scalar row is computed once per percent and serves as the reference for each vector
        // kernel.
        std::vector<uint8_t> want(f.size());
        kernels::ScalarCrossFade().row(want.data(), f.data(), s.data(), 256 * 256, 3, t);
        for (const kernels::CrossFadeKernel* k : variants) {
            std::vector<uint8_t> got(f.size());
            k->row(got.data(), f.data(), s.data(), 256 * 256, 3, t);
            ASSERT_EQ(got, want) << k->name << " " << p << "%";
        }
    }
}

TEST_F(CrossFade, RefusesWhatItCannotWalkSafely) {
    IDirectDrawSurface* a = NewSurface(8, 4, 32);
    IDirectDrawSurface* small = NewSurface(7, 4, 32);
    IDirectDrawSurface* shallow = NewSurface(8, 4, 24);
    IDirectDrawSurface* out = NewSurface(8, 4, 32);
    const std::vector<uint8_t> before = SurfacePixels(out);
    // Pictures and output must agree in size and depth: one column less, 24 bits against 32, a
    // null second picture and an output that is too small are each refused, and out keeps its
    // pixels.
    EXPECT_FALSE(AlphaBlendSurfaces(fadeDesc(10), a, small, &out, 5));
    EXPECT_FALSE(AlphaBlendSurfaces(fadeDesc(10), a, shallow, &out, 5));
    EXPECT_FALSE(AlphaBlendSurfaces(fadeDesc(10), a, nullptr, &out, 5));
    EXPECT_FALSE(AlphaBlendSurfaces(fadeDesc(10), a, a, &small, 5));
    EXPECT_EQ(SurfacePixels(out), before);
    // The same surface as both pictures and as the output.
    SetSurfacePixels(a, Noise(8 * 4 * 4, 3));
    const std::vector<uint8_t> same = SurfacePixels(a);
    // With f equal to s the two rounded shares cancel and (64 * f + 1) >> 6 is f again, so a blend
    // at 50 % onto itself must change nothing.
    EXPECT_TRUE(AlphaBlendSurfaces(fadeDesc(10), a, a, &a, 5));
    EXPECT_EQ(SurfacePixels(a), same);
    // No duration: MulDiv gives -1, taken as the first picture.
    EXPECT_TRUE(AlphaBlendSurfaces(fadeDesc(0), a, out, &out, 5));
    for (IDirectDrawSurface* s : {a, small, shallow, out}) s->Release();
}

}  // namespace
