// The album table element 'malb': rows inserted and removed with the current-row rules, row states and
// their check boxes, the count captions, the row callback and the scroll bar of layout mode 1.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/albums/album_table_class.h"
#include "framework_fixture.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"

using namespace hubvane;
using hubvane::test::FrameworkApp;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;
using pixcore::Pix0Inter;
using pixcore::PixObj;
using pixcore::PixValue;

using namespace platform::glimfold;

namespace {

constexpr const char* kTableSkin = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin name="t" width="400" height="200">
  <element class="malb" name="cata_multialbum" x="0" y="0" width="400" height="120">
    <container name="cata_frame" x="0" y="0" width="380" height="120">
      <container name="cata_content" x="0" y="0" width="380" height="120" layout="vertical">
        <container name="cata_item" width="380" height="22" layout="vertical">
          <container name="cata_head" width="380" height="20">
            <container name="cata_title1" x="0" y="0" width="380" height="20"/>
            <container name="cata_title2" x="0" y="0" width="380" height="20" visible="0"/>
            <check name="chck_command1" x="2" y="2" width="200" height="16"/>
            <check name="chck_command2" x="2" y="2" width="200" height="16" visible="0"/>
            <text name="view_count1" x="250" y="2" width="40" height="16"/>
            <text name="view_items1" x="300" y="2" width="70" height="16"/>
            <text name="view_count2" x="250" y="2" width="40" height="16" visible="0"/>
            <text name="view_items2" x="300" y="2" width="70" height="16" visible="0"/>
          </container>
          <container name="cata_placeholder" width="380" height="64">
            <grid name="albm_item" x="0" y="0" width="380" height="64" cellwidth="72" cellheight="64"/>
          </container>
        </container>
      </container>
    </container>
    <scrollbar name="vscrl_album" x="380" y="0" width="16" height="120"/>
  </element>
</skin>)";

// Collects what the row callback received; its address travels as the callback's context value.
struct Callback {
    int calls = 0;
    PixValue lastEvent = 0;
};
PixValue recordCall(PixObj, PixValue event, PixValue, PixValue context) {
    auto* c = reinterpret_cast<Callback*>(context);
    ++c->calls;
    c->lastEvent = event;
    // An arbitrary result that a test can recognise when it comes back from Pix0FireEvent.
    return 7;
}

