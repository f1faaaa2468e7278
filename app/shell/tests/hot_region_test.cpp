// Hot regions: the list's order decides, inactive regions are skipped, edges and negative points.
#include "app/shell/main_window/hot_region.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/user/messages.h"

using namespace hubvane;
namespace user = platform::user;

namespace {

struct Recorder : CHotRegion {
    Recorder(RECT r, bool on) {
        rectangle = r;
        active = on;
    }
    void OnRegionMouse(UINT message, WPARAM flags, int x, int y) override {
        ++calls;
        lastMessage = message;
        lastFlags = flags;
        lastX = x;
        lastY = y;
    }
    int calls = 0;
    UINT lastMessage = 0;
    WPARAM lastFlags = 0;
    int lastX = 0, lastY = 0;
};

LPARAM at(int x, int y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}

}  // namespace

TEST(AppShellHotRegion, FirstActiveContainingRegionHearsTheClick) {
    Recorder first({0, 0, 100, 100}, true), second({50, 50, 200, 200}, true), off({0, 0, 300, 300}, false),
        negative({-20, -20, 0, 0}, true);
    CHotRegionList& list = CHotRegionList::Global();
    struct Case {
        UINT message;
        int x, y;
        Recorder* hears;  // null: nobody
    } cases[] = {
        {user::WM_LBUTTONDOWN, 60, 60, &first},     // overlap: the older region
        {user::WM_RBUTTONDOWN, 150, 150, &second},  // only the second
        {user::WM_LBUTTONDOWN, 100, 60, &second},   // right edge of the first is outside it
        {user::WM_LBUTTONDOWN, 60, 100, &second},   // and so is its bottom edge
        {user::WM_LBUTTONDOWN, 250, 250, nullptr},  // only the inactive one contains it
        {user::WM_LBUTTONDOWN, -5, -7, &negative},  // high bits set: negative coordinates
        {user::WM_MOUSEMOVE, 10, 10, &first},       // the first message of the range
        {user::WM_MBUTTONDBLCLK, 10, 10, &first},   // and the last
        {user::WM_MOUSEWHEEL, 10, 10, nullptr},     // outside the range
        {user::WM_KEYDOWN, 10, 10, nullptr},
    };
    for (const Case& c : cases) {
        int before[4] = {first.calls, second.calls, off.calls, negative.calls};
        list.OnMouseMessage(c.message, 0x0008, at(c.x, c.y));
        Recorder* all[4] = {&first, &second, &off, &negative};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(all[i]->calls - before[i], all[i] == c.hears ? 1 : 0)
                << c.message << " " << c.x << "," << c.y;
        if (c.hears) {
            EXPECT_EQ(c.hears->lastMessage, c.message);
            EXPECT_EQ(c.hears->lastFlags, 0x0008u);
            EXPECT_EQ(c.hears->lastX, c.x);
            EXPECT_EQ(c.hears->lastY, c.y);
        }
    }
    // Switched on, the formerly inactive region is still behind the older ones.
    off.active = true;
    list.OnMouseMessage(user::WM_LBUTTONDOWN, 0, at(250, 250));
    EXPECT_EQ(off.calls, 1);
    list.OnMouseMessage(user::WM_LBUTTONDOWN, 0, at(10, 10));
    EXPECT_EQ(off.calls, 1);
}

TEST(AppShellHotRegion, MembershipFollowsTheRegionsLife) {
    CHotRegionList& list = CHotRegionList::Global();
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    int index;
    {
        Recorder a({0, 0, 10, 10}, true);
        index = list.IndexOf(&a);
        EXPECT_GE(index, 0);
        list.Add(&a);  // already listed: kept once
        list.Add(nullptr);
        Recorder b({0, 0, 10, 10}, true);
        EXPECT_EQ(list.IndexOf(&b), index + 1);
        list.Remove(&a);
        EXPECT_EQ(list.IndexOf(&a), -1);
        EXPECT_EQ(list.IndexOf(&b), index);
        list.Remove(&a);  // not listed: nothing
        list.Add(&a);     // back, now after b
        EXPECT_EQ(list.IndexOf(&a), index + 1);
    }
    Recorder c({0, 0, 10, 10}, true);
    EXPECT_EQ(list.IndexOf(&c), index);  // a and b left with their lives
}
