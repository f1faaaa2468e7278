// The General page in the frame: setup and refresh reads, every handler's requests, the capability and
// room-security rules, the zoom conversions and the tab clean-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "page_fixture.h"

namespace kvtest {
namespace {

using namespace platform::user;

using GeneralPage = PageTest;

// The tests open the page in the fixture's property frame and compare the log kept by the fake
// filter, where "get" and "set" entries stand in the order of the requests. A test puts values
// into the filter's effects or control tables, lets the page read them by open() or tick(), then
// looks at the controls or at the requests a click causes. The number after "e" is the decimal
// form of the effects key, so e17 is effects[0x11] and e33 is effects[0x21]. Taking the log also
// empties it, so each comparison covers what happened since the last take.
TEST_F(GeneralPage, SetupAndRefreshReadTheItemsInOrder) {
    filter_.calls.clear();
    open({camext::CLSID_GeneralPage});
    Calls setup = filter_.take();
    // e1 and e32 are read once, at setup. The five reads after them are those of a refresh, which
    // repeat on each tick below.
    Calls want = {"get e1", "get e32", "get 6", "get 30", "get e65", "get e17", "get e33"};
    EXPECT_EQ(setup, want);
    // The sliders' drawing notifies the page, which takes the timer: every 250 ms the refresh steps.
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerGeneral);
    Calls refresh = {"get 6", "get 30", "get e65", "get e17", "get e33"};
    EXPECT_EQ(tick(), refresh);
    EXPECT_EQ(tick(), refresh);
    // While the region list has the focus it is not read.
    SetFocus(item(1005));
    // With the focus on 1005 "get 30" drops out, so a refresh can't change the choice under the
    // user; the other four reads go on.
    EXPECT_EQ(tick(), (Calls{"get 6", "get e65", "get e17", "get e33"}));
}

TEST_F(GeneralPage, HandlersSendTheirRequests) {
    open({camext::CLSID_GeneralPage});
    // The e17 handlers change the first value and send the other four back as read: {0, 2.0f, 7,
    // 8, 0} becomes [1,1073741824,7,8,0], where 1073741824 is 0x40000000, the bits of 2.0f.
    filter_.effects[0x11] = {0, FakeFilter::floatBits(2.0f), 7, 8, 0};
    // For e33 the last three values are not carried over: the 2, 0 and 9 read here go out as 0, 1
    // and 0, while the 40 is kept.
    filter_.effects[0x21] = {1, 40, 2, 0, 9};
    struct Case {
        int id;
        Calls calls;
    } cases[] = {
        {1004, {"set 6=0"}},
        {1003, {"set 6=255"}},
        {1007, {"get e17", "set e17 [1,1073741824,7,8,0]"}},
        {1008, {"get e17", "set e17 [0,1073741824,7,8,0]"}},
        {1013, {"get e17", "set e17 [2,1073741824,7,8,0]"}},
        {1014, {"get e17", "set e17 [0,1073741824,7,8,0]"}},
        {1010, {"get e33", "set e33 [0,40,0,1,0]"}},
        {1009, {"get e33", "set e33 [1,40,0,1,0]"}},
        {1011, {"get e33", "set e33 [1,40,1,1,0]"}},
        {1012, {"get e33", "set e33 [1,40,0,1,0]"}},
    };
    // The order of the cases matters, since the filter keeps what was written: 1009 turns the
    // first e33 value back to 1 before 1011 and 1012 run.
    for (const Case& c : cases) EXPECT_EQ(click(c.id), c.calls) << "control " << c.id;
    filter_.take();
    // The entry is found by its exact text, leading spaces included.
    ASSERT_TRUE(select(item(1005), u"        U.S.     (60 Hz)"));
    pumpUntilIdle();
    EXPECT_EQ(filter_.take(), (Calls{"set 30=255"}));
}

// The slider has 20 steps to a factor of 1: 4.5 gives 90 and 8.0 gives 160. Results are held to
// 20..160, so 0.5, which would give 10, shows 20, and 100.0 shows 160. NaN goes to the low end.
TEST_F(GeneralPage, ZoomFactorAndSlider) {
    struct {
        float factor;
        LONG position;
    } cases[] = {
        {0.5f, 20}, {4.5f, 90}, {8.0f, 160}, {100.0f, 160}, {std::numeric_limits<float>::quiet_NaN(), 20}};
    open({camext::CLSID_GeneralPage});
    for (const auto& c : cases) {
        filter_.effects[0x11] = {2, FakeFilter::floatBits(c.factor), 0, 0, 0};
        tick();
        EXPECT_EQ(pos(1031), c.position) << c.factor;
    }
    filter_.effects[0x11] = {2, FakeFilter::floatBits(1.0f), 0, 0, 0};
    // The way back divides by 20, so 90 is written as 4.5f. The last value turns from 0 to 1 with
    // a slider write, which the button clicks leave alone.
    EXPECT_EQ(slide(1031, 90),
              (Calls{"get e17", "set e17 [2," + std::to_string(FakeFilter::floatBits(4.5f)) + ",0,0,1]"}));
}

TEST_F(GeneralPage, MissingCapabilitiesDisableTheirRowsForGood) {
    filter_.effects[0x01] = {0, 0, 0, 0, 0};
    // The 2 is what a click on 1013 writes. Without the capability the page must still show 1014.
    filter_.effects[0x11] = {2, FakeFilter::floatBits(3.0f), 0, 0, 0};
    open({camext::CLSID_GeneralPage});
    for (int id : {1007, 1008, 1013, 1014, 1031, 1029, 1048, 1049, 1050, 1254, 1025, 1009, 1010, 1027, 1028,
                   1026, 1011, 1012, 1251})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(checked(1008));
    EXPECT_TRUE(checked(1014));
    EXPECT_TRUE(checked(1010));
    // Refreshes go on reading e17, so two of them show that a read does not enable the rows again.
    tick();
    tick();
    for (int id : {1007, 1013, 1031, 1254, 1009, 1027, 1011}) EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(checked(1014));
    EXPECT_FALSE(checked(1013));
}

TEST_F(GeneralPage, RoomSecurity) {
    filter_.effects[0x41] = {1, 0, 0, 0, 0};
    // The 1 is what a click on 1007 writes, yet with e65 set the page shows 1007 unchecked and
    // 1013 checked.
    filter_.effects[0x11] = {1, FakeFilter::floatBits(1.0f), 0, 0, 0};
    open({camext::CLSID_GeneralPage});
    EXPECT_FALSE(checked(1007));
    EXPECT_TRUE(checked(1013));
    for (int id : {1007, 1008, 1013, 1014, 1031, 1254, 1025}) EXPECT_FALSE(enabled(id)) << id;
    filter_.take();
    // The commands go straight to the page, whatever the state of the buttons, so it is the
    // handler that has to drop them.
    SendMessageW(page(), WM_COMMAND, 1011, reinterpret_cast<LPARAM>(item(1011)));
    SendMessageW(page(), WM_COMMAND, 1012, reinterpret_cast<LPARAM>(item(1012)));
    EXPECT_TRUE(filter_.take().empty());
}

TEST_F(GeneralPage, FlickerlessAndRegionValues) {
    // The buttons write 0 and 255; a 1 is shown as 1004 checked, with 1005 and 1002 greyed.
    filter_.control[6] = 1;
    filter_.control[30] = 255;
    open({camext::CLSID_GeneralPage});
    EXPECT_TRUE(checked(1004));
    EXPECT_FALSE(enabled(1005));
    EXPECT_FALSE(enabled(1002));
    EXPECT_EQ(SendMessageW(item(1005), CB_GETCURSEL, 0, 0), 1);
    filter_.control[30] = 128;
    tick();
    EXPECT_EQ(SendMessageW(item(1005), CB_GETCURSEL, 0, 0), 1);
}

TEST_F(GeneralPage, DemoOffWithTheEnhancerOffWritesItOff) {
    filter_.effects[0x21] = {0, 40, 1, 0, 0};
    open({camext::CLSID_GeneralPage});
    ASSERT_TRUE(checked(1010));
    SendMessageW(page(), WM_COMMAND, 1012, reinterpret_cast<LPARAM>(item(1012)));
    // This looks at the stored values rather than the log: the third goes from 1 to 0, the fourth
    // becomes 1, and the first stays 0.
    EXPECT_EQ(filter_.effects[0x21], (std::vector<LONG>{0, 40, 0, 1, 0}));
}

TEST_F(GeneralPage, WriteIsSkippedWhenItsReadFails) {
    open({camext::CLSID_GeneralPage});
    // A write sends five values back, some of them taken from the read before it. When that read
    // fails there is nothing valid to send, so the "get" must stand alone.
    filter_.fails = [](const std::string& c) { return c == "get e17" || c == "get e33"; };
    EXPECT_EQ(click(1013), (Calls{"get e17"}));
    EXPECT_EQ(click(1009), (Calls{"get e33"}));
    EXPECT_EQ(slide(1027, 70), (Calls{"get e33"}));
}

TEST_F(GeneralPage, ForeignTabsAreRemoved) {
    // A third page of another server, titled "Extra", and a page whose title is the server's.
    open({camext::CLSID_PicturePage, camext::CLSID_GeneralPage});
    HWND tab = GetDlgItem(frame_, kFrameTabId);
    ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    TCITEMW extra{};
    extra.mask = TCIF_TEXT;
    char16_t a[] = u"Extra", b[] = u"More";
    extra.pszText = a;
    SendMessageW(tab, TCM_INSERTITEMW, 2, reinterpret_cast<LPARAM>(&extra));
    extra.pszText = b;
    SendMessageW(tab, TCM_INSERTITEMW, 3, reinterpret_cast<LPARAM>(&extra));
    // Showing the General page brings the four tabs back to two. The second round below shows that
    // the frame's own two tabs survive a repeated clean-up.
    showTab(1);
    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    showTab(0);
    showTab(1);
    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
}

TEST_F(GeneralPage, ReopenedFrameStartsTheTimerAgain) {
    open({camext::CLSID_GeneralPage});
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerGeneral);
    DestroyWindow(frame_);
    pumpUntilIdle();
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerNone);
    open({camext::CLSID_GeneralPage});
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerGeneral);
    // Five reads are one refresh, so the timer runs once for the new frame and not a second time
    // for the destroyed one.
    EXPECT_EQ(tick().size(), 5u);
}

}  // namespace
}  // namespace kvtest
