// The sample skin in its window: controls by name, clicks firing their events, menus, choices, scrolling,
// edits, a modal skin window with its own loop, and a plug-in class placed by a skin.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "glimfold_fixture.h"
#include "platform/glimfold/control.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"

namespace platform::glimfold::test {
namespace {

// Gives each test a fresh sample application with its main window, root control and system window
// handle, and checks afterwards that the test left no control object alive. A test that retains,
// copies or creates an object must therefore release it before it ends.
class SampleSkin : public GlimfoldTest {
  protected:
    void SetUp() override {
        GlimfoldTest::SetUp();
        // Counted before the application exists, so that everything the application builds has to
        // be gone again when TearDown compares.
        live_ = Pix0LiveObjectCount();
        app_ = createSampleApp();
        ASSERT_TRUE(app_);
        window_ = PixAppInterface(app_, 4, 0, 0);
        root_ = reinterpret_cast<PixObj>(PixWinInterface(window_, 3));
        hwnd_ = reinterpret_cast<HWND>(PixWinInterface(window_, 2));
        ASSERT_TRUE(root_);
        ASSERT_TRUE(hwnd_);
        user::pumpUntilIdle();
    }
    void TearDown() override {
        // Ends the application first, because its window and skin tree still hold objects. A test
        // that ends the application itself must put a new one into app_ for this call.
        PixAppInterface(app_, 1, 0, 0);
        EXPECT_EQ(Pix0LiveObjectCount(), live_);
        GlimfoldTest::TearDown();
    }
    // Finds a control of the main skin and sends its events to recordEvent with context 0. It
    // returns a value, so it cannot use ASSERT_TRUE; a missing name is reported and the test goes
    // on with null.
    PixObj bind(const char* name) {
        PixObj c = find(root_, name);
        EXPECT_TRUE(c) << name;
        Pix0Inter(c, 3, kPixSetCallback, reinterpret_cast<PixValue>(recordEvent), 0);
        return c;
    }
    // Lists the event codes recorded for one control in order of arrival. Enter, leave, move and
    // mouse-up are dropped, so that expected lists hold the press and its outcome and do not
    // depend on the pointer's path.
    std::vector<PixValue> codes(const std::string& control) {
        std::vector<PixValue> out;
        for (const Event& e : events())
            if (e.control == control && e.event != kEventMouseEnter && e.event != kEventMouseLeave &&
                e.event != kEventMouseMove && e.event != kEventMouseUp)
                out.push_back(e.event);
        return out;
    }
    size_t live_ = 0;
    PixApp app_ = nullptr;
    PixValue window_ = 0;
    PixObj root_ = nullptr;
    HWND hwnd_ = nullptr;
};

TEST_F(SampleSkin, ControlsAreFoundByNameAndAnswerTheCommonCommands) {
    PixObj pc = find(root_, "pc");
    ASSERT_TRUE(pc);
    EXPECT_EQ(find(root_, "no_such_control"), nullptr);
    // 4/5 answers the number of children and 4/6 the child at an index counted from 0.
    EXPECT_EQ(Pix0Inter(pc, 4, 5, 0, 0), 7);
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(pc, 4, 6, 0, 0)), find(root_, "butn_image"));
    // Stacked layout: the hidden button takes no room; showing it pushes the rest down.
    PixObj check = find(root_, "chck_monitor");
    int32_t pos[2]{};
    Pix0Inter(check, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    EXPECT_EQ(pos[0], 8 + 4);
    // The container's top 32, its margin 4, the image button's height 24 and a gap of 4 give 64.
    // Once the hidden button is shown, its own 24 and another gap of 4 make it 92.
    EXPECT_EQ(pos[1], 32 + 4 + 24 + 4);
    PixObj hidden = find(root_, "butn_hidden");
    EXPECT_EQ(Pix0Inter(hidden, 3, 7, 0, 0), 0);
    Pix0Inter(hidden, 3, 8, 1, 0);
    Pix0Inter(check, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    EXPECT_EQ(pos[1], 32 + 4 + 24 + 4 + 24 + 4);
    // Margins 18/1 and 18/2.
    int32_t m[4]{};
    EXPECT_EQ(Pix0Inter(pc, 18, 1, 0, reinterpret_cast<PixValue>(m)), 1);
    EXPECT_EQ(m[0], 4);
    int32_t nm[4]{10, 10, 10, 10};
    Pix0Inter(pc, 18, 2, 0, reinterpret_cast<PixValue>(nm));
    Pix0Inter(check, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    EXPECT_EQ(pos[0], 8 + 10);
    // Text 21/26 and 21/27 with a caller's buffer that is cut and terminated.
    PixObj title = find(root_, "text_Title");
    char16_t buffer[7];
    // The answer is the full length of the text, 11, although the buffer of 7 units takes just six
    // characters and the terminator. A caller can tell from this that the text was cut.
    EXPECT_EQ(Pix0Inter(title, 21, 26, 7, reinterpret_cast<PixValue>(buffer)), 11);
    EXPECT_EQ(std::u16string(buffer), u"Sample");
    Pix0Inter(title, 21, 27, 0, reinterpret_cast<PixValue>(u"Renamed"));
    EXPECT_EQ(Pix0Inter(title, 21, 26, 7, reinterpret_cast<PixValue>(buffer)), 7);
    // Sizes: the skin's own (3/31) and the current one after 3/34.
    PixObj list = find(root_, "list_albums");
    // 3/34 changes the current size, which 1/3 reads, and leaves the skin's own size alone: 3/31
    // still answers a width of 152 when the list is 200 wide.
    int32_t size[2]{200, 50};
    Pix0Inter(list, 3, 34, 0, reinterpret_cast<PixValue>(size));
    int32_t own[2]{}, now[2]{};
    Pix0Inter(list, 3, 31, 0, reinterpret_cast<PixValue>(own));
    Pix0Inter(list, 1, 3, 0, reinterpret_cast<PixValue>(now));
    EXPECT_EQ(own[0], 152);
    EXPECT_EQ(now[0], 200);
    // Insertion (3/11): moved under another parent before a sibling, then out of the tree.
    PixObj image = find(root_, "butn_image");
    // The tree holds a reference of its own and gives it up when the control is taken out. Without
    // this extra one the image button could be destroyed between the two moves.
    Pix0Retain(image);
    // A null parent takes the control out of the tree, after which the root no longer finds it by
    // name.
    EXPECT_EQ(Pix0Inter(image, 3, 11, 0, 0), 1);
    EXPECT_EQ(find(root_, "butn_image"), nullptr);
    // The last argument is the sibling to insert before. The hidden button is now child 0, so the
    // image button lands at index 1, just ahead of the check box.
    EXPECT_EQ(Pix0Inter(image, 3, 11, reinterpret_cast<PixValue>(pc), reinterpret_cast<PixValue>(check)), 1);
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(pc, 4, 6, 1, 0)), image);
    EXPECT_EQ(Pix0Inter(pc, 3, 11, reinterpret_cast<PixValue>(image), -1), 0);  // no cycles
    Pix0Release(image);
}

TEST_F(SampleSkin, ClicksFireTheBoundEventsWithTheirCodes) {
    // Binding by table (4/9) and unbinding with the same names and null handlers.
    SkinEventBinding table[] = {{"butn_image", recordEvent, 0},  {"chck_monitor", recordEvent, 0},
                                {"rgrp_mode", recordEvent, 0},   {"pc", recordEvent, 0},
                                {"not_in_skin", recordEvent, 0}, {nullptr, nullptr, 0}};
    // Five entries are passed and four controls are found: the name that is not in the skin is
    // passed over without stopping the rest, and the answer counts the controls bound.
    EXPECT_EQ(Pix0Inter(root_, 4, 9, 5, reinterpret_cast<PixValue>(table)), 4);
    PixObj button = find(root_, "butn_image");
    clickControl(hwnd_, button);
    EXPECT_EQ(codes("butn_image"), (std::vector<PixValue>{kEventMouseDown, kEventClicked}));
    // Mouse down goes up the tree to the container too, with the point.
    ASSERT_EQ(codes("pc"), (std::vector<PixValue>{kEventMouseDown}));

    PixObj check = find(root_, "chck_monitor");
    EXPECT_EQ(Pix0Inter(check, 19, 1, 0, 0), 0);
    // The click toggles the box from 0 to 1 before the clicked event is looked at below.
    clickControl(hwnd_, check);
    EXPECT_EQ(Pix0Inter(check, 19, 1, 0, 0), 1);
    EXPECT_EQ(codes("chck_monitor").back(), kEventClicked);

    PixObj radio = find(root_, "rado_monitor");
    PixObj group = find(root_, "rgrp_mode");
    clickControl(hwnd_, radio);
    // The choice is reported by the group, not by the radio that was clicked, and its data points
    // to the name of the chosen radio. The pointer is read here after the click is over, so the
    // name has to outlive the event.
    auto choice = std::find_if(events().begin(), events().end(), [](const Event& e) {
        return e.control == "rgrp_mode" && e.event == kEventRadioChoice;
    });
    ASSERT_NE(choice, events().end());
    EXPECT_STREQ(reinterpret_cast<const char*>(choice->data), "rado_monitor");
    char chosen[256];
    EXPECT_EQ(Pix0Inter(group, 22, 1, 0, reinterpret_cast<PixValue>(chosen)), 1);
    EXPECT_STREQ(chosen, "rado_monitor");
    // Choosing one radio clears the other, whether the choice comes from a click, as here, or by
    // name through the group, as in the next step.
    EXPECT_EQ(Pix0Inter(find(root_, "rado_capture"), 20, 1, 0, 0), 0);
    Pix0Inter(group, 22, 2, 0, reinterpret_cast<PixValue>("rado_capture"));
    EXPECT_EQ(Pix0Inter(radio, 20, 1, 0, 0), 0);

    // A disabled button fires nothing but the mouse-down.
    events().clear();
    Pix0Inter(button, 3, 10, 0, 0);
    clickControl(hwnd_, button);
    EXPECT_EQ(codes("butn_image"), (std::vector<PixValue>{kEventMouseDown}));

    // This table has no closing null entry, so the count of 5 passed with it is what ends the
    // walk.
    SkinEventBinding unbind[] = {{"butn_image", nullptr, 0},
                                 {"chck_monitor", nullptr, 0},
                                 {"rgrp_mode", nullptr, 0},
                                 {"pc", nullptr, 0},
                                 {"not_in_skin", nullptr, 0}};
    Pix0Inter(root_, 4, 9, 5, reinterpret_cast<PixValue>(unbind));
    events().clear();
    // The button is enabled again first. Otherwise the missing clicked event could be due to its
    // disabled state and not to the unbinding.
    Pix0Inter(button, 3, 10, 1, 0);
    clickControl(hwnd_, button);
    EXPECT_TRUE(events().empty());
}

// Marking handlers: 39/1 on the click or the choice asks for event 16 once that event has returned; 39/2
// before then takes the request back; a mark made inside event 16 of another control follows it.
struct MarkLog {
    // The log is shared by the handler, which is a plain function without a context here, and the
    // test. It outlives a single case, so the test clears it before each click.
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    // A second control that the handler marks from inside event 16 of the first one; null when the
    // case does not need it.
    static inline PixObj other = nullptr;
    // Makes the handler withdraw its mark within the same event, in which case event 16 must not
    // come.
    static inline bool clearAgain = false;
    // Writes a line on entering and on leaving, so that the log shows not just which events came
    // but whether one ran inside another.
    static PixValue handler(PixObj control, PixValue event, PixValue, PixValue) {
        const std::string name = Pix0GetName(control);
        if (event == kEventClicked || event == kEventMenuChosen) {
            log().push_back(name + " chosen");
            Pix0Inter(control, kPixGroupMarker, kMarkerSet, 1, 0);
            if (clearAgain) Pix0Inter(control, kPixGroupMarker, kMarkerClear, 0, 0);
            log().push_back(name + " returns");
        } else if (event == kEventBeforeAction) {
            // The mark is taken off as event 16 is handled, which leaves the control unmarked for
            // the next case.
            Pix0Inter(control, kPixGroupMarker, kMarkerClear, 0, 0);
            log().push_back(name + " 16");
            // The comparison with other stops an endless chain: the second control gets event 16
            // as well, and without the check it would mark itself anew there. The handler is
            // called directly, so the menu item is marked without its menu being opened.
            if (other && control != other) {
                MarkLog::handler(other, kEventMenuChosen, 0, 0);
                log().push_back(name + " 16 returns");
            }
        }
        return 0;
    }
};

// Uses an event log to pin down the order. In the third case the menu item is marked while event
// 16 of the button is running, and its own event 16 comes after the line "butn_image 16 returns",
// so the second request waits and is not nested in the first.
TEST_F(SampleSkin, MarkedControlsGetEvent16AfterTheMarkingEvent) {
    PixObj button = find(root_, "butn_image");
    PixObj item = find(root_, "menuitem_Support");
    for (PixObj c : {button, item})
        Pix0Inter(c, 3, kPixSetCallback, reinterpret_cast<PixValue>(&MarkLog::handler), 0);
    auto& log = MarkLog::log();
    const struct {
        bool clear;
        PixObj other;
        std::vector<std::string> expected;
    } cases[] = {
        {false, nullptr, {"butn_image chosen", "butn_image returns", "butn_image 16"}},
        {true, nullptr, {"butn_image chosen", "butn_image returns"}},
        {false,
         item,
         {"butn_image chosen", "butn_image returns", "butn_image 16", "menuitem_Support chosen",
          "menuitem_Support returns", "butn_image 16 returns", "menuitem_Support 16"}},
    };
    for (const auto& c : cases) {
        // The expected lists have 3, 2 and 7 lines, so their length is enough to tell which case
        // failed.
        SCOPED_TRACE(c.expected.size());
        log.clear();
        MarkLog::clearAgain = c.clear;
        MarkLog::other = c.other;
        clickControl(hwnd_, button);
        EXPECT_EQ(log, c.expected);
        // None of these cases opens the menu, not even the one in which the menu item is marked.
        EXPECT_EQ(Pix0Inter(find(root_, "menu"), 43, 20, 0, 0), 0);
    }
    // A menu item chosen by the user: the menu is closed when its event 16 comes.
    MarkLog::clearAgain = false;
    MarkLog::other = nullptr;
    log.clear();
    clickControl(hwnd_, find(root_, "butn_menu"));
    clickControl(hwnd_, item);
    EXPECT_EQ(log, (std::vector<std::string>{"menuitem_Support chosen", "menuitem_Support returns",
                                             "menuitem_Support 16"}));
    for (PixObj c : {button, item}) Pix0Inter(c, 3, kPixSetCallback, 0, 0);
}

TEST_F(SampleSkin, MenuItemsChosenInTwoSteps) {
    bind("menuitem_Support");
    PixObj opener = find(root_, "butn_menu");
    // 43/16 looks the item up by name through the menu and has to give the same object as a search
    // from the root.
    PixObj menuItem = reinterpret_cast<PixObj>(
        Pix0Inter(find(root_, "menu"), 43, 16, 1, reinterpret_cast<PixValue>("menuitem_Support")));
    ASSERT_EQ(menuItem, find(root_, "menuitem_Support"));
    PixObj menu = find(root_, "menu");
    EXPECT_EQ(Pix0Inter(menu, 43, 20, 0, 0), 0);
    clickControl(hwnd_, opener);
    EXPECT_EQ(Pix0Inter(menu, 43, 20, 0, 0), 1);
    // Changes the item's text while the menu is open. The item keeps its name, so its events are
    // still recorded under menuitem_Support.
    Pix0Inter(menuItem, 42, 22, 0, reinterpret_cast<PixValue>(u"Help"));
    clickControl(hwnd_, menuItem);
    EXPECT_EQ(codes("menuitem_Support"), (std::vector<PixValue>{kEventMouseDown, kEventMenuChosen}));
    EXPECT_EQ(Pix0Inter(menu, 43, 20, 0, 0), 0);
    // A disabled item (3/10) is not chosen.
    clickControl(hwnd_, opener);
    Pix0Inter(menuItem, 3, 10, 0, 0);
    events().clear();
    clickControl(hwnd_, menuItem);
    EXPECT_EQ(codes("menuitem_Support"), (std::vector<PixValue>{kEventMouseDown}));
    // A mark (39/1) shows on the item until it is cleared (39/2).
    Pix0Inter(menuItem, 3, 10, 1, 0);
    // The position is read once; the pixel 100 to the right and 10 down from it is then compared
    // with and without the mark.
    int32_t at[2]{};
    Pix0Inter(menuItem, 3, 5, 0, reinterpret_cast<PixValue>(at));
    // Pending paint messages are handled before the pixel is read, since a mark changes the
    // surface when the window is painted. The mask drops the top byte, which leaves the colour.
    auto pixelAt = [&] {
        user::pumpUntilIdle();
        return user::windowSurface(hwnd_)->pixel(at[0] + 100, at[1] + 10) & 0xFFFFFF;
    };
    uint32_t plain = pixelAt();
    Pix0Inter(menuItem, 39, 1, 1, 0);
    EXPECT_NE(pixelAt(), plain);
    Pix0Inter(menuItem, 39, 2, 0, 0);
    EXPECT_EQ(pixelAt(), plain);
    // The click on the disabled item and the marking have left the menu open, unlike a real
    // choice.
    EXPECT_EQ(Pix0Inter(menu, 43, 20, 0, 0), 1);
    user::click(hwnd_, 20, 200);  // a click elsewhere closes it
    EXPECT_EQ(Pix0Inter(menu, 43, 20, 0, 0), 0);
}

TEST_F(SampleSkin, ScrollBarListAndComboEvents) {
    PixObj bar = bind("vscrl_zoom");
    clickControl(hwnd_, bar, 8, 195);  // lower arrow: one line
    EXPECT_EQ(Pix0Inter(bar, 23, 1, 0, 0), 5);
    clickControl(hwnd_, bar, 8, 150);  // track below the thumb: one page
    // The page is 10, so the position goes from 5 to 15.
    EXPECT_EQ(Pix0Inter(bar, 23, 1, 0, 0), 15);
    EXPECT_EQ(codes("vscrl_zoom"),
              (std::vector<PixValue>{kEventMouseDown, kEventScrollLine, kEventMouseDown, kEventScrollPage}));
    // Dragging the thumb to the end gives track events with the position as data, up to max - page + 1.
    int32_t pos[2]{};
    Pix0Inter(bar, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    events().clear();
    // The range ends at 100 and the page is 20, so the last position the thumb can reach is 100 -
    // 20 + 1 = 81.
    int32_t rec[8]{32, 10, 0, 100, 0, 20, 0, 0};
    Pix0Inter(bar, 23, 4, 0, reinterpret_cast<PixValue>(rec));
    // Back to position 0, so that the press 20 below the top of the bar meets the thumb and starts
    // a drag.
    Pix0Inter(bar, 23, 2, 0, 0);
    // The end point is far below the lower arrow, which was hit at 195 above, so the position has
    // to be held at its upper limit.
    user::drag(hwnd_, {pos[0] + 8, pos[1] + 20}, {pos[0] + 8, pos[1] + 400}, 6);
    ASSERT_FALSE(codes("vscrl_zoom").empty());
    EXPECT_EQ(codes("vscrl_zoom").back(), kEventScrollTrack);
    // Searched from the back: a drag in several steps sends several track events, and the last one
    // carries the final position.
    auto track = std::find_if(events().rbegin(), events().rend(),
                              [](const Event& e) { return e.event == kEventScrollTrack; });
    ASSERT_NE(track, events().rend());
    EXPECT_EQ(track->data, 81);
    EXPECT_EQ(Pix0Inter(bar, 23, 1, 0, 0), 81);

    PixObj list = bind("list_albums");
    // One pixel of border, one row of 18 and 5 more pixels reach into the second row, index 1. In
    // this list a single click selects the row and activates it too.
    clickControl(hwnd_, list, 20, 1 + 18 + 5);
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), 1);
    auto activated = std::find_if(events().begin(), events().end(),
                                  [](const Event& e) { return e.event == kEventItemActivated; });
    ASSERT_NE(activated, events().end());
    EXPECT_EQ(activated->data, 1);
    int32_t addRec[2]{0, 9};
    Pix0Inter(list, 27, 57, reinterpret_cast<PixValue>(addRec), reinterpret_cast<PixValue>(u"Logs"));
    // After 27/6 no row is selected, which is answered as -1; 29/6 does the same for the combo
    // below.
    Pix0Inter(list, 27, 6, 0, 0);
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), -1);

    PixObj combo = bind("cmbo_size");
    EXPECT_EQ(Pix0Inter(combo, 29, 8, 0, 0), 0);
    // 29/35 reads the number stored with an entry, here 3 for entry 2. 29/53 searches by text and
    // answers the index, or a negative value when no entry has that text.
    EXPECT_EQ(Pix0Inter(combo, 29, 35, 2, 0), 3);
    EXPECT_EQ(Pix0Inter(combo, 29, 53, 0, reinterpret_cast<PixValue>(u"320x240")), 1);
    EXPECT_LT(Pix0Inter(combo, 29, 53, 0, reinterpret_cast<PixValue>(u"1x1")), 0);
    clickControl(hwnd_, combo);                       // opens the list
    // The offset is still taken from the combo's own corner: 22 for its box, two entries of 22 and
    // 5 more pixels make 71, which lies in the third entry, index 2.
    clickControl(hwnd_, combo, 20, 22 + 2 * 22 + 5);  // third entry
    EXPECT_EQ(Pix0Inter(combo, 29, 8, 0, 0), 2);
    EXPECT_EQ(events().back().event, kEventComboChoice);
    EXPECT_EQ(events().back().data, 2);
    char16_t text[16];
    // The entry's index and the room in the text buffer, counted in characters.
    int32_t which[2]{2, 16};
    EXPECT_EQ(Pix0Inter(combo, 29, 55, reinterpret_cast<PixValue>(which), reinterpret_cast<PixValue>(text)),
              1);
    EXPECT_EQ(std::u16string(text), u"160x120");
    // A new entry goes to the end, index 3 after the three from the skin. Its text and its number
    // are set in separate steps with that index.
    PixValue added = Pix0Inter(combo, 29, 21, 0, 0);
    EXPECT_EQ(added, 3);
    Pix0Inter(combo, 29, 51, added, reinterpret_cast<PixValue>(u"80x60"));
    Pix0Inter(combo, 29, 36, added, 77);
    EXPECT_EQ(Pix0Inter(combo, 29, 35, added, 0), 77);
    Pix0Inter(combo, 29, 6, 0, 0);
    EXPECT_EQ(Pix0Inter(combo, 29, 8, 0, 0), -1);
}

