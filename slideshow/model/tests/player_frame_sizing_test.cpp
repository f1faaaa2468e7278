// Frame sizing: draw sizes in the play area and 4:3 movies, placement on frames of the target size,
// the export's full-frame and PAL band placements, and the fill colour by edition.
#include <gtest/gtest.h>

#include <memory>

#include "player_test_peer.h"
#include "slideshow/effects/surface_helpers.h"

namespace {

using namespace SLIDESHOW;
using player_test::MakeTimeLine;

// The three colours differ, so a single pixel tells whether the player's background, the clip's
// blank-frame colour or the picture was drawn there. Their bytes differ too, so swapped red and
// blue would show.
constexpr COLORREF kBack = 0x00102030;
constexpr COLORREF kBlank = 0x00405060;
constexpr COLORREF kPicture = 0x00C08040;

// The point must lie inside the surface, as it is not checked. The depth gives the bytes per
// pixel, 3 for 24 bits and 4 for 32.
COLORREF pixelAt(IDirectDrawSurface* surface, int x, int y) {
    DWORD depth = 0;
    slidora::GetSurfaceBitDepth(surface, &depth);
    slidora::DDSURFACEDESC desc{};
    // No COLORREF used here has its top byte set, so a failed lock cannot pass for an expected
    // colour.
    if (!slidora::LockSurface(surface, &desc)) return 0xFFFFFFFF;
    const auto* p = static_cast<const BYTE*>(desc.lpSurface) + y * desc.lPitch + x * (depth / 8);
    // The surface stores blue, green, red, while a COLORREF has red in its low byte, hence the
    // reversed order.
    const COLORREF colour = p[2] | p[1] << 8 | p[0] << 16;
    slidora::UnlockSurface(surface);
    return colour;
}

// The player is never started; the tests call its sizing methods through the peer and read pixels
// of the frames that come back.
class FrameSizingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        timeLine.reset(MakeTimeLine({{0, 1000, {}}}));
        timeLine->GetVideoTracks(0)->GetClips(0)->PutclBlankFrame(kBlank);
        player = std::make_unique<CSlideShow>(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
        peer = std::make_unique<CSlideShowTestPeer>(*player);
        ASSERT_NE(slidora::GetEffectDirectDraw(), nullptr);
        peer->setPlaySize(640, 480);
        peer->setBack(kBack);
        peer->setBitsPixel(24);
    }
    void TearDown() override {
        for (IDirectDrawSurface* s : surfaces) s->Release();
    }
    IDirectDrawSurface* picture(int w, int h) {
        IDirectDrawSurface* s = nullptr;
        slidora::CreateOffscreenSurface(&s, DWORD(w), DWORD(h), 24);
        slidora::FillSurfaceColor(s, 0, 0, 0, kPicture);
        keep(s);
        return s;
    }
    // Takes over one reference, which TearDown releases, so a surface must be registered once
    // only. Null passes through, so the test can still check for it.
    IDirectDrawSurface* keep(IDirectDrawSurface* s) {
        if (s != nullptr) surfaces.push_back(s);
        return s;
    }
    // Declared before the player, which holds a plain pointer to it, so that it is destroyed after
    // the player.
    std::unique_ptr<CSLWTimeLine> timeLine;
    std::unique_ptr<CSlideShow> player;
    std::unique_ptr<CSlideShowTestPeer> peer;
    std::vector<IDirectDrawSurface*> surfaces;
};

