// The main menu's rows chosen as the menu chooses them, the links with and without [Links], the popup
// slide, and context help with the program's help file.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/main_window/context_help.h"
#include "app/shell/program/settings_keys.h"
#include "launch_recorder.h"
#include "main_window_fixture.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/control.h"
#include "platform/htmlhelp/html_help.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"

namespace hubvane::test {
namespace {

using namespace platform::glimfold;
using namespace platform::pixcore;
namespace user = platform::user;
namespace fs = std::filesystem;

// Drives the main window through its skin: menu rows are chosen by firing the item's event,
// buttons by their click event, and the popup slide by calling its timer handler directly, so no
// test waits for real ticks. Whatever the program opens goes to a recorder script, and the test
// reads the resulting line from a log. The base class supplies the application and window, and the
// menu fixture adds the recorder and small helpers for names, sizes and settings. The help fixture
// builds on it, presses F1 at chosen points and compares the opened page with an extracted copy of
// the help file.
class MainMenu : public MainWindowTest {
  protected:
    void BeforeCreate() override {
        platform::htmlhelp::registerHtmlHelpModule();
        log_.writeRecorder(app.Sandbox::root() + "/opener");
        platform::shell::setShellOpener(app.Sandbox::root() + "/opener");
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        // The opener setting outlives the fixture, so the usual one is put back after the window
        // has been taken down.
        platform::shell::setShellOpener("/usr/bin/xdg-open");
    }
    // Asks the skin's menu control for an item by name. The result may be null, which choose
    // checks before it fires the event.
    PixObj item(const char* name) {
        return reinterpret_cast<PixObj>(Pix0Inter(FindSkinControl(app.root(), "menu"), kPixGroupMenu,
                                                  kMenuFindItem, 1, reinterpret_cast<PixValue>(name)));
    }
    // As the menu chooses: the item's event 0x4000 (its event 16 follows when it marked itself).
    void choose(const char* name) {
        PixObj i = item(name);
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(i) << name;
        Pix0FireEvent(i, kEventMenuChosen, 0);
    }
    // Replaces the whole file, so each call also removes the keys of the one before; an empty text
    // brings back the built-in values.
    void setFile(const std::string& text) { app.write(app.c("Program Files/Hubvane/OHubvane.set"), text); }
    // A null control counts as disabled, which is why a check for "disabled" means little unless
    // the control is known to exist.
    bool isEnabled(PixObj c) { return c && detail::controlOf(c)->enabled; }
    std::pair<int, int> height(const char* a, const char* b) {
        // Sizes come back as width, then height, so index 1 is the height. A control that does not
        // answer leaves 0.
        int32_t x[2] = {0, 0}, y[2] = {0, 0};
        Pix0Inter(FindSkinControl(app.root(), a), kPixGroupSize, kPixGetSize, 0,
                  reinterpret_cast<PixValue>(x));
        Pix0Inter(FindSkinControl(app.root(), b), kPixGroupSize, kPixGetSize, 0,
                  reinterpret_cast<PixValue>(y));
        return {x[1], y[1]};
    }
    void setHeight(const char* name, int h) {
        PixObj c = FindSkinControl(app.root(), name);
        // Reads the present size first, so that only the height changes and the width is kept.
        int32_t s[2] = {0, 0};
        Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(s));
        s[1] = h;
        Pix0Inter(c, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(s));
    }
    LaunchLog log_{app.Sandbox::root() + "/opened.txt"};
};

TEST_F(MainMenu, LinkItemsOpenTheirAddressesOrTheBuiltInOnes) {
    const struct {
        const char* item;
        const char* section;
        const char* key;
        const SettingKey* row;
    } links[] = {{"menuitem_Skype", "Links", "Skype", &settings::kLinkSkype},
                 {"menuitem_QQ", "Links", "QQ", &settings::kLinkQq},
                 {"menuitem_MSN", "Links", "MSN", &settings::kLinkMsn},
                 {"menuitem_Yahoo", "Links", "Yahoo", &settings::kLinkYahoo},
                 {"menuitem_AOL", "Links", "AOL", &settings::kLinkAol},
                 {"menuitem_ShareCam", "Links", "ShareCamera", &settings::kLinkShareCamera},
                 {"menuitem_Upgrade", "Version", "Upgrade", &settings::kUpgradeLink},
                 {"menuitem_Support", "Version", "Support", &settings::kSupportLink}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.item);
        // Without the key: the built-in address.
        setFile("");
        choose(l.item);
        // next() waits for the line and then removes the log, so each launch has to be read before
        // the following one is compared.
        EXPECT_EQ(log_.next(), "opener [" + platform::base::toUtf8(l.row->defaultText) + "]");
        EXPECT_FALSE(detail::controlOf(item(l.item))->marked);
        setFile(std::string("[") + l.section + "]\n" + l.key + "=https://example.org/" + l.key +
                "?a=1&b=2\n");
        choose(l.item);
        // The whole address stands in one pair of brackets, so the ? and & reached the opener as
        // part of a single argument.
        EXPECT_EQ(log_.next(), std::string("opener [https://example.org/") + l.key + "?a=1&b=2]");
        // Anything but an http or https address is ignored, silently.
        for (const char* bad :
             {"file:///etc/passwd", "C:\\Windows\\notepad.exe", "-x", "/etc/passwd", "javascript:alert(1)"}) {
            setFile(std::string("[") + l.section + "]\n" + l.key + "=" + bad + "\n");
            choose(l.item);
        }
        EXPECT_TRUE(user::messageBoxes().empty());
        setFile(std::string("[") + l.section + "]\n" + l.key + "=http://example.net/\n");
        choose(l.item);
        EXPECT_EQ(log_.next(), "opener [http://example.net/]");  // the bad ones opened nothing before it
    }
}