TEST_F(SampleSkin, AListActivatedByDoubleClickOnlySelectsOnAClick) {
    PixObj list = bind("list_albums");
    // Set on the control directly, so the sample skin can keep its list that activates on a single
    // click.
    detail::controlOf(list)->doubleActivate = true;  // what dblactivate="1" in the skin sets
    auto activations = [&] {
        std::vector<PixValue> rows;
        for (const Event& e : events())
            if (e.control == "list_albums" && e.event == kEventItemActivated) rows.push_back(e.data);
        return rows;
    };
    clickControl(hwnd_, list, 20, 1 + 18 + 5);
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), 1);
    EXPECT_TRUE(activations().empty());
    int32_t pos[2]{};
    Pix0Inter(list, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    // Six pixels down is inside the first row, so the selection moves from row 1 to row 0.
    user::doubleClick(hwnd_, pos[0] + 20, pos[1] + 1 + 5);
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), 0);
    // The whole list is compared: the earlier single click added nothing, and the two clicks of
    // the double click make one activation, not two.
    EXPECT_EQ(activations(), (std::vector<PixValue>{0}));
}

TEST_F(SampleSkin, EditsAreSystemWindowsAndThePasswordOneHidesItsText) {
    PixObj name = find(root_, "edit_name");
    PixObj password = find(root_, "edit_password");
    // 24/6 answers the system window behind an edit control. It is a child of the skin window and
    // takes the typed keys itself.
    auto nameWindow = reinterpret_cast<HWND>(Pix0Inter(name, 24, 6, 0, 0));
    auto passwordWindow = reinterpret_cast<HWND>(Pix0Inter(password, 24, 6, 0, 0));
    ASSERT_TRUE(nameWindow);
    ASSERT_TRUE(passwordWindow);
    EXPECT_EQ(user::GetParent(nameWindow), hwnd_);
    EXPECT_TRUE(user::GetWindowLongW(passwordWindow, user::GWL_STYLE) & user::ES_PASSWORD);
    EXPECT_FALSE(user::GetWindowLongW(nameWindow, user::GWL_STYLE) & user::ES_PASSWORD);
    Pix0Inter(name, 24, 3, 10, 0);
    // The caret goes to the end of the eight letters of "snapshot", which leaves room for two more
    // characters under the limit of 10: the blank and the "o".
    user::type(nameWindow, u"{END} of the day");
    char16_t buffer[64];
    Pix0Inter(name, 21, 26, 64, reinterpret_cast<PixValue>(buffer));
    EXPECT_EQ(std::u16string(buffer), u"snapshot o");  // cut at the limit of 10
    // A tree that outlives its window keeps the typed text.
    Pix0Retain(name);
    PixAppInterface(app_, 1, 0, 0);
    // TearDown ends app_ once more and needs a living application there. root_, window_ and hwnd_
    // still belong to the ended one and must not be used after this.
    app_ = createSampleApp();
    ASSERT_TRUE(app_);
    Pix0Inter(name, 21, 26, 64, reinterpret_cast<PixValue>(buffer));
    EXPECT_EQ(std::u16string(buffer), u"snapshot o");
    // The system window went with the application, so the control answers null for it while still
    // knowing its text.
    EXPECT_EQ(Pix0Inter(name, 24, 6, 0, 0), 0);
    Pix0Release(name);
}

