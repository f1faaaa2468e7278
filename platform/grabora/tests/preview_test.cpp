// The preview paints the latest picture into the video owner, and events arrive as message 1124.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_camera.h"
#include "platform/gdi/surface.h"
#include "platform/grabora/devices.h"
#include "platform/grabora/session.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

using namespace platform::grabora;
using namespace platform::user;

namespace {

// Drives the preview from a scripted camera into a real window, then checks the notifications and
// the painted pixels. The window procedure counts event messages in this global, while the event
// codes themselves are fetched from the library's queue.
int gEventMessages = 0;

LRESULT ownerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == GRABORA_WM_EVENT) {
        ++gEventMessages;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(GraboraPreviewTest, TheOwnerShowsThePictureAndHearsTheEvents) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ownerProc;
    wc.lpszClassName = u"GraboraPreviewTestOwner";
    RegisterClassW(&wc);
    HWND owner = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(GraboraInitialize(), 1);
    auto camera = std::make_unique<kvtest::FakeCamera>();
    // Ownership moves to the session on the next line, so this pointer is how the test still
    // reaches the camera.
    kvtest::FakeCamera* fake = camera.get();
    installCameraForTesting(std::move(camera), kVideoReferenceBase);
    EXPECT_EQ(GraboraSetVideoOwner(nullptr, nullptr), -1);
    GraboraSetNotifyWindow(owner);
    ASSERT_EQ(GraboraSetVideoOwner(owner, owner), 0);
    const RECT place{0, 0, 160, 120};
    EXPECT_EQ(GraboraPlaceVideo(nullptr), 0);
    ASSERT_NE(GraboraPlaceVideoBeforeStart(&place), 0);
    ASSERT_EQ(GraboraStartPreview(0), 0);
    // Luma 235 with neutral chroma converts to 255 in all three channels.
    fake->push(160, 120, 235);  // white
    // Without this wait the stop could come first, and the fake camera would then never hand over
    // the picture.
    fake->drain();
    GraboraStopGraph();
    // Messages reach the window procedure only while this thread pumps them; the deadline turns a
    // lost event into a failure instead of a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (gEventMessages < 2 && std::chrono::steady_clock::now() < end) pumpUntilIdle();
    EXPECT_EQ(gEventMessages, 2) << "preview started and stopped";
    EXPECT_EQ(GraboraGetEvent(), GRABORA_EVENT_PREVIEW_STARTED);
    EXPECT_EQ(GraboraGetEvent(), GRABORA_EVENT_PREVIEW_STOPPED);
    const platform::gdi::Surface* s = windowSurface(owner);
    ASSERT_NE(s, nullptr);
    // The video covers 160x120 of a 200x150 window, so (80, 60) is its centre and (190, 140) lies
    // outside. The mask drops the top byte, leaving only colour.
    EXPECT_EQ(s->pixel(80, 60) & 0xFFFFFF, 0xFFFFFFu) << "inside the video rectangle";
    EXPECT_NE(s->pixel(190, 140) & 0xFFFFFF, 0xFFFFFFu) << "outside it";
    installCameraForTesting(nullptr, 0);
    GraboraUninitialize();
    DestroyWindow(owner);
}

}  // namespace
