// Overlay blender: the three blend rules at their thresholds, placement, and unscrambling.
#include "driver/media/overlay_blender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// A planar picture filled with one value per plane.
struct Picture {
    CImageBuffer image;
    Picture(int32_t type, int32_t w, int32_t h, BYTE y, BYTE u, BYTE v) {
        // The row step requested is wider than the picture, so a blend that advances by width
        // instead of stride lands on the wrong pixels and the tests notice. A constructor cannot
        // use ASSERT_EQ, which returns a value-less return, hence EXPECT_EQ.
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w + 4), kResultDone);
        std::memset(image.planeY, y, image.sizeY);
        std::memset(image.planeU, u, image.sizeU);
        std::memset(image.planeV, v, image.sizeV);
    }
    ~Picture() { CImageBuffer::Release(&image); }
    BYTE& Y(int x, int y) { return image.planeY[y * image.stride + x]; }
    BYTE& U(int cx, int cy) {
        // Takes chroma coordinates, not pixel ones. A 16 wide 4:2:0 picture with stride 20 has a
        // chroma stride of 10, so U(2, 1) is planeU[12] and belongs to luma columns 4 and 5.
        return image.planeU[cy * (image.stride / ChromaWidthDivisor(image.pixelType)) + cx];
    }
    BYTE& V(int cx, int cy) {
        return image.planeV[cy * (image.stride / ChromaWidthDivisor(image.pixelType)) + cx];
    }
};

// An overlay of one value per plane.
struct Overlay {
    // These vectors own the bytes that picture points into. Writing an element, as in o.a[1] =
    // 255, is seen by the blender; resizing a vector or copying the Overlay would leave picture
    // pointing at the wrong storage.
    std::vector<BYTE> y, u, v, a;
    OverlayPicture picture{};
    Overlay(int32_t w, int32_t h, BYTE oy, BYTE ou, BYTE ov, BYTE oa)
        : y(w * h, oy), u(w * h, ou), v(w * h, ov), a(w * h, oa) {
        picture = OverlayPicture{w, h, y.data(), u.data(), v.data(), a.data()};
    }
};

// The key is U + V. Between 181 and 245 the target weighs 245 - key and the overlay key - 181,
// which always add up to 64, hence the shift by 6. Key 244 gives (1 * 100 + 63 * 200) >> 6 = 198,
// and key 182 gives 101.
TEST(OverlayBlender, KeyedRuleThresholds) {
    struct Case {
        BYTE u, v;
        BYTE wantY;
        // Chroma is not mixed: it is replaced from key 245 upward and otherwise kept. At 244 luma
        // is already 198 while chroma still holds the target's 50 and 60.
        bool chroma;  // the chroma sample takes the overlay's
    };
    // Target Y 100, overlay Y 200.
    const Case cases[] = {
        {128, 128, 200, true},                                            // 256: copied
        {123, 122, 200, true},                                            // 245: copied
        {122, 122, ((245 - 244) * 100 + (244 - 181) * 200) >> 6, false},  // 244
        {106, 107, (32 * 100 + 32 * 200) >> 6, false},                    // 213: half and half
        {91, 91, ((245 - 182) * 100 + (182 - 181) * 200) >> 6, false},    // 182
        {90, 91, 100, false},                                             // 181: transparent
        {0, 0, 100, false},
    };
    for (const Case& c : cases) {
        // The bytes are promoted to int before the addition, so a failure prints the key as a
        // number.
        SCOPED_TRACE(c.u + c.v);
        Picture p(PixelPlanar420, 16, 8, 100, 50, 60);
        // Alpha is 0 on purpose: the keyed rule has to draw without consulting that plane.
        Overlay o(2, 2, 200, c.u, c.v, 0);
        COverlayBlender blender;
        // An even position makes the 2x2 overlay cover exactly one 4:2:0 chroma sample, the one at
        // (2, 1).
        blender.BlendKeyed(p.image, 4, 2, o.picture);
        EXPECT_EQ(p.Y(4, 2), c.wantY);
        EXPECT_EQ(p.Y(5, 3), c.wantY);
        EXPECT_EQ(p.Y(3, 2), 100);  // outside the overlay
        EXPECT_EQ(p.Y(6, 2), 100);
        EXPECT_EQ(p.U(2, 1), c.chroma ? c.u : 50);
        EXPECT_EQ(p.V(2, 1), c.chroma ? c.v : 60);
        EXPECT_EQ(p.U(3, 1), 50);
    }
}