TEST_F(SampleSkin, APluginClassAnswersPositionSizeAndTheHostWindowChain) {
    PixObj webcam = find(root_, "webcam");
    ASSERT_TRUE(webcam);
    EXPECT_EQ(Pix0ClassOf(webcam), PixFourCC("tvcp"));
    EXPECT_EQ(pluginDescriptor().framework[0] != nullptr, true);
    int32_t pos[2]{}, size[2]{};
    Pix0Inter(webcam, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    Pix0Inter(webcam, 1, 3, 0, reinterpret_cast<PixValue>(size));
    // pc at (8, 32), margin 4, then 24 + 4 + 20 + 4 + 20 + 4 + 22 + 4 + 22 + 4 above it (the hidden one takes
    // none).
    EXPECT_EQ(pos[0], 12);
    EXPECT_EQ(pos[1], 32 + 4 + 24 + 4 + 20 + 4 + 20 + 4 + 22 + 4 + 22 + 4);
    EXPECT_EQ(size[0], 152);
    EXPECT_EQ(size[1], 40);
    // The way from a plug-in control to its host window takes three steps: 3/6 gives the
    // container, 2/4 the skin window and 7/12 the system handle. The skin window is addressed
    // through Pix0Inter here like a control.
    PixValue container = Pix0Inter(webcam, 3, 6, 0, 0);
    ASSERT_EQ(reinterpret_cast<PixObj>(container), find(root_, "pc"));
    PixValue win = Pix0Inter(reinterpret_cast<PixObj>(container), 2, 4, 0, 0);
    ASSERT_EQ(win, window_);
    EXPECT_EQ(reinterpret_cast<HWND>(Pix0Inter(reinterpret_cast<PixObj>(win), 7, 12, 0, 0)), hwnd_);
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(reinterpret_cast<PixObj>(win), 7, 2, 0, 0)), root_);
    EXPECT_EQ(Pix0Inter(webcam, 3, 37, 0, 0), 1);
    // Out of the window's tree the chain ends in null.
    PixObj copy = Pix0CopyObject(webcam);
    ASSERT_TRUE(copy);
    EXPECT_EQ(Pix0Inter(copy, 3, 6, 0, 0), 0);
    EXPECT_EQ(Pix0Inter(copy, 2, 4, 0, 0), 0);
    Pix0Release(copy);
    // The mouse point of the window (7/9) follows the pointer.
    user::click(hwnd_, 50, 60);
    int32_t mouse[2]{};
    Pix0Inter(reinterpret_cast<PixObj>(win), 7, 9, 0, reinterpret_cast<PixValue>(mouse));
    EXPECT_EQ(mouse[0], 50);
    EXPECT_EQ(mouse[1], 60);
}

