// Off-screen surfaces: formats and pitches, locks, stretch and fill blits with the refusal rule, the
// still-drawing answer, contexts, and the blit recorder.
#include <vector>

#include "ddraw_fixture.h"
#include "platform/com/ptr.h"
#include "platform/gdi/gdi.h"

namespace platform::ddraw::test {
namespace {

// Builds small surfaces, draws on them by blit, fill, device context or plain writes, then locks
// them and compares raw bytes with a table or a model worked out in the test. The geometry tests
// share one rule: destination offset i reads source offset floor(i * sourceExtent /
// destinationExtent) on each axis. A lock must end before the next blit onto that surface, which
// otherwise answers busy. The display depth, the still-drawing count and the blit recorder live
// outside the surfaces; the fixture sets the first two before each test and removes the recorder
// after it.
TEST_F(DirectDrawTest, SurfacesHaveTheFormatAndPitchOfTheirDepth) {
    struct Case {
        DWORD bits;
        DWORD pfFlags, count, red, green, blue;
        LONG pitch;  // of a 5-pixel row
    };
    // The pitch is the row's bits rounded up to whole 32-bit words: five pixels of depth 15 are
    // stored as 5 * 16 = 80 bits, (80 + 31) / 32 = 3 words, 12 bytes. Depths up to 8 have no
    // colour masks and carry one flag bit beside 0x40. Depth 15 reports a count of 16, so its
    // masks alone tell it from depth 16.
    const Case cases[] = {
        {1, 0x840, 1, 0, 0, 0, 4},
        {2, 0x1040, 2, 0, 0, 0, 4},
        {4, 0x48, 4, 0, 0, 0, 4},
        {8, 0x60, 8, 0, 0, 0, 8},
        {15, 0x40, 16, 0x7C00, 0x3E0, 0x1F, 12},
        {16, 0x40, 16, 0xF800, 0x7E0, 0x1F, 12},
        {24, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 16},  // 15 bytes rounded up to 4
        {32, 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        IDirectDrawSurface* s = make(5, 3, c.bits);
        ASSERT_NE(s, nullptr);
        DDPIXELFORMAT pf{};
        pf.dwSize = sizeof pf;
        ASSERT_EQ(s->GetPixelFormat(&pf), DD_OK);
        EXPECT_EQ(pf.dwFlags, c.pfFlags);
        EXPECT_EQ(pf.dwRGBBitCount, c.count);
        EXPECT_EQ(pf.dwRBitMask, c.red);
        EXPECT_EQ(pf.dwGBitMask, c.green);
        EXPECT_EQ(pf.dwBBitMask, c.blue);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.dwWidth, 5u);
        EXPECT_EQ(d.dwHeight, 3u);
        EXPECT_EQ(d.lPitch, c.pitch);
        EXPECT_EQ(d.ddsCaps.dwCaps, 0x840u);
        // A count of 0 shows that the getters above kept no reference to the surface.
        EXPECT_EQ(s->Release(), 0u);
    }
    // A 24-bit row of 3 pixels is 9 bytes, so 12 with the rounding the decoders rely on.
    IDirectDrawSurface* s = make(3, 2, 24);
    DDSURFACEDESC d = lock(s);
    EXPECT_EQ(d.lPitch, 12);
    s->Unlock(nullptr);
    s->Release();
}

TEST_F(DirectDrawTest, CreationRefusesWhatItDoesNotMake) {
    platform::com::Ptr<IDirectDrawSurface> s;
    DDSURFACEDESC d = offscreen(4, 4, 32);
    d.ddpfPixelFormat.dwRGBBitCount = 12;
    EXPECT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DDERR_INVALIDPIXELFORMAT);
    d = offscreen(4, 4, 16);
    // This mask is six bits wide like 5-6-5 green but sits one bit lower, so a valid depth is not
    // enough: the masks must match a known layout too.
    d.ddpfPixelFormat.dwGBitMask = 0x3F0;
    EXPECT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DDERR_INVALIDPIXELFORMAT);
    d = offscreen(0, 4, 32);
    EXPECT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DDERR_INVALIDPARAMS);
    d = offscreen(4, 4, 32);
    d.dwSize = 12;
    EXPECT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DDERR_INVALIDPARAMS);
    // The pixels would take 100000 * 4 * 4 = 1,600,000 bytes, so this answer stands for an extent
    // beyond what is made, not for used-up memory.
    d = offscreen(100000, 4, 32);
    EXPECT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(s.get(), nullptr);
    platform::com::Ptr<IDirectDraw> fresh;
    ASSERT_EQ(DirectDrawCreate(nullptr, fresh.put(), nullptr), DD_OK);
    d = offscreen(4, 4, 32);
    // Unlike dd_, this object has had no SetCooperativeLevel call; the description itself is a
    // valid one.
    EXPECT_EQ(fresh->CreateSurface(&d, s.put(), nullptr), DDERR_NOCOOPERATIVELEVELSET);
    fresh.reset();
    // Without a pixel format the display's is taken.
    setDisplayBitDepth(16);
    d = offscreen(4, 4, 32);
    // The description still holds a 32-bit format; clearing the flag makes CreateSurface pass over
    // it.
    d.dwFlags &= ~DDSD_PIXELFORMAT;
    ASSERT_EQ(dd_->CreateSurface(&d, s.put(), nullptr), DD_OK);
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    s->GetPixelFormat(&pf);
    EXPECT_EQ(pf.dwRGBBitCount, 16u);
    EXPECT_EQ(pf.dwGBitMask, 0x7E0u);
}

