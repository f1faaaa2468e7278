// The drop-down frame on a combo box: its button shows the normal face, the pushed one while the mouse
// holds it inside, the normal one again when the held mouse leaves, and its icons by state.
#include "app/albums/drop_down_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/gdi.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

using namespace hubvane;
namespace user = platform::user;
namespace gdi = platform::gdi;
namespace win32 = platform::win32;

namespace {

constexpr COLORREF kNormal = RGB(0xE4, 0xE8, 0xF0), kPushed = RGB(0xA0, 0xA8, 0xC0);

LPARAM at(POINT p) {
    return static_cast<LPARAM>((p.y & 0xFFFF) << 16 | (p.x & 0xFFFF));
}

class DropDownFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box =
            user::CreateWindowExW(0, u"ComboBox", u"", user::WS_POPUP | user::WS_VISIBLE | user::CBS_DROPDOWN,
                                  10, 10, 160, 24, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(box);
        ASSERT_TRUE(frame.Attach(box));
        ASSERT_TRUE(frame.LoadSkin(win32::exposeLinuxPath(KV_HUBVANE_DATA).c_str()));
        user::pumpUntilIdle();
        const RECT b = frame.ButtonRect();
        corner = {b.left + 1, b.top + 1};
        centre = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    }
    void TearDown() override {
        if (box) user::DestroyWindow(box);
    }
    // The colour of the button's face near its corner, after the window painted.
    COLORREF face() {
        user::InvalidateRect(box, nullptr, FALSE);
        user::UpdateWindow(box);
        HDC dc = user::GetDC(box);
        COLORREF c = gdi::GetPixel(dc, corner.x, corner.y);
        user::ReleaseDC(box, dc);
        return c;
    }
    void send(UINT message, WPARAM keys, POINT p) { user::SendMessageW(box, message, keys, at(p)); }

    CDropDownFrame frame;
    HWND box = nullptr;
    POINT corner{}, centre{};
};

}  // namespace

TEST_F(DropDownFrameTest, APressShowsThePushedFaceOnlyWhileTheMouseIsInside) {
    EXPECT_EQ(face(), kNormal);
    send(user::WM_LBUTTONDOWN, user::MK_LBUTTON, centre);
    EXPECT_TRUE(frame.IsPressed());
    EXPECT_EQ(face(), kPushed);
    send(user::WM_MOUSEMOVE, user::MK_LBUTTON, POINT{3, centre.y});  // out, button still down
    EXPECT_TRUE(frame.IsPressed());
    EXPECT_FALSE(frame.IsInside());
    EXPECT_EQ(face(), kNormal);
    send(user::WM_MOUSEMOVE, user::MK_LBUTTON, centre);  // back in
    EXPECT_EQ(face(), kPushed);
    send(user::WM_MOUSEMOVE, 0, POINT{3, centre.y});  // a move without the button changes nothing
    EXPECT_TRUE(frame.IsInside());
    send(user::WM_LBUTTONUP, 0, centre);
    EXPECT_FALSE(frame.IsPressed());
    EXPECT_EQ(face(), kNormal);
    // A press outside the button is the box's own.
    send(user::WM_LBUTTONDOWN, user::MK_LBUTTON, POINT{3, centre.y});
    EXPECT_FALSE(frame.IsPressed());
    send(user::WM_LBUTTONUP, 0, POINT{3, centre.y});
}

TEST_F(DropDownFrameTest, IconsByStateRawOrCopied) {
    struct Case {
        int state;
        bool raw, found;
    } cases[] = {{0, true, true}, {1, true, true}, {0, false, true}, {2, true, false}, {3, false, false}};
    for (const Case& c : cases) {
        PackedPicture image = nullptr, mask = nullptr;
        EXPECT_EQ(frame.GetIcon(c.state, &image, &mask, c.raw), c.found) << c.state;
        if (!c.found) continue;
        ASSERT_TRUE(image) << c.state;
        WORD w = 0, h = 0;
        EXPECT_TRUE(DibGetSize(image, &w, &h));
        EXPECT_EQ(w, 9);
        EXPECT_EQ(h, 7);
        PackedPicture again = nullptr;
        frame.GetIcon(c.state, &again, nullptr, c.raw);
        EXPECT_EQ(again == image, c.raw) << c.state;  // raw: the layer's own picture each time
        if (!c.raw) {
            win32::GlobalFree(image);
            win32::GlobalFree(again);
            if (mask) win32::GlobalFree(mask);
        }
    }
}