// The dialog base's run: a modal skin window, a loop of the caller's own, ended by a bound button.
struct Dialog {
    // Starts with the same value the OK button gives, so the result alone does not prove that a
    // button was pressed; ended does.
    int result = 1;
    bool ended = false;
};

// Click handler for the dialog's buttons; the context is the address of the Dialog that belongs to
// the running loop. OK gives 1 and a control of another name gives 2.
PixValue endWith(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<Dialog*>(context);
    if (!d || event != kEventClicked) return 0;
    d->result = std::strcmp(Pix0GetName(control), "butn_OK") == 0 ? 1 : 2;
    d->ended = true;
    // GetMessageW waits until there is a message, so setting ended is not enough. This empty
    // message makes it return and lets the loop see the flag.
    user::PostMessageW(nullptr, 0, 0, 0);
    return 0;
}

// Opens the warning skin as a modal window, presses the named button from inside the loop and
// returns the result, or -1 when the window cannot be made. The Dialog is a local whose address
// the handlers hold, so the window is destroyed before the function returns.
int runModal(PixApp app, const char* press) {
    PixWindowRecord rec{};
    rec.size = sizeof rec;
    rec.skinFile = u"WaringMsg.lui";
    rec.titleBar = "DlgTitleBar";
    rec.modal = 1;
    Dialog d;
    rec.owner = &d;
    PixValue window = PixAppInterface(app, 16, 0, reinterpret_cast<PixValue>(&rec));
    if (!window) return -1;
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(window, 2));
    auto root = reinterpret_cast<PixObj>(PixWinInterface(window, 3));
    auto mainHwnd = reinterpret_cast<HWND>(PixWinInterface(PixAppInterface(app, 4, 0, 0), 2));
    // Creating the modal window is enough to disable the main window; it has not been shown yet.
    EXPECT_FALSE(user::IsWindowEnabled(mainHwnd));
    SkinEventBinding table[] = {{"butn_OK", endWith, reinterpret_cast<PixValue>(&d)},
                                {"butn_Close", endWith, reinterpret_cast<PixValue>(&d)},
                                {nullptr, nullptr, 0}};
    Pix0Inter(root, 4, 9, 2, reinterpret_cast<PixValue>(table));
    Pix0Inter(find(root, "text_Msg"), 21, 27, 0, reinterpret_cast<PixValue>(u"Delete the picture?"));
    user::ShowWindow(hwnd, user::SW_SHOW);
    bool pressed = false;
    // The press waits until the loop has run out of messages, so it happens inside the loop as a
    // user's would. The flag keeps it to a single press, even if the hook is called again.
    user::setIdleHook([&]() -> bool {
        if (pressed) return false;
        pressed = true;
        clickControl(hwnd, find(root, press));
        return true;
    });
    user::MSG m;
    while (user::GetMessageW(&m, nullptr, 0, 0) > 0) {
        // Checked before dispatching, so the message posted as a wake-up is dropped and the loop
        // ends at once.
        if (d.ended) break;
        user::TranslateMessage(&m);
        user::DispatchMessageW(&m);
    }
    // The hook refers to locals of this function and has to be removed before they go out of
    // scope.
    user::setIdleHook(nullptr);
    PixWinInterface(window, 1);
    EXPECT_TRUE(user::IsWindowEnabled(mainHwnd));
    return d.result;
}

