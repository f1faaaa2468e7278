// The main window object against the main skin: its 41 bindings and the references it keeps, the window
// management (title-bar drag, resize grip, maximise against the configured work area and task-bar edges,
// close refused while recording), the restore button and the window's shaped corners.
#include "app/shell/main_window/main_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/shell/main_window/hot_region.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "framework_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"
#include "platform/user/automation.h"

using namespace hubvane;
using hubvane::test::FrameworkApp;
namespace user = platform::user;
namespace gdi = platform::gdi;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;

using namespace platform::glimfold;

namespace {

// Each name has to exist in the skin and be bound by the window object: the binding test asserts
// the first and counts one event per name for the second. The order carries no meaning, as the
// tests only loop over the list.
constexpr const char* kBoundNames[] = {"TitleBar",
                                       "Panel_resize",
                                       "butn_minw",
                                       "chck_restore",
                                       "butn_close",
                                       "radog",
                                       "butn_splt",
                                       "butn_AwayImage",
                                       "chck_DigitalZoom",
                                       "chck_DigitalZoom1",
                                       "chck_DigitalZoom2",
                                       "chck_DigitalZoom3",
                                       "butn_image",
                                       "chck_video",
                                       "butn_fullscreen",
                                       "butn_fullscreen1",
                                       "butn_fullscreen2",
                                       "butn_fullscreen3",
                                       "chck_SoftEject",
                                       "view_image",
                                       "butn_ocuvo",
                                       "chck_monitor",
                                       "vscrl_DigitalZoom",
                                       "vscrl_Pan",
                                       "hscrl_Pan",
                                       "butn_webcamsetting",
                                       "butn_webcamsetting1",
                                       "butn_webcamsetting2",
                                       "butn_webcamsetting3",
                                       "butn_Resolution",
                                       "butn_Resolution1",
                                       "chck_Logo",
                                       "chck_Logo1",
                                       "chck_facetrack",
                                       "chck_facetrack2",
                                       "chck_pixel_enhance",
                                       "chck_add_background",
                                       "chck_effects",
                                       "chck_attributes",
                                       "chck_audio_noise",
                                       "chck_audio_echo"};
// The size is fixed here because the binding test expects an event count of exactly 41. Adding or
// dropping a name stops the build, a reminder to change that expectation too.
static_assert(std::size(kBoundNames) == 41);

// The main window object made and created on the fixture's application.
struct MainWindowRun {
    // Declare the run after the FrameworkApp: locals die in reverse order, and the window object
    // gives back its references to skin objects when it is destroyed, so the skin has to outlive
    // it.
    explicit MainWindowRun(bool create = true) : window(std::make_unique<CMainWindow>()) {
        // AppContext gets a plain pointer while the unique_ptr keeps ownership. It is set ahead of
        // Create so that it is already in place for whatever runs during creation.
        AppContext::SetMainWindow(window.get());
        if (create) created = window->Create();
    }
    std::unique_ptr<CMainWindow> window;
    // Holds the result of Create: 1 for success, 0 when the skin lacks something required. It
    // stays at -1 if Create was not called, so that case cannot be mistaken for either result.
    int created = -1;
};

// Searches the whole tree from the skin's root, so it also finds controls that are not in
// kBoundNames, such as "menu" and "menuitem_Quit".
pixcore::PixObj control(const FrameworkApp& app, const char* name) {
    return FindSkinControl(app.root(), name);
}

// Passes the point as the address of two 32-bit integers on the stack, so the data is valid only
// until the call returns. Events whose data is something else, such as the name sent with a radio
// choice, go straight to Pix0FireEvent. The handler's result is returned.
PixValue fire(const FrameworkApp& app, const char* name, PixValue event, POINT p = {0, 0}) {
    int32_t data[2] = {p.x, p.y};
    return pixcore::Pix0FireEvent(control(app, name), event, reinterpret_cast<PixValue>(data));
}

// The rectangle is in screen coordinates, with right and bottom one past the last pixel: left 160
// and right 880 mean a width of 720.
RECT windowRect(HWND hwnd) {
    RECT r{};
    user::GetWindowRect(hwnd, &r);
    return r;
}

bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) +
           ", " + std::to_string(r.bottom) + ")";
}

