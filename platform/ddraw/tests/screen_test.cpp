// The primary surface and its clipper: blits onto the screen land in the window's client area only,
// and a display mode change loses the primary until it is restored.
#include <filesystem>

#include "ddraw_fixture.h"
#include "platform/com/ptr.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::ddraw::test {
namespace {

namespace user = platform::user;

// Puts a borderless window on the screen, ties it to the primary surface through a clipper, and
// checks drawing from both ends: by locking the primary and by reading the window's own pixels.
// The primary works in screen coordinates and shown() in window coordinates, 100 less across and
// 50 less down. The tests cover blits and fills, the loss and restoring of the primary around a
// depth change, and writes through a lock. Set-up makes the window and the DirectDraw object
// before the primary and the clipper, which need them.
class ScreenTest : public DirectDrawTest {
  protected:
    void SetUp() override {
        kernel::setClockMode(kernel::ClockMode::Manual);
        // The static initialiser registers the class once per process, though SetUp runs again for
        // each test.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"PlayWindow";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        // A borderless window whose client area is the screen rectangle (100, 50)-(140, 80).
        window_ = user::CreateWindowExW(0, u"PlayWindow", u"", user::WS_POPUP | user::WS_VISIBLE, 100, 50, 40,
                                        30, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        user::UpdateWindow(window_);
        DirectDrawTest::SetUp();
        ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        // Only the caps are given: the primary takes its size and format from the display, as the
        // first test checks.
        ASSERT_EQ(dd_->CreateSurface(&d, &primary_, nullptr), DD_OK);
        ASSERT_EQ(dd_->CreateClipper(0, &clipper_, nullptr), DD_OK);
        ASSERT_EQ(clipper_->SetHWnd(0, window_), DD_OK);
        ASSERT_EQ(primary_->SetClipper(clipper_), DD_OK);
    }
    // The clipper holds the window's handle and the primary draws through it, so both go before
    // the window is destroyed.
    void TearDown() override {
        platform::com::SafeRelease(clipper_);
        platform::com::SafeRelease(primary_);
        DirectDrawTest::TearDown();
        user::DestroyWindow(window_);
    }
    uint32_t shown(int x, int y) { return user::windowSurface(window_)->pixel(x, y); }

    HWND window_ = nullptr;
    IDirectDrawSurface* primary_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
};

TEST_F(ScreenTest, BlitsOntoTheScreenShowInTheWindowOnly) {
    DDSURFACEDESC mode{};
    mode.dwSize = sizeof mode;
    ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
    DDSURFACEDESC pd{};
    pd.dwSize = sizeof pd;
    primary_->GetSurfaceDesc(&pd);
    EXPECT_EQ(pd.dwWidth, mode.dwWidth);
    EXPECT_EQ(pd.dwWidth, DWORD(user::GetSystemMetrics(user::SM_CXSCREEN)));
    EXPECT_EQ(pd.ddpfPixelFormat.dwRGBBitCount, 32u);

    // A 20x10 picture: left half red, right half blue, drawn at screen (125, 45): it overhangs the
    // window's right and top edges.
    auto picture = platform::com::Ptr<IDirectDrawSurface>::adopt(make(20, 10, 32));
    DDBLTFX red = fill(0xFF0000), blue = fill(0x0000FF);
    RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
    picture->Blt(&left, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &red);
    picture->Blt(&right, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &blue);
    RECT screen{125, 45, 145, 55};
    // Of the target, (125, 50)-(140, 55) is visible, which is (25, 0)-(40, 5) in the window. Red
    // covers window columns 25 to 34 and blue 35 to 39; the other five blue columns and the top
    // five rows are cut off, and the call still succeeds.
    ASSERT_EQ(primary_->Blt(&screen, picture.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(shown(25, 0), 0xFF0000u);  // screen (125, 50)
    EXPECT_EQ(shown(39, 4), 0x0000FFu);  // screen (139, 54)
    // The neighbours just left of and just below the visible part stay untouched.
    EXPECT_EQ(shown(24, 0), 0u);
    EXPECT_EQ(shown(30, 5), 0u);
    // Outside the window the screen kept nothing.
    DDSURFACEDESC d = lock(primary_);
    // (125, 49) lies one row above the window and (141, 50) past its right edge, both inside the
    // blit's rectangle.
    EXPECT_EQ(px32(d, 125, 49), 0u);
    EXPECT_EQ(px32(d, 141, 50), 0u);
    EXPECT_EQ(px32(d, 125, 50) & 0xFFFFFF, 0xFF0000u);
    primary_->Unlock(nullptr);
    // A colour fill of the whole screen fills the client area.
    DDBLTFX green = fill(0x00FF00);
    ASSERT_EQ(primary_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &green), DD_OK);
    EXPECT_EQ(shown(0, 0), 0x00FF00u);
    EXPECT_EQ(shown(39, 29), 0x00FF00u);
    std::string png = ::testing::TempDir() + "/ddraw-screen.png";
    ASSERT_TRUE(user::SaveWindowPng(window_, png));
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    std::filesystem::remove(png);
}

TEST_F(ScreenTest, AModeChangeLosesThePrimaryUntilRestored) {
    auto picture = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 4, 32));
    ASSERT_EQ(primary_->IsLost(), DD_OK);
    changeDisplayMode(16);
    EXPECT_EQ(primary_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(picture->IsLost(), DD_OK);  // system memory keeps its pixels
    EXPECT_EQ(primary_->Blt(nullptr, picture.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(primary_->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    // Restore brings the primary back in the new display format, so the 16 bits checked below come
    // from the mode change and not from creation.
    ASSERT_EQ(primary_->Restore(), DD_OK);
    EXPECT_EQ(primary_->IsLost(), DD_OK);
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    primary_->GetPixelFormat(&pf);
    EXPECT_EQ(pf.dwRGBBitCount, 16u);
    // The 32-bit picture no longer matches the screen; a 16-bit one does and shows.
    RECT at{100, 50, 104, 54};
    EXPECT_EQ(primary_->Blt(&at, picture.get(), nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
    auto p16 = platform::com::Ptr<IDirectDrawSurface>::adopt(make(4, 4, 16));
    DDBLTFX white = fill(0xFFFF);
    p16->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &white);
    ASSERT_EQ(primary_->Blt(&at, p16.get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Full 5-6-5 channels widen to 255 each, so 0xFFFF shows as 0xFFFFFF rather than 0xF8FCF8.
    EXPECT_EQ(shown(3, 3), 0xFFFFFFu);
}

TEST_F(ScreenTest, LockedScreenShowsWhatWasWrittenWhenUnlocked) {
    RECT r{105, 55, 107, 56};
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(primary_->Lock(&r, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Offsets count from the locked rectangle's corner: (0, 0) is screen (105, 55), window (5, 5).
    set32(d, 0, 0, 0x123456);
    set32(d, 1, 0, 0x654321);
    // The window changes at Unlock, which shows the locked rectangle; until then the writes stay
    // in the surface.
    EXPECT_EQ(shown(5, 5), 0u);
    ASSERT_EQ(primary_->Unlock(nullptr), DD_OK);
    EXPECT_EQ(shown(5, 5), 0x123456u);
    EXPECT_EQ(shown(6, 5), 0x654321u);
    HWND w = nullptr;
    clipper_->GetHWnd(&w);
    EXPECT_EQ(w, window_);
    EXPECT_EQ(clipper_->SetHWnd(1, window_), DDERR_INVALIDPARAMS);
}

}  // namespace
}  // namespace platform::ddraw::test