TEST_F(SampleSkin, AModalSkinWindowRunsItsOwnLoopAndReturnsItsResult) {
    EXPECT_EQ(runModal(app_, "butn_OK"), 1);
    EXPECT_EQ(runModal(app_, "butn_Close"), 2);
    // A skin that cannot be found gives no window and the answer 0.
    PixWindowRecord bad{};
    bad.size = sizeof bad;
    bad.skinFile = u"no_such_skin.lui";
    EXPECT_EQ(PixAppInterface(app_, 16, 0, reinterpret_cast<PixValue>(&bad)), 0);
}

PixValue heldDuringEvent = 0;
// Takes global value 1 during the track event itself, because it is empty again by the time the
// drag call returns to the test.
PixValue noteHolder(PixObj, PixValue event, PixValue, PixValue) {
    if (event == kEventScrollTrack) heldDuringEvent = Pix0GetGValue(1);
    return 0;
}

TEST_F(SampleSkin, TheTitleBarDragsTheWindowAndTheGlobalsFollowTheMouse) {
    PixWindowRecord rec{};
    rec.size = sizeof rec;
    rec.skinFile = u"WaringMsg.lui";
    rec.titleBar = "DlgTitleBar";
    PixValue window = PixAppInterface(app_, 16, 0, reinterpret_cast<PixValue>(&rec));
    ASSERT_TRUE(window);
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(window, 2));
    // Not modal: the main window stays enabled.
    EXPECT_TRUE(user::IsWindowEnabled(hwnd_));
    // A fixed start makes the result exact: the drag goes 40 to the right and 30 down, so the
    // window ends at 140, 130.
    user::SetWindowPos(hwnd, nullptr, 100, 100, 0, 0, user::SWP_NOSIZE | user::SWP_NOZORDER);
    user::ShowWindow(hwnd, user::SW_SHOW);
    user::pumpUntilIdle();
    user::drag(hwnd, {50, 10}, {90, 40}, 5);
    RECT r;
    user::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 130);
    // A drag on a button of the title bar is a click, not a move.
    auto root = reinterpret_cast<PixObj>(PixWinInterface(window, 3));
    PixObj close = find(root, "butn_Close");
    Pix0Inter(close, 3, kPixSetCallback, reinterpret_cast<PixValue>(recordEvent), 0);
    clickControl(hwnd, close);
    EXPECT_EQ(codes("butn_Close").back(), kEventClicked);
    user::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 140);
    // The focused control is the one clicked last.
    EXPECT_EQ(Pix0GetGValue(2), reinterpret_cast<PixValue>(close));
    PixWinInterface(window, 1);
    EXPECT_EQ(Pix0GetGValue(2), 0);  // it died with its window

    // While a thumb is dragged, global value 1 holds the scroll bar; afterwards nothing.
    PixObj bar = find(root_, "vscrl_zoom");
    Pix0Inter(bar, 3, kPixSetCallback, reinterpret_cast<PixValue>(noteHolder), 0);
    int32_t pos[2]{};
    Pix0Inter(bar, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    // Cleared first, so that the value compared below must come from this drag.
    heldDuringEvent = 0;
    user::drag(hwnd_, {pos[0] + 8, pos[1] + 20}, {pos[0] + 8, pos[1] + 120}, 4);
    EXPECT_EQ(heldDuringEvent, reinterpret_cast<PixValue>(bar));
    EXPECT_EQ(Pix0GetGValue(1), 0);

    // List items go in at the index of their record.
    PixObj list = find(root_, "list_albums");
    int32_t at[2]{1, 5};
    Pix0Inter(list, 27, 57, reinterpret_cast<PixValue>(at), reinterpret_cast<PixValue>(u"Logs"));
    clickControl(hwnd_, list, 20, 1 + 18 + 5);
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), 1);
}

