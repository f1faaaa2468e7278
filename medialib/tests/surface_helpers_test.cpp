// Surface helpers: formats by bit depth, fitted blits, fills, depth conversions and DIB round trips.
#include "medialib/surface_helpers.h"

#include <cstring>

#include "medialib/dib_helpers.h"
#include "medialib_fixture.h"
#include "platform/com/ptr.h"

namespace medialib::test {
namespace {

using namespace platform::ddraw;
using platform::win32::GlobalFree;

// Checks the surface helpers at the level of stored bytes: a test puts known pixels into a
// DirectDraw surface or a DIB, runs one helper and compares what a locked read gives back. The
// fixture's static helpers do the locking, so the tests deal only in coordinates and bytes.
// Surfaces returned by the library are owned by the test, either adopted by a Ptr or released by
// hand, and DIB handles are freed with GlobalFree. The last test needs no surface and checks the
// bit arithmetic on colour masks alone.
class MedialibSurface : public MedialibTest {
  protected:
    // Pixel bytes at (x, y) of a surface.
    static std::vector<uint8_t> bytesAt(IDirectDrawSurface* s, int x, int y, int n) {
        // DirectDraw checks dwSize before it fills the descriptor, so it has to be set ahead of
        // Lock.
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // Rows are lPitch bytes apart, which can be more than width times pixel size. The count n
        // doubles as the pixel size, so it must match the surface's depth: (2, 1) with n = 3 is
        // lPitch + 6 bytes in.
        const uint8_t* p = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * n;
        // The bytes are copied out while the lock is held, since lpSurface is not valid after
        // Unlock.
        std::vector<uint8_t> v(p, p + n);
        s->Unlock(nullptr);
        return v;
    }
    // Writes one raw pixel without any colour conversion; as in bytesAt, n is both the byte count
    // and the pixel size. A failed lock ends only this helper, not the calling test.
    static void put(IDirectDrawSurface* s, int x, int y, const void* bytes, int n) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * n, bytes, static_cast<size_t>(n));
        s->Unlock(nullptr);
    }
    static DDPIXELFORMAT format(IDirectDrawSurface* s) {
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        EXPECT_EQ(s->GetPixelFormat(&pf), DD_OK);
        return pf;
    }
};