// Builds a fresh skin with one table for each test. As a member, app_ is constructed before SetUp
// and destroyed after TearDown, so it outlasts the elements made in between.
class AppShellAlbumTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // Remembers whether the registration succeeded, so TearDown unregisters the class only
        // when this fixture registered it.
        registered_ = pixcore::Pix0RegisterClass(AlbumTableClassDescriptor(), 0) != 0;
        std::string error;
        root_ = glimfold::loadSkinText(kTableSkin, "table.lui", ".", error);
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(root_) << error;
        table_ = find(root_, "cata_multialbum");
        ASSERT_TRUE(table_);
        ASSERT_EQ(pixcore::Pix0ClassOf(table_), kAlbumTableClass);
        Pix0Inter(table_, kPixGroupElement, kPixRefresh, 0,
                  0);  // the framework's refresh initialises the table
    }
    // The elements are released while their class is still registered; the reverse order would
    // leave a live table without its class.
    void TearDown() override {
        pixcore::Pix0Release(root_);
        if (registered_) pixcore::Pix0UnregisterClass(kAlbumTableClass);
    }
    static PixObj find(PixObj under, const char* name) {
        return reinterpret_cast<PixObj>(
            Pix0Inter(under, kPixGroupContainer, kContainerFind, 1, reinterpret_cast<PixValue>(name)));
    }
    PixValue cmd(uint32_t c, PixValue a = 0, PixValue b = 0) {
        return Pix0Inter(table_, kPixGroupAlbumTable, c, a, b);
    }
    // Rows count from 1. The assertion ends just this helper when it fails, so the calling test
    // carries on with a row too few.
    void insert(int at, const char16_t* title) {
        ASSERT_EQ(cmd(MALB_INSERT_ROW, at, reinterpret_cast<PixValue>(title)), 1);
    }
    // No command used here returns the row itself, so this climbs from the row's list: the parent
    // of albm_item is cata_placeholder, and the parent of that is the cata_item of the row. Gives
    // null when the table has no such row.
    PixObj rowControl(int n) {
        auto list = reinterpret_cast<PixObj>(cmd(MALB_GET_ROW_ITEM, n));
        PixObj placeholder =
            list ? reinterpret_cast<PixObj>(Pix0Inter(list, kPixGroupElement, kPixGetParent, 0, 0)) : nullptr;
        return placeholder
                   ? reinterpret_cast<PixObj>(Pix0Inter(placeholder, kPixGroupElement, kPixGetParent, 0, 0))
                   : nullptr;
    }
    std::u16string text(PixObj c) {
        char16_t buffer[100] = {};
        Pix0Inter(c, kPixGroupText, kTextGet, 100, reinterpret_cast<PixValue>(buffer));
        return buffer;
    }
    // The title is read from the first check box, where the row's name is shown as its caption.
    std::u16string title(int n) { return text(find(rowControl(n), "chck_command1")); }
    bool shown(int n, const char* part) {
        return Pix0Inter(find(rowControl(n), part), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    // The start value of -1 shows up in a comparison if the command writes nothing.
    int state(int n) {
        int s = -1;
        cmd(MALB_GET_ROW_STATE, n, reinterpret_cast<PixValue>(&s));
        return s;
    }

    FrameworkApp app_;
    bool registered_ = false;
    PixObj root_ = nullptr;
    PixObj table_ = nullptr;
};

// Covers the three kinds of position: inside the list, above the count and the refused 0. After
// each successful insertion the new row is the current one.
TEST_F(AppShellAlbumTable, InsertingPlacesRowsAndMakesTheNewOneCurrent) {
    insert(1, u"A");
    insert(2, u"B");
    insert(3, u"C");
    EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), 3);
    insert(1, u"New");  // before the first of three
    EXPECT_EQ(cmd(MALB_GET_ROW_COUNT), 4);
    EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), 1);
    EXPECT_EQ(title(1), u"New");
    EXPECT_EQ(title(2), u"A");
    PixObj content = find(table_, "cata_content");
    // Children count from 0 and rows from 1, so child 0 has to be row 1. This proves that the new
    // row also moved in the element tree and not just in the table's own list.
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(content, kPixGroupContainer, kContainerChild, 0, 0)),
              rowControl(1));
    insert(99, u"Last");  // above the count: appended
    EXPECT_EQ(cmd(MALB_GET_ROW_COUNT), 5);
    EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), 5);
    EXPECT_EQ(title(5), u"Last");
    EXPECT_EQ(cmd(MALB_INSERT_ROW, 0, reinterpret_cast<PixValue>(u"x")), 0);
    // The template went out of the tree: a refresh initialises again without taking a row for it.
    Pix0Inter(table_, kPixGroupElement, kPixRefresh, 0, 0);
    // Five rows existed before the refresh, so six now means the refresh neither lost a row nor
    // added one. The earlier first row, "New", has moved to second place.
    insert(1, u"After refresh");
    EXPECT_EQ(cmd(MALB_GET_ROW_COUNT), 6);
    EXPECT_EQ(title(2), u"New");
}