// GetWindowRgn copies into a region that must already exist, hence the empty one made first, which
// this function owns and deletes. The point counts from the window's top-left corner. A window
// without a region reports ERROR, and the answer is then false for any point.
bool regionHas(HWND hwnd, int x, int y) {
    HRGN r = gdi::CreateRectRgn(0, 0, 0, 0);
    bool has = user::GetWindowRgn(hwnd, r) != gdi::ERROR && gdi::PtInRegion(r, x, y);
    gdi::DeleteObject(r);
    return has;
}

}  // namespace

TEST(MainWindow, BindsTheSkinOnCreateAndUnbindsOnDestruction) {
    FrameworkApp app;
    ASSERT_NE(app.root(), nullptr);
    for (const char* name : kBoundNames) ASSERT_NE(control(app, name), nullptr) << name << " is in main.lui";
    pixcore::PixObj menu = control(app, "menu");
    // The tree holds references of its own, so the counts are taken before the window object
    // exists and later compared as differences, not as fixed numbers.
    int rootRefs = pixcore::Pix0RefCount(app.root()), menuRefs = pixcore::Pix0RefCount(menu);
    {
        MainWindowRun run;
        EXPECT_EQ(run.created, 1);
        EXPECT_EQ(pixcore::Pix0RefCount(app.root()), rootRefs + 1);  // kept while the object lives
        EXPECT_EQ(pixcore::Pix0RefCount(menu), menuRefs + 1);
        // An event nobody acts on still reaches the bound member of every one of the 41 names.
        for (const char* name : kBoundNames) fire(app, name, 0x7777);
        // An exact count shows two things at once: no name was left unbound, and no event was
        // delivered twice.
        EXPECT_EQ(run.window->EventCount(), 41);
        // The data of a radio choice is read as a name. Here it points at two zero integers, which
        // read as an empty name and give 0, while the null pointer on the next line is rejected
        // with -1.
        EXPECT_EQ(fire(app, "radog", glimfold::kEventRadioChoice, {0, 0}), 0);
        EXPECT_EQ(pixcore::Pix0FireEvent(control(app, "radog"), glimfold::kEventRadioChoice, 0), -1);
        // Destroyed by hand while the application and its controls live on, so that the reference
        // counts and the bindings can be examined afterwards.
        run.window.reset();
    }
    EXPECT_EQ(pixcore::Pix0RefCount(app.root()), rootRefs);
    EXPECT_EQ(pixcore::Pix0RefCount(menu), menuRefs);
    // Nothing is left bound to the deleted object (under ASan a stale binding is a use after free).
    for (const char* name : kBoundNames) EXPECT_EQ(fire(app, name, glimfold::kEventClicked), 0) << name;
    // The menu item is bound as well but is not in kBoundNames, so the loop above misses it. With
    // no handler left, the event returns 0.
    EXPECT_EQ(pixcore::Pix0FireEvent(control(app, "menuitem_Quit"), glimfold::kEventMenuChosen, 0), 0);
}

TEST(MainWindow, PanelsAndModeChoice) {
    FrameworkApp app;
    MainWindowRun run;
    EXPECT_EQ(run.window->GetPanel(-1), nullptr);
    EXPECT_EQ(run.window->GetPanel(4), nullptr);
    for (int mode = 0; mode < 4; ++mode) EXPECT_NE(run.window->GetPanel(mode), nullptr) << mode;
    EXPECT_EQ(run.window->GetCurrentMode(), 0);  // Create switched to the capture mode
    // The event data is the name of the chosen radio button, not a point, so this cannot go
    // through fire.
    auto choose = [&](const char* radio) {
        return pixcore::Pix0FireEvent(control(app, "radog"), glimfold::kEventRadioChoice,
                                      reinterpret_cast<PixValue>(radio));
    };
    // Mode 2 is chosen before the unknown name is tried. Had the mode still been 0, an ignored
    // name could not be told from one that falls back to the first mode.
    choose("rado_Monitor");
    EXPECT_EQ(run.window->GetCurrentMode(), 2);
    choose("rado_other");
    EXPECT_EQ(run.window->GetCurrentMode(), 2);
    choose("rado_broadcast");
    EXPECT_EQ(run.window->GetCurrentMode(), 3);
}