TEST(OverlayBlender, AlphaRuleAndScanOrderChroma) {
    {
        Picture p(PixelPlanar420, 8, 4, 0, 0, 0);
        Overlay o(1, 1, 255, 255, 255, 128);
        COverlayBlender().BlendAlpha(p.image, 2, 2, o.picture);
        // Alpha weighs the overlay by a and the target by 256 - a: (255 * 128 + 0 * 128) >> 8 =
        // 127.
        EXPECT_EQ(p.Y(2, 2), 127);
        EXPECT_EQ(p.U(1, 1), 127);
    }
    // Four overlay pixels (2x2) share one 4:2:0 chroma sample: four updates, each from the previous one.
    Picture p(PixelPlanar420, 8, 4, 0, 0, 200);
    Overlay o(2, 2, 255, 255, 0, 128);
    o.a[1] = 255;  // the second update copies
    o.a[3] = 0;    // the fourth is skipped
    COverlayBlender().BlendAlpha(p.image, 2, 0, o.picture);
    // Replays the four updates row by row. U goes 0, 127, 255, 255 and stays; V goes 200, 100, 0,
    // 0 and stays. A single update from the first pixel would stop at 127 and 100.
    int u = 0, v = 200;
    for (int k = 0; k < 4; ++k) {
        const int a = o.a[k];
        // Full alpha needs its own branch, because the weighted formula loses a step: (255 * 255 +
        // 0 * 1) >> 8 is 254, not 255.
        if (a == 255) {
            u = 255;
            v = 0;
        } else if (a > 0) {
            u = (255 * a + u * (256 - a)) >> 8;
            v = (0 * a + v * (256 - a)) >> 8;
        }
    }
    EXPECT_EQ(p.U(1, 0), u);
    EXPECT_EQ(p.V(1, 0), v);
    EXPECT_EQ(p.Y(2, 0), 127);
    EXPECT_EQ(p.Y(3, 0), 255);
    EXPECT_EQ(p.Y(3, 1), 0);

    // 4:4:4 targets use full-resolution chroma columns.
    Picture full(PixelPlanar444, 8, 4, 10, 20, 30);
    Overlay one(2, 1, 90, 80, 70, 255);
    // The odd column 5 would fall on chroma column 2 if the width were halved; here pixel and
    // chroma columns are the same.
    COverlayBlender().BlendAlpha(full.image, 5, 3, one.picture);
    EXPECT_EQ(full.U(5, 3), 80);
    EXPECT_EQ(full.U(6, 3), 80);
    EXPECT_EQ(full.U(4, 3), 20);
}