// Destroys a window from within the clicked event of one of its own buttons; the context is the
// window to destroy.
PixValue destroyOwnWindow(PixObj, PixValue event, PixValue, PixValue context) {
    if (event == kEventClicked) PixWinInterface(context, 1);
    return 0;
}

TEST_F(SampleSkin, AWindowDestroyedByItsOwnButtonGoesAfterTheClick) {
    PixWindowRecord rec{};
    rec.size = sizeof rec;
    rec.skinFile = u"WaringMsg.lui";
    rec.modal = 1;
    PixValue window = PixAppInterface(app_, 16, 0, reinterpret_cast<PixValue>(&rec));
    ASSERT_TRUE(window);
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(window, 2));
    auto root = reinterpret_cast<PixObj>(PixWinInterface(window, 3));
    user::ShowWindow(hwnd, user::SW_SHOW);
    PixObj ok = find(root, "butn_OK");
    Pix0Inter(ok, 3, kPixSetCallback, reinterpret_cast<PixValue>(destroyOwnWindow), window);
    clickControl(hwnd, ok);
    // Lets the destruction, which waits for the click to finish, take place before the window is
    // looked for.
    user::pumpUntilIdle();
    EXPECT_FALSE(user::IsWindow(hwnd));
    // The old window value may still be used in a call and answers 0. The main window, disabled
    // while the modal one was open, is enabled again.
    EXPECT_EQ(PixWinInterface(window, 2), 0);
    EXPECT_TRUE(user::IsWindowEnabled(hwnd_));
}