// The maximised rectangle starts as the work area. An edge with an auto-hide bar gives up one
// pixel if the rectangle touches the screen there, so bottom 768 becomes 767. A side too short for
// the 720 by 540 skin takes the screen's size instead: a height of 560 - 100 = 460 becomes 600,
// and the bottom is 100 + 600 = 700.
TEST(MainWindow, MaximiseAgainstTheWorkAreaAndTaskBarEdges) {
    struct Case {
        const char* what;
        int width, height;
        RECT workArea;
        bool autoHide[4];  // left, top, right, bottom
        RECT maximised;
    } cases[] = {
        {"task bar at the bottom", 1024, 768, {0, 0, 1024, 738}, {}, {0, 0, 1024, 738}},
        {"task bar on top", 1024, 768, {0, 30, 1024, 768}, {}, {0, 30, 1024, 768}},
        {"auto-hide bottom", 1024, 768, {0, 0, 1024, 768}, {false, false, false, true}, {0, 0, 1024, 767}},
        {"auto-hide left and top",
         1024,
         768,
         {0, 0, 1024, 768},
         {true, true, false, false},
         {1, 1, 1024, 768}},
        {"auto-hide right", 1280, 1024, {0, 0, 1280, 1024}, {false, false, true, false}, {0, 0, 1279, 1024}},
        // The edge rule looks at the rectangle, not at where the bar is: a work area clear of the edge
        // keeps it.
        {"auto-hide top, work area below it",
         1024,
         768,
         {0, 30, 1024, 768},
         {false, true, false, false},
         {0, 30, 1024, 768}},
        {"work area lower than the skin", 800, 600, {0, 100, 800, 560}, {}, {0, 100, 800, 700}},
        {"work area narrower than the skin", 800, 600, {100, 0, 800, 600}, {}, {100, 0, 900, 600}},
    };
    // The screen is fixed when the application is constructed, so each case builds its own
    // application and window.
    for (const Case& c : cases) {
        user::ScreenConfig screen;
        screen.width = c.width;
        screen.height = c.height;
        screen.workArea = c.workArea;
        for (int e = 0; e < 4; ++e) screen.autoHide[e] = c.autoHide[e];
        FrameworkApp app(screen);
        MainWindowRun run;
        HWND hwnd = app.main();
        // SWP_NOSIZE makes the two zero sizes ignored. At (20, 30) the window differs from each
        // maximised rectangle in the table, so a restore that did nothing would be noticed.
        user::SetWindowPos(hwnd, nullptr, 20, 30, 0, 0, user::SWP_NOSIZE | user::SWP_NOZORDER);
        RECT before = windowRect(hwnd);
        // Asked while the window is still in its normal state: the rectangle can be worked out
        // beforehand and must equal the one the window really takes a few lines later.
        EXPECT_TRUE(sameRect(run.window->MaximizedRect(), c.maximised)) << c.what;
        // The same click maximises and restores. Each time four things have to change together:
        // the window's state, the button's check, the visibility of the grip and the stored
        // setting.
        fire(app, "chck_restore", glimfold::kEventClicked);
        EXPECT_TRUE(user::IsZoomed(hwnd)) << c.what;
        EXPECT_TRUE(sameRect(windowRect(hwnd), c.maximised)) << c.what << ": " << text(windowRect(hwnd));
        EXPECT_EQ(pixcore::Pix0Inter(control(app, "chck_restore"), kPixGroupCheck, kCheckGetState, 0, 0), 1)
            << c.what;
        EXPECT_EQ(pixcore::Pix0Inter(control(app, "Panel_resize"), kPixGroupElement, kPixIsVisible, 0, 0), 0)
            << c.what;  // no grip
        EXPECT_EQ(ReadSettingInt(settings::kMaximize), 1) << c.what;
        fire(app, "chck_restore", glimfold::kEventClicked);
        EXPECT_FALSE(user::IsZoomed(hwnd)) << c.what;
        EXPECT_TRUE(sameRect(windowRect(hwnd), before)) << c.what << ": " << text(windowRect(hwnd));
        EXPECT_EQ(pixcore::Pix0Inter(control(app, "chck_restore"), kPixGroupCheck, kCheckGetState, 0, 0), 0)
            << c.what;
        EXPECT_EQ(pixcore::Pix0Inter(control(app, "Panel_resize"), kPixGroupElement, kPixIsVisible, 0, 0), 1)
            << c.what;
        EXPECT_EQ(ReadSettingInt(settings::kMaximize), 0) << c.what;
    }
}

