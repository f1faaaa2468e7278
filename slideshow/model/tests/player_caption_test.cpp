// Caption text of the editions, checked by where the ink lies on a screen-sized surface: the customer
// band under the play window, the photo-album lines stacked upwards, the saving font sizes, and no
// text for the other editions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/user/user.h"
#include "player_test_peer.h"
#include "slideshow/effects/surface_helpers.h"

namespace {

using namespace SLIDESHOW;
namespace user = platform::user;

// Draws the caption of a one-clip timeline on a black surface and judges it by the box around its
// coloured pixels, or by comparing whole pictures. draw() does the work: it builds the timeline
// with the edition's track and clip classes, puts a player on the fixture's window, lets the peer
// draw and copies the pixels out. Each call starts from new objects, so two equal results mean
// that the changed argument made no difference.
struct Ink {
    // The box starts inside out, so the first ink pixel sets all four edges through min and max: a
    // lone pixel at x 5 gives left 5 and right 6. Without ink, right stays -1, which is what
    // empty() tests.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    bool empty() const { return right < 0; }
};

class CaptionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A window class name can be registered only once per process, so the static runs this for
        // the first test alone.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"CaptionWindow";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        // The window covers x 100..740 and y 50..530; the limits in the customer band test come
        // from these numbers.
        window = user::CreateWindowExW(0, u"CaptionWindow", u"", user::WS_POPUP | user::WS_VISIBLE, 100, 50,
                                       640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window != nullptr) user::DestroyWindow(window);
    }
    // The pixels of the caption of a one-clip timeline of the edition drawn on a black 1024 x 768 surface.
    std::vector<BYTE> draw(SLWVERSION version, const std::vector<std::u16string>& lines, LONG height,
                           bool saving, Ink* ink = nullptr) {
        CSLWTimeLine timeLine;
        timeLine.PutVersion(version);
        CSLWTLVideoTrackOne4Quorin* track =
            version == SLWVERSION_V1_LUMPV ? new CSLWTLVideoTrackOne4LumPV : new CSLWTLVideoTrackOne4Quorin;
        LOGFONTW font{};
        font.lfHeight = height;
        track->PutLogFont(font);
        track->PutFontColor(0x00FFFFFF);
        CSLWTLVideoClipOne4Quorin* clip =
            version == SLWVERSION_V1_LUMPV ? new CSLWTLVideoClipOne4LumPV : new CSLWTLVideoClipOne4Quorin;
        clip->PutdwEndTime(1000);
        clip->PutbIsBlankFrame(true);
        for (const std::u16string& line : lines) clip->AddTextLine(line.c_str());
        track->AddVideoClip(clip);
        timeLine.AddVideoTrack(track);
        // Declared after the timeline it points to, so it is destroyed first.
        CSlideShow player(window, &timeLine, -1, -1, nullptr, nullptr, false);
        CSlideShowTestPeer peer(player);
        peer.setPlaySize(640, 480);
        IDirectDrawSurface* surface = nullptr;
        slidora::CreateOffscreenSurface(&surface, 1024, 768, 32);
        EXPECT_NE(surface, nullptr);
        // Leftover memory in a new surface would count as ink.
        slidora::FillSurfaceColor(surface, 0, 0, 0, 0);
        peer.drawCaption(0, surface, saving);
        std::vector<BYTE> pixels(1024 * 768 * 4);
        slidora::DDSURFACEDESC d{};
        EXPECT_TRUE(slidora::LockSurface(surface, &d));
        Ink found;
        for (int y = 0; y < 768; ++y) {
            const BYTE* row = static_cast<const BYTE*>(d.lpSurface) + y * d.lPitch;
            // Copies the 1024 x 4 visible bytes only; the pitch may be larger, and padding must
            // not enter the comparisons.
            std::memcpy(&pixels[size_t(y) * 4096], row, 4096);
            for (int x = 0; x < 1024; ++x) {
                // The fourth byte is left out, so a pixel with alpha but no colour is not ink.
                if ((row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) == 0) continue;
                found.left = std::min(found.left, x), found.right = std::max(found.right, x + 1);
                found.top = std::min(found.top, y), found.bottom = std::max(found.bottom, y + 1);
            }
        }
        slidora::UnlockSurface(surface);
        surface->Release();
        if (ink != nullptr) *ink = found;
        return pixels;
    }
    HWND window = nullptr;
};