TEST_F(MedialibSurface, OffscreenSurfacesByBitDepth) {
    IDirectDraw* dd = GetDirectDrawInterface();
    // A 15-bit surface reports 16 because its pixels take two bytes, so only the green mask tells
    // the two apart: 0x3E0 has five bits, 0x7E0 six. Depths up to 8 have no colour masks and give
    // 0.
    struct Case {
        int bits;
        bool made;
        int reported;
        DWORD green;
    } cases[] = {{1, true, 1, 0},        {2, true, 2, 0},       {4, true, 4, 0},       {8, true, 8, 0},
                 {12, false, 0, 0},      {15, true, 16, 0x3E0}, {16, true, 16, 0x7E0}, {24, true, 24, 0xFF00},
                 {32, true, 32, 0xFF00}, {0, false, 0, 0},      {33, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateOffscreenSurface(dd, 4, 3, c.bits, 1));
        ASSERT_EQ(s.get() != nullptr, c.made);
        if (!s.get()) continue;
        int w = 0, h = 0, bits = 0;
        EXPECT_EQ(GetSurfaceInfo(s.get(), &w, &h, &bits), S_OK);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 3);
        EXPECT_EQ(bits, c.reported);
        EXPECT_EQ(format(s.get()).dwGBitMask, c.green);
        s.reset();
    }
    EXPECT_EQ(CreateOffscreenSurface(nullptr, 4, 3, 24, 1), nullptr);
    EXPECT_EQ(CreateOffscreenSurface(dd, 0, 3, 24, 1), nullptr);
    int depth = 0;
    EXPECT_EQ(GetDisplayBitDepth(dd, &depth), S_OK);
    EXPECT_EQ(depth, 32);
    EXPECT_EQ(GetDisplayBitDepth(nullptr, &depth), E_INVALIDARG);
    EXPECT_EQ(GetSurfaceInfo(nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(MedialibSurface, SixteenBitSurfacesFollowTheDisplay) {
    // On a 15 or 16-bit display the display's own layout wins over the depth asked for: display
    // 15, asked 16 gives the 555 mask 0x3E0. On a 32-bit display the depth asked for decides.
    for (auto [display, asked, green] :
         {std::tuple{15, 16, 0x3E0u}, {16, 15, 0x7E0u}, {32, 15, 0x3E0u}, {32, 16, 0x7E0u}}) {
        setDisplayBitDepth(display);
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(8, 8, asked, 1));
        ASSERT_NE(s.get(), nullptr);
        EXPECT_EQ(format(s.get()).dwGBitMask, green) << display << " " << asked;
    }
}

TEST_F(MedialibSurface, FitBlitsKeepTheAspectAndCentre) {
    // The smaller of the two scales is used and the rest is split evenly: 640x480 into 320x320
    // becomes 320x240 with (320 - 240) / 2 = 40 rows above. A smaller source is not enlarged, so
    // 100x100 stays 100x100. A side never shrinks to nothing: 1000x1 into 10x10 keeps one row, at
    // (10 - 1) / 2 = 4.
    struct Case {
        int sw, sh, dw, dh;
        RECT where;
    } cases[] = {{640, 480, 320, 320, {0, 40, 320, 280}},
                 {100, 100, 320, 240, {110, 70, 210, 170}},
                 {400, 100, 200, 200, {0, 75, 200, 125}},
                 {100, 400, 200, 200, {75, 0, 125, 200}},
                 {1000, 1, 10, 10, {0, 4, 10, 5}}};
    for (const Case& c : cases) {
        RECT r = FitRect(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(r.left, c.where.left) << c.sw << "x" << c.sh;
        EXPECT_EQ(r.top, c.where.top);
        EXPECT_EQ(r.right, c.where.right);
        EXPECT_EQ(r.bottom, c.where.bottom);
    }
    // Through the surfaces: the first case fills rows 40-279 only.
    auto src = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(640, 480, 32, 1));
    IDirectDrawSurface* dst = CreateSurface(320, 320, 24, 1);  // depths differ: a converted copy is blitted
    ASSERT_EQ(FillSurface(src.get(), RGB(200, 100, 50), nullptr), S_OK);
    ASSERT_EQ(FillSurface(dst, RGB(1, 2, 3), nullptr), S_OK);
    ASSERT_EQ(BlitSurfaceFit(src.get(), dst, 0), S_OK);
    // 24-bit pixels are stored blue, green, red, so RGB(1, 2, 3) reads back as 3, 2, 1. Row 39
    // lies just above the fitted picture and must still hold the fill.
    EXPECT_EQ(bytesAt(dst, 0, 39, 3), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(bytesAt(dst, 0, 40, 3), (std::vector<uint8_t>{50, 100, 200}));
    EXPECT_EQ(bytesAt(dst, 319, 279, 3), (std::vector<uint8_t>{50, 100, 200}));
    // The rectangle's bottom is exclusive, so row 279 is the last one blitted and row 280 keeps
    // the fill.
    EXPECT_EQ(bytesAt(dst, 0, 280, 3), (std::vector<uint8_t>{3, 2, 1}));
    ASSERT_EQ(BlitSurfaceFit(src.get(), dst, 1), S_OK);  // stretched over all of it
    EXPECT_EQ(bytesAt(dst, 0, 0, 3), (std::vector<uint8_t>{50, 100, 200}));
    dst->Release();
}

TEST_F(MedialibSurface, FillConvertsTheColourIntoTheSurfacesFormat) {
    // A COLORREF has red in its low byte while these pixels have it at the top, so RGB(1, 2, 3)
    // becomes 0x010203. In 565, RGB(8, 4, 8) is the smallest step of each channel: 1 << 11 | 1 <<
    // 5 | 1 = 0x0821.
    struct Case {
        int bits;
        COLORREF colour;
        uint32_t pixel;
    } cases[] = {{16, RGB(255, 255, 255), 0xFFFF}, {16, RGB(255, 0, 0), 0xF800},
                 {16, RGB(8, 4, 8), 0x0821},       {15, RGB(0, 255, 0), 0x03E0},
                 {32, RGB(1, 2, 3), 0x010203},     {24, RGB(0x12, 0x34, 0x56), 0x123456}};
    for (const Case& c : cases) {
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(
            CreateOffscreenSurface(GetDirectDrawInterface(), 3, 2, c.bits, 1));
        // 15 / 8 would give one byte, but a 555 pixel takes two.
        const int n = c.bits == 15 ? 2 : c.bits / 8;
        ASSERT_EQ(FillSurface(s.get(), c.colour, nullptr), S_OK);
        // Only n bytes are copied in, so the upper ones must start at zero for the comparison.
        uint32_t v = 0;
        // (2, 1) is the last pixel of the 3x2 surface, so the fill has to reach the far corner.
        std::vector<uint8_t> b = bytesAt(s.get(), 2, 1, n);
        std::memcpy(&v, b.data(), static_cast<size_t>(n));
        EXPECT_EQ(v, c.pixel) << c.bits << " " << std::hex << c.colour;
        s.reset();
    }
    EXPECT_EQ(FillSurface(nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(MedialibSurface, WhiteIn565BecomesTheSameBytesThroughBothPaths) {
    auto hc = platform::com::Ptr<IDirectDrawSurface>::adopt(
        CreateOffscreenSurface(GetDirectDrawInterface(), 2, 2, 16, 1));
    // Channels are widened by shifting alone, so white gives 31 x 8 = 248 and 63 x 4 = 252, not
    // 255. The middle value gives 16 x 8 = 32 x 4 = 128 in all three channels.
    const uint16_t white = 0xFFFF, mid = (16 << 11) | (32 << 5) | 16;
    put(hc.get(), 0, 0, &white, 2);
    put(hc.get(), 1, 0, &mid, 2);
    for (int bits : {24, 32}) {
        auto tc = platform::com::Ptr<IDirectDrawSurface>::adopt(
            CreateOffscreenSurface(GetDirectDrawInterface(), 2, 2, bits, 1));
        // The 9s must be overwritten by the conversion; the 77 reaches only the 32-bit surface,
        // where it shows whether the fourth byte was touched.
        const uint8_t marker[4] = {9, 9, 9, 77};
        put(tc.get(), 0, 0, marker, bits / 8);
        ASSERT_EQ(CopySurfaceConvert(hc.get(), tc.get()), S_OK);
        std::vector<uint8_t> p = bytesAt(tc.get(), 0, 0, bits / 8);
        EXPECT_EQ(p[0], 248);
        EXPECT_EQ(p[1], 252);
        EXPECT_EQ(p[2], 248);
        if (bits == 32) {
            EXPECT_EQ(p[3], 77);  // the fourth byte is left as it was
        }
        std::vector<uint8_t> m = bytesAt(tc.get(), 1, 0, bits / 8);
        EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 3), (std::vector<uint8_t>{128, 128, 128}));
        tc.reset();
    }
    // The second path, surface to DIB, must widen the same pixels to the same values as
    // CopySurfaceConvert.
    HGLOBAL dib = SurfaceToDib(hc.get());
    std::vector<uint8_t> b = blockBytes(dib);
    EXPECT_EQ(dibPixel(b, 0, 0), RGB(248, 252, 248));
    EXPECT_EQ(dibPixel(b, 1, 0), RGB(128, 128, 128));
    GlobalFree(dib);
    // 555 through the masks: x 8 for every channel.
    auto h5 = platform::com::Ptr<IDirectDrawSurface>::adopt(
        CreateOffscreenSurface(GetDirectDrawInterface(), 1, 1, 15, 1));
    // Read as 565 by mistake, this pixel would give red 0 and green 34 x 4 = 136 instead of 8 and
    // 16, so the test notices a wrong mask.
    const uint16_t p555 = (1 << 10) | (2 << 5) | 3;
    put(h5.get(), 0, 0, &p555, 2);
    dib = SurfaceToDib(h5.get());
    EXPECT_EQ(dibPixel(blockBytes(dib), 0, 0), RGB(8, 16, 24));
    GlobalFree(dib);
    h5.reset();
    auto other = platform::com::Ptr<IDirectDrawSurface>::adopt(
        CreateOffscreenSurface(GetDirectDrawInterface(), 3, 2, 24, 1));
    EXPECT_EQ(CopySurfaceConvert(hc.get(), other.get()), E_INVALIDARG);  // sizes differ
}

TEST_F(MedialibSurface, TrueColourIntoSixteenBitsAndBetweenTwentyFourAndThirtyTwo) {
    auto tc = platform::com::Ptr<IDirectDrawSurface>::adopt(
        CreateOffscreenSurface(GetDirectDrawInterface(), 1, 1, 24, 1));
    // Each channel is shifted up so that its low bits are zero, and narrowing to 565 loses
    // nothing.
    const uint8_t bgr[3] = {0x1F << 3, 0x2A << 2, 0x11 << 3};
    put(tc.get(), 0, 0, bgr, 3);
    // 555 has one bit less for green, so 0x2A is halved to 0x15. The expected pixels are 0x8D5F
    // for 16 bits and 0x46BF for 15.
    for (auto [bits, expected] : {std::pair{16, uint16_t((0x11 << 11) | (0x2A << 5) | 0x1F)},
                                  {15, uint16_t((0x11 << 10) | ((0x2A >> 1) << 5) | 0x1F)}}) {
        auto hc = platform::com::Ptr<IDirectDrawSurface>::adopt(
            CreateOffscreenSurface(GetDirectDrawInterface(), 1, 1, bits, 1));
        ASSERT_EQ(CopySurfaceConvert(tc.get(), hc.get()), S_OK);
        uint16_t v;
        std::memcpy(&v, bytesAt(hc.get(), 0, 0, 2).data(), 2);
        EXPECT_EQ(v, expected) << bits;
        hc.reset();
    }
    auto x32 = platform::com::Ptr<IDirectDrawSurface>::adopt(CloneSurfaceAs(tc.get(), 32));
    ASSERT_NE(x32.get(), nullptr);
    // Only the three colour bytes are compared; the fourth byte of the 32-bit clone is left
    // unchecked.
    EXPECT_EQ(bytesAt(x32.get(), 0, 0, 3), std::vector<uint8_t>(bgr, bgr + 3));
    auto back = platform::com::Ptr<IDirectDrawSurface>::adopt(CloneSurfaceAs(x32.get(), 24));
    EXPECT_EQ(bytesAt(back.get(), 0, 0, 3), std::vector<uint8_t>(bgr, bgr + 3));
    EXPECT_EQ(CloneSurfaceAs(nullptr, 24), nullptr);
}

TEST_F(MedialibSurface, DibsBecomeSurfacesTopDownAndTheCallersDibStaysAsItWas) {
    HGLOBAL grey = DibCreate(3, 2, 0x80, 1);
    // A copy of the block from before the call, to show that the conversion does not alter the
    // caller's DIB.
    const std::vector<uint8_t> before = blockBytes(grey);
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(DibToSurface(grey, 24));
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(blockBytes(grey), before);
    EXPECT_EQ(bytesAt(s.get(), 2, 1, 3), (std::vector<uint8_t>{0x80, 0x80, 0x80}));
    s.reset();
    // Green marks the right column and blue the bottom row, so a picture that is flipped or
    // mirrored fails.
    HGLOBAL pic = makeDib24(2, 2, [](int x, int y) { return RGB(255, x * 255, y * 255); });
    // Top right is yellow and bottom left magenta. Two-byte pixels are listed low byte first:
    // yellow is 0xFFE0 in 565 and 0x7FE0 in 555, magenta 0xF81F and 0x7C1F. At 32 bits the fourth
    // byte is expected to be 0.
    struct Case {
        int bits, bytes;
        std::vector<uint8_t> topRight, bottomLeft;
    } cases[] = {{32, 4, {0, 255, 255, 0}, {255, 0, 255, 0}},
                 {24, 3, {0, 255, 255}, {255, 0, 255}},
                 {16, 2, {0xE0, 0xFF}, {0x1F, 0xF8}},
                 {15, 2, {0xE0, 0x7F}, {0x1F, 0x7C}}};
    for (const Case& c : cases) {
        IDirectDrawSurface* t = DibToSurface(pic, c.bits);
        ASSERT_NE(t, nullptr) << c.bits;
        EXPECT_EQ(bytesAt(t, 1, 0, c.bytes), c.topRight) << c.bits;
        EXPECT_EQ(bytesAt(t, 0, 1, c.bytes), c.bottomLeft) << c.bits;
        t->Release();
    }
    EXPECT_EQ(DibToSurface(pic, 8), nullptr);
    EXPECT_EQ(DibToSurface(nullptr, 24), nullptr);
    // Round trip through a surface gives the picture back.
    IDirectDrawSurface* t = DibToSurface(pic, 24);
    HGLOBAL again = SurfaceToDib(t);
    EXPECT_EQ(blockBytes(again).size(), blockBytes(pic).size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(dibPixel(blockBytes(again), x, y), dibPixel(blockBytes(pic), x, y));
    GlobalFree(again);
    t->Release();
    GlobalFree(pic);
    GlobalFree(grey);
}

// Into a surface made beforehand: every pixel as DibToSurface writes it, over what the surface held;
// a surface of another size or depth is refused and left as it was.
TEST_F(MedialibSurface, DibsGoIntoASurfaceOfTheirSizeAsDibToSurfaceWritesThem) {
    // The colours vary by column and row, so a misplaced pixel shows: (2, 1) is RGB(80, 101, 15).
    HGLOBAL pic = makeDib24(3, 2, [](int x, int y) { return RGB(40 * x, 100 + y, 7 * x + y); });
    HGLOBAL grey = DibCreate(3, 2, 0x80, 1);
    for (int bits : {32, 24, 16, 15}) {
        for (HGLOBAL dib : {pic, grey}) {
            auto want = platform::com::Ptr<IDirectDrawSurface>::adopt(DibToSurface(dib, bits));
            auto into = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(3, 2, bits, 1));
            ASSERT_NE(want.get(), nullptr) << bits;
            ASSERT_NE(into.get(), nullptr) << bits;
            const int n = bits == 32 ? 4 : bits == 24 ? 3 : 2;
            const uint8_t junk[4] = {0x5A, 0x5A, 0x5A, 0x5A};
            // Every byte is dirtied first, so a pixel that DibIntoSurface skips differs from the
            // fresh surface. At 32 bits this covers the fourth byte too, which CopySurfaceConvert
            // leaves alone.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) put(into.get(), x, y, junk, n);
            ASSERT_EQ(DibIntoSurface(dib, into.get()), S_OK) << bits;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(bytesAt(into.get(), x, y, n), bytesAt(want.get(), x, y, n)) << bits << " " << x;
        }
    }
    auto other = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(2, 2, 24, 1));
    ASSERT_NE(other.get(), nullptr);
    const uint8_t mark[3] = {1, 2, 3};
    // The mark shows that a refused call has written nothing to the first pixel.
    put(other.get(), 0, 0, mark, 3);
    EXPECT_EQ(DibIntoSurface(pic, other.get()), E_INVALIDARG);  // sizes differ
    EXPECT_EQ(bytesAt(other.get(), 0, 0, 3), (std::vector<uint8_t>{1, 2, 3}));
    // The size matches the picture, so only the depth can be the reason for refusal. The check is
    // passed over when no 8-bit surface could be made.
    auto palette = platform::com::Ptr<IDirectDrawSurface>::adopt(CreateSurface(3, 2, 8, 1));
    if (palette) {
        EXPECT_EQ(DibIntoSurface(pic, palette.get()), E_INVALIDARG);
    }
    EXPECT_EQ(DibIntoSurface(nullptr, other.get()), E_INVALIDARG);
    EXPECT_EQ(DibIntoSurface(pic, nullptr), E_INVALIDARG);
    GlobalFree(grey);
    GlobalFree(pic);
}

TEST(MedialibSurfaceBits, LowestAndHighestSetBits) {
    // The two positions give a channel's shift and width: 0xF800 runs from 11 to 15, five bits.
    // Gaps inside a mask do not matter, as 0xFF00FF shows. An empty mask answers 0 for both, just
    // as mask 1 does, so a caller that cares must test for zero itself.
    struct Case {
        DWORD mask;
        int low, high;
    } cases[] = {{0, 0, 0},        {1, 0, 0}, {0xF800, 11, 15}, {0x7E0, 5, 10}, {0x80000000u, 31, 31},
                 {0xFF00FF, 0, 23}};
    for (const Case& c : cases) {
        EXPECT_EQ(LowestSetBit(c.mask), c.low) << std::hex << c.mask;
        EXPECT_EQ(HighestSetBit(c.mask), c.high) << std::hex << c.mask;
    }
}

}  // namespace
}  // namespace medialib::test