TEST(MainWindow, StoredMaximizeMaximisesOnCreate) {
    FrameworkApp app;
    // Has to be written before the run is constructed, because Create is what looks at the stored
    // value.
    WriteSettingInt(settings::kMaximize, 1);
    MainWindowRun run;
    EXPECT_TRUE(user::IsZoomed(app.main()));
    EXPECT_TRUE(sameRect(windowRect(app.main()), RECT{0, 0, 1024, 738}));
}

TEST(MainWindow, TitleBarDragMovesTheWindowAndDoubleClickToggles) {
    FrameworkApp app;
    MainWindowRun run;
    HWND hwnd = app.main();
    user::SetWindowPos(hwnd, nullptr, 100, 80, 0, 0, user::SWP_NOSIZE | user::SWP_NOZORDER);
    // A drag with the mouse on the bar, over its title text.
    user::drag(hwnd, {150, 14}, {210, 54}, 4);
    // The drag moves by (60, 40), so the corner goes from (100, 80) to (160, 120). The size stays
    // 720 by 540, which gives right 880 and bottom 660.
    EXPECT_TRUE(sameRect(windowRect(hwnd), RECT{160, 120, 880, 660})) << text(windowRect(hwnd));
    EXPECT_EQ(user::GetCapture(), nullptr);
    EXPECT_EQ(pixcore::Pix0GetGValue(1), 0);
    // Each coordinate is held to at most the screen size.
    fire(app, "TitleBar", glimfold::kEventMouseDown, {400, 10});
    user::advanceTime(1000);
    // Moving 2000 pixels each way would carry the window far past the 1024 by 768 screen. The
    // limit applies to the top-left corner, so the corner may come to rest exactly at (1024, 768).
    fire(app, "TitleBar", glimfold::kEventMouseMove, {400 + 2000, 10 + 2000});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {400 + 2000, 10 + 2000});
    EXPECT_EQ(windowRect(hwnd).left, 1024);
    EXPECT_EQ(windowRect(hwnd).top, 768);
    // Besides bringing the window back, this sets the place that the restore near the end of the
    // test has to return to.
    user::SetWindowPos(hwnd, nullptr, 100, 80, 0, 0, user::SWP_NOSIZE | user::SWP_NOZORDER);
    // A second press at the same point within the double-click time maximises; a later one does not count.
    user::advanceTime(1000);
    fire(app, "TitleBar", glimfold::kEventMouseDown, {300, 12});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {300, 12});
    fire(app, "TitleBar", glimfold::kEventMouseDown, {300, 12});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {300, 12});
    EXPECT_TRUE(user::IsZoomed(hwnd));
    EXPECT_EQ(pixcore::Pix0Inter(control(app, "chck_restore"), kPixGroupCheck, kCheckGetState, 0, 0), 1);
    // Maximised, a press does not start a drag.
    user::advanceTime(1000);
    fire(app, "TitleBar", glimfold::kEventMouseDown, {300, 12});
    EXPECT_EQ(user::GetCapture(), nullptr);
    fire(app, "TitleBar", glimfold::kEventMouseMove, {350, 40});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {350, 40});
    EXPECT_TRUE(sameRect(windowRect(hwnd), RECT{0, 0, 1024, 738}));
    // While recording a double click leaves the window as it is.
    run.window->SetRecording(1);
    user::advanceTime(1000);
    fire(app, "TitleBar", glimfold::kEventMouseDown, {200, 12});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {200, 12});
    fire(app, "TitleBar", glimfold::kEventMouseDown, {200, 12});
    fire(app, "TitleBar", glimfold::kEventMouseUp, {200, 12});
    EXPECT_TRUE(user::IsZoomed(hwnd));
    run.window->SetRecording(0);
    user::advanceTime(1000);
    // Two presses with no release between them are enough, so the second press does the switching
    // and not a release. The clock was moved on first to keep the presses made while recording
    // from pairing with this one.
    fire(app, "TitleBar", glimfold::kEventMouseDown, {200, 12});
    fire(app, "TitleBar", glimfold::kEventMouseDown, {200, 12});
    EXPECT_FALSE(user::IsZoomed(hwnd));
    // The place from before maximising comes back: (100, 80) plus 720 by 540 gives (820, 620).
    EXPECT_TRUE(sameRect(windowRect(hwnd), RECT{100, 80, 820, 620})) << text(windowRect(hwnd));
    // The bar hears the presses of its own buttons too: two quick ones on a button are no double click of
    // the bar and start no drag.
    user::advanceTime(1000);
    fire(app, "TitleBar", glimfold::kEventMouseDown, {680, 14});
    fire(app, "TitleBar", glimfold::kEventMouseDown, {680, 14});
    EXPECT_FALSE(user::IsZoomed(hwnd));
    EXPECT_EQ(user::GetCapture(), nullptr);
}

