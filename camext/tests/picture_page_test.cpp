// The Picture page in the frame: its setup and refresh reads, every handler's requests, the frame-rate
// list, the automatic modes with their save and restore order, and the proc-amp slider ranges.
#include <gtest/gtest.h>

#include "page_fixture.h"

namespace kvtest {
namespace {

using namespace platform::user;

using PicturePage = PageTest;

// This list is the reads of one refresh while full automatic control is off, and the tests use it
// as their yardstick for setup, ticks and the reads that follow a reset. Entries with "p" belong
// to the proc-amp values and the plain numbers to the control values. The tests change the fake
// filter's values, let a tick bring them to the controls, or click a control and check the order
// of the requests. Many handlers cause reads after their own writes, so those checks compare just
// the head of the log.
const Calls kRefreshManual = {"get 12", "get 11", "get 23", "get 7",  "get 9",  "get 8",  "get 0",  "get 3",
                              "get 4",  "get p0", "get p1", "get p5", "get p3", "get p6", "get p8", "get 15"};

TEST_F(PicturePage, SetupAndRefresh) {
    open({camext::CLSID_PicturePage});
    // Setup reads 12 and the four slider ranges, then runs a whole refresh, so 12 is read twice.
    Calls want = {"get 12", "range p0", "range p1", "range p5", "range p3"};
    want.insert(want.end(), kRefreshManual.begin(), kRefreshManual.end());
    EXPECT_EQ(filter_.take(), want);
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerPicture);
    EXPECT_EQ(tick(), kRefreshManual);
    // Saturation's range starts below zero and keeps its sign.
    EXPECT_EQ(SendMessageW(item(1021), TBM_GETRANGEMIN, 0, 0), -100);
    EXPECT_EQ(SendMessageW(item(1021), TBM_GETRANGEMAX, 0, 0), 100);
    filter_.amp[3] = -40;
    tick();
    EXPECT_EQ(pos(1021), -40);
    // While the frame-rate list has the focus it is neither rebuilt nor read.
    SetFocus(item(1046));
    // Leaving out the first two entries drops "get 12" and "get 11", the reads behind the list.
    Calls noList(kRefreshManual.begin() + 2, kRefreshManual.end());
    EXPECT_EQ(tick(), noList);
}

TEST_F(PicturePage, FrameRateList) {
    struct {
        LONG mask;
        LRESULT entries;
    } cases[] = {{0x3F, 6}, {0x20, 6}, {0x1FF, 9}, {0, 0}, {1, 0}, {-1, 0}};
    open({camext::CLSID_PicturePage});
    for (const auto& c : cases) {
        filter_.control[12] = c.mask;
        tick();
        EXPECT_EQ(SendMessageW(item(1046), CB_GETCOUNT, 0, 0), c.entries) << c.mask;
        EXPECT_EQ(enabled(1046), c.entries > 0) << c.mask;
        EXPECT_EQ(enabled(1035), c.entries > 0) << c.mask;
    }
    filter_.control[12] = 0x3F;
    filter_.control[11] = 4;
    tick();
    char16_t text[32] = {};
    SendMessageW(item(1046), CB_GETLBTEXT, SendMessageW(item(1046), CB_GETCURSEL, 0, 0),
                 reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"         25 fps");
    // The mask 0x3F gives six entries, so 7 has none and the selection is cleared rather than left
    // on 25 fps.
    filter_.control[11] = 7;
    tick();
    EXPECT_EQ(SendMessageW(item(1046), CB_GETCURSEL, 0, 0), CB_ERR);
    filter_.take();
    ASSERT_TRUE(select(item(1046), u"         15 fps"));
    pumpUntilIdle();
    EXPECT_EQ(filter_.take().front(), "set 11=2");
}

TEST_F(PicturePage, Displays) {
    filter_.control[7] = 128;  // manual
    filter_.control[0] = 7;    // no preset
    open({camext::CLSID_PicturePage});
    EXPECT_TRUE(enabled(1023));
    EXPECT_TRUE(enabled(1047));
    // These are the filter's own values, and they can be compared with the ones shown under full
    // automatic control below.
    EXPECT_EQ(pos(1023), 20);
    EXPECT_EQ(pos(1047), 4);
    EXPECT_TRUE(checked(1039));
    for (int id : {1042, 1043, 1044, 1045}) {
        EXPECT_FALSE(checked(id)) << id;
        EXPECT_TRUE(enabled(id)) << id;
    }
    // With no preset active the two sliders are greyed but still show what the filter holds.
    EXPECT_FALSE(enabled(1269));
    EXPECT_FALSE(enabled(1270));
    EXPECT_EQ(pos(1269), 100);
    EXPECT_EQ(pos(1270), 120);
    // Full automatic control.
    filter_.control[23] = 255;
    tick();
    EXPECT_TRUE(checked(1010));
    for (int id : {1046, 1035, 1036, 1037, 1014, 1023, 1047, 1038, 1039, 1042, 1045, 1269, 1270})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(checked(1036));
    EXPECT_TRUE(checked(1038));
    EXPECT_EQ(pos(1023), 31);
    EXPECT_EQ(pos(1047), 5);
    EXPECT_EQ(pos(1269), 122);
    EXPECT_EQ(pos(1270), 136);
}

TEST_F(PicturePage, FullAutomaticSavesAndRestores) {
    open({camext::CLSID_PicturePage});
    Calls on = click(1010);
    // The five values have to be read before 23 is set, as they are what gets restored when the
    // mode is left.
    Calls wantOn = {"get 7", "get 9", "get 8", "get 3", "get 4", "set 23=255"};
    // Without this check a short log would send begin() + 6 past the end.
    ASSERT_GE(on.size(), wantOn.size());
    EXPECT_EQ(Calls(on.begin(), on.begin() + 6), wantOn);
    // Other values are put into the filter, so the 100, 120, 20 and 4 expected below can come only
    // from what the page saved.
    filter_.control[3] = 1;
    filter_.control[4] = 2;
    filter_.control[9] = 3;
    filter_.control[8] = 0;
    Calls off = click(1010);
    // The mode is switched off first and the saved values follow it.
    Calls wantOff = {"set 23=0", "get 12", "set 3=100", "set 4=120", "set 9=20", "set 8=4"};
    ASSERT_GE(off.size(), wantOff.size());
    EXPECT_EQ(Calls(off.begin(), off.begin() + 6), wantOff);
}

TEST_F(PicturePage, WhiteBalanceAndExposureHandlers) {
    open({camext::CLSID_PicturePage});
    // The length is capped, so a log that is too short fails the comparison instead of being read
    // past its end.
    auto head = [](Calls c, size_t n) { return Calls(c.begin(), c.begin() + std::min(n, c.size())); };
    // A preset is written in three steps: mode 3, then the values for 3 and 4, then the preset's
    // own number. 1045 stands for mode 3 itself and needs no values.
    EXPECT_EQ(head(click(1042), 4), (Calls{"set 0=3", "set 3=64", "set 4=88", "set 0=0"}));
    EXPECT_EQ(head(click(1043), 4), (Calls{"set 0=3", "set 3=136", "set 4=42", "set 0=1"}));
    EXPECT_EQ(head(click(1044), 4), (Calls{"set 0=3", "set 3=132", "set 4=66", "set 0=2"}));
    EXPECT_EQ(head(click(1045), 1), (Calls{"set 0=3"}));
    // The click on 1038 saves the mode it finds, and 4 is the very mode it then writes. Restoring
    // a saved 4 would leave the automatic mode on, hence the 3 expected from 1039.
    filter_.control[0] = 4;
    EXPECT_EQ(head(click(1038), 2), (Calls{"get 0", "set 0=4"}));
    // White balance Off after the saved mode was 4 writes mode 3.
    EXPECT_EQ(head(click(1039), 1), (Calls{"set 0=3"}));
    // As with full automatic control, 7, 9 and 8 are saved before the write, and 1037 brings 9 and
    // 8 back after setting 7.
    EXPECT_EQ(head(click(1036), 4), (Calls{"get 7", "get 9", "get 8", "set 7=0"}));
    EXPECT_EQ(head(click(1037), 3), (Calls{"set 7=255", "set 9=20", "set 8=4"}));
    EXPECT_EQ(click(1034), (Calls{"set 17=1"}));
    Calls reset = click(1031);
    EXPECT_EQ(reset.front(), "set 17=2");
    // After the reset the page reads all its values again, which the click on 1034 above does not
    // cause.
    EXPECT_EQ(Calls(reset.begin() + 1, reset.end()), kRefreshManual);
    EXPECT_EQ(click(1032).front(), "set 17=0");
}

TEST_F(PicturePage, OnOffButtonsAndSliders) {
    open({camext::CLSID_PicturePage});
    struct {
        int id;
        Calls calls;
    } cases[] = {{1024, {"set p8=255"}}, {1027, {"set p8=0"}},   {1027, {"set p8=0"}}, {1026, {"set p6=0"}},
                 {1029, {"set p6=1"}},   {1025, {"set 15=255"}}, {1028, {"set 15=0"}}};
    for (const auto& c : cases) EXPECT_EQ(click(c.id), c.calls) << c.id;
    EXPECT_TRUE(checked(1028));
    EXPECT_FALSE(checked(1025));
    struct {
        int id;
        LONG position;
        const char* call;
    } sliders[] = {{1019, 50, "set p0=50"},   {1020, 10, "set p1=10"}, {1022, 7, "set p5=7"},
                   {1021, -20, "set p3=-20"}, {1023, 40, "set 9=40"},  {1047, 9, "set 8=9"},
                   {1269, 150, "set 3=150"},  {1270, 30, "set 4=30"}};
    // Positions go out unscaled and with their sign, and no read comes before the write, unlike on
    // the General page.
    for (const auto& s : sliders) EXPECT_EQ(slide(s.id, s.position), Calls{s.call}) << s.id;
}

TEST_F(PicturePage, TimerMovesBetweenPages) {
    open();
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerGeneral);
    showTab(1);
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerPicture);
    // The whole log of a tick is compared, so a page that is no longer on show must not read
    // anything.
    EXPECT_EQ(tick(), kRefreshManual);
    showTab(0);
    EXPECT_EQ(camext::RefreshTimerOwner(), camext::kOwnerGeneral);
    EXPECT_EQ(tick().size(), 5u);
}