TEST_F(DirectDrawTest, LocksGiveThePixelsOfTheRectangleOnceAtATime) {
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(make(8, 4, 24));
    RECT r{2, 1, 5, 3};
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(&r, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // The address is kept to compare with a later lock, not to write through after Unlock. The
    // comparison relies on the pixels staying in the same memory between locks.
    auto* at = static_cast<uint8_t*>(d.lpSurface);
    EXPECT_EQ(d.lPitch, 24);
    DDSURFACEDESC again{};
    again.dwSize = sizeof again;
    // One lock holds the whole surface, even when it was asked for a part of it, so a second lock
    // or a blit is refused until Unlock.
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    DDBLTFX fx = fill(0);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    DDSURFACEDESC whole = lock(s.get());
    // Pixel (2, 1) is one row of 24 bytes and two pixels of 3 bytes in: offset 30. The pitch given
    // with a partial lock is still that of the whole surface.
    EXPECT_EQ(at, static_cast<uint8_t*>(whole.lpSurface) + 1 * 24 + 2 * 3);
    s->Unlock(nullptr);
    RECT outside{6, 0, 9, 2};
    EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
}

TEST_F(DirectDrawTest, StretchTakesTheNearestSourcePixelByTheFloorRule) {
    struct Case {
        LONG sw, dw;
        std::vector<uint32_t> columns;  // source column of each destination column
    };
    // Extents that do not divide evenly pin the rounding: 5 to 3 gives 0, 5 / 3 = 1 and 10 / 3 =
    // 3, where rounding to the nearest would give 0, 2, 3.
    const Case cases[] = {
        {4, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        {8, 4, {0, 2, 4, 6}},
        {3, 5, {0, 0, 1, 1, 2}},
        {5, 3, {0, 1, 3}},
        {4, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dw);
        auto src = platform::com::Ptr<IDirectDrawSurface>::adopt(make(8, 2, 32));
        auto dst = platform::com::Ptr<IDirectDrawSurface>::adopt(make(8, 2, 32));
        DDSURFACEDESC sd = lock(src.get());
        // Row 1 pixels read 16 to 23, so they cannot pass for the 0 to 7 expected from row 0.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x) set32(sd, x, y, uint32_t(y * 16 + x));
        src->Unlock(nullptr);
        RECT s{0, 0, c.sw, 2}, d{0, 0, c.dw, 1};  // two rows into one: row 0 is taken
        ASSERT_EQ(dst->Blt(&d, src.get(), &s, DDBLT_WAIT, nullptr), DD_OK);
        DDSURFACEDESC dd = lock(dst.get());
        for (LONG x = 0; x < c.dw; ++x) EXPECT_EQ(px32(dd, x, 0), c.columns[size_t(x)]) << x;
        EXPECT_EQ(px32(dd, 0, 1), 0u);  // the second row was not part of the destination
        dst->Unlock(nullptr);
    }
}

// Stretches of both axes between two surfaces (rows repeated, rows skipped, one-pixel columns and rows)
// against a model of the floor rule, at 24 and 32 bits.
TEST_F(DirectDrawTest, StretchedRowsAndColumnsEqualTheFloorRuleModel) {
    struct Case {
        RECT from, to;
    };
    const Case cases[] = {
        {{0, 0, 7, 9}, {0, 0, 7, 9}},    {{1, 2, 4, 5}, {0, 0, 11, 13}}, {{0, 0, 11, 13}, {2, 3, 5, 6}},
        {{3, 0, 4, 13}, {5, 2, 6, 11}},  {{3, 4, 4, 9}, {0, 0, 1, 13}},  {{0, 6, 11, 7}, {1, 5, 10, 6}},
        {{0, 6, 11, 7}, {0, 0, 11, 13}}, {{2, 1, 9, 12}, {4, 0, 5, 13}}, {{5, 5, 6, 6}, {0, 0, 11, 13}},
    };
    for (int bits : {24, 32}) {
        const int bpp = bits / 8;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << bits << " bits, to " << c.to.left << "," << c.to.top << ","
                                            << c.to.right << "," << c.to.bottom);
            auto src = platform::com::Ptr<IDirectDrawSurface>::adopt(make(11, 13, bits));
            auto dst = platform::com::Ptr<IDirectDrawSurface>::adopt(make(11, 13, bits));
            DDSURFACEDESC sd = lock(src.get());
            auto* sp = static_cast<uint8_t*>(sd.lpSurface);
            // The step 13 is odd, so a byte value comes back only after 256 bytes, and a pixel
            // fetched from a neighbouring column or row shows as a mismatch.
            for (LONG i = 0; i < sd.lPitch * 13; ++i) sp[i] = static_cast<uint8_t>(i * 13 + 5);
            const std::vector<uint8_t> source(sp, sp + sd.lPitch * 13);
            src->Unlock(nullptr);
            RECT from = c.from, to = c.to;
            ASSERT_EQ(dst->Blt(&to, src.get(), &from, DDBLT_WAIT, nullptr), DD_OK);
            DDSURFACEDESC dd = lock(dst.get());
            const auto* p = static_cast<const uint8_t*>(dd.lpSurface);
            const LONG sw = from.right - from.left, sh = from.bottom - from.top;
            const LONG dw = to.right - to.left, dh = to.bottom - to.top;
            for (LONG y = 0; y < 13; ++y)
                for (LONG x = 0; x < 11; ++x) {
                    const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
                    for (int b = 0; b < bpp; ++b) {
                        // For {1, 2, 4, 5} onto {0, 0, 11, 13} the far corner (10, 12) reads
                        // column 1 + 10 * 3 / 11 = 3 and row 2 + 12 * 3 / 13 = 4, the last pixel
                        // of the source: rounding down keeps the index below the source's right
                        // and bottom edges. The multiplication comes first, as sw / dw alone would
                        // be 0 when enlarging.
                        const uint8_t want = inside ? source[(from.top + (y - to.top) * sh / dh) * sd.lPitch +
                                                             (from.left + (x - to.left) * sw / dw) * bpp + b]
                                                    : 0;
                        ASSERT_EQ(p[y * dd.lPitch + x * bpp + b], want) << x << "," << y;
                    }
                }
            dst->Unlock(nullptr);
        }
    }
}

