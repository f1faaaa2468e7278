// The window presenter's fitting, conversion and borders, and the sound output's device and buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "medialib/sound_output.h"
#include "medialib/surface_helpers.h"
#include "medialib/window_presenter.h"
#include "medialib_fixture.h"
#include "platform/audio/pcm_output.h"
#include "platform/com/ptr.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace medialib::test {
namespace {

namespace user = platform::user;
namespace ddraw = platform::ddraw;
namespace audio = platform::audio;

// Checks the window presenter through its off-screen surface and the sound output through locked
// buffer memory, so results are read back as pixels and bytes. Each test gets its own popup
// window, made after the base fixture's set-up and destroyed before its tear-down. The picture
// tests fill a surface with one colour, present it, then sample single pixels inside and outside
// the expected place. The sound test uses the same window to open the device.
class PlayerPresenter : public MedialibTest {
  protected:
    void SetUp() override {
        MedialibTest::SetUp();
        // A window class name can be registered only once per process, so the static initialiser
        // runs for the first test and later ones reuse the class.
        static ATOM atom = [] {
            user::WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = user::DefWindowProcW;
            wc.lpszClassName = u"PresenterTest";
            return user::RegisterClassExW(&wc);
        }();
        (void)atom;
        // A popup has no caption or frame, so its client area is the full 640x480 that the targets
        // below rely on.
        window_ = user::CreateWindowExW(0, u"PresenterTest", u"", user::WS_POPUP | user::WS_VISIBLE, 0, 0,
                                        640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, and then the handle is still
        // null.
        if (window_) user::DestroyWindow(window_);
        MedialibTest::TearDown();
    }
    // A picture of one colour.
    static ddraw::IDirectDrawSurface* picture(int w, int h, int bits, COLORREF c) {
        // The caller owns the returned reference, which is why the tests wrap it with adopt.
        ddraw::IDirectDrawSurface* s = CreateSurface(w, h, bits, 1);
        if (s) FillSurface(s, c, nullptr);
        return s;
    }
    // The off-screen surface's pixel (x, y) as a COLORREF.
    static COLORREF at(ddraw::IDirectDrawSurface* s, int x, int y) {
        ddraw::DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        // RGB leaves the top byte zero, so this failure value can't equal an expected colour.
        if (FAILED(s->Lock(nullptr, &d, ddraw::DDLOCK_WAIT, nullptr))) return 0xFFFFFFFF;
        uint32_t v = 0;
        // Rows are lPitch bytes apart, which may exceed width * 4; the offset holds for 32-bit
        // pixels only.
        std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch + x * 4, 4);
        s->Unlock(nullptr);
        // The pixel holds red in bits 16-23, while a COLORREF holds it in the low byte.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    HWND window_ = nullptr;
};

TEST_F(PlayerPresenter, PicturesAreFittedAndCentredInTheTarget) {
    // Small pictures keep their size: 320x240 leaves (640 - 320) / 2 = 160 and (480 - 240) / 2 =
    // 120. Larger ones shrink in proportion: 400x100 in 200x200 becomes 200x50, with its top at
    // (200 - 50) / 2 = 75.
    struct Case {
        RECT target;
        int w, h;
        RECT place;
    } cases[] = {
        {{0, 0, 640, 480}, 320, 240, {160, 120, 480, 360}},
        {{0, 0, 640, 480}, 800, 600, {0, 0, 640, 480}},
        {{0, 0, 200, 200}, 400, 100, {0, 75, 200, 125}},
    };
    for (const Case& c : cases) {
        WindowPresenter p;
        ASSERT_EQ(p.Init(window_, &c.target), 0);
        auto pic =
            platform::com::Ptr<ddraw::IDirectDrawSurface>::adopt(picture(c.w, c.h, 32, RGB(200, 40, 10)));
        ASSERT_NE(pic.get(), nullptr);
        EXPECT_EQ(p.Present(pic.get()), 0);
        const RECT got = p.lastPlace();
        EXPECT_EQ(std::memcmp(&got, &c.place, sizeof got), 0)
            << c.w << "x" << c.h << " at " << got.left << "," << got.top << "-" << got.right << ","
            << got.bottom;
        EXPECT_EQ(at(p.offscreen(), c.place.left, c.place.top), RGB(200, 40, 10));
        if (c.place.left > 0) {
            EXPECT_EQ(at(p.offscreen(), c.place.left - 1, c.place.top), RGB(0, 0, 0));
        }
    }
}

TEST_F(PlayerPresenter, ConvertsOtherDepthsAndClearsOldBorders) {
    WindowPresenter p;
    const RECT target{0, 0, 640, 480};
    ASSERT_EQ(p.Init(window_, &target), 0);
    // A 16-bit picture on the 32-bit display is converted and shown.
    auto big =
        platform::com::Ptr<ddraw::IDirectDrawSurface>::adopt(picture(640, 480, 16, RGB(255, 255, 255)));
    ASSERT_EQ(p.Present(big.get()), 0);
    // White in 5-6-5 bits is 31, 63, 31; shifted up with zero low bits it gives 248, 252, 248, not
    // 255.
    EXPECT_EQ(at(p.offscreen(), 10, 10), RGB(248, 252, 248));
    // A smaller picture next: the larger one's borders are cleared to black.
    auto small = platform::com::Ptr<ddraw::IDirectDrawSurface>::adopt(picture(320, 240, 32, RGB(0, 0, 255)));
    ASSERT_EQ(p.Present(small.get()), 0);
    EXPECT_EQ(at(p.offscreen(), 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(at(p.offscreen(), 320, 240), RGB(0, 0, 255));
    EXPECT_EQ(p.Present(nullptr), E_INVALIDARG);
    big.reset();
    small.reset();
    WindowPresenter none;
    // The pointer was reset above, so this passes null too, yet the answer differs from
    // E_INVALIDARG: the missing Init is reported first.
    EXPECT_EQ(none.Present(small.get()), E_POINTER);
    EXPECT_EQ(none.Clear(0), E_POINTER);
    EXPECT_EQ(none.Init(nullptr, &target), 0);
}

TEST_F(PlayerPresenter, SoundBuffersAndTheMissingDriver) {
    audio::setOutput(audio::OutputKind::Null);
    ASSERT_EQ(OpenSoundDevice(window_), 0);
    for (int bits : {8, 16}) {
        audio::WAVEFORMATEX wf{};
        wf.wFormatTag = 1;
        wf.nChannels = 1;
        wf.nSamplesPerSec = 8000;
        wf.wBitsPerSample = static_cast<WORD>(bits);
        wf.nBlockAlign = static_cast<WORD>(bits / 8);
        wf.nAvgBytesPerSec = 8000u * wf.nBlockAlign;
        auto b = platform::com::Ptr<audio::IDirectSoundBuffer>::adopt(CreateSoundBuffer(4000, &wf));
        ASSERT_NE(b.get(), nullptr);
        // A write across the end wraps into the start.
        std::vector<BYTE> data(1000, 0x33);
        // 3500 + 1000 passes the 4000-byte end by 500, so half the data belongs at the start.
        EXPECT_EQ(WriteSoundBuffer(b.get(), data.data(), 3500, 1000), 0);
        ASSERT_EQ(FillSoundBufferSilence(b.get(), 0, 4000, 1), 0);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(b->Lock(0, 4000, &p1, &n1, &p2, &n2, 0), 0);
        // 8-bit PCM is unsigned with its midpoint at 0x80, whereas 16-bit samples are signed and
        // silent at zero.
        for (DWORD i = 0; i < n1; ++i) ASSERT_EQ(static_cast<BYTE*>(p1)[i], bits == 8 ? 0x80 : 0) << i;
        b->Unlock(p1, n1, p2, n2);
        b.reset();
    }
    EXPECT_EQ(CloseSoundDevice(), 0);
    EXPECT_EQ(CreateSoundBuffer(100, nullptr), nullptr);
    // Without a driver the first open fails and later ones answer the same at once.
    audio::setDevicePresent(false);
    EXPECT_EQ(OpenSoundDevice(window_), audio::DSERR_NODRIVER);
    audio::setDevicePresent(true);
    // The device is present again, so this answer comes from the remembered failure.
    EXPECT_EQ(OpenSoundDevice(window_), audio::DSERR_NODRIVER);
    audio::setOutput(audio::OutputKind::Default);
}

}  // namespace
}  // namespace medialib::test