TEST_F(MainMenu, RecordingRefusesQuitEditsPrintingAndTheMediaFolder) {
    // Records the edit codes it is given, in order, and a 0 for a refresh, so one vector shows
    // both what arrived and when.
    struct Panel : CSkinControl, IPanelMenuCommands {
        Panel() : CSkinControl(nullptr) {}
        bool OnEditCommand(int code) override {
            codes.push_back(code);
            return true;
        }
        void RefreshContents() override { codes.push_back(0); }
        std::vector<int> codes;
    };
    // The album menu's commands reach the capture panel's replacement.
    SetModePanelFactory(0, nullptr);
    // The panel is made by the factory during creation, so the old window is dropped, the factory
    // exchanged and a new window created. The cast below confirms that the new window really holds
    // this panel.
    window.reset();
    SetModePanelFactory(0, [] { return static_cast<CSkinControl*>(new Panel); });
    window = std::make_unique<CMainWindow>();
    // The helpers find controls through AppContext, so the context is pointed at the new window
    // before it is created.
    AppContext::SetMainWindow(window.get());
    ASSERT_EQ(window->Create(), 1);
    auto* panel = dynamic_cast<Panel*>(window->GetPanel(0));
    ASSERT_TRUE(panel);
    int mediaDialogs = 0;
    // The runners below are lambdas without captures, which can use static variables but not
    // locals. Static pointers therefore lead them to this test's counters.
    static int* dialogs = nullptr;
    dialogs = &mediaDialogs;
    // The comma expression counts the call and then returns 0 as the dialog's result.
    CMainWindow::SetMediaFolderDialogRunner([](HWND, std::u16string&) { return ++*dialogs, 0; });
    static int setups = 0;
    CMainWindow::SetPrintSetupDialogRunner([](HWND) { return ++setups, 0; });
    std::vector<unsigned> printMessages;
    static std::vector<unsigned>* messages = nullptr;
    messages = &printMessages;
    CMainWindow::SetPrintMessageForTest([](unsigned id) { messages->push_back(id); });
    const char* refused[] = {"menuitem_Cut",         "menuitem_Copy",       "menuitem_Paste",
                             "menuitem_SelectAll",   "menuitem_PrintSetup", "menuitem_Print",
                             "menuitem_MediaFolder", "menuitem_Quit"};
    // While recording, all eight rows are chosen and none may reach the panel, a dialog or the
    // print message.
    window->SetRecording(1);
    for (const char* name : refused) choose(name);
    EXPECT_TRUE(panel->codes.empty());
    EXPECT_EQ(mediaDialogs, 0);
    EXPECT_EQ(setups, 0);
    EXPECT_TRUE(printMessages.empty());
    window->SetRecording(0);
    for (const char* name : {"menuitem_Cut", "menuitem_Copy", "menuitem_Paste", "menuitem_SelectAll",
                             "menuitem_Refreshcontents", "menuitem_MediaFolder"})
        choose(name);
    // Cut, Copy, Paste and SelectAll arrive as 2 to 5 and the refresh as 0, in the order chosen.
    // The media folder row opens its dialog instead and adds no code.
    EXPECT_EQ(panel->codes, (std::vector<int>{2, 3, 4, 5, 0}));
    EXPECT_EQ(mediaDialogs, 1);
    // In communicate mode the edit items send nothing.
    panel->codes.clear();
    window->SwitchMode(1);
    for (const char* name : {"menuitem_Cut", "menuitem_Copy", "menuitem_Paste", "menuitem_SelectAll"})
        choose(name);
    EXPECT_TRUE(panel->codes.empty());
    // The runners must be removed before the function ends, because the static pointers refer to
    // locals that go away with it.
    CMainWindow::SetMediaFolderDialogRunner(nullptr);
    CMainWindow::SetPrintSetupDialogRunner(nullptr);
    CMainWindow::SetPrintMessageForTest(nullptr);
}

