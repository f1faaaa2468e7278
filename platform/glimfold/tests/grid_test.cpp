// Item grids, control layers written with pixel operations, picture objects in image controls, and an
// outside class that lays out its own children.
#include <array>
#include <cstring>

#include "glimfold_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/win32/memory.h"

namespace platform::glimfold::test {
namespace {

// "tlay": a subclass of the album base that counts the layout messages and passes them on.
int layoutMessages = 0, placeMessages = 0;
// Static because tlayProc reads it on every message, long after registration. Its framework table
// is left empty when the fixture fills the record; registration has to supply the entry that
// tlayProc calls through.
PixClassDescriptor tlayDesc{};
// Counts first, then hands every message on unchanged and returns the framework's answer, so
// counting does not alter how the control behaves.
PixValue tlayProc(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    if (g == 3 && c == 0x80000000u) ++layoutMessages;
    if (g == 3 && c == 3) ++placeMessages;
    return tlayDesc.framework[0](o, g, c, p1, p2);
}

// Each test gets a fresh sample application with the albums.lui window open and its grid reporting
// to recordEvent. A test must release the objects it creates or is given to own, because TearDown
// compares the count of live objects with the one taken in SetUp.
class GridTest : public GlimfoldTest {
  protected:
    void SetUp() override {
        GlimfoldTest::SetUp();
        // A static initialiser runs once per process, so several tests in one process register the
        // class a single time. It must run before the window opens, as the skin contains a "tlay"
        // control.
        static bool registered = [] {
            tlayDesc = {kPixClassDescriptorSize,
                        0,
                        kClassAlbumBase,
                        PixFourCC("tlay"),
                        4,
                        nullptr,
                        nullptr,
                        nullptr,
                        tlayProc,
                        {}};
            return Pix0RegisterClass(&tlayDesc, 0) == 1;
        }();
        ASSERT_TRUE(registered);
        // Taken after the classes are registered and before the application exists, so that
        // everything the application creates falls inside the comparison in TearDown.
        live_ = Pix0LiveObjectCount();
        app_ = createSampleApp();
        ASSERT_TRUE(app_);
        PixWindowRecord rec{};
        rec.size = sizeof rec;
        rec.skinFile = u"albums.lui";
        window_ = PixAppInterface(app_, 16, 0, reinterpret_cast<PixValue>(&rec));
        ASSERT_TRUE(window_);
        hwnd_ = reinterpret_cast<HWND>(PixWinInterface(window_, 2));
        root_ = reinterpret_cast<PixObj>(PixWinInterface(window_, 3));
        user::ShowWindow(hwnd_, user::SW_SHOW);
        grid_ = find(root_, "albm_item");
        ASSERT_TRUE(grid_);
        Pix0Inter(grid_, 3, kPixSetCallback, reinterpret_cast<PixValue>(recordEvent), 0);
    }
    void TearDown() override {
        // Closing the application must also free its windows, their control trees and the grid
        // items. The count is checked before the base class drains the message queue, so nothing
        // may depend on a later message to be freed.
        PixAppInterface(app_, 1, 0, 0);
        EXPECT_EQ(Pix0LiveObjectCount(), live_);
        GlimfoldTest::TearDown();
    }
    // Gives the grid its template and cell size, then appends `count` items whose data is 100 plus
    // their index. Appending (index -1) returns the new item's index, so the loop's check holds
    // only for a grid that is still empty.
    void fill(int count) {
        auto item = reinterpret_cast<PixObj>(
            PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"ThumbItem.lui")));
        ASSERT_TRUE(item);
        ASSERT_EQ(Pix0Inter(grid_, 36, 20, 0, reinterpret_cast<PixValue>(item)), 1);
        // The cell takes the template's own size, 64x52 for ThumbItem.lui, which the numbers in
        // the tests below rely on.
        int32_t size[2]{};
        Pix0Inter(item, 3, 33, 0, reinterpret_cast<PixValue>(size));
        Pix0Inter(grid_, 36, 2, size[0], 0);
        Pix0Inter(grid_, 36, 4, size[1], 0);
        // The grid goes on making items after this release, so it does not depend on the caller's
        // reference.
        Pix0Release(item);
        for (int i = 0; i < count; ++i) EXPECT_EQ(Pix0Inter(grid_, 36, 27, -1, 100 + i), i);
    }
    // Clicks 10 pixels right of and below the item's top left corner. The position is read from
    // the item itself, so it follows the grid's layout; the index must name an existing item that
    // is in view.
    void clickItem(int index, bool twice = false) {
        auto item = reinterpret_cast<PixObj>(Pix0Inter(grid_, 36, 19, index, 0));
        int32_t pos[2]{};
        Pix0Inter(item, 3, 5, 0, reinterpret_cast<PixValue>(pos));
        if (twice)
            user::doubleClick(hwnd_, pos[0] + 10, pos[1] + 10);
        else
            user::click(hwnd_, pos[0] + 10, pos[1] + 10);
    }
    // Reduces the log to {event, item index, state} and drops other events such as content
    // requests and plain clicks. For kEventItemActivated the index is in `data`, where recordEvent
    // put it; the others keep it in the copied record.
    std::vector<std::array<int32_t, 3>> itemEvents() {
        std::vector<std::array<int32_t, 3>> out;
        for (const Event& e : events())
            if (e.event == kEventItemSelection || e.event == kEventItemCurrent ||
                e.event == kEventItemActivated || e.event == kEventGridActivated)
                out.push_back({static_cast<int32_t>(e.event),
                               e.event == kEventItemActivated ? static_cast<int32_t>(e.data) : e.record[0],
                               e.record[1]});
        return out;
    }
    size_t live_ = 0;
    PixApp app_ = nullptr;
    PixValue window_ = 0;
    HWND hwnd_ = nullptr;
    PixObj root_ = nullptr;
    PixObj grid_ = nullptr;
};