TEST_F(FrameSizingTest, DrawSizes) {
    // A picture is shrunk to fit but not enlarged: 320x240 stays as it is, and 1200x1600 becomes
    // 1200 * 480 / 1600 = 360 wide. Saving with sub-type 3 also widens by 720 / 640, so 480x640
    // gives 360 * 720 / 640 = 405; without saving, or with sub-type 5, it stays 360.
    struct Case {
        int w, h, boxW, boxH;
        WORD subType;
        bool saving;
        LONG outW, outH;
    } cases[] = {
        {320, 240, 640, 480, 0, false, 320, 240},   {1600, 1200, 640, 480, 0, false, 640, 480},
        {1200, 1600, 640, 480, 0, false, 360, 480}, {640, 480, 720, 480, 3, true, 720, 480},
        {480, 640, 720, 480, 3, true, 405, 480},    {480, 640, 720, 480, 3, false, 360, 480},
        {480, 640, 720, 480, 5, true, 360, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sub-type " << c.subType);
        peer->setPlaySize(c.boxW, c.boxH);
        peer->setSaveSubType(c.subType);
        const SIZE out = peer->drawSize(picture(c.w, c.h), c.saving);
        EXPECT_EQ(out.cx, c.outW);
        EXPECT_EQ(out.cy, c.outH);
    }
}

TEST_F(FrameSizingTest, PlacementCentresAndFillsByEdition) {
    // The clip's blank colour is expected only for the desktop version with a real clip. Clip -1
    // and the other version get the player's background.
    struct Case {
        SLWVERSION version;
        int clip;
        COLORREF fill;
    } cases[] = {
        {SLWVERSION_V1_DESKTOP, 0, kBlank}, {SLWVERSION_V1_DESKTOP, -1, kBack}, {SLWVERSION_V1, 0, kBack}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version + c.clip);
        timeLine->PutVersion(c.version);
        IDirectDrawSurface* frame = keep(peer->adjust(c.clip, {640, 480}, {320, 240}, picture(320, 240), 24));
        ASSERT_NE(frame, nullptr);
        // The picture starts at (640 - 320) / 2 = 160 and (480 - 240) / 2 = 120 and ends at 479,
        // 359. The four probes lie just inside and just outside two opposite corners.
        EXPECT_EQ(pixelAt(frame, 160, 120), kPicture);
        EXPECT_EQ(pixelAt(frame, 479, 359), kPicture);
        EXPECT_EQ(pixelAt(frame, 159, 120), c.fill);
        EXPECT_EQ(pixelAt(frame, 480, 360), c.fill);
        // Without a picture the frame is still made, and it holds the fill colour alone.
        IDirectDrawSurface* empty = keep(peer->adjust(c.clip, {64, 48}, {64, 48}, nullptr, 24));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(pixelAt(empty, 63, 47), c.fill);
    }
}

TEST_F(FrameSizingTest, PictureOfTheTargetSizeIsReturnedItself) {
    IDirectDrawSurface* same = picture(640, 480);
    // The result is the pointer that picture() has already registered, so it is not passed to
    // keep() again.
    EXPECT_EQ(peer->adjust(0, {640, 480}, {640, 480}, same, 24), same);
    EXPECT_EQ(peer->adjustEx(0, {640, 480}, {640, 480}, same, 24), same);
}

TEST_F(FrameSizingTest, ExportPlacements) {
    // Full NTSC frame, the PAL band, a smaller picture centred, another size placed as for playback.
    IDirectDrawSurface* ntsc = keep(peer->adjustEx(-1, {720, 480}, {640, 480}, picture(640, 480), 24));
    ASSERT_NE(ntsc, nullptr);
    EXPECT_EQ(pixelAt(ntsc, 0, 0), kPicture);
    EXPECT_EQ(pixelAt(ntsc, 719, 479), kPicture);
    IDirectDrawSurface* pal = keep(peer->adjustEx(-1, {720, 576}, {720, 576}, picture(640, 480), 24));
    ASSERT_NE(pal, nullptr);
    // The band is 540 rows high: (576 - 540) / 2 = 18 is its first row and 557 its last.
    EXPECT_EQ(pixelAt(pal, 360, 17), kBack);
    EXPECT_EQ(pixelAt(pal, 360, 18), kPicture);
    EXPECT_EQ(pixelAt(pal, 360, 557), kPicture);
    EXPECT_EQ(pixelAt(pal, 360, 558), kBack);
    IDirectDrawSurface* small = keep(peer->adjustEx(-1, {720, 576}, {321, 241}, picture(321, 241), 24));
    ASSERT_NE(small, nullptr);
    // Both halves are odd, 199.5 and 167.5, and are rounded down.
    EXPECT_EQ(pixelAt(small, 199, 167), kPicture);  // (720 - 321) / 2, (576 - 241) / 2
    EXPECT_EQ(pixelAt(small, 198, 167), kBack);
    IDirectDrawSurface* other = keep(peer->adjustEx(-1, {352, 288}, {352, 264}, picture(640, 480), 24));
    ASSERT_NE(other, nullptr);
    // The draw size leaves (288 - 264) / 2 = 12 rows above and below, so the picture covers rows
    // 12 to 275.
    EXPECT_EQ(pixelAt(other, 176, 11), kBack);
    EXPECT_EQ(pixelAt(other, 176, 12), kPicture);
    EXPECT_EQ(pixelAt(other, 176, 275), kPicture);
    EXPECT_EQ(pixelAt(other, 176, 276), kBack);
}

TEST_F(FrameSizingTest, FramePixelDepthFallsBackToTheWorkingDepth) {
    IDirectDrawSurface* deep = nullptr;
    slidora::CreateOffscreenSurface(&deep, 4, 4, 32);
    keep(deep);
    // The first surface decides if there is one, then the second. With neither, the 24 set in
    // SetUp is used.
    EXPECT_EQ(peer->framePixelDepth(picture(4, 4), deep), 24);
    EXPECT_EQ(peer->framePixelDepth(nullptr, deep), 32);
    EXPECT_EQ(peer->framePixelDepth(nullptr, nullptr), 24);
}

}  // namespace
