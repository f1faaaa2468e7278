// Screen output on a headless 1024 x 768 screen: the working depth, centring of frames in the play
// window, 5-6-5 and 5-5-5 packing, paused clearing, a bounded play width, a display mode change, a
// window partly off the screen and the media library initialised once for two players.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra.h"
#include "platform/ddraw/ddraw.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/surface_helpers.h"

namespace {

using namespace SLIDESHOW;
using player_test::MakeTimeLine;
namespace user = platform::user;

// Black, because the tests look for 0 in the back buffer wherever no frame was drawn; another
// colour would break those checks.
constexpr COLORREF kBack = 0x00000000;

// B, G, R of frame pixel (x, y): a pattern with every low bit in use.
void framePixel(int x, int y, BYTE out[3]) {
    // The casts keep the low eight bits. Pixel (5, 7) is blue 42, green 40, red 2. Pixel (0, 0) is
    // black like the background, so a check needs other points as well to show that a frame was
    // drawn.
    out[0] = static_cast<BYTE>(x * 7 + y);
    out[1] = static_cast<BYTE>(x + y * 5);
    out[2] = static_cast<BYTE>(x ^ y);
}

class ScreenOutputTest : public ::testing::Test {
  protected:
    // Builds the whole set-up for one depth. The depth and the background colour are set before
    // the player exists, and the play size and screen depth are fetched before a test draws. Tests
    // that go through several depths call this again after TearDown.
    void start(int depth, int left, int top, int maxWidth = -1) {
        platform::ddraw::setDisplayBitDepth(depth);
        // A window class can be registered once under its name, and start runs several times in a
        // process, hence the static.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"SlidePlayWindow";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        // A popup without a border, so its client area starts at (left, top) and pixel x of the
        // window is pixel left + x of the screen.
        window = user::CreateWindowExW(0, u"SlidePlayWindow", u"", user::WS_POPUP | user::WS_VISIBLE, left,
                                       top, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        timeLine.reset(MakeTimeLine({{0, 1000, {}}}));
        timeLine->GetHeader().PutbkColor(kBack);
        player = std::make_unique<CSlideShow>(window, timeLine.get(), maxWidth, -1, nullptr, nullptr, false);
        peer = std::make_unique<CSlideShowTestPeer>(*player);
        ASSERT_NE(peer->backBuffer(), nullptr);
        peer->getPlaySize();
        peer->getScreenBitsPixel();
    }
    // The peer refers to the player and the player to the window, so they go in that order. The
    // surface list and the window handle keep their old values: a test that calls this itself has
    // to clear both, or the fixture's closing call would release them a second time.
    void TearDown() override {
        for (IDirectDrawSurface* s : surfaces) s->Release();
        peer.reset();
        player.reset();
        if (window != nullptr) user::DestroyWindow(window);
    }
    IDirectDrawSurface* frame(int w, int h) {
        IDirectDrawSurface* s = nullptr;
        slidora::CreateOffscreenSurface(&s, DWORD(w), DWORD(h), 24);
        EXPECT_NE(s, nullptr);
        slidora::DDSURFACEDESC d{};
        EXPECT_TRUE(slidora::LockSurface(s, &d));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                framePixel(x, y, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * 3);
        }
        slidora::UnlockSurface(s);
        // The list owns the surface until TearDown; a test that releases one earlier has to take
        // it out of the list.
        surfaces.push_back(s);
        return s;
    }
    // The back buffer's bytes of screen pixel (x, y), as a little-endian number.
    uint32_t back(int x, int y) {
        DWORD depth = 0;
        slidora::GetSurfaceBitDepth(peer->backBuffer(), &depth);
        slidora::DDSURFACEDESC d{};
        EXPECT_TRUE(slidora::LockSurface(peer->backBuffer(), &d));
        uint32_t v = 0;
        std::memcpy(&v, static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * (depth / 8), (depth + 7) / 8);
        slidora::UnlockSurface(peer->backBuffer());
        // At 32 bits the fourth byte is returned too, so a comparison with the model also demands
        // that it is 0.
        return depth == 24 ? v & 0xFFFFFF : v;
    }