TEST_F(SampleSkin, SkinFilesLoadedAsControlsAndTheApplicationEnds) {
    // Command 15 loads a skin file as a loose control without a window. The caller owns it until
    // it is put under a parent with 3/11 and released.
    auto panel =
        reinterpret_cast<PixObj>(PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"WaringMsg.lui")));
    ASSERT_TRUE(panel);
    EXPECT_EQ(Pix0Inter(panel, 3, 11, reinterpret_cast<PixValue>(find(root_, "pc")), -1), 1);
    EXPECT_TRUE(find(root_, "butn_Cancel"));
    Pix0Release(panel);  // the tree keeps it
    EXPECT_TRUE(find(root_, "butn_Cancel"));
    EXPECT_EQ(PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"missing.lui")), 0);
    // The loader class.
    PixObj loader = Pix0CreateObj(0x78);
    ASSERT_TRUE(loader);
    // The loader is given a Windows path in UTF-16, so the Linux path is converted first.
    std::u16string path = win32::exposeLinuxPath(sampleFolder() + "/WaringMsg.lui");
    PixValue loaded = Pix0Inter(loader, 26, 10, 0, reinterpret_cast<PixValue>(path.c_str()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(loader, 6, 16, 0, 0)),
              find(reinterpret_cast<PixObj>(loaded), "DlgTitleBar"));
    // The loaded tree is not released separately: it belongs to the loader and goes with it, or
    // the live count in TearDown would not match.
    Pix0Release(loader);
    // Ending the application ends its loop.
    user::PostMessageW(hwnd_, user::WM_CLOSE, 0, 0);
    EXPECT_EQ(PixAppInterface(app_, 2, 0, 0), 0);
    // Window surfaces.
    PixValue manager = Pix0SMGetSurfaceManage();
    EXPECT_TRUE(Pix0SMGetSurface(manager, hwnd_));
    EXPECT_EQ(Pix0SMGetSurface(0, hwnd_), 0);
}

}  // namespace
}  // namespace platform::glimfold::test