TEST_F(PicturePage, ConnectNeedsBothInterfaces) {
    camext::CPicturePage* page = nullptr;
    HRESULT hr = S_OK;
    page = static_cast<camext::CPicturePage*>(camext::CPicturePage::CreateInstance(nullptr, &hr));
    ASSERT_EQ(hr, S_OK);
    // No frame owns this page, so the test holds the reference itself until the release at the
    // end.
    page->NonDelegatingAddRef();
    IPropertyPage* pp = page;
    IUnknown* object = static_cast<camext::IOControlInterface*>(&filter_);
    filter_.noProcAmp = true;
    EXPECT_EQ(pp->SetObjects(1, &object), E_NOINTERFACE);
    EXPECT_EQ(pp->SetObjects(0, nullptr), E_UNEXPECTED);
    // The second interface is back, so the next refusal is due to the count of 2 alone.
    filter_.noProcAmp = false;
    EXPECT_EQ(pp->SetObjects(2, &object), E_UNEXPECTED);
    IUnknown* none = nullptr;
    EXPECT_EQ(pp->SetObjects(1, &none), E_POINTER);
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(pp->Activate(nullptr, nullptr, FALSE), E_POINTER);
    // The rectangle is valid now, so what fails is the missing object: none of the SetObjects
    // calls above succeeded. Deactivate and Apply refuse for want of an active page.
    EXPECT_EQ(pp->Activate(nullptr, &r, FALSE), E_UNEXPECTED);
    EXPECT_EQ(pp->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(pp->Apply(), E_UNEXPECTED);
    EXPECT_EQ(pp->IsPageDirty(), S_FALSE);
    EXPECT_EQ(pp->Help(nullptr), E_NOTIMPL);
    page->NonDelegatingRelease();
}

}  // namespace
}  // namespace kvtest