// Each case starts from three rows and names the current row, the row to remove and the current
// row expected afterwards.
TEST_F(AppShellAlbumTable, RemovingARowMovesTheCurrentRow) {
    struct Case {
        int current, removed, expected;
    };
    // Removing a row above the current one shifts it: 3 becomes 2. Removing the current row
    // selects the one before it: 2 becomes 1, and 1 becomes 0, which means none, although two rows
    // remain. Removing a later row changes nothing. A number above the count, such as 9, is
    // accepted and leaves row 2 current.
    for (const Case c : {Case{3, 2, 2}, Case{2, 2, 1}, Case{1, 1, 0}, Case{1, 3, 1}, Case{2, 9, 2}}) {
        while (cmd(MALB_GET_ROW_COUNT)) cmd(MALB_REMOVE_ROW, 1);
        for (int i = 1; i <= 3; ++i) insert(i, u"row");
        ASSERT_EQ(cmd(MALB_SET_CURRENT_ROW, c.current), c.current);
        EXPECT_EQ(cmd(MALB_REMOVE_ROW, c.removed), 1);
        EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), c.expected) << c.current << " " << c.removed;
    }
    // Row numbers outside the table and null arguments are refused with 0. Row 4 is out of range
    // here, since no case ever holds more than three rows.
    EXPECT_EQ(cmd(MALB_SET_CURRENT_ROW, 0), 0);
    EXPECT_EQ(cmd(MALB_SET_CURRENT_ROW, 4), 0);
    EXPECT_EQ(cmd(MALB_GET_ROW_ITEM, 0), 0);
    EXPECT_EQ(cmd(MALB_SET_ROW_TITLE, 1, 0), 0);
    EXPECT_EQ(cmd(MALB_SET_ROW_CALLBACK, 1, 0), 0);
}

TEST_F(AppShellAlbumTable, CheckingACommandBoxExpandsTheRow) {
    insert(1, u"A");
    EXPECT_EQ(state(1), kRowCollapsed);
    EXPECT_FALSE(shown(1, "albm_item"));
    EXPECT_TRUE(shown(1, "view_count1"));
    // Stands in for a user's click: the box gets its new state first, and then the click event is
    // fired so that the table reacts to it.
    PixObj check = find(rowControl(1), "chck_command1");
    Pix0Inter(check, kPixGroupCheck, kCheckSetState, 1, 0);
    pixcore::Pix0FireEvent(check, glimfold::kEventClicked, 0);
    EXPECT_EQ(state(1), kRowExpanded);
    EXPECT_TRUE(shown(1, "cata_placeholder"));
    EXPECT_TRUE(shown(1, "albm_item"));
    EXPECT_FALSE(shown(1, "view_count1"));
    // The first count caption disappears on expanding, and the second must not take its place.
    EXPECT_FALSE(shown(1, "view_count2"));  // mirrored
    // The second check box was never touched, so its state shows that the table keeps the two
    // boxes equal.
    EXPECT_EQ(Pix0Inter(find(rowControl(1), "chck_command2"), kPixGroupCheck, kCheckGetState, 0, 0), 1);
    Pix0Inter(check, kPixGroupCheck, kCheckSetState, 0, 0);
    pixcore::Pix0FireEvent(check, glimfold::kEventClicked, 0);
    EXPECT_EQ(state(1), kRowCollapsed);
    EXPECT_FALSE(shown(1, "albm_item"));
    // State 17 hides both titles; other states show the second title again.
    cmd(MALB_SET_ROW_STATE, 1, kRowExpandedOnly);
    EXPECT_FALSE(shown(1, "cata_title1"));
    EXPECT_FALSE(shown(1, "cata_title2"));
    cmd(MALB_SET_ROW_STATE, 1, kRowHiddenChecked);
    EXPECT_TRUE(shown(1, "cata_title2"));
    // This state ticks the row but does not expand it, so the list stays hidden.
    EXPECT_FALSE(shown(1, "albm_item"));
}

TEST_F(AppShellAlbumTable, CountCaptionsFollowTheListsItems) {
    insert(1, u"A");
    auto list = reinterpret_cast<PixObj>(cmd(MALB_GET_ROW_ITEM, 1));
    ASSERT_TRUE(list);
    // The two captions have to exist and differ, or the comparisons below would pass without
    // proving which one was chosen.
    const std::u16string one = LoadResString(kTextOneItem), more = LoadResString(kTextItems);
    ASSERT_FALSE(one.empty());
    ASSERT_NE(one, more);
    // Zero items share the caption of one item; the other caption starts at two.
    for (int items = 0; items <= 3; ++items) {
        // The list is never emptied, so each pass adds the one item that is missing.
        while (Pix0Inter(list, kPixGroupGrid, kGridItemCount, 0, 0) < items)
            ASSERT_GE(Pix0Inter(list, kPixGroupGrid, kGridInsert, -1, 0), 0);
        // The captions are read after an explicit refresh of the row, since the items were
        // inserted directly into the grid.
        cmd(MALB_REFRESH_ROW, 1, 1);
        EXPECT_EQ(text(find(rowControl(1), "view_count1")), platform::base::toUtf16(std::to_string(items)));
        EXPECT_EQ(text(find(rowControl(1), "view_items2")), items <= 1 ? one : more) << items;
    }
}