TEST_F(DirectDrawTest, StretchedLinesFollowTheFloorRuleOnBothAxes) {
    // One-column and one-row copies (and small blocks) of every source extent against the model
    // s + floor(i * sourceExtent / destinationExtent), at 24 and 32 bits.
    for (DWORD bits : {24u, 32u}) {
        const int bpp = static_cast<int>(bits / 8);
        auto src = platform::com::Ptr<IDirectDrawSurface>::adopt(make(23, 19, bits));
        DDSURFACEDESC sd = lock(src.get());
        // Each pixel carries its own address: byte 0 holds the column, byte 1 the row and the rest
        // a constant. A copied pixel thus says which source pixel it came from. Both extents fit
        // in a byte.
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < bpp; ++c)
                    static_cast<uint8_t*>(sd.lpSurface)[y * sd.lPitch + x * bpp + c] =
                        static_cast<uint8_t>(c == 0   ? x
                                             : c == 1 ? y
                                                      : 7);
        src->Unlock(nullptr);
        // Each source is paired with each destination, 25 pairs per depth, so lines one pixel thin
        // meet stretching, shrinking and thicker blocks on either axis.
        const RECT sources[] = {{0, 0, 1, 19}, {3, 2, 5, 17}, {0, 4, 23, 5}, {1, 1, 22, 3}, {5, 5, 9, 6}};
        const RECT destinations[] = {
            {2, 0, 3, 19}, {7, 3, 8, 10}, {0, 9, 23, 10}, {4, 1, 9, 18}, {10, 2, 11, 3}};
        for (const RECT& s : sources)
            for (const RECT& d : destinations) {
                SCOPED_TRACE(testing::Message() << bits << " bits, " << s.left << "," << s.top << ","
                                                << s.right << "," << s.bottom << " -> " << d.left << ","
                                                << d.top << "," << d.right << "," << d.bottom);
                auto dst = platform::com::Ptr<IDirectDrawSurface>::adopt(make(23, 19, bits));
                RECT sr = s, dr = d;
                ASSERT_EQ(dst->Blt(&dr, src.get(), &sr, DDBLT_WAIT, nullptr), DD_OK);
                DDSURFACEDESC dd = lock(dst.get());
                for (LONG y = d.top; y < d.bottom; ++y)
                    for (LONG x = d.left; x < d.right; ++x) {
                        const uint8_t* p = static_cast<uint8_t*>(dd.lpSurface) + y * dd.lPitch + x * bpp;
                        // Source {1, 1, 22, 3} onto {4, 1, 9, 18}: destination (8, 17) reads
                        // column 1 + 4 * 21 / 5 = 17 and row 1 + 16 * 2 / 17 = 2.
                        const LONG sx = s.left + (x - d.left) * (s.right - s.left) / (d.right - d.left);
                        const LONG sy = s.top + (y - d.top) * (s.bottom - s.top) / (d.bottom - d.top);
                        ASSERT_EQ(p[0], sx) << x << "," << y;
                        ASSERT_EQ(p[1], sy) << x << "," << y;
                    }
                dst->Unlock(nullptr);
            }
    }
}