TEST_F(CaptionTest, CustomerBandUnderThePlayWindowWithTheFirstLineOnly) {
    Ink ink;
    const std::vector<BYTE> one = draw(SLWVERSION_V1_QUORIN, {u"AAA"}, -20, false, &ink);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.right, 740);
    EXPECT_LE(ink.bottom, 530);
    EXPECT_GE(ink.top, 530 - 40);
    EXPECT_NEAR((ink.left + ink.right) / 2, 420, 4);  // centred in x 100..740
    // The full pictures are equal, so the second and third lines leave no trace and do not move
    // the first.
    EXPECT_EQ(draw(SLWVERSION_V1_QUORIN, {u"AAA", u"BBB", u"CCC"}, -20, false), one);
}

TEST_F(CaptionTest, PhotoAlbumLinesStackUpwardsSkippingBlankOnes) {
    Ink all, world, hello;
    const std::vector<BYTE> three = draw(SLWVERSION_V1_LUMPV, {u"Hello", u" x", u"World"}, -20, true, &all);
    // A leading space is enough to make a line blank: " x" draws nothing and leaves no gap between
    // its neighbours.
    EXPECT_EQ(draw(SLWVERSION_V1_LUMPV, {u"Hello", u"World"}, -20, true), three);
    draw(SLWVERSION_V1_LUMPV, {u"World"}, -20, true, &world);
    draw(SLWVERSION_V1_LUMPV, {u"Hello", u""}, -20, true, &hello);  // Hello alone takes the lowest band
    ASSERT_FALSE(world.empty());
    ASSERT_FALSE(hello.empty());
    // The inner box of the 640 x 480 frame ends at y 432; World lies in the lowest band, Hello above.
    EXPECT_LE(world.bottom, 432);
    // A tenth of the frame stays free at each edge, 64 of 640 and 48 of 480, which gives x 64..576
    // and y 432.
    EXPECT_GE(world.left, 64);
    EXPECT_LE(world.right, 576);
    EXPECT_EQ(all.bottom, world.bottom);
    EXPECT_LT(all.top, world.top);
    EXPECT_LE(all.top, hello.top);
}

TEST_F(CaptionTest, SavingFontSizes) {
    // -40 / 3.2 = -12; -20 / 3.2 = -6, raised to -11; positive heights become -11 too.
    const std::vector<BYTE> at11 = draw(SLWVERSION_V1_LUMPV, {u"Hello"}, -35, true);
    // For the reference height, -35 / 3.2 = -10.9 also ends at -11.
    EXPECT_EQ(draw(SLWVERSION_V1_LUMPV, {u"Hello"}, -20, true), at11);
    EXPECT_EQ(draw(SLWVERSION_V1_LUMPV, {u"Hello"}, 30, true), at11);
    const std::vector<BYTE> at12 = draw(SLWVERSION_V1_LUMPV, {u"Hello"}, -40, true);
    // -39 / 3.2 = -12.2 and -40 / 3.2 = -12.5 are both cut to -12.
    EXPECT_EQ(draw(SLWVERSION_V1_LUMPV, {u"Hello"}, -39, true), at12);
    // Shows that the size does reach the pixels; without this, empty pictures would pass the
    // checks above.
    EXPECT_NE(at12, at11);
}

TEST_F(CaptionTest, OtherEditionsDrawNothing) {
    for (SLWVERSION version : {SLWVERSION_V1_DESKTOP, SLWVERSION_V1, SLWVERSION_NONE}) {
        SCOPED_TRACE(version);
        Ink ink;
        // The clip does hold the text here, so only the edition keeps it off the surface.
        draw(version, {u"Hello"}, -20, false, &ink);
        EXPECT_TRUE(ink.empty());
    }
}

}  // namespace