TEST_F(MainMenu, PopupSlideMovesHeightBetweenThePanelAndThePreview) {
    // The skin size is the height at which the slide stops taking from a control, so all expected
    // heights are counted from it.
    int32_t skin[2] = {0, 0};
    Pix0Inter(FindSkinControl(app.root(), "pc"), kPixGroupElement, kPixSkinSize, 0,
              reinterpret_cast<PixValue>(skin));
    // Puts pc 200 above its skin height, which is exactly the amount the slide has to move.
    setHeight("pc", skin[1] + 200);
    const auto [pc0, cam0] = height("pc", "webcam");
    PixObj ocuvo = FindSkinControl(app.root(), "butn_ocuvo");
    PixObj pcButton = FindSkinControl(app.root(), "butn_PC");
    ASSERT_TRUE(ocuvo);
    ASSERT_TRUE(pcButton);
    // butn_ocuvo's click: state 2, pc gives its height to webcam.
    Pix0FireEvent(ocuvo, kEventClicked, 0);
    ASSERT_EQ(window->GetPopupSlideState(), 2);
    ASSERT_NE(window->GetPopupTimer(), 0u);
    // Each tick moves 45, which leaves 155, 110, 65 and 20. The fifth tick moves only the
    // remaining 20, so pc stops at its skin height and does not go below it.
    const int expected[] = {200 - 45, 200 - 90, 200 - 135, 200 - 180, 0};
    for (int tick = 0; tick < 5; ++tick) {
        // Both buttons stay locked from the click up to the last tick, and this is checked before
        // every tick, including the fifth.
        EXPECT_FALSE(isEnabled(ocuvo));
        EXPECT_FALSE(isEnabled(pcButton));
        window->OnPopupSlideTimer(window->GetPopupTimer());
        const auto [pcNow, camNow] = height("pc", "webcam");
        EXPECT_EQ(pcNow, skin[1] + expected[tick]) << tick;
        // What pc loses webcam gains, so the sum of both heights stays the same throughout the
        // slide.
        EXPECT_EQ(pcNow + camNow, pc0 + cam0) << tick;
        // The stored split for mode 0 follows every tick, not just the end position.
        EXPECT_EQ(window->SplitPosition(0), (std::pair{pcNow, camNow}));
    }
    EXPECT_EQ(window->GetPopupSlideState(), 0);
    EXPECT_EQ(window->GetPopupTimer(), 0u);
    EXPECT_EQ(height("pc", "webcam").second, cam0 + 200);
    EXPECT_TRUE(isEnabled(ocuvo));
    EXPECT_TRUE(isEnabled(pcButton));
    // The album panel's PC button: state 1, webcam back to its skin height in the other direction.
    int32_t camSkin[2] = {0, 0};
    Pix0Inter(FindSkinControl(app.root(), "webcam"), kPixGroupElement, kPixSkinSize, 0,
              reinterpret_cast<PixValue>(camSkin));
    setHeight("webcam", camSkin[1] + 100);
    const auto [pc1, cam1] = height("pc", "webcam");
    window->StartMenuTracking(1);
    int ticks = 0;
    // The limit of 10 keeps a slide that never ends from hanging the test.
    while (window->GetPopupTimer() && ticks < 10) {
        window->OnPopupSlideTimer(window->GetPopupTimer());
        ++ticks;
    }
    // 100 is moved as 45, 45 and 10, hence three ticks.
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(height("pc", "webcam"), (std::pair{pc1 + 100, camSkin[1]}));
    EXPECT_EQ(cam1, camSkin[1] + 100);
    // Another timer's tick does nothing.
    window->StartMenuTracking(2);
    // The slide before gave pc 100 more, so there is height to move again, and unchanged heights
    // show that the foreign timer id was ignored.
    const auto before = height("pc", "webcam");
    window->OnPopupSlideTimer(window->GetPopupTimer() + 1);
    EXPECT_EQ(height("pc", "webcam"), before);
}