TEST_F(DirectDrawTest, RectanglesOutsideEitherSurfaceDrawNothing) {
    auto src = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 4, 32));
    auto dst = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 4, 32));
    DDBLTFX fx = fill(0x00112233);
    // The source must not be black, or a stray copy into dst would look like the untouched zeros
    // checked at the end.
    ASSERT_EQ(src->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // In order: negative left edge, right edge past 4, left greater than right, zero width, bottom
    // edge past 4. Even the empty rectangle is an error rather than a blit that does nothing.
    const RECT bad[] = {{-1, 0, 2, 2}, {0, 0, 5, 2}, {2, 2, 1, 3}, {1, 1, 1, 3}, {0, 3, 4, 5}};
    for (const RECT& r : bad) {
        SCOPED_TRACE(r.left * 1000 + r.top * 100 + r.right * 10 + r.bottom);
        RECT rr = r;
        EXPECT_EQ(dst->Blt(&rr, src.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
        EXPECT_EQ(dst->Blt(nullptr, src.get(), &rr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
        EXPECT_EQ(dst->Blt(&rr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DDERR_INVALIDRECT);
    }
    DDSURFACEDESC d = lock(dst.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px32(d, x, y), 0u);
    dst->Unlock(nullptr);
    auto other = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 4, 24));
    // Equal sizes do not help: a blit does not convert pixels, so both surfaces need the same
    // layout.
    EXPECT_EQ(other->Blt(nullptr, src.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDrawTest, ColourFillWritesTheValueAsItStands) {
    IDirectDrawSurface* s24 = make(3, 2, 24);
    IDirectDrawSurface* s32 = make(3, 2, 32);
    IDirectDrawSurface* s16 = make(3, 2, 16);
    DDBLTFX fx = fill(0x00A1B2C3);
    RECT r{1, 0, 3, 1};
    // The colour is not converted to the surface's layout: each depth stores the low bits of the
    // value, so 24 bits gives the bytes C3 B2 A1 and 16 bits gives 0xB2C3.
    for (auto* s : {s24, s32, s16})
        ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    DDSURFACEDESC d = lock(s24);
    auto* p = static_cast<uint8_t*>(d.lpSurface);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 9),
              (std::vector<uint8_t>{0, 0, 0, 0xC3, 0xB2, 0xA1, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(p[d.lPitch + 3], 0);
    s24->Unlock(nullptr);
    d = lock(s32);
    EXPECT_EQ(px32(d, 0, 0), 0u);
    EXPECT_EQ(px32(d, 1, 0), 0x00A1B2C3u);
    s32->Unlock(nullptr);
    d = lock(s16);
    auto* q = static_cast<uint16_t*>(d.lpSurface);
    EXPECT_EQ(q[1], 0xB2C3);
    s16->Unlock(nullptr);
    DDBLTFX small = fx;
    small.dwSize = 8;
    EXPECT_EQ(s32->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &small), DDERR_INVALIDPARAMS);
    for (auto* s : {s24, s32, s16}) s->Release();
}

TEST_F(DirectDrawTest, BlitWithinOneSurfaceReadsTheOldPixels) {
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 1, 8));
    DDSURFACEDESC d = lock(s.get());
    for (int x = 0; x < 4; ++x) static_cast<uint8_t*>(d.lpSurface)[x] = uint8_t(10 + x);
    s->Unlock(nullptr);
    // Source columns 0 to 2 go to columns 1 to 3. Copying upwards in place would read pixels
    // already overwritten and give 10, 10, 10, 10.
    RECT from{0, 0, 3, 1}, to{1, 0, 4, 1};
    ASSERT_EQ(s->Blt(&to, s.get(), &from, DDBLT_WAIT, nullptr), DD_OK);
    d = lock(s.get());
    auto* p = static_cast<uint8_t*>(d.lpSurface);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{10, 10, 11, 12}));
    s->Unlock(nullptr);
    s.reset();
    // Sub-byte pixels copy and fill too.
    auto a = platform::com::Ptr<IDirectDrawSurface>::adopt(make(8, 1, 1));
    auto b = platform::com::Ptr<IDirectDrawSurface>::adopt(make(8, 1, 1));
    DDBLTFX fx = fill(1);
    RECT half{0, 0, 4, 1}, right{4, 0, 8, 1};
    a->Blt(&half, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    ASSERT_EQ(b->Blt(&right, a.get(), &half, DDBLT_WAIT, nullptr), DD_OK);
    d = lock(b.get());
    // The leftmost pixel is the high bit: the fill leaves a with 0xF0, and moving those four
    // pixels to columns 4 to 7 gives 0x0F. The target starts in the middle of a byte, so its other
    // half has to be kept.
    EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface)[0], 0x0F);
    b->Unlock(nullptr);
}

