// Surface, memory and region helpers: the edge cases the renderers rely on.
#include "slideshow/effects/surface_helpers.h"

#include <gtest/gtest.h>

#include "effects_test_support.h"
#include "platform/gdi/gdi.h"

using namespace slidora;
using namespace slidora_test;
using namespace platform::ddraw;

namespace {

// Pins down the edge cases of the helpers that create, query, fill, copy and release surfaces, and
// of those for device contexts, regions, global memory and media file names. The surface tests
// build small surfaces, act through one helper and, where pixels matter, read the raw bytes back
// with SurfacePixels to compare them. Helpers that take a slot are judged by their result and by
// what they leave in the slot, since callers go by both. The tests also release what they create,
// in an order that matters wherever a device context or a locked block is open.
class SurfaceHelpers : public EngineTest {};

TEST_F(SurfaceHelpers, InfoWritesOnlyWhatIsAskedAndKeepsTheDepthWhenTheFormatIsUnreadable) {
    IDirectDrawSurface* s = NewSurface(7, 5, 24);
    // With all three outputs null the call has nothing to write; the test passes if it simply
    // returns.
    GetSurfaceInfo(s, nullptr, nullptr, nullptr);
    DWORD w = 99, h = 99, bits = 77;
    GetSurfaceInfo(s, nullptr, nullptr, &bits);
    EXPECT_EQ(bits, 24u);
    GetSurfaceInfo(s, &w, &h, nullptr);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 5u);
    // 77 is a marker no call here would write. A null surface sets width and height to 0 but
    // leaves the depth alone, so a caller must give the depth a sensible value beforehand.
    bits = 77;
    GetSurfaceInfo(nullptr, &w, &h, &bits);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(bits, 77u);
    ReleaseSurface(&s);
}