namespace platform::glimfold::test {
namespace {

// Scripts name skin controls "WINDOW/@name": clicks at their centre with the events of real clicks, typing
// into an edit, choosing list and combo items by text, and their texts checked.
TEST_F(SampleSkin, ScriptsNameSkinControls) {
    bind("butn_image");
    PixObj list = bind("list_albums");
    PixObj combo = bind("cmbo_size");
    const std::string script = testing::TempDir() + "glimfold_names.script";
    {
        // The inner block closes the stream, so the script is complete on disk before it is
        // started.
        std::ofstream f(script);
        f << "click Sample/@butn_image\n"
             "select Sample/@list_albums Clips\n"
             "select Sample/@cmbo_size 160x120\n"
             "type Sample/@edit_name {END}!\n"
             "expect Sample/@edit_name snapshot!\n"
             "doubleclick Sample/@list_albums 4 5\n"
             "quit\n";
    }
    std::ostringstream log;
    ASSERT_TRUE(user::startScript(script, &log));
    // The script is carried out while the application's loop runs, and its quit line is what makes
    // this call return.
    PixAppInterface(app_, 2, 0, 0);
    EXPECT_TRUE(user::scriptFinished());
    EXPECT_EQ(user::scriptError(), "") << log.str();
    EXPECT_EQ(codes("butn_image"), (std::vector<PixValue>{kEventMouseDown, kEventClicked}));
    EXPECT_EQ(Pix0Inter(list, 27, 8, 0, 0), 0);  // the double click at (4, 5) chose the first row
    EXPECT_EQ(Pix0Inter(combo, 29, 8, 0, 0), 2);
    std::vector<PixValue> rows;
    for (const Event& e : events())
        if (e.control == "list_albums" && e.event == kEventItemActivated) rows.push_back(e.data);
    // Selecting "Clips" by text activates row 2 first, and the double click at the end activates
    // row 0. Looking at the first and last entry leaves open how many activations the double click
    // causes.
    EXPECT_EQ(rows.front(), 2);
    EXPECT_EQ(rows.back(), 0);
    auto choice = std::find_if(events().begin(), events().end(),
                               [](const Event& e) { return e.event == kEventComboChoice; });
    ASSERT_NE(choice, events().end());
    EXPECT_EQ(choice->data, 2);
}

TEST_F(SampleSkin, ScriptsFailOnAMissingSkinControlOrItem) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"click Sample/@butn_nothing", "no control"},
        {"click Sample/@butn_hidden", "no control"},  // hidden controls cannot be clicked
        {"select Sample/@cmbo_size 1x1", "no item"},
        {"expect Sample/@butn_image Other", "not \"Other\""},
        {"click Nowhere/@butn_image", "no control"},
    };
    for (const Case& c : cases) {
        const std::string script = testing::TempDir() + "glimfold_names_bad.script";
        // The same file is written anew for each case, and the unnamed stream closes with the
        // statement, before the script is started.
        std::ofstream(script) << c.line << "\nquit\n";
        ASSERT_TRUE(user::startScript(script));
        PixAppInterface(app_, 2, 0, 0);
        // Searches for a part of the message, so its other details are free to change.
        EXPECT_NE(user::scriptError().find(c.error), std::string::npos)
            << c.line << ": " << user::scriptError();
    }
}

// A button whose handler runs a modal skin window with its own loop, as a dialog's opener does.
int g_modalResult = 0;
// Runs a modal window from inside a click, so this loop is nested in the one that delivered the
// click. The context carries the application.
PixValue openModal(PixObj, PixValue event, PixValue, PixValue context) {
    if (event != kEventClicked) return 0;
    auto app = reinterpret_cast<PixApp>(context);
    PixWindowRecord rec{};
    rec.size = sizeof rec;
    rec.skinFile = u"WaringMsg.lui";
    rec.titleBar = "DlgTitleBar";
    rec.modal = 1;
    Dialog d;
    rec.owner = &d;
    PixValue window = PixAppInterface(app, 16, 0, reinterpret_cast<PixValue>(&rec));
    if (!window) return 0;
    auto root = reinterpret_cast<PixObj>(PixWinInterface(window, 3));
    SkinEventBinding table[] = {{"butn_OK", endWith, reinterpret_cast<PixValue>(&d)}, {nullptr, nullptr, 0}};
    Pix0Inter(root, 4, 9, 1, reinterpret_cast<PixValue>(table));
    auto hwnd = reinterpret_cast<HWND>(PixWinInterface(window, 2));
    // The script addresses this window by its title, so the title must be set before the script's
    // next command looks for "Question".
    user::SetWindowTextW(hwnd, u"Question");
    user::ShowWindow(hwnd, user::SW_SHOW);
    user::MSG m;
    // The flag is tested before waiting for a message, so once the OK handler has run, the loop
    // does not take another message that is meant for the outer loop.
    while (!d.ended) {
        if (user::GetMessageW(&m, nullptr, 0, 0) <= 0) {
            // A quit message taken here would be lost to the outer loop, which would then go on
            // waiting; posting it again passes it on with the same code.
            user::PostQuitMessage(static_cast<int>(m.wParam));  // the quit belongs to the outer loop
            break;
        }
        user::TranslateMessage(&m);
        user::DispatchMessageW(&m);
    }
    // The window goes first, since its OK button still holds the address of the local Dialog.
    PixWinInterface(window, 1);
    // The 10 marks an end by the button: OK gives 1 + 10 = 11, while a loop left through quit
    // gives the starting value 1.
    g_modalResult = d.result + (d.ended ? 10 : 0);
    return 0;
}

// A script's click that opens a modal window leaves the next commands to that window's loop.
TEST_F(SampleSkin, AScriptGoesOnInsideTheModalWindowItsClickOpened) {
    g_modalResult = 0;
    Pix0Inter(find(root_, "butn_image"), 3, kPixSetCallback, reinterpret_cast<PixValue>(openModal),
              reinterpret_cast<PixValue>(app_));
    const std::string script = testing::TempDir() + "glimfold_modal.script";
    // The first line is carried out in the application's loop and opens the window. The next two
    // need that window, so they can succeed just while the nested loop is running.
    std::ofstream(script)
        << "click Sample/@butn_image\nexpect Question/@butn_OK OK\nclick Question/@butn_OK\nquit\n";
    ASSERT_TRUE(user::startScript(script));
    PixAppInterface(app_, 2, 0, 0);
    EXPECT_EQ(user::scriptError(), "");
    EXPECT_EQ(g_modalResult, 11);  // ended by its OK button
}

}  // namespace
}  // namespace platform::glimfold::test