TEST_F(DirectDrawTest, OverlappingBlitsWithinOneSurfaceMoveEveryRowOnce) {
    // Rows and columns shifted by one in each direction, unstretched and stretched, against a model
    // that reads a copy of the old pixels.
    struct Case {
        RECT from, to;
    };
    // The first four shift a block down-right, up-left, up and down, so no single row order for
    // copying in place fits them. The fifth enlarges over its own source; the last shrinks into a
    // block that only meets its source at a corner.
    const Case cases[] = {
        {{0, 0, 5, 4}, {1, 1, 6, 5}}, {{1, 1, 6, 5}, {0, 0, 5, 4}}, {{0, 1, 6, 5}, {0, 0, 6, 4}},
        {{0, 0, 6, 4}, {0, 1, 6, 5}}, {{0, 0, 3, 2}, {1, 1, 6, 5}}, {{2, 2, 6, 5}, {0, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        IDirectDrawSurface* s = make(6, 5, 24);
        DDSURFACEDESC d = lock(s);
        auto* p = static_cast<uint8_t*>(d.lpSurface);
        const LONG pitch = d.lPitch;
        // The values repeat after 256 steps and the surface has just 5 * 20 = 100 bytes, so each
        // byte is unique, the two padding bytes of a row included.
        for (LONG i = 0; i < pitch * 5; ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
        const std::vector<uint8_t> old(p, p + pitch * 5);
        s->Unlock(nullptr);
        RECT from = c.from, to = c.to;
        ASSERT_EQ(s->Blt(&to, s, &from, DDBLT_WAIT, nullptr), DD_OK);
        d = lock(s);
        p = static_cast<uint8_t*>(d.lpSurface);
        const LONG sw = from.right - from.left, sh = from.bottom - from.top;
        const LONG dw = to.right - to.left, dh = to.bottom - to.top;
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < 6; ++x)
                for (int b = 0; b < 3; ++b) {
                    const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
                    // A pixel outside the target stands for itself, so one comparison covers moved
                    // and untouched pixels. In the fifth case (5, 4) reads column 4 * 3 / 5 = 2
                    // and row 3 * 2 / 4 = 1.
                    const LONG sx = inside ? from.left + (x - to.left) * sw / dw : x;
                    const LONG sy = inside ? from.top + (y - to.top) * sh / dh : y;
                    ASSERT_EQ(p[y * pitch + x * 3 + b], old[sy * pitch + sx * 3 + b]) << x << "," << y;
                }
        // The row padding is not touched.
        for (LONG y = 0; y < 5; ++y)
            for (LONG i = 18; i < pitch; ++i) ASSERT_EQ(p[y * pitch + i], old[y * pitch + i]);
        s->Unlock(nullptr);
        s->Release();
    }
}

TEST_F(DirectDrawTest, StillDrawingIsAnsweredOnlyToCallersThatDoNotWait) {
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(make(2, 2, 32));
    DDBLTFX fx = fill(5);
    // The count is the number of still-drawing answers to give. A call that waits neither gets one
    // nor uses one up, so the refusal is still there for the next call without DDBLT_WAIT, and the
    // call after that goes through.
    setStillDrawing(1);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_WASSTILLDRAWING);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    setStillDrawing(1);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DDERR_WASSTILLDRAWING);
    // The refused lock left nothing locked, or this one would answer busy.
    EXPECT_EQ(s->Lock(nullptr, &d, 0, nullptr), DD_OK);
    s->Unlock(nullptr);
}

