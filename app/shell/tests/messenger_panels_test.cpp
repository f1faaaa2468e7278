// The communicate panel over registry fixtures and programs in the drive map, and the broadcast panel's
// stickers and launch buttons.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/albums/communicate_panel.h"
#include "app/shell/main_window/broadcast_panel.h"
#include "launch_recorder.h"
#include "main_window_fixture.h"
#include "platform/base/utf16.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace hubvane::test {
namespace {

using namespace platform::glimfold;
using namespace platform::pixcore;
using namespace platform::win32;
namespace user = platform::user;
namespace fs = std::filesystem;

// Creates the key if it is absent, so a test can name a path nobody prepared. A null name writes
// the key's default value. The ASSERT leaves only this helper on failure, not the calling test.
void setValue(HKEY root, const char16_t* path, const char16_t* name, const std::u16string& value) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: a value of 3 characters is stored as
    // (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

class MessengerPanels : public MainWindowTest {
  protected:
    void BeforeCreate() override {
        RegisterCommunicatePanel();
        RegisterBroadcastPanel();
        // Sandbox::root() is the sandbox folder, while plain app.root() is the skin's root object.
        // With the recorder as opener, each page or file opened through the shell appears in the
        // log as "opener [...]" and no browser starts.
        log_.writeRecorder(app.Sandbox::root() + "/opener");
        platform::shell::setShellOpener(app.Sandbox::root() + "/opener");
    }
    // The panel factories and the opener are set through free functions and would outlive this
    // fixture, so they are put back for the tests that follow. The base class tears down first,
    // while they are still in place.
    void TearDown() override {
        MainWindowTest::TearDown();
        SetModePanelFactory(1, nullptr);
        SetModePanelFactory(3, nullptr);
        platform::shell::setShellOpener("/usr/bin/xdg-open");
    }
    // Switches only when another mode is current, so a repeated call does not activate the panel
    // again. The cast gives null if slot 1 holds another kind of panel, which is why the tests
    // assert the result.
    CCommunicatePanel* communicate() {
        if (window->GetCurrentMode() != 1) window->SwitchMode(1);
        return dynamic_cast<CCommunicatePanel*>(window->GetPanel(1));
    }
    std::string text(const char* name) {
        // Starts zeroed, so a control that supplies no text yields an empty string. Its length
        // must match the 260 passed with kTextGet.
        char16_t buffer[260] = {};
        Pix0Inter(FindSkinControl(app.root(), name), kPixGroupText, kTextGet, 260,
                  reinterpret_cast<PixValue>(buffer));
        return platform::base::toUtf8(buffer);
    }
    std::string res(unsigned id) { return platform::base::toUtf8(LoadResString(id)); }
    // A program in the drive map that records its runs.
    void program(const std::string& windowsRelative) { log_.writeRecorder(app.c(windowsRelative)); }
    // Sends the event straight to the button without moving the pointer, so it does not touch the
    // help text or stickers that follow the mouse.
    void click(const char* button) { Pix0FireEvent(FindSkinControl(app.root(), button), kEventClicked, 0); }
    // Half the size is added to the control's position in the window, and the result is converted
    // because user::mouseMove takes screen coordinates.
    POINT screenCentre(const char* name) {
        PixObj c = FindSkinControl(app.root(), name);
        POINT at{};
        int32_t size[2] = {0, 0};
        Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(&at));
        Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
        POINT p{at.x + size[0] / 2, at.y + size[1] / 2};
        user::ClientToScreen(app.main(), &p);
        return p;
    }
    LaunchLog log_{app.Sandbox::root() + "/launched.txt"};
};

// The position is the messenger's index in the panel's own calls: 0 for AOL, 2 for MSN, 3 for
// Skype, 4 for QQ. kLinkKeys follows the same order, so the two arrays must change together.
constexpr const char* kButtons[] = {"butn_AOL", "butn_Yahoo", "butn_MSN", "butn_SKYPE", "butn_QQ"};
constexpr const char* kLinkKeys[] = {"AOL", "Yahoo", "MSN", "Skype", "QQ"};

TEST_F(MessengerPanels, NothingInstalledOpensTheWebPages) {
    app.write(app.c("Program Files/Hubvane/OHubvane.set"),
              "[Links]\nAOL=https://a.example/\nYahoo=https://y.example/\nMSN=https://m.example/\n"
              "Skype=https://s.example/\nQQ=https://q.example/\n");
    CCommunicatePanel* panel = communicate();
    ASSERT_TRUE(panel);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(kButtons[k]);
        EXPECT_EQ(text(kButtons[k]), res(0x419));
        panel->ShowHelpText(k, true);
        // The help texts for messengers that are not installed have consecutive ids in button
        // order, so Skype at index 3 uses 0x428 + 3 = 0x42B.
        EXPECT_EQ(text("view_HelpText"), res(0x428 + static_cast<unsigned>(k)));
        click(kButtons[k]);
        EXPECT_EQ(log_.next(), std::string("opener [https://") +
                                   static_cast<char>(std::tolower(kLinkKeys[k][0])) + ".example/]");
    }
}