    HWND window = nullptr;
    std::unique_ptr<CSLWTimeLine> timeLine;
    std::unique_ptr<CSlideShow> player;
    std::unique_ptr<CSlideShowTestPeer> peer;
    std::vector<IDirectDrawSurface*> surfaces;
};

// The packing of one frame pixel for a back buffer of the depth.
uint32_t model(int depth, const BYTE p[3]) {
    // Worked for pixel (5, 7), with blue 42, green 40, red 2: 5-6-5 gives 10 << 5 | 5 = 325, 5-5-5
    // gives 5 << 5 | 5 = 165, and the deeper modes give 0x02282A.
    const unsigned b = p[0], g = p[1], r = p[2];
    if (depth == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (depth == 15) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    return b | g << 8 | r << 16;
}

TEST_F(ScreenOutputTest, FramesAreCentredAndPackedForEveryDepth) {
    struct Case {
        // The player works at 24 bits even on a 15 or 16-bit screen and at 32 on a 32-bit one; the
        // packing to the screen's depth happens when the frame is drawn.
        int depth, bitsPixel;
    } cases[] = {{15, 24}, {16, 24}, {24, 24}, {32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        start(c.depth, 100, 50);
        EXPECT_EQ(peer->bitsPixel(), c.bitsPixel);
        EXPECT_EQ(peer->playWidth(), 640);
        EXPECT_EQ(peer->playHeight(), 480);
        peer->drawToScreen(frame(320, 240), false);
        const int backDepth = c.depth;
        for (int y : {0, 1, 119, 239}) {
            for (int x : {0, 1, 31, 200, 319}) {
                BYTE p[3];
                framePixel(x, y, p);
                // The window starts at (100, 50), and a 320 x 240 frame in 640 x 480 leaves 160
                // columns and 120 rows on each side.
                ASSERT_EQ(back(100 + 160 + x, 50 + 120 + y), model(backDepth, p)) << x << "," << y;
            }
        }
        // The column just left of the frame and the one just right of it, 160 + 320 = 480, must
        // still be background.
        EXPECT_EQ(back(100 + 159, 50 + 120), 0u);
        EXPECT_EQ(back(100 + 480, 50 + 359), 0u);
        if (c.depth >= 24) {
            BYTE p[3];
            framePixel(5, 7, p);
            // Window coordinates this time, without the screen offset: 160 + 5 and 120 + 7.
            EXPECT_EQ(user::windowSurface(window)->pixel(165, 127), uint32_t(p[2]) << 16 | p[1] << 8 | p[0]);
        }
        // Ends this depth's set-up before the next start; clearing the list and the handle keeps
        // the fixture's own TearDown from releasing them again.
        TearDown();
        surfaces.clear();
        window = nullptr;
    }
}

TEST_F(ScreenOutputTest, PausedClearsFirstAndBoundedWidthFitsAndCentres) {
    // The width bound of 320 also halves the height, so the picture covers columns 160 to 479 and
    // rows 120 to 359.
    start(32, 0, 0, 320);
    EXPECT_EQ(peer->playWidth(), 320);
    peer->drawToScreen(frame(640, 480), false);  // reduced to 320 x 240, centred in the window
    EXPECT_NE(back(160, 120), 0u);
    EXPECT_NE(back(479, 359), 0u);
    EXPECT_EQ(back(159, 120), 0u);
    EXPECT_EQ(back(480, 359), 0u);
    EXPECT_EQ(back(160, 119), 0u);

    // Playing leaves the rest as drawn; paused clears to the background first.
    peer->setState(SlideShowPlaying);
    // A frame of 10 x 10 lands around the middle of the window and leaves (160, 120) alone, so
    // that point shows whether the earlier picture was cleared.
    peer->drawToScreen(frame(10, 10), false);
    EXPECT_NE(back(160, 120), 0u);
    peer->setState(SlideShowPaused);
    peer->drawToScreen(frame(10, 10), false);
    EXPECT_EQ(back(160, 120), 0u);
    peer->setState(SlideShowStopped);
}

TEST_F(ScreenOutputTest, TheNextFrameAfterADisplayModeChangeDraws) {
    start(32, 100, 50);
    // Kept for the comparison of addresses alone; the surface itself is not used after the mode
    // change.
    IDirectDrawSurface* oldPrimary = peer->primary();
    platform::ddraw::changeDisplayMode(24);
    // This one call has to notice the new mode, replace the surfaces and still show its frame. The
    // pixels below are therefore expected in 24-bit packing although the player started at 32.
    peer->drawToScreen(frame(320, 240), false);
    EXPECT_NE(peer->primary(), oldPrimary);
    BYTE p[3];
    framePixel(0, 0, p);
    EXPECT_EQ(back(260, 170), model(24, p));
    framePixel(3, 4, p);
    EXPECT_EQ(user::windowSurface(window)->pixel(163, 124), uint32_t(p[2]) << 16 | p[1] << 8 | p[0]);
}

// The last visible pixel is checked at the bottom right, 1023 - 900 = 123 and 767 - 600 = 167.
// With the window at (-300, -200) the screen's corner shows frame pixel (300, 200), so the part
// cut off has to be skipped in the source as well.
TEST_F(ScreenOutputTest, AWindowPartlyOffTheScreenWritesNothingOutside) {
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        start(depth, 900, 600);
        peer->drawToScreen(frame(640, 480), false);  // frame from (900, 600): only 124 x 168 on screen
        BYTE p[3];
        framePixel(123, 167, p);
        EXPECT_EQ(back(1023, 767), model(depth, p));
        TearDown();
        surfaces.clear();
        window = nullptr;
        start(depth, -300, -200);
        peer->drawToScreen(frame(640, 480), false);
        framePixel(300, 200, p);
        EXPECT_EQ(back(0, 0), model(depth, p));
        TearDown();
        surfaces.clear();
        window = nullptr;
    }
}

// The first player starts the library and reports so; the second finds it running and reports
// false. The end of the second leaves the DirectDraw object in place, and the end of the last
// player removes it.
TEST_F(ScreenOutputTest, TwoPlayersInitialiseTheMediaLibraryOnce) {
    // Needs a process in which no earlier test has left a player alive.
    ASSERT_EQ(GetDirectDrawInterface(), nullptr);
    start(32, 0, 0);
    EXPECT_TRUE(peer->ktrInitialized());
    {
        CSlideShow second(window, timeLine.get(), -1, -1, nullptr, nullptr, false);
        EXPECT_FALSE(CSlideShowTestPeer(second).ktrInitialized());
    }
    EXPECT_NE(GetDirectDrawInterface(), nullptr);
    peer.reset();
    player.reset();
    EXPECT_EQ(GetDirectDrawInterface(), nullptr);
}

// The player that started the media library goes first: the library and its DirectDraw object stay for
// the other player, which still draws, and go with it.
TEST_F(ScreenOutputTest, TheLibraryStaysForThePlayerLeftWhenItsStarterGoes) {
    ASSERT_EQ(GetDirectDrawInterface(), nullptr);
    start(32, 0, 0);
    EXPECT_TRUE(peer->ktrInitialized());
    auto second = std::make_unique<CSlideShow>(window, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer other(*second);
    peer.reset();
    player.reset();
    ASSERT_NE(GetDirectDrawInterface(), nullptr);
    // The second player did not come from start, so the calls that start makes before drawing are
    // made here.
    other.getPlaySize();
    other.getScreenBitsPixel();
    IDirectDrawSurface* f = frame(64, 48);
    other.drawToScreen(f, false);
    DWORD w = 0;
    slidora::GetSurfaceInfo(other.backBuffer(), &w, nullptr, nullptr);
    EXPECT_GT(w, 0u);
    // The surface goes back before the last player ends the library, and it leaves the list first
    // so that TearDown does not release it again.
    surfaces.pop_back();
    f->Release();
    second.reset();
    EXPECT_EQ(GetDirectDrawInterface(), nullptr);
}

// The frame and the window as PNG files and the back buffer's bytes, checked by a numpy model: the
// window shows the frame at (160, 120) of the play window; a 5-6-5 or 5-5-5 back buffer holds each
// frame pixel packed, byte for byte.
TEST_F(ScreenOutputTest, PngsAndPackedBytesAgainstANumpyModel) {
    if (std::system("/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "numpy or Pillow missing";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("screen-output-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto windowsPath = [&](const std::string& name) {
        return platform::win32::exposeLinuxPath((dir / name).string());
    };
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        start(depth, 100, 50);
        IDirectDrawSurface* f = frame(320, 240);
        peer->drawToScreen(f, false);
        // The picture is taken from the frame surface itself, so the script compares the screen
        // with what was handed to the player.
        HGLOBAL frameDib = slidora::SurfaceToDib(f);
        ASSERT_TRUE(platform::qwikit::QkSaveFile(frameDib, windowsPath("frame.png").c_str(),
                                                 platform::qwikit::QK_FILE_PNG, 0));
        platform::win32::GlobalFree(frameDib);
        // The window's pixels as a picture.
        const auto* shown = user::windowSurface(window);
        ASSERT_NE(shown, nullptr);
        HGLOBAL windowDib = medialib::DibCreate(640, 480, 0, 0);
        auto* bytes = static_cast<BYTE*>(platform::win32::GlobalLock(windowDib));
        // DIB rows are padded to a multiple of four bytes; 640 x 3 = 1920 already is one.
        const int stride = (640 * 3 + 3) & ~3;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const uint32_t v = shown->pixel(x, y);
                // The DIB is stored bottom row first, so window row 0 goes to row 479, behind the
                // 40 byte header.
                BYTE* px = bytes + 40 + (479 - y) * stride + x * 3;
                px[0] = BYTE(v), px[1] = BYTE(v >> 8), px[2] = BYTE(v >> 16);
            }
        }
        platform::win32::GlobalUnlock(windowDib);
        ASSERT_TRUE(platform::qwikit::QkSaveFile(windowDib, windowsPath("window.png").c_str(),
                                                 platform::qwikit::QK_FILE_PNG, 0));
        platform::win32::GlobalFree(windowDib);
        // The back buffer's bytes under the frame.
        slidora::DDSURFACEDESC d{};
        ASSERT_TRUE(slidora::LockSurface(peer->backBuffer(), &d));
        // 15 / 8 would give 1, but a 5-5-5 pixel takes two bytes.
        const int bpp = depth == 15 ? 2 : depth / 8;
        {
            std::ofstream raw(dir / "back.raw", std::ios::binary);
            // Row 170 is 50 + 120 and column 260 is 100 + 160, the frame's corner on the screen.
            // The rows are written without the padding of the pitch, and the surrounding block
            // closes the file before the script opens it.
            for (int y = 0; y < 240; ++y)
                raw.write(static_cast<const char*>(d.lpSurface) + (170 + y) * d.lPitch + 260 * bpp,
                          320 * bpp);
        }
        slidora::UnlockSurface(peer->backBuffer());
        const std::string program = (dir / "check.py").string();
        // The script leaves with a message and a non-zero code at the first difference. At 32 bits
        // it skips the fourth byte, and it compares the window itself from 24 bits up, together
        // with the row above and the column left of the frame.
        std::ofstream(program) << R"(import sys, numpy as np
from PIL import Image
d, depth = sys.argv[1], int(sys.argv[2])
frame = np.asarray(Image.open(d + '/frame.png').convert('RGB')).astype(np.uint32)
window = np.asarray(Image.open(d + '/window.png').convert('RGB')).astype(np.uint32)
r, g, b = frame[..., 0], frame[..., 1], frame[..., 2]
if depth == 16:
    model = ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3).astype('<u2').tobytes()
elif depth == 15:
    model = ((r >> 3) << 10 | (g >> 3) << 5 | b >> 3).astype('<u2').tobytes()
elif depth == 24:
    model = np.stack([b, g, r], -1).astype(np.uint8).tobytes()
else:
    model = np.concatenate([np.stack([b, g, r], -1).astype(np.uint8), np.zeros(frame.shape[:2] + (1,), np.uint8)], -1)
back = open(d + '/back.raw', 'rb').read()
if depth == 32:
    ok = np.array_equal(np.frombuffer(back, np.uint8).reshape(240, 320, 4)[..., :3], model[..., :3])
else:
    ok = back == model
if not ok: sys.exit('back buffer differs from the model')
if depth >= 24 and not np.array_equal(window[120:360, 160:480], frame): sys.exit('window differs from the frame')
if depth >= 24 and (window[119, 160:480].any() or window[120:360, 159].any()): sys.exit('drawn outside the frame')
)";
        EXPECT_EQ(
            std::system(
                ("/usr/bin/python3 " + program + " " + dir.string() + " " + std::to_string(depth)).c_str()),
            0);
        TearDown();
        surfaces.clear();
        window = nullptr;
    }
    std::filesystem::remove_all(dir);
}