TEST_F(DirectDrawTest, ContextsDrawIntoTheSurfaceAndHoldItLocked) {
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 2, 24));
    HDC dc = nullptr;
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    HDC second = nullptr;
    // While a context is out, asking for a second one gets an answer of its own; a blit just finds
    // the surface busy.
    EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
    DDBLTFX fx = fill(0);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DDERR_SURFACEBUSY);
    HBRUSH red = gdi::CreateSolidBrush(0x0000FF);  // COLORREF red
    RECT r{1, 0, 3, 2};
    gdi::FillRect(dc, &r, red);
    gdi::DeleteObject(red);
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
    DDSURFACEDESC d = lock(s.get());
    auto* p = static_cast<uint8_t*>(d.lpSurface);
    // A 24-bit pixel is stored blue, green, red, so red is 0, 0, 255; columns 0 and 3 lie outside
    // the filled rectangle.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0}));
    s->Unlock(nullptr);
}

// A waiting picture is drawn once, by the first use of the pixels; a later one for the same area
// replaces it undrawn, one for another area draws it first.
TEST_F(DirectDrawTest, PendingPicturesAreDrawnWhenThePixelsAreUsed) {
    enum Use { kLock, kContext, kBlitFrom, kBlitTo };
    for (Use use : {kLock, kContext, kBlitFrom, kBlitTo}) {
        SCOPED_TRACE(use);
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(make(2, 2, 32));
        auto other = platform::com::Ptr<IDirectDrawSurface>::adopt(make(2, 2, 32));
        std::vector<uint32_t> drawn;
        // Makes a picture that logs its value when drawn and puts it into pixel (0, 0), so the
        // test can tell how often and in what order pictures were drawn, and whether that came
        // before the pixels were read.
        auto picture = [&](uint32_t v) {
            return [&drawn, v](const DDSURFACEDESC& d) {
                drawn.push_back(v);
                EXPECT_EQ(d.dwWidth, 2u);
                set32(d, 0, 0, v);
            };
        };
        const RECT whole{0, 0, 2, 2};
        SetPendingDraw(s.get(), whole, picture(1));
        SetPendingDraw(s.get(), whole, picture(2));
        EXPECT_TRUE(drawn.empty());
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->GetSurfaceDesc(&d), DD_OK);  // not a use of the pixels
        EXPECT_TRUE(drawn.empty());
        HDC dc = nullptr;
        RECT one{0, 0, 1, 1};
        DDBLTFX fx = fill(7);
        switch (use) {
            case kLock:
                d = lock(s.get());
                EXPECT_EQ(px32(d, 0, 0), 2u);
                s->Unlock(nullptr);
                break;
            case kContext:
                ASSERT_EQ(s->GetDC(&dc), DD_OK);
                s->ReleaseDC(dc);
                break;
            case kBlitFrom:
                ASSERT_EQ(other->Blt(nullptr, s.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
                d = lock(other.get());
                EXPECT_EQ(px32(d, 0, 0), 2u);
                other->Unlock(nullptr);
                break;
            case kBlitTo:
                // A fill of part of the surface keeps the rest of the picture.
                ASSERT_EQ(s->Blt(&one, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
                d = lock(s.get());
                // The picture goes in first and the fill over it. In the other order the 2 would
                // have covered the 7.
                EXPECT_EQ(px32(d, 0, 0), 7u);
                s->Unlock(nullptr);
                break;
        }
        EXPECT_EQ(drawn, std::vector<uint32_t>{2});
        // Drawing used the picture up: another lock does not run it again.
        d = lock(s.get());
        s->Unlock(nullptr);
        EXPECT_EQ(drawn.size(), 1u);
        SetPendingDraw(s.get(), whole, picture(3));
        // The areas differ, so 3 is drawn at once, with no lock or blit, and 4 is left waiting.
        SetPendingDraw(s.get(), one, picture(4));
        EXPECT_EQ(drawn, (std::vector<uint32_t>{2, 3}));
    }
}

TEST_F(DirectDrawTest, TheRecorderSeesEveryBlitAsAskedFor) {
    std::vector<BltRecord> seen;
    // There is one recorder for all surfaces, and this one refers to the local list; the fixture
    // removes it in TearDown.
    setBltRecorder([&](const BltRecord& r) { seen.push_back(r); });
    auto a = platform::com::Ptr<IDirectDrawSurface>::adopt(make(10, 10, 32));
    auto b = platform::com::Ptr<IDirectDrawSurface>::adopt(make(10, 10, 32));
    RECT s{1, 2, 3, 4}, d{5, 5, 9, 9}, bad{0, 0, 11, 1};
    b->Blt(&d, a.get(), &s, DDBLT_WAIT, nullptr);
    DDBLTFX fx = fill(7);
    b->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    // The right edge 11 passes the width of 10. A refused blit is recorded too, with its result,
    // though nothing is drawn.
    b->Blt(&bad, a.get(), nullptr, 0, nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].src, a.get());
    EXPECT_EQ(seen[0].dstRect.left, 5);
    EXPECT_EQ(seen[0].srcRect.bottom, 4);
    EXPECT_EQ(seen[1].src, nullptr);
    // A null rectangle is recorded as the full surface it stands for.
    EXPECT_EQ(seen[1].dstRect.right, 10);
    EXPECT_EQ(seen[1].fillColor, 7u);
    EXPECT_EQ(seen[2].result, DDERR_INVALIDRECT);
}

}  // namespace
}  // namespace platform::ddraw::test