TEST_F(GridTest, ItemsAreCopiesOfTheTemplateInCells) {
    EXPECT_EQ(Pix0Inter(grid_, 36, 27, -1, 1), -1);  // no template yet
    fill(7);
    EXPECT_EQ(Pix0Inter(grid_, 36, 15, 0, 0), 7);
    int32_t range[2]{}, wanted[2]{}, cell[2]{};
    Pix0Inter(grid_, 36, 47, 0, reinterpret_cast<PixValue>(range));
    EXPECT_EQ(range[0], 3);  // (200 - 4) / 64 columns
    EXPECT_EQ(range[1], 3);  // 156 / 52 rows
    Pix0Inter(grid_, 36, 13, 0, reinterpret_cast<PixValue>(wanted));
    // Seven items in three columns need three rows, so the wanted height is 156.
    EXPECT_EQ(wanted[1], 3 * 52);
    auto item4 = reinterpret_cast<PixObj>(Pix0Inter(grid_, 36, 19, 4, 0));
    ASSERT_TRUE(item4);
    EXPECT_TRUE(find(item4, "image_thumb"));
    int32_t pos[2]{};
    Pix0Inter(item4, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    // Item 4 is in column 4 % 3 = 1 and row 4 / 3 = 1. The grid begins at 4 and its cells 2
    // further in, so one cell across gives x = 70 and one cell down gives y = 58.
    EXPECT_EQ(pos[0], 4 + 2 + 64);
    EXPECT_EQ(pos[1], 4 + 2 + 52);
    int hit = 0;
    // Hit points are relative to the grid, so the 4 of its own position is left out. `inside` is
    // (71, 59), within cell (1, 1); `outside` has y = 163, below the last row's end at 2 + 156 =
    // 158.
    POINT inside{2 + 64 + 5, 2 + 52 + 5}, outside{2 + 64 + 5, 2 + 3 * 52 + 5};
    EXPECT_EQ(Pix0Inter(grid_, 36, 37, reinterpret_cast<PixValue>(&hit), reinterpret_cast<PixValue>(&inside)),
              1);
    EXPECT_EQ(hit, 4);
    EXPECT_EQ(
        Pix0Inter(grid_, 36, 37, reinterpret_cast<PixValue>(&hit), reinterpret_cast<PixValue>(&outside)), 0);
    // A miss overwrites the result too: the 4 from the hit before must not remain.
    EXPECT_EQ(hit, -1);
    Pix0Inter(grid_, 36, 46, 4, reinterpret_cast<PixValue>(cell));
    EXPECT_EQ(cell[0], 1);
    EXPECT_EQ(cell[1], 1);
    EXPECT_EQ(Pix0Inter(grid_, 36, 48, 0, reinterpret_cast<PixValue>(cell)), 4);
    // Data per item; removal shifts the rest.
    EXPECT_EQ(Pix0Inter(grid_, 36, 56, 3, 0), 103);
    // Setting an item's data returns the value it replaces.
    EXPECT_EQ(Pix0Inter(grid_, 36, 57, 3, 555), 103);
    EXPECT_EQ(Pix0Inter(grid_, 36, 56, 3, 0), 555);
    EXPECT_EQ(Pix0Inter(grid_, 36, 30, 0, 0), 1);
    // Item 0 is gone, so the former item 1 with data 101 has moved up into its place.
    EXPECT_EQ(Pix0Inter(grid_, 36, 56, 0, 0), 101);
    EXPECT_EQ(Pix0Inter(grid_, 36, 30, 99, 0), 0);
    // Inserted before index 1; bringing the last into view scrolls by rows.
    EXPECT_EQ(Pix0Inter(grid_, 36, 27, 1, 7), 1);
    for (int i = 0; i < 8; ++i) Pix0Inter(grid_, 36, 27, -1, 200 + i);
    // Seven items, less one removed, plus one inserted and eight appended.
    EXPECT_EQ(Pix0Inter(grid_, 36, 15, 0, 0), 15);
    EXPECT_EQ(Pix0Inter(grid_, 36, 36, 0, 0), 0);
    // Item 14 is in row 14 / 3 = 4. To show it as the last of three rows, row 2 has to come first,
    // and that row starts at index 2 * 3 = 6.
    Pix0Inter(grid_, 36, 65, 14, 0);
    EXPECT_EQ(Pix0Inter(grid_, 36, 36, 0, 0), 6);  // row 4 is the last of three visible rows
}

TEST_F(GridTest, ShownItemsAskForContentAndClicksSelect) {
    fill(4);
    // The content requests arrive while messages are handled, so the log is read only after
    // pumping. All four items fit in the three by three visible cells, and each asks once.
    user::pumpUntilIdle();
    std::vector<int32_t> content;
    for (const Event& e : events())
        if (e.event == kEventItemContent) content.push_back(e.record[0]);
    EXPECT_EQ(content, (std::vector<int32_t>{0, 1, 2, 3}));
    events().clear();
    user::pumpUntilIdle();
    EXPECT_TRUE(events().empty());  // once per item

    using R = std::array<int32_t, 3>;
    clickItem(2);
    // The third number is 1 for an item that gains the state and 0 for one that loses it. Nothing
    // was selected before, so there are only gains.
    EXPECT_EQ(itemEvents(), (std::vector<R>{{2054, 2, 1}, {2057, 2, 1}}));
    EXPECT_EQ(events().back().event, kEventClicked);  // the grid itself is clicked too
    events().clear();
    clickItem(2);  // on the current item: activated
    EXPECT_EQ(itemEvents(), (std::vector<R>{{4, 2, 0}}));
    events().clear();
    clickItem(3);
    // The old item loses each state before the new one gains it, so a listener never sees two
    // items holding the state through a plain click.
    EXPECT_EQ(itemEvents(), (std::vector<R>{{2054, 2, 0}, {2054, 3, 1}, {2057, 2, 0}, {2057, 3, 1}}));
    EXPECT_EQ(Pix0Inter(grid_, 36, 25, 0, 0), 3);
    EXPECT_EQ(Pix0Inter(grid_, 36, 70, 3, 0), 1);
    // The pair is {item index, state}. Item 1 joins the selection and item 3 stays in it, which
    // gives the count of 2 below.
    int32_t pair[2]{1, 1};
    Pix0Inter(grid_, 36, 42, 0, reinterpret_cast<PixValue>(pair));
    EXPECT_EQ(Pix0Inter(grid_, 36, 66, 0, 0), 2);
    int32_t selected[4]{};
    // The first argument is the room in the array, and the result is the number of indices
    // written. They come in ascending order, although item 3 was selected before item 1.
    EXPECT_EQ(Pix0Inter(grid_, 36, 67, 4, reinterpret_cast<PixValue>(selected)), 2);
    EXPECT_EQ(selected[0], 1);
    EXPECT_EQ(selected[1], 3);
    events().clear();
    clickItem(0, true);
    auto all = itemEvents();
    ASSERT_FALSE(all.empty());
    // The first click of the pair sends selection events of its own, so only the final event is
    // fixed.
    EXPECT_EQ(all.back(), (R{2052, 0, 0}));
    // A press on an item that moves starts a drag, with the point in grid coordinates.
    events().clear();
    auto item1 = reinterpret_cast<PixObj>(Pix0Inter(grid_, 36, 19, 1, 0));
    int32_t pos[2]{};
    Pix0Inter(item1, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    user::drag(hwnd_, {pos[0] + 10, pos[1] + 10}, {pos[0] + 40, pos[1] + 90}, 4);
    auto drag = std::find_if(events().begin(), events().end(),
                             [](const Event& e) { return e.event == kEventDragStart; });
    ASSERT_NE(drag, events().end());
    // The event reports where the button went down, not where the pointer had got to when the drag
    // was recognised. Subtracting the grid's position of 4 turns the window point into a grid
    // point.
    EXPECT_EQ(drag->record[0], pos[0] + 10 - 4);
    EXPECT_EQ(drag->record[1], pos[1] + 10 - 4);
    Pix0Inter(grid_, 36, 71, 0, 0);
}

// Pending paint messages are handled first, since a change to a control reaches the surface only
// then. Call it again after each change rather than keeping an earlier result.
const gdi::Surface& surfaceOf(HWND hwnd) {
    user::pumpUntilIdle();
    return *reinterpret_cast<const gdi::Surface*>(Pix0SMGetSurface(Pix0SMGetSurfaceManage(), hwnd));
}

TEST_F(GridTest, PixelOperationsWriteAControlsLayer) {
    fill(3);
    auto item = reinterpret_cast<PixObj>(Pix0Inter(grid_, 36, 19, 2, 0));
    PixObj thumb = find(item, "image_thumb");
    auto surface = reinterpret_cast<PixObj>(Pix0Inter(thumb, 3, 23, 0, 0));
    ASSERT_TRUE(surface);
    ASSERT_GE(Pix0Inter(surface, 13, 1, 0, 0), 2);
    auto layer = reinterpret_cast<PixObj>(Pix0Inter(surface, 13, 2, 1, 0));
    ASSERT_TRUE(layer);
    uint32_t white = 0xFFFFFFFF;
    PixPixelOp op{sizeof(PixPixelOp), 20, 10, kPixelFill, &white, 1, 0};
    // The record travels as the second value of a pair whose first value is 0; the layer receives
    // the address of the pair.
    PixValue pair[2] = {0, reinterpret_cast<PixValue>(&op)};
    EXPECT_EQ(Pix0Inter(layer, 5, 8, 0, reinterpret_cast<PixValue>(pair)), 1);
    // A bottom-up 24-bit picture: red top half, blue bottom half, read from its last stored row.
    const int stride = (20 * 24 + 31) / 32 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * 10);
    for (int stored = 0; stored < 10; ++stored)
        for (int x = 0; x < 20; ++x) {
            bool top = stored >= 5;  // stored rows run bottom-up
            // Bytes run blue, green, red, so offset 2 makes a pixel red and offset 0 makes it
            // blue.
            rows[stored * stride + x * 3 + (top ? 2 : 0)] = 255;
        }
    // Reading starts at stored row 9, the top of the picture, and a stride of -60 steps back to
    // row 0. A positive stride from the start of the buffer would show the picture upside down.
    op = {sizeof(PixPixelOp), 20, 10, kPixelCopy, rows.data() + 9 * stride, 0, -stride};
    EXPECT_EQ(Pix0Inter(layer, 5, 8, 0, reinterpret_cast<PixValue>(pair)), 1);
    int32_t thumbPos[2]{};
    Pix0Inter(thumb, 3, 5, 0, reinterpret_cast<PixValue>(thumbPos));
    // The margins come from (56 - 20) / 2 = 18 and (34 - 10) / 2 = 12.
    const gdi::Surface& s = surfaceOf(hwnd_);
    // Centred in the 56x34 part: x 18..37, y 12..21.
    EXPECT_EQ(s.pixel(thumbPos[0] + 18, thumbPos[1] + 12) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(s.pixel(thumbPos[0] + 18, thumbPos[1] + 21) & 0xFFFFFF, 0x0000FFu);
    // Its rectangle (18/1, 18/2) moves it.
    int32_t rect[4]{};
    Pix0Inter(layer, 18, 1, 0, reinterpret_cast<PixValue>(rect));
    // The layer's rectangle still spans the whole part, 56 wide, and not the 20 pixels written;
    // the picture is centred within it.
    EXPECT_EQ(rect[2], 56);
    // Left, top, right, bottom: 20x10, exactly the picture's size, so there is no centring margin
    // and its corner lies at (30, 0).
    int32_t moved[4]{30, 0, 50, 10};
    Pix0Inter(layer, 18, 2, 0, reinterpret_cast<PixValue>(moved));
    EXPECT_EQ(surfaceOf(hwnd_).pixel(thumbPos[0] + 30, thumbPos[1] + 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(surfaceOf(hwnd_).pixel(thumbPos[0] + 18, thumbPos[1] + 12) & 0xFFFFFF, 0xFF0000u);
    // Bad records change nothing.
    PixPixelOp bad{sizeof(PixPixelOp), 0, 10, kPixelFill, &white, 1, 0};
    // A width of 0 is refused with the result 0, as is the unknown operation 999 below.
    pair[1] = reinterpret_cast<PixValue>(&bad);
    EXPECT_EQ(Pix0Inter(layer, 5, 8, 0, reinterpret_cast<PixValue>(pair)), 0);
    bad = {sizeof(PixPixelOp), 10, 10, 999, &white, 1, 0};
    EXPECT_EQ(Pix0Inter(layer, 5, 8, 0, reinterpret_cast<PixValue>(pair)), 0);
    // A copied item has its own layers.
    PixObj copy = Pix0CopyObject(item);
    ASSERT_TRUE(copy);
    EXPECT_NE(Pix0Inter(find(copy, "image_thumb"), 13, 2, 1, 0), reinterpret_cast<PixValue>(layer));
    Pix0Release(copy);
}

TEST_F(GridTest, PictureObjectsShowInAnImageControl) {
    HGLOBAL dib = qwikit::QkDibNew(40, 30, 24, 0, RGB(0, 255, 0));
    ASSERT_TRUE(dib);
    PixObj converter = Pix0CreateObj(kClassConverter);
    auto image = reinterpret_cast<PixObj>(Pix0Inter(converter, 105, 42, reinterpret_cast<PixValue>(dib), 0));
    Pix0Release(converter);
    // Both the converter and the source bitmap are gone before the image is first used, so the
    // image must have its own pixels.
    win32::GlobalFree(dib);
    ASSERT_TRUE(image);
    int32_t bounds[4]{};
    Pix0Inter(image, 105, 6, 0, reinterpret_cast<PixValue>(bounds));
    EXPECT_EQ(bounds[2] - bounds[0], 40);
    EXPECT_EQ(bounds[3] - bounds[1], 30);
    EXPECT_EQ(Pix0Inter(image, 105, 13, 0, 0), 0);
    PixObj picture = Pix0CreateObj(kClassPicture);
    int32_t size[2]{40, 30};
    Pix0Inter(picture, 104, 0, 0, reinterpret_cast<PixValue>(size));
    Pix0Inter(picture, 104, 18, Pix0Inter(image, 105, 17, 0, 0), 0);
    Pix0Inter(picture, 104, 22, reinterpret_cast<PixValue>(win32::GlobalAlloc(win32::GHND, 16)), 0);
    EXPECT_EQ(Pix0Inter(picture, 104, 7, 0, reinterpret_cast<PixValue>(image)), 1);
    Pix0Release(image);  // the picture keeps it

    PixObj view = find(root_, "view_preview");
    bool cursorAsked = false;
    static bool* asked;
    // The callback is a plain function pointer, so the lambda cannot capture anything; this static
    // pointer leads it to the local flag.
    asked = &cursorAsked;
    Pix0Inter(view, 100, 16, 0,
              reinterpret_cast<PixValue>(+[](PixObj, PixValue event, PixValue, PixValue) -> PixValue {
                  if (event == kEventImageCursor) *asked = true;
                  return 0;
              }));
    Pix0Inter(view, 100, 4, 1, 0);
    Pix0Inter(view, 100, 8, reinterpret_cast<PixValue>(picture), 0);
    Pix0Inter(view, 100, 2, 1, 0);
    Pix0Inter(view, 100, 15, 0, 0);
    int32_t pos[2]{};
    Pix0Inter(view, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    // The height limits the fit: 40x30 scaled to 58 high is 58 * 40 / 30 = 77 wide, which leaves a
    // small gap at each side. This point is near the middle, and the one checked next, at x = 2,
    // is outside the picture.
    EXPECT_EQ(surfaceOf(hwnd_).pixel(pos[0] + 44, pos[1] + 33) & 0xFFFFFF, 0x00FF00u);
    // Fitted inside the margins: 80x58 inner, so 77x58 (aspect 4:3) centred.
    EXPECT_NE(surfaceOf(hwnd_).pixel(pos[0] + 2, pos[1] + 33) & 0xFFFFFF, 0x00FF00u);
    user::mouseMove({pos[0] + 40, pos[1] + 30});
    user::pumpUntilIdle();
    EXPECT_TRUE(cursorAsked);
    // Taking the picture out of the control must also clear it from the screen. The test's own
    // reference is separate and is released last.
    Pix0Inter(view, 100, 8, 0, 0);
    EXPECT_NE(surfaceOf(hwnd_).pixel(pos[0] + 44, pos[1] + 33) & 0xFFFFFF, 0x00FF00u);
    Pix0Release(picture);
}

TEST_F(GridTest, OutsideClassesGetTheLayoutMessages) {
    // Opening the window in SetUp may already have sent these messages, and the counters are
    // shared by the whole process, so they start again from 0 here.
    layoutMessages = placeMessages = 0;
    PixObj frame = find(root_, "cata_frame");
    ASSERT_TRUE(frame);
    EXPECT_EQ(Pix0ClassOf(frame), PixFourCC("tlay"));
    Pix0Inter(frame, 3, 2, 0, 0);  // refresh: the tree is laid out again
    // Only a lower bound is checked, since one refresh may go through the layout more than once.
    EXPECT_GE(layoutMessages, 1);
    EXPECT_GE(placeMessages, 1);
    // Resizing fires 17 on the control.
    PixObj one = find(root_, "butn_one");
    Pix0Inter(one, 3, kPixSetCallback, reinterpret_cast<PixValue>(recordEvent), 0);
    int32_t size[2]{70, 24};
    Pix0Inter(one, 3, 34, 0, reinterpret_cast<PixValue>(size));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().event, kEventMoved);
    // A cursor variable (3/62) is used over the control.
    static PixValue cursor =
        reinterpret_cast<PixValue>(user::LoadCursorW(nullptr, MAKEINTRESOURCEW(user::IDC_HAND_ID)));
    // The control is given the address of the variable, not the cursor itself. The variable is
    // static because the control lives until TearDown, after this function has returned.
    Pix0Inter(one, 3, 62, 6, reinterpret_cast<PixValue>(&cursor));
    int32_t pos[2]{};
    Pix0Inter(one, 3, 5, 0, reinterpret_cast<PixValue>(pos));
    POINT screen{pos[0] + 5, pos[1] + 5};
    // The control's position counts from the window's client area, so it is converted to screen
    // coordinates for the mouse move.
    user::ClientToScreen(hwnd_, &screen);
    user::mouseMove(screen);
    user::pumpUntilIdle();
    EXPECT_EQ(reinterpret_cast<PixValue>(user::GetCursor()), cursor);
}

}  // namespace
}  // namespace platform::glimfold::test