// The press records how far the pointer is from the bottom-right corner, and each move sets the
// size to pointer plus offset: 800 + 4 = 804 by 600 + 4 = 604. Width and height are limited
// separately, so (700, 700) gives 720, not 704, across and 704 down.
TEST(MainWindow, ResizeGripKeepsTheSkinsMinimumSize) {
    FrameworkApp app;
    MainWindowRun run;
    HWND hwnd = app.main();
    // Event points count from the window's own corner, so placing the window at (10, 10) does not
    // enter into the expected sizes.
    user::SetWindowPos(hwnd, nullptr, 10, 10, 0, 0, user::SWP_NOSIZE | user::SWP_NOZORDER);
    // The steps form one sequence and cannot be reordered: each move depends on the press before
    // it, and the last one on the release.
    struct Step {
        PixValue event;
        POINT at;
        int width, height;
    } steps[] = {
        {glimfold::kEventMouseDown, {716, 536}, 720, 540},  // offsets (4, 4) from the bottom-right corner
        {glimfold::kEventMouseMove, {800, 600}, 804, 604}, {glimfold::kEventMouseMove, {900, 560}, 904, 564},
        {glimfold::kEventMouseMove, {100, 100}, 720, 540},  // never below the skin's size
        {glimfold::kEventMouseMove, {700, 700}, 720, 704}, {glimfold::kEventMouseUp, {700, 700}, 720, 704},
        {glimfold::kEventMouseMove, {900, 900}, 720, 704},  // no longer held
    };
    for (const Step& s : steps) {
        fire(app, "Panel_resize", s.event, s.at);
        RECT r = windowRect(hwnd);
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.right - r.left, s.width) << s.at.x << "," << s.at.y;
        EXPECT_EQ(r.bottom - r.top, s.height) << s.at.x << "," << s.at.y;
    }
    // The window shape follows the new size.
    EXPECT_FALSE(regionHas(hwnd, 719, 703));
    // At 720 by 704 the point (719, 703) is the new corner pixel and is cut. This one, four pixels
    // further in each way, is kept, though it lies below the old height of 540, so the region must
    // have been rebuilt.
    EXPECT_TRUE(regionHas(hwnd, 715, 699));
    // A maximised window has no grip to pull.
    fire(app, "chck_restore", glimfold::kEventClicked);
    RECT zoomed = windowRect(hwnd);
    fire(app, "Panel_resize", glimfold::kEventMouseDown, {1000, 700});
    fire(app, "Panel_resize", glimfold::kEventMouseMove, {1100, 800});
    EXPECT_TRUE(sameRect(windowRect(hwnd), zoomed));
}