TEST_F(AppShellAlbumTable, RowEventsReachTheRowCallbackAndMakeTheRowCurrent) {
    insert(1, u"A");
    insert(2, u"B");
    Callback seen;
    // The callback is set for row 1 alone, so a count in seen also shows which row the event was
    // matched to.
    AlbumTableCallback pair{recordCall, reinterpret_cast<PixValue>(&seen)};
    ASSERT_EQ(cmd(MALB_SET_ROW_CALLBACK, 1, reinterpret_cast<PixValue>(&pair)), 1);
    ASSERT_EQ(cmd(MALB_GET_CURRENT_ROW), 2);
    auto list = reinterpret_cast<PixObj>(cmd(MALB_GET_ROW_ITEM, 1));
    // The callback's own 7 comes back to whoever fired the event, so the table passes the result
    // on.
    EXPECT_EQ(pixcore::Pix0FireEvent(list, 0x804, 0), 7);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), 1);
    // Row 2 is made current again, so that the next event has something to change.
    cmd(MALB_SET_CURRENT_ROW, 2);
    pixcore::Pix0FireEvent(find(rowControl(1), "chck_command2"), glimfold::kEventClicked, 0);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.lastEvent, glimfold::kEventClicked);
    EXPECT_EQ(cmd(MALB_GET_CURRENT_ROW), 1);
    // The event came from the second check box, yet the value handed over is the first check box
    // of the same row. Handlers therefore see one control per row whichever title was clicked.
    EXPECT_EQ(pixcore::Pix0GetGValue(2), reinterpret_cast<PixValue>(find(rowControl(1), "chck_command1")));
    ASSERT_EQ(cmd(MALB_SET_ROW_TITLE, 2, reinterpret_cast<PixValue>(u"Trip")), 1);
    EXPECT_EQ(title(2), u"Trip");
}

// Layout decides whether the bar is usable, so the test asks for a layout after each change and
// then looks at the bar.
TEST_F(AppShellAlbumTable, ModeOneScrollsOnlyWhenTheRowsAreTallerThanTheFrame) {
    PixObj bar = find(table_, "vscrl_album");
    insert(1, u"A");
    // A position left over from a taller table: the layout has to put it back to 0 once everything
    // fits.
    Pix0Inter(bar, kPixGroupScrollBar, kScrollSetPosition, 5, 0);
    Pix0Inter(table_, kPixGroupElement, kPixLayout, 0, 0);
    EXPECT_EQ(Pix0Inter(bar, kPixGroupScrollBar, kScrollGetPosition, 0, 0), 0);
    // The enabled flag is read from the control behind the element.
    EXPECT_FALSE(platform::glimfold::detail::controlOf(bar)->enabled);
    // Four expanded rows of 20 + 64 do not fit 120 pixels.
    for (int i = 2; i <= 4; ++i) insert(i, u"row");
    for (int i = 1; i <= 4; ++i) {
        cmd(MALB_SET_ROW_STATE, i, kRowExpanded);
        auto list = reinterpret_cast<PixObj>(cmd(MALB_GET_ROW_ITEM, i));
        // Each list needs an item to take up height. With one line in every row the total is 4
        // times 84, or 336, against a frame of 120.
        ASSERT_GE(Pix0Inter(list, kPixGroupGrid, kGridInsert, -1, 0), 0);  // one line of thumbnails each
    }
    Pix0Inter(table_, kPixGroupElement, kPixLayout, 0, 0);
    EXPECT_TRUE(platform::glimfold::detail::controlOf(bar)->enabled);
}

}  // namespace