TEST_F(MainMenu, PopupSlideLeavesTheMoreButtonOffWhileDisconnected) {
    ASSERT_EQ(window->ConnectCamera(0), 1);
    setHeight("pc", 176 + 50);
    window->StartMenuTracking(2);
    while (window->GetPopupTimer()) window->OnPopupSlideTimer(window->GetPopupTimer());
    // The slide's end unlocks the PC button as usual, but butn_ocuvo also depends on the camera
    // and stays off.
    EXPECT_FALSE(isEnabled(FindSkinControl(app.root(), "butn_ocuvo")));
    EXPECT_TRUE(isEnabled(FindSkinControl(app.root(), "butn_PC")));
}

// The shipped skins have no menurado; a skin that has one gets it locked by the slide and by a recording
// like the PC button.
TEST_F(MainMenu, ASkinsMenuRadioIsLockedDuringTheSlideAndWhileRecording) {
    PixObj radio = detail::createControl(detail::Kind::Button);
    Pix0Inter(radio, kPixGroupElement, kPixSetName, 0, reinterpret_cast<PixValue>("menurado"));
    // Adding the control to the tree lets the test drop its own reference below. From then on the
    // pointer is good only as long as the tree keeps the control.
    detail::insertChild(app.root(), radio, -1);
    Pix0Release(radio);
    ASSERT_EQ(FindSkinControl(app.root(), "menurado"), radio);
    setHeight("pc", 176 + 50);
    window->StartMenuTracking(2);
    EXPECT_FALSE(isEnabled(radio));
    // With 50 to move, the slide takes two ticks, 45 and then 5. The radio is still locked between
    // them and free after the second.
    window->OnPopupSlideTimer(window->GetPopupTimer());
    EXPECT_FALSE(isEnabled(radio));
    window->OnPopupSlideTimer(window->GetPopupTimer());
    EXPECT_EQ(window->GetPopupTimer(), 0u);
    EXPECT_TRUE(isEnabled(radio));
    // Calls the button lock directly, without starting a recording.
    window->EnableWindowButtons(0);
    EXPECT_FALSE(isEnabled(radio));
    window->EnableWindowButtons(1);
    EXPECT_TRUE(isEnabled(radio));
}