// The key is the overlay's A plane. From 91 to 121 the target weighs 122 - key and the overlay key
// - 90, which add up to 32, hence the shift by 5. Key 121 gives (1 * 100 + 31 * 200) >> 5 = 196,
// and key 91 gives 103.
TEST(OverlayBlender, LumaKeyedRuleThresholds) {
    struct Case {
        BYTE key;
        int wantY;
    };
    const Case cases[] = {
        {255, 200},
        {122, 200},
        {121, (1 * 100 + 31 * 200) >> 5},
        {106, (16 * 100 + 16 * 200) >> 5},
        {91, (31 * 100 + 1 * 200) >> 5},
        {90, 100},
        {0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Picture p(PixelPlanar422, 8, 4, 100, 50, 60);
        Overlay o(3, 2, 200, 0, 0, c.key);
        // The 3x2 overlay ends exactly in the bottom right corner, so the pixel checked next is
        // the last one of both pictures.
        COverlayBlender().BlendLumaKeyed(p.image, 5, 2, o.picture);
        EXPECT_EQ(p.Y(7, 3), c.wantY);
        EXPECT_EQ(p.U(3, 3), 50);  // chroma is never touched
    }
}

// Placement is all or nothing: an overlay that crosses an edge is dropped, not clipped. At x = 12
// the 4 columns end at 16 and fit; at x = 13 they would end at 17.
TEST(OverlayBlender, OverlaysThatDoNotFitAreNotDrawn) {
    struct Case {
        int32_t x, y;
        bool drawn;
    };
    // 16x8 picture, 4x3 overlay.
    const Case cases[] = {{12, 5, true},  {13, 5, false}, {12, 6, false},        {-1, 0, false},
                          {0, -1, false}, {0, 0, true},   {0x7FFFFFF0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        for (int rule = 0; rule < 3; ++rule) {
            Picture p(PixelPlanar420, 16, 8, 100, 50, 60);
            // U + V is 256 and A is 255, so each of the three rules copies every pixel and a drawn
            // overlay changes exactly 4 * 3 = 12 luma values.
            Overlay o(4, 3, 200, 128, 128, 255);
            COverlayBlender b;
            if (rule == 0) b.BlendKeyed(p.image, c.x, c.y, o.picture);
            if (rule == 1) b.BlendAlpha(p.image, c.x, c.y, o.picture);
            if (rule == 2) b.BlendLumaKeyed(p.image, c.x, c.y, o.picture);
            int changed = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) changed += p.Y(x, y) != 100;
            EXPECT_EQ(changed, c.drawn ? 12 : 0) << rule;
        }
    }
    // A picture without chroma planes is left alone by the rules that write chroma.
    CImageBuffer luma;
    ASSERT_EQ(CImageBuffer::InitAllocate(&luma, PixelLuma, 16, 8, 16), kResultDone);
    Overlay o(2, 2, 200, 128, 128, 255);
    COverlayBlender().BlendKeyed(luma, 0, 0, o.picture);
    COverlayBlender().BlendAlpha(luma, 0, 0, o.picture);
    // The plane was never filled by the test, so 16 is the value InitAllocate left there.
    EXPECT_EQ(luma.planeY[0], 16);
    COverlayBlender().BlendLumaKeyed(luma, 0, 0, o.picture);
    EXPECT_EQ(luma.planeY[0], 200);
    CImageBuffer::Release(&luma);
}

TEST(OverlayBlender, SetFormatRefusesBadFormatsAndKeepsTheOld) {
    COverlayBlender b;
    ASSERT_TRUE(b.SetFormat(320, 240, 320, PixelPlanar420));
    EXPECT_EQ(b.targetChromaDivisor, 2);
    struct Case {
        int32_t w, h, stride, type;
    };
    for (const Case& c : {Case{0, 240, 320, 3}, Case{320, 0, 320, 3}, Case{320, 240, 319, 3},
                          Case{320, 240, 320, PixelNone}}) {
        // Each case breaks one argument: zero width, zero height, a stride below the width, no
        // pixel type. A refused call must leave the earlier format fully in place.
        EXPECT_FALSE(b.SetFormat(c.w, c.h, c.stride, c.type));
        EXPECT_EQ(b.targetWidth, 320);
        EXPECT_EQ(b.targetHeight, 240);
        EXPECT_EQ(b.targetChromaDivisor, 2);
    }
    EXPECT_TRUE(b.SetFormat(64, 48, 64, PixelPlanar422));
    // 4:2:2 has a chroma row for every luma row, so the divisor is 1 although its chroma is half
    // as wide.
    EXPECT_EQ(b.targetChromaDivisor, 1);
}

TEST(OverlayBlender, AttachUnscramblesOnceAndBlendPicksTheRule) {
    const int32_t w = 10;  // two whole words and two trailing bytes per row
    const int32_t h = 3;
    std::vector<BYTE> plainY(w * h), plainU(w * h), plainV(w * h);
    for (int i = 0; i < w * h; ++i) {
        // The first two luma bytes are equal in the plain picture. Scrambling must make them
        // differ, which is asserted before Attach is called; the later Attach sees them equal and
        // leaves the plane alone.
        plainY[i] = static_cast<BYTE>(i < 2 ? 7 : i * 13);
        plainU[i] = static_cast<BYTE>(i * 5);
        plainV[i] = static_cast<BYTE>(255 - i);
    }
    const uint32_t seed = 0x1234567u;
    std::vector<BYTE> y = plainY, u = plainU, v = plainV;
    ScrambleOverlayPlane(y.data(), w, h, seed);
    ScrambleOverlayPlane(u.data(), w, h, seed);
    ScrambleOverlayPlane(v.data(), w, h, seed);
    ASSERT_NE(y[0], y[1]);
    EXPECT_NE(y, plainY);
    EXPECT_EQ(y[8], plainY[8]);  // trailing bytes are not scrambled
    EXPECT_EQ(y[9], plainY[9]);

    COverlayBlender b;
    // Unscrambling happens in place, in the caller's buffers, and the blender then keeps pointers
    // to them, so they must outlive its use.
    EXPECT_EQ(b.Attach(y.data(), u.data(), v.data(), w, h, seed), &b);
    EXPECT_EQ(y, plainY);
    EXPECT_EQ(u, plainU);
    EXPECT_EQ(v, plainV);
    EXPECT_EQ(b.attached.width, w);
    EXPECT_EQ(b.attached.height, h);
    // Attach receives no alpha plane, and the U plane takes that place.
    EXPECT_EQ(b.attached.planeA, u.data());
    b.Attach(y.data(), u.data(), v.data(), w, h, seed);  // already plain: untouched
    EXPECT_EQ(y, plainY);

    // Blend uses the keyed rule: U + V decides, here 255 at pixel 0.
    Picture p(PixelPlanar420, 16, 8, 100, 50, 60);
    // Pixel 0 has U = 0 and V = 255. The key 255 is at least 245, so luma 7 is copied; a rule
    // reading A, which is the U plane here, would find 0 and draw nothing.
    b.Blend(p.image, 0, 0);
    EXPECT_EQ(p.Y(0, 0), plainY[0]);
    // Without a U plane there is no key either: nothing is drawn.
    COverlayBlender keyless;
    keyless.Attach(y.data(), nullptr, v.data(), w, h, seed);
    Picture q(PixelPlanar420, 16, 8, 100, 50, 60);
    keyless.Blend(q.image, 0, 0);
    EXPECT_EQ(q.Y(0, 0), 100);
}

TEST(OverlayBlender, OverlayPlanesAndFormatString) {
    OverlayPicture o{};
    ASSERT_TRUE(OverlayPlanes::Allocate(&o, 5, 3));
    EXPECT_EQ(o.width, 5);
    EXPECT_EQ(o.height, 3);
    for (BYTE* plane : {o.planeY, o.planeU, o.planeV, o.planeA}) {
        ASSERT_NE(plane, nullptr);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(plane[i], 0);
    }
    OverlayPlanes::Free(&o);
    EXPECT_EQ(o.planeY, nullptr);

    // Makes the third allocation under this tag fail, so Y and U succeed and V does not. The
    // setting is shared state and has to be cleared before anything else allocates.
    PoolStats::failNth(3, kEffectsPoolTag);
    OverlayPicture partial{};
    EXPECT_FALSE(OverlayPlanes::Allocate(&partial, 4, 4));
    PoolStats::clearFailures();
    EXPECT_NE(partial.planeU, nullptr);  // kept for the caller to free
    EXPECT_EQ(partial.planeV, nullptr);
    // A failed Allocate does not clean up after itself, so Free is needed here too and must cope
    // with planes that are still null.
    OverlayPlanes::Free(&partial);
    EXPECT_FALSE(OverlayPlanes::Allocate(&partial, 0, 4));

    char name[16];
    EXPECT_EQ(FormatString(name, sizeof(name), "attrib%02d", 7), 8);
    EXPECT_STREQ(name, "attrib07");
    char small[5];
    // The result is the full length the text needs, not what was stored: 8 against a buffer of 5
    // tells the caller that only 4 characters and the terminator fit.
    EXPECT_EQ(FormatString(small, sizeof(small), "attrib%02d", 12), 8);  // cut, still terminated
    EXPECT_STREQ(small, "attr");
}

}  // namespace
}  // namespace driver::core