TEST_F(MessengerPanels, InstalledMessengersStartTheirPrograms) {
    CCommunicatePanel* panel = communicate();
    ASSERT_TRUE(panel);
    // Skype installed while the program runs: its text changes at the next activation in the mode.
    program("Messengers/Skype/Skype.exe");
    setValue(HKEY_LOCAL_MACHINE, u"Software\\Skype\\Phone", u"SkypePath",
             u"C:\\Messengers\\Skype\\Skype.exe");
    // The registry already names the program, yet the button keeps its old text until the window
    // is activated: the panel does not watch for changes.
    EXPECT_EQ(text("butn_SKYPE"), res(0x419));
    user::SendMessageW(app.main(), user::WM_ACTIVATE, user::WA_ACTIVE, 0);
    EXPECT_EQ(text("butn_SKYPE"), res(0x41A));
    panel->ShowHelpText(3, true);
    EXPECT_EQ(text("view_HelpText"), res(0x426));
    click("butn_SKYPE");
    // A program that is started directly logs its own name. An entry beginning with "opener" would
    // mean it went through the shell.
    EXPECT_EQ(log_.next(), "Skype.exe");
    // MSN's first key missing, the second naming an existing msmsgs.exe.
    program("Messengers/Old/msmsgs.exe");
    setValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\MessengerService", u"InstallationDirectory",
             u"C:\\Messengers\\Old");
    // True at once, with no activation or mode change in between, so this call looks at the
    // registry anew where the button's text waits for a refresh.
    EXPECT_TRUE(panel->IsMessengerInstalled(2));
    EXPECT_EQ(panel->Program(2), u"C:\\Messengers\\Old\\msmsgs.exe");
    click("butn_MSN");
    EXPECT_EQ(log_.next(), "msmsgs.exe");
    // A value naming a folder, a FIFO or a missing file counts as not installed, and the page opens.
    fs::create_directories(app.c("Messengers/QQdir"));
    ::mkfifo(app.c("Messengers/qq.fifo").c_str(), 0600);
    for (const char16_t* path :
         {u"C:\\Messengers\\QQdir", u"C:\\Messengers\\qq.fifo", u"C:\\Messengers\\none.exe"}) {
        setValue(HKEY_LOCAL_MACHINE, u"Software\\Tencent\\PlatForm_Type_List\\1", u"TypePath", path);
        EXPECT_FALSE(panel->IsMessengerInstalled(4));
        EXPECT_EQ(panel->Program(4), u"");
    }
    // Leaving the mode and coming back refreshes the button texts too, just as activating the
    // window does.
    window->SwitchMode(0);
    window->SwitchMode(1);
    EXPECT_EQ(text("butn_QQ"), res(0x419));
    click("butn_QQ");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the address is left open because this test writes no links of its own.
    EXPECT_EQ(log_.next().rfind("opener [https://", 0), 0u);
}

// The sources are added from the lowest priority to the highest and none is removed. Each new one
// therefore has to win over all those set before it, so the order of the blocks matters.
TEST_F(MessengerPanels, AolBranchesGiveTheirProgramsAndArguments) {
    CCommunicatePanel* panel = communicate();
    ASSERT_TRUE(panel);
    // Step 4: the current user's AppPath, started with no arguments through the shell.
    program("AIM/aim.exe");
    setValue(HKEY_CURRENT_USER,
             u"Software\\America Online\\AOL Instant Messenger (TM)\\CurrentVersion\\AppPath", nullptr,
             u"C:\\AIM\\aim.exe");
    ASSERT_TRUE(panel->IsMessengerInstalled(0));
    EXPECT_EQ(panel->Program(0), u"C:\\AIM\\aim.exe");
    click("butn_AOL");
    EXPECT_EQ(log_.next(), "opener [" + app.c("AIM/aim.exe") + "]");
    // Step 3 before it: aim6.exe with the AIM 6 arguments, started with them split as the platform does.
    program("AIM6/aim6.exe");
    setValue(HKEY_LOCAL_MACHINE, u"Software\\AOL\\AIM\\6", u"Island", u"C:\\AIM6");
    app.write(app.c("Program Files/Hubvane/OHubvane.set"),
              "[Links]\nAOLAim6Arguments=/a \"two words\"\nAOLTritonArguments=-t\n");
    ASSERT_TRUE(panel->IsMessengerInstalled(0));
    EXPECT_EQ(panel->Program(0), u"C:\\AIM6\\aim6.exe");
    EXPECT_EQ(panel->AolArguments(), u"/a \"two words\"");
    click("butn_AOL");
    // The quotes keep "two words" together as one argument and are themselves dropped, so the
    // program receives two arguments.
    EXPECT_EQ(log_.next(), "aim6.exe [/a] [two words]");
    // Step 2: the launcher beside the install path's "AOL\", with the Triton arguments.
    program("Apps/AOL/Launch/aollaunch.exe");
    setValue(HKEY_LOCAL_MACHINE, u"Software\\America Online\\Products\\AIM\\1.0", u"Installpath",
             u"C:\\Apps\\AOL\\AIM\\");
    ASSERT_TRUE(panel->IsMessengerInstalled(0));
    // The last folder of the install path, AIM, is dropped and the launcher is sought under what
    // remains, C:\Apps\AOL\.
    EXPECT_EQ(panel->Program(0), u"C:\\Apps\\AOL\\Launch\\aollaunch.exe");
    click("butn_AOL");
    EXPECT_EQ(log_.next(), "aollaunch.exe [-t]");
    // Step 1: a shortcut value named "... AIM Triton.lnk" that names a readable file.
    app.write(app.c("Links/My AIM Triton.lnk"), "link");
    // The shortcut's path is the name of the value and not its data, which is left empty here.
    setValue(HKEY_LOCAL_MACHINE, u"Software\\America Online\\Products\\AIM\\1.0\\Shortcuts",
             u"C:\\Links\\My AIM Triton.lnk", u"");
    ASSERT_TRUE(panel->IsMessengerInstalled(0));
    EXPECT_EQ(panel->Program(0), u"C:\\Links\\My AIM Triton.lnk");
}