TEST(MainWindow, CloseIsRefusedWhileRecording) {
    FrameworkApp app;
    MainWindowRun run;
    // The filter picks out WM_QUIT alone, and PM_REMOVE takes it off the queue. Each true answer
    // therefore belongs to the close request just made and not to an earlier one.
    auto quitPosted = [] {
        user::MSG m;
        return user::PeekMessageW(&m, nullptr, user::WM_QUIT, user::WM_QUIT, user::PM_REMOVE) != 0;
    };
    run.window->SetRecording(1);
    user::SendMessageW(app.main(), user::WM_SYSCOMMAND, user::SC_CLOSE, 0);
    // The system command and the menu item are both tried before the queue is looked at, as
    // neither may post a quit during a recording.
    pixcore::Pix0FireEvent(control(app, "menuitem_Quit"), glimfold::kEventMenuChosen, 0);
    EXPECT_FALSE(quitPosted());
    run.window->SetRecording(0);
    user::SendMessageW(app.main(), user::WM_SYSCOMMAND, user::SC_CLOSE, 0);
    EXPECT_TRUE(quitPosted());
    pixcore::Pix0FireEvent(control(app, "menuitem_Quit"), glimfold::kEventMenuChosen, 0);
    EXPECT_TRUE(quitPosted());
    fire(app, "butn_close", glimfold::kEventClicked);
    EXPECT_TRUE(quitPosted());
    fire(app, "butn_minw", glimfold::kEventClicked);
    EXPECT_TRUE(user::IsIconic(app.main()));
    user::SendMessageW(app.main(), user::WM_DEVICECHANGE, user::DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(run.window->DevicesChanged(), 1);
}

namespace {
// The fallback text "none" comes back only when the key is absent. That separates a setting that
// was never written from a stored 0, which the tests here must tell apart. The last argument is
// the buffer's size in characters.
bool maximizeStored() {
    char16_t value[16];
    CAppSettings::ReadIniString(u"General", u"Maximize", u"none", value, 16);
    return std::u16string(value) != u"none";
}
}  // namespace

// The restore button is optional and the menu is not. Without the button the window still
// maximises by double click but stores nothing, and without the menu Create returns 0.
TEST(MainWindow, SkinWithoutRestoreButtonOrMenu) {
    FrameworkApp app;
    // Taken out of the tree before the object binds the skin.
    pixcore::Pix0Inter(control(app, "chck_restore"), kPixGroupElement, kPixInsert, 0, 0);
    {
        MainWindowRun run;
        EXPECT_EQ(run.created, 1);
        EXPECT_FALSE(maximizeStored());  // never written
        fire(app, "TitleBar", glimfold::kEventMouseDown, {300, 12});
        fire(app, "TitleBar", glimfold::kEventMouseDown, {300, 12});
        EXPECT_TRUE(user::IsZoomed(app.main()));
        EXPECT_FALSE(maximizeStored());
    }
    // Inserting under a null parent takes the menu out of the tree. The first window object is
    // already gone, so the next one has to look for the menu itself and fails to find it.
    pixcore::Pix0Inter(control(app, "menu"), kPixGroupElement, kPixInsert, 0, 0);
    MainWindowRun run;
    EXPECT_EQ(run.created, 0);
}

TEST(MainWindow, CornersAreCutAndHotRegionsHearClicks) {
    FrameworkApp app;
    MainWindowRun run;
    HWND hwnd = app.main();
    // The 10-pixel masks: the corner pixel is cut, a pixel inside the arc is kept.
    for (POINT cut :
         {POINT{0, 0}, POINT{719, 0}, POINT{0, 539}, POINT{719, 539}, POINT{2, 1}, POINT{717, 538}})
        EXPECT_FALSE(regionHas(hwnd, cut.x, cut.y)) << cut.x << "," << cut.y;
    // At 720 by 540 the last pixel is (719, 539). The point (10, 0) is where the 10-pixel corner
    // ends and the straight top edge begins, so it is the first to show a mask cut too wide.
    for (POINT kept :
         {POINT{5, 5}, POINT{714, 5}, POINT{5, 534}, POINT{714, 534}, POINT{10, 0}, POINT{360, 270}})
        EXPECT_TRUE(regionHas(hwnd, kept.x, kept.y)) << kept.x << "," << kept.y;

    // Being constructed, made active and given a rectangle is all the object needs to receive
    // clicks; the test does not hand it to the window. It is declared after the run and so
    // destroyed before the window.
    struct Recorder : CHotRegion {
        void OnRegionMouse(UINT message, WPARAM, int x, int y) override {
            ++calls;
            last = {x, y};
            lastMessage = message;
        }
        int calls = 0;
        POINT last{};
        UINT lastMessage = 0;
    } area;
    area.active = true;
    area.rectangle = {20, 360, 700, 520};
    user::click(hwnd, 100, 400);
    // One click gives one call, and that call carries the press. The position arrives unchanged,
    // not made relative to the region's rectangle.
    EXPECT_EQ(area.calls, 1);
    EXPECT_EQ(area.lastMessage, user::WM_LBUTTONDOWN);
    EXPECT_EQ(area.last.x, 100);
    EXPECT_EQ(area.last.y, 400);
    user::rightClick(hwnd, 30, 370);
    EXPECT_EQ(area.calls, 2);
    // At y = 100 the click is above the rectangle's top of 360, so the count stays at 2.
    user::click(hwnd, 100, 100);  // outside
    EXPECT_EQ(area.calls, 2);
}