// Every window row shows the back buffer's row, whatever lies outside the frame: the frame alone
// changes the back buffer, also with the window partly below the screen.
TEST_F(ScreenOutputTest, TheWindowShowsTheWholeBackBufferRowByRow) {
    for (int depth : {24, 32}) {
        // The second place puts 500 + 480 = 980 rows against a screen of 768, so 268 window rows
        // are visible, 148 of them with frame pixels.
        for (POINT at : {POINT{100, 50}, POINT{300, 500}}) {
            SCOPED_TRACE(testing::Message() << depth << " at " << at.x << "," << at.y);
            start(depth, at.x, at.y);
            IDirectDrawSurface* f = frame(320, 240);
            slidora::DDSURFACEDESC d{};
            ASSERT_TRUE(slidora::LockSurface(peer->backBuffer(), &d));
            const int bpp = depth / 8;
            // Fills the whole buffer with known bytes after start and before the draw, so a row
            // copied from the wrong place, or a cleared border, shows up as a difference. Here x
            // counts bytes, not pixels.
            for (DWORD y = 0; y < d.dwHeight; ++y)
                for (DWORD x = 0; x < d.dwWidth * bpp; ++x)
                    static_cast<BYTE*>(d.lpSurface)[y * d.lPitch + x] = static_cast<BYTE>(x * 3 + y * 11 + 1);
            slidora::UnlockSurface(peer->backBuffer());
            peer->drawToScreen(f, false);
            const auto* shown = user::windowSurface(window);
            ASSERT_NE(shown, nullptr);
            const LONG frameLeft = at.x + 160, frameTop = at.y + 120;
            // Counting keeps a broken copy from printing a message for each of up to 307200
            // pixels.
            int differing = 0;
            for (int y = 0; y < 480 && at.y + y < 768; ++y) {
                for (int x = 0; x < 640; ++x) {
                    const int sx = at.x + x, sy = at.y + y;
                    uint32_t want = 0;
                    if (sx >= frameLeft && sx < frameLeft + 320 && sy >= frameTop && sy < frameTop + 240) {
                        BYTE p[3];
                        framePixel(sx - frameLeft, sy - frameTop, p);
                        want = p[0] | p[1] << 8 | p[2] << 16;
                    } else {
                        // Puts the filled bytes together with blue lowest. At 32 bits, screen
                        // pixel (1, 0) has bytes 4, 5 and 6 with values 13, 16 and 19, which gives
                        // 0x13100D.
                        for (int c = 2; c >= 0; --c)
                            want = want << 8 | static_cast<BYTE>((sx * bpp + c) * 3 + sy * 11 + 1);
                    }
                    // The fourth byte is masked off, since at 32 bits the fill pattern sits there
                    // outside the frame. The same value is expected in the back buffer and in the
                    // window.
                    differing += (back(sx, sy) & 0xFFFFFF) != want || (shown->pixel(x, y) & 0xFFFFFF) != want;
                }
            }
            EXPECT_EQ(differing, 0);
            TearDown();
            surfaces.clear();
            window = nullptr;
        }
    }
}

// The frame is made while DirectDraw is still there; after that a draw, with a frame or with null,
// has to return quietly. The pixel read would be 0x02282A if the frame had reached the window.
TEST_F(ScreenOutputTest, WithoutDirectDrawNothingIsDrawn) {
    start(32, 100, 50);
    IDirectDrawSurface* f = frame(320, 240);
    peer->dropDirectDraw();
    peer->drawToScreen(f, false);
    peer->drawToScreen(nullptr, false);
    EXPECT_EQ(user::windowSurface(window)->pixel(165, 127), 0u);
}

}  // namespace