TEST_F(MessengerPanels, HelpTextStaysFromIconToButtonAndGoesOutsideTheArea) {
    CCommunicatePanel* panel = communicate();
    ASSERT_TRUE(panel);
    auto shown = [&] { return visible(app, "view_HelpText"); };
    user::mouseMove(screenCentre("cata_Yahoo"));
    EXPECT_TRUE(shown());
    EXPECT_EQ(text("view_HelpText"), res(0x429));
    // Icon and button belong to the same item, so the text must survive the move between them. The
    // centre of the whole mode area, used next, belongs to no item and hides it.
    user::mouseMove(screenCentre("butn_Yahoo"));
    EXPECT_TRUE(shown());
    EXPECT_EQ(text("view_HelpText"), res(0x429));
    user::mouseMove(screenCentre("view_mode_communicate"));
    EXPECT_FALSE(shown());
    // The help box follows the items: from the first item's text to the last item's icon.
    user::mouseMove(screenCentre("view_AOL"));
    EXPECT_EQ(text("view_HelpText"), res(0x428));
    int32_t insets[4] = {};
    Pix0Inter(FindSkinControl(app.root(), "cata_HelpText"), kPixGroupMargins, kMarginsGet, 0,
              reinterpret_cast<PixValue>(insets));
    EXPECT_GT(insets[0], 0);
    EXPECT_EQ(insets[1], 0);
    EXPECT_GT(insets[2], 0);
}

// Each sticker shows only while the pointer is over its item, so both start hidden. Clicks are
// sent as events afterwards and do not depend on where the pointer was left.
TEST_F(MessengerPanels, BroadcastStickersFollowThePointerAndItemsLaunch) {
    ASSERT_EQ(window->SwitchMode(3), 1);
    ASSERT_TRUE(dynamic_cast<CBroadcastPanel*>(window->GetPanel(3)));
    EXPECT_FALSE(visible(app, "cata_stick_Camvista"));
    EXPECT_FALSE(visible(app, "cata_stick_WW"));
    user::mouseMove(screenCentre("cata_WWIcon"));
    EXPECT_TRUE(visible(app, "cata_stick_WW"));
    EXPECT_TRUE(visible(app, "view_HelpText"));
    user::mouseMove(screenCentre("cata_WW"));  // the item's area, off the icon
    EXPECT_TRUE(visible(app, "cata_stick_WW"));
    user::mouseMove(screenCentre("view_mode_broadcast"));
    EXPECT_FALSE(visible(app, "cata_stick_WW"));
    EXPECT_FALSE(visible(app, "view_HelpText"));
    // Item 1 goes through the share-camera menu item, item 2 opens its own address.
    app.write(app.c("Program Files/Hubvane/OHubvane.set"), "[Links]\nShareCamera=https://share.example/\n");
    click("butn_CamvistaLaunch");
    EXPECT_EQ(log_.next(), "opener [https://share.example/]");
    click("butn_WWLaunch");
    EXPECT_EQ(log_.next(), "opener [http://www.example.com/]");  // no ShareCamera1: the built-in address
    // The links are read again at each click, since rewriting the file is enough to change the
    // target. A value naming a program file is not opened: the next log entry after both clicks is
    // the two.example page.
    app.write(app.c("Program Files/Hubvane/OHubvane.set"), "[Links]\nShareCamera1=C:\\evil.exe\n");
    click("butn_WWLaunch");
    app.write(app.c("Program Files/Hubvane/OHubvane.set"), "[Links]\nShareCamera1=https://two.example/\n");
    click("butn_WWLaunch");
    EXPECT_EQ(log_.next(), "opener [https://two.example/]");
}

}  // namespace
}  // namespace hubvane::test