// Context help over the program's own help file (bin/help.chm).
class ContextHelp : public MainMenu {
  protected:
    void SetUp() override {
        // The window and the skin have to exist first, since focus and the control positions
        // depend on them.
        MainMenu::SetUp();
        extracted_ = app.Sandbox::root() + "/extracted";
        fs::create_directories(extracted_);
        const std::string help =
            platform::win32::hostPathFromWindowsPath(platform::base::toUtf8(GetHelpFilePath()));
        ASSERT_TRUE(fs::exists(help)) << help;
        // Unpacks the help file with a separate tool, so the pages the program opens can be
        // compared with an independent copy. If the tool is missing or fails, the set-up stops
        // here.
        ASSERT_EQ(std::system(("extract_chmLib '" + help + "' '" + extracted_ + "' > /dev/null").c_str()), 0);
        user::ShowWindow(app.main(), user::SW_SHOW);
        // The F1 key press goes to the window with the focus, so the main window has to have it.
        user::SetFocus(app.main());
    }
    POINT screenPoint(PixObj control) {
        POINT at{};
        int32_t size[2] = {0, 0};
        Pix0Inter(control, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(&at));
        Pix0Inter(control, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        // Takes the control's centre in window coordinates, which is then converted to the screen:
        // at 10 with a width of 40 the point is 30.
        POINT p{at.x + size[0] / 2, at.y + size[1] / 2};
        user::ClientToScreen(app.main(), &p);
        return p;
    }
    // F1 with the pointer there: the page opened ("" for none), which must be the help file's own page.
    std::string f1At(POINT screen) {
        // The pointer is moved before the key is pressed, because its position decides which page
        // is opened.
        user::mouseMove(screen);
        user::pressKey(user::VK_F1);
        user::pumpUntilIdle();
        // Waits 1.5 seconds at most, since no page at all is an expected answer here and the
        // default wait would be 30 seconds.
        std::string line = log_.next(1500);
        if (line.empty()) return line;
        // Strips the 8 characters of "opener [" and the closing bracket, 9 in all.
        const std::string path = line.substr(std::string("opener [").size(), line.size() - 9);
        const std::string folder = platform::htmlhelp::lastExtractionFolder();
        // rfind from position 0 tests for a prefix, so the page must lie in the folder of the
        // latest extraction. The next step skips the folder and its slash.
        EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
        const std::string page = path.substr(folder.size() + 1);
        EXPECT_EQ(Sandbox::read(path), Sandbox::read(extracted_ + "/" + page)) << page;
        return page;
    }
    // The search starts at the given root, or at the skin's root when none is given. A missing
    // control is reported and gives "", without a key press.
    std::string f1Over(const char* name, PixObj root = nullptr) {
        PixObj c = FindSkinControl(root ? root : app.root(), name);
        EXPECT_TRUE(c) << name;
        return c ? f1At(screenPoint(c)) : "";
    }
    std::string extracted_;
};

TEST_F(ContextHelp, F1OpensThePageOfTheControlUnderThePointer) {
    RECT frame{};
    user::GetWindowRect(app.main(), &frame);
    // Outside the window: nothing.
    EXPECT_EQ(f1At(POINT{frame.right + 40, frame.bottom + 40}), "");
    // Capture mode: a button inside pc has its own page.
    EXPECT_EQ(f1Over("butn_Print"), "html/help2ii6.htm");
    EXPECT_EQ(f1Over("butn_Delete"), "html/help192m.htm");
    EXPECT_EQ(f1Over("abm_Capture"), "html/help8kv0.htm");  // only pc covers it
    // No listed control: the default page.
    const POINT title = screenPoint(FindSkinControl(app.root(), "view_title"));
    EXPECT_EQ(f1At(title), "html/index.htm");
    // An open menu wherever the pointer is.
    user::click(app.main(), frame.right - frame.left - 100, 14);  // butn_menu
    // Makes sure the click has opened the menu; otherwise the next check would not test the menu
    // case.
    ASSERT_NE(Pix0Inter(FindSkinControl(app.root(), "menu"), kPixGroupMenu, kMenuIsOpen, 0, 0), 0);
    // This is the point that gave the default page a moment ago, so the open menu takes precedence
    // over the pointer.
    EXPECT_EQ(f1At(title), "html/help1gc5.htm");
    // The menu's Help: the default page.
    choose("menuitem_AppHelp");
    // Only the end of the path is compared, as the folder in front of it is created by the
    // extraction.
    EXPECT_NE(log_.next().find("/html/index.htm]"), std::string::npos);
}

TEST_F(ContextHelp, MonitorModeTwinsAndDeleteLeadToTheSamePages) {
    // The monitor panel has to be the visible one before its controls can be pointed at.
    ASSERT_EQ(window->SwitchMode(2), 1);
    // The monitor panel's own Delete button (the hidden capture panel has one of the same name).
    EXPECT_EQ(f1Over("butn_Delete", window->GetPanel(2)->GetControl()), "html/help192m.htm");
    EXPECT_EQ(f1Over("butn_MonitorSetting"), "html/help90hf.htm");
    // The twins of the capture mode's buttons, each shown alone over the preview.
    const struct {
        const char* control;
        const char* page;
    } twins[] = {{"butn_fullscreen2", "html/help1cby.htm"},
                 {"butn_webcamsetting2", "html/help3v03.htm"},
                 {"butn_Resolution1", "html/help1h9q.htm"},
                 {"chck_DigitalZoom2", "html/help76b2.htm"},
                 {"chck_Logo1", "html/help6yb3.htm"}};
    // Shows the group that holds the twins and hides butn_ocuvo, so that it cannot be the control
    // under the pointer.
    Pix0Inter(FindSkinControl(app.root(), "cata_modeTools"), kPixGroupElement, kPixShow, 1, 0);
    Pix0Inter(FindSkinControl(app.root(), "butn_ocuvo"), kPixGroupElement, kPixShow, 0, 0);
    for (const auto& t : twins) {
        // Shows the twin being tested and hides the rest. Both loops use references into the same
        // array, so comparing addresses picks out exactly one entry.
        for (const auto& other : twins)
            Pix0Inter(FindSkinControl(app.root(), other.control), kPixGroupElement, kPixShow, &other == &t,
                      0);
        EXPECT_EQ(f1Over(t.control), t.page) << t.control;
    }
}

}  // namespace
}  // namespace hubvane::test