TEST_F(SurfaceHelpers, CreatesEachDepthWithItsPixelFormat) {
    struct Case {
        DWORD bits, flags, red, green, blue;
    } cases[] = {
        {1, 0x840, 0, 0, 0},
        {2, 0x1040, 0, 0, 0},
        {4, 0x48, 0, 0, 0},
        {8, 0x60, 0, 0, 0},
        {16, 0x40, 0xF800, 0x07E0, 0x001F},
        {24, 0x40, 0xFF0000, 0xFF00, 0xFF},
        {32, 0x40, 0xFF0000, 0xFF00, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        IDirectDrawSurface* slot = nullptr;
        IDirectDrawSurface* s = CreateOffscreenSurface(&slot, 9, 3, c.bits);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(slot, s);
        DDPIXELFORMAT pf{};
        // DirectDraw checks dwSize to learn which structure it was given, so it has to be set
        // before GetPixelFormat.
        pf.dwSize = sizeof(pf);
        ASSERT_EQ(s->GetPixelFormat(&pf), DD_OK);
        EXPECT_EQ(pf.dwRGBBitCount, c.bits);
        // The mask 0x1868 is the union of the flag bits in the table (0x1000, 0x800, 0x40, 0x20,
        // 0x08). A wrong palette bit fails, while flags outside the table are ignored.
        EXPECT_EQ(pf.dwFlags & 0x1868, c.flags);
        EXPECT_EQ(pf.dwRBitMask, c.red);
        EXPECT_EQ(pf.dwGBitMask, c.green);
        EXPECT_EQ(pf.dwBBitMask, c.blue);
        DDSCAPS caps{};
        s->GetCaps(&caps);
        EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
        ReleaseSurface(&slot);
    }
    for (DWORD bad : {0u, 3u, 12u, 15u, 64u}) {
        // The slot starts as a bogus non-null pointer so the check below proves that a refused
        // depth writes null instead of leaving the slot as it was. The pointer must never be
        // dereferenced or released.
        IDirectDrawSurface* slot = reinterpret_cast<IDirectDrawSurface*>(1);
        EXPECT_EQ(CreateOffscreenSurface(&slot, 9, 3, bad), nullptr) << bad;
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(SurfaceHelpers, FillSwapsRedAndBlueIntoTheSurfaceBytes) {
    for (int bits : {24, 32}) {
        IDirectDrawSurface* s = NewSurface(3, 2, bits);
        EXPECT_TRUE(FillSurfaceColor(s, 0, 0, 0, 0x00112233));
        const auto px = SurfacePixels(s);
        // A COLORREF keeps red in its low byte, so 0x00112233 is blue 0x11, green 0x22, red 0x33.
        // Surfaces store blue first, which gives the bytes 11 22 33, plus a zero fourth byte at 32
        // bits.
        const std::vector<uint8_t> pixel = bits == 32 ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x00}
                                                      : std::vector<uint8_t>{0x11, 0x22, 0x33};
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(px[i], pixel[i % pixel.size()]) << bits << " byte " << i;
        ReleaseSurface(&s);
    }
}

TEST_F(SurfaceHelpers, ReleaseClearsTheSlotOnlyAtTheLastReference) {
    IDirectDrawSurface* s = NewSurface(2, 2, 24);
    IDirectDrawSurface* slot = s;
    // With a second reference the first release leaves the surface alive, so the slot must keep
    // its pointer for the release that is still owed.
    s->AddRef();
    EXPECT_GT(ReleaseSurface(&slot), 0u);
    EXPECT_EQ(slot, s);
    EXPECT_EQ(ReleaseSurface(&slot), 0u);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(ReleaseSurface(&slot), 0u);  // an empty slot
    // A bare nullptr gives the compiler nothing to deduce the interface from, hence the explicit
    // template argument.
    EXPECT_EQ(ReleaseSurface<IDirectDrawSurface>(nullptr), 0u);
}

TEST_F(SurfaceHelpers, BltOutsideEitherSurfaceLeavesTheDestinationUnchanged) {
    IDirectDrawSurface* src = NewSurface(8, 8, 32);
    IDirectDrawSurface* dst = NewSurface(8, 8, 32);
    FillSurfaceColor(src, 0, 0, 0, 0x00FFFFFF);
    FillSurfaceColor(dst, 0, 0, 0, 0x00102030);
    const auto before = SurfacePixels(dst);
    const RECT inside{0, 0, 4, 4};
    // On 8x8 surfaces these are a right edge at 9, a left edge at -1, a zero width and an inverted
    // rectangle. Each is tried as the source and then as the destination.
    for (RECT outside : {RECT{4, 4, 9, 8}, RECT{-1, 0, 3, 3}, RECT{2, 2, 2, 5}, RECT{5, 5, 3, 3}}) {
        BltSurfaceRect(dst, inside, src, outside);
        EXPECT_EQ(SurfacePixels(dst), before);
        EXPECT_NE(BltSurface(dst, outside, src, inside), DD_OK);
        EXPECT_EQ(SurfacePixels(dst), before);
    }
    // This shows that the refusals above come from the rectangles and not from a copy that never
    // works. The source is one flat colour, so stretching a quarter of it must reproduce it
    // exactly.
    BltSurfaceRect(dst, RECT{0, 0, 8, 8}, src, RECT{0, 0, 4, 4});  // stretched
    EXPECT_EQ(SurfacePixels(dst), SurfacePixels(src));
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

TEST_F(SurfaceHelpers, BitBltCopiesTheRectangleOrOnlyInsideTheRegionWhichStaysSelected) {
    IDirectDrawSurface* src = NewSurface(10, 10, 32);
    IDirectDrawSurface* dst = NewSurface(10, 10, 32);
    FillSurfaceColor(src, 0, 0, 0, 0x00FFFFFF);
    for (bool withRegion : {false, true}) {
        SCOPED_TRACE(withRegion);
        // Back to black on each pass, or the white corner from the pass without a region would
        // still be there in the pass with one.
        FillSurfaceColor(dst, 0, 0, 0, 0);
        HDC sdc = nullptr, ddc = nullptr;
        ASSERT_TRUE(GetSurfaceDC(src, &sdc));
        ASSERT_TRUE(GetSurfaceDC(dst, &ddc));
        HRGN region = nullptr;
        if (withRegion) CreateEllipseRegion(&region, 0, 0, 10, 10);
        // The source rectangle is empty, yet corner and centre both turn white without a region,
        // so the size of the copy comes from the destination rectangle.
        BitBltRegion(ddc, RECT{0, 0, 10, 10}, sdc, RECT{0, 0, 0, 0}, region);
        if (withRegion) {
            // GetClipRgn fills a region that must already exist and returns 1 only if the device
            // context has a clip region. What it hands over is a copy, so both regions can be
            // deleted while the context is still in use.
            HRGN clip = platform::gdi::CreateRectRgn(0, 0, 0, 0);
            EXPECT_EQ(platform::gdi::GetClipRgn(ddc, clip), 1);
            DeleteRegion(clip);
            DeleteRegion(region);
        }
        // A surface stays locked while its device context is out, so both go back before the
        // pixels are read.
        ReleaseSurfaceDC(src, &sdc);
        ReleaseSurfaceDC(dst, &ddc);
        const auto px = SurfacePixels(dst);
        EXPECT_EQ(px[0], withRegion ? 0 : 0xFF);  // corner
        // Row 5, column 5 of a 10 pixel wide picture is pixel 55, which starts at byte 220.
        EXPECT_EQ(px[(5 * 10 + 5) * 4], 0xFF);    // centre
    }
    ReleaseSurface(&src);
    ReleaseSurface(&dst);
}

TEST_F(SurfaceHelpers, RegionsUniteAndMemoryBlocksAreZeroed) {
    HRGN a = nullptr, b = nullptr;
    CreateRoundRectRegion(&a, 0, 0, 10, 10, 4, 4);
    const POINT tri[] = {{20, 0}, {30, 0}, {25, 10}};
    CreatePolygonRegion(&b, tri, 3);
    // The union needs a destination region that already exists; the empty one serves as that and
    // is overwritten.
    HRGN u = CreateEmptyRegion();
    RECT box;
    EXPECT_EQ(platform::gdi::GetRgnBox(u, &box), platform::gdi::NULLREGION);
    EXPECT_EQ(UnionRegion(u, a, b), platform::gdi::COMPLEXREGION);
    EXPECT_TRUE(platform::gdi::PtInRegion(u, 5, 5));
    // At y = 3 the triangle spans about x = 21.5 to 28.5, so 25 is well inside it and far from the
    // rounded rectangle.
    EXPECT_TRUE(platform::gdi::PtInRegion(u, 25, 3));
    for (HRGN r : {a, b, u}) DeleteGdiObject(r);

    HGLOBAL block = AllocGlobal(64);
    ASSERT_NE(block, nullptr);
    const auto* p = static_cast<const uint8_t*>(LockGlobal(block));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
    UnlockGlobal(block);
    FreeGlobal(block);
}

TEST(IsWindowsMediaFile, TellsTheExtensionInAnyCase) {
    // Only the end of the last path component counts: a dot in a folder name neither hides c.ASF
    // nor makes f a match, and wmvx shows that a matching prefix is not enough.
    const struct {
        const char16_t* path;
        bool expected;
    } cases[] = {
        {u"C:\\clips\\a.wmv", true},
        {u"b.Wma", true},
        {u"C:\\x.y\\c.ASF", true},
        {u"d.wmvx", false},
        {u"C:\\clips\\e", false},
        {u"C:\\e.wmv\\f", false},
        {u"", false},
        {nullptr, false},
        {u"g.mpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWindowsMediaFile(c.path), c.expected) << (c.path ? "path" : "null");
}

}  // namespace
