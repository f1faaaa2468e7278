// Spectrel's entry points: resizing between surfaces and frame buffers, and the two blends.
#include "medialib/resizer/resizer.h"

#include <cstring>

#include "medialib/resizer_binding.h"
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"
#include "platform/com/ptr.h"

namespace medialib::test {
namespace {

// The entry points as the library bound them from its own folder (where the tests run).
class Spectrel : public MedialibTest {
  protected:
    void SetUp() override {
        MedialibTest::SetUp();
        ASSERT_NE(libraryState().SpectrelBinding, nullptr);
        const CSpectrelDll& b = *libraryState().SpectrelBinding;
        ResizeMap = b.pResizeMap, ResizeBuffer = b.pResizeBuffer, ChangeTwoBuffer = b.pChangeTwoBuffer,
        ColorMixLineBuffer = b.pColorMixLineBuffer;
    }
    ResizeMapFn ResizeMap = nullptr;
    ResizeBufferFn ResizeBuffer = nullptr;
    ChangeTwoBufferFn ChangeTwoBuffer = nullptr;
    ColorMixLineBufferFn ColorMixLineBuffer = nullptr;
};

TEST_F(Spectrel, ResizeMapScalesASurfaceIntoAFrameAndBack) {
    // A 4 x 2 surface: left half red, right half blue.
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(4, 2, 32, 1));
    RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
    FillSurface(s.get(), RGB(255, 0, 0), &left);
    FillSurface(s.get(), RGB(0, 0, 255), &right);
    std::vector<BYTE> bits(8 * 4 * 3, 0);
    SpectrelFrame f{bits.data(), 8, 4, 24, 24};
    ASSERT_EQ(ResizeMap(&f, kSpectrelFrame, 0, nullptr, s.get(), kSpectrelSurface, 0, nullptr, 0), 1);
    // Nearest: columns 0-3 red, 4-7 blue, on every row; BGR bytes.
    EXPECT_EQ(bits[0 * 3 + 2], 255);
    EXPECT_EQ(bits[3 * 3 + 2], 255);
    EXPECT_EQ(bits[4 * 3 + 0], 255);
    EXPECT_EQ(bits[3 * 24 + 7 * 3 + 0], 255);
    EXPECT_EQ(bits[3 * 24 + 7 * 3 + 2], 0);
    // Back into the right half of a 24-bit surface only.
    auto d = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(4, 2, 24, 1));
    FillSurface(d.get(), RGB(0, 255, 0), nullptr);
    ASSERT_EQ(ResizeMap(d.get(), kSpectrelSurface, 0, &right, &f, kSpectrelFrame, 0, nullptr, 0), 1);
    HGLOBAL dib = SurfaceToDib(d.get());
    std::vector<uint8_t> b = blockBytes(dib);
    EXPECT_EQ(dibPixel(b, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(dibPixel(b, 2, 1), RGB(255, 0, 0));
    EXPECT_EQ(dibPixel(b, 3, 0), RGB(0, 0, 255));
    platform::win32::GlobalFree(dib);
    // Bicubic keeps a flat picture flat.
    auto flat = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(16, 16, 24, 1));
    FillSurface(flat.get(), RGB(10, 200, 90), nullptr);
    SpectrelFrame big{bits.data(), 8, 4, 24, 24};
    ASSERT_EQ(ResizeMap(&big, kSpectrelFrame, 0, nullptr, flat.get(), kSpectrelSurface, 0, nullptr, 1), 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_NEAR(bits[i * 3], 90, 1);
        EXPECT_NEAR(bits[i * 3 + 1], 200, 1);
        EXPECT_NEAR(bits[i * 3 + 2], 10, 1);
    }
    flat.reset();
    // Refusals: rectangles outside, unknown kinds, the same picture twice.
    RECT outside{3, 0, 5, 2};
    EXPECT_EQ(ResizeMap(d.get(), kSpectrelSurface, 0, &outside, s.get(), kSpectrelSurface, 0, nullptr, 0), 0);
    EXPECT_EQ(ResizeMap(d.get(), 0x1234, 0, nullptr, s.get(), kSpectrelSurface, 0, nullptr, 0), 0);
    EXPECT_EQ(ResizeMap(d.get(), kSpectrelSurface, 0, nullptr, d.get(), kSpectrelSurface, 0, nullptr, 0), 0);
    auto hc = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(4, 2, 16, 1));
    EXPECT_EQ(ResizeMap(hc.get(), kSpectrelSurface, 0, nullptr, s.get(), kSpectrelSurface, 0, nullptr, 0), 0);
}

TEST_F(Spectrel, BuffersResizeAndBlend) {
    const BYTE src[2 * 4] = {10, 20, 30, 0, 50, 60, 70, 0};  // 2 x 1 at 32 bits
    BYTE dst[4 * 4] = {};
    ASSERT_EQ(ResizeBuffer(src, 2, 1, 8, dst, 4, 1, 16, 32), 1);
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[14], 70);
    EXPECT_EQ(ResizeBuffer(src, 2, 1, 4, dst, 4, 1, 16, 32), 0);  // pitch too short
    const BYTE a[3] = {0, 100, 255}, b[3] = {255, 100, 0};
    BYTE mix[3];
    ASSERT_EQ(ChangeTwoBuffer(mix, a, b, 3, 128), 1);
    EXPECT_EQ(mix[0], 128);
    EXPECT_EQ(mix[1], 100);
    EXPECT_EQ(mix[2], 128);
    ASSERT_EQ(ChangeTwoBuffer(mix, a, b, 3, 0), 1);
    EXPECT_EQ(std::memcmp(mix, a, 3), 0);
    EXPECT_EQ(ChangeTwoBuffer(mix, a, b, 3, 257), 0);
    BYTE line[6] = {0, 0, 0, 200, 200, 200};
    ASSERT_EQ(ColorMixLineBuffer(line, 2, 24, RGB(255, 255, 255), 256), 1);
    EXPECT_EQ(line[0], 255);
    EXPECT_EQ(line[5], 255);
}

}  // namespace
}  // namespace medialib::test
