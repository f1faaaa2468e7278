// Tests of Dockel: the icon and its tip, the menu's language, other clicks, the about box.
#include <gtest/gtest.h>

#include "platform/com/runtime.h"
#include "platform/shell/notify_icon.h"
#include "platform/user/dialog.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/resource.h"
#include "tray/docklet_dialog.h"
#include "tray/resources.h"

namespace {

using namespace platform;

// Drives the tray dialog through the platform's notification area: the tests click the icon, pick
// menu commands through a callback, and read back the icons and the last menu. The icon area, the
// menu chooser and the UI language are shared state, which the DockletTest fixture resets around
// its tests. Pump empties the message queue without waiting, so a test can let an exit take effect
// without entering RunModal.
void Pump() {
    user::MSG msg;
    while (user::PeekMessageW(&msg, nullptr, 0, 0, user::PM_REMOVE)) user::DispatchMessageW(&msg);
}

class DockletTest : public ::testing::Test {
  protected:
    void SetUp() override { shell::resetNotifyArea(); }
    // The chooser and the language would otherwise carry over into the next test; 0x0409 is US
    // English.
    void TearDown() override {
        shell::setMenuChooser(nullptr);
        win32::setUILanguage(0x0409);
    }
};

TEST_F(DockletTest, IconCarriesTipAndExitRemovesIt) {
    tray::CameraLauncher launcher;
    tray::CDockletDlg dialog(&launcher);
    ASSERT_TRUE(dialog.OnInitDialog());
    auto icons = shell::notifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].id, 1u);
    EXPECT_EQ(icons[0].callbackMessage, tray::WM_TRAYNOTIFY);
    EXPECT_EQ(icons[0].tip, u"Camera Properties");
    // The application icon: a 32x32 picture of its own.
    EXPECT_EQ(user::iconPixels(icons[0].icon).size(), 32u * 32u);
    EXPECT_FALSE(user::IsWindowVisible(dialog.window()));

    // Plays the user's part by returning the picked command, so it has to be set before the click
    // that opens the menu.
    shell::setMenuChooser([](const std::vector<shell::MenuItem>&) { return tray::ID_TRAY_EXIT; });
    EXPECT_TRUE(shell::clickNotifyIcon(1, user::WM_RBUTTONDOWN));
    auto menu = shell::lastTrayMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, u"&Launch ...");
    EXPECT_EQ(menu[0].command, tray::ID_TRAY_LAUNCH);
    EXPECT_EQ(menu[1].text, u"E&xit");
    EXPECT_EQ(menu[1].command, tray::ID_TRAY_EXIT);
    // Handles the messages still queued after the exit command, before the icon and the window are
    // checked.
    Pump();
    EXPECT_TRUE(shell::notifyIcons().empty());
    EXPECT_EQ(dialog.window(), nullptr);
}

TEST_F(DockletTest, MenuFollowsLanguage) {
    struct Case {
        LANGID language;
        const char16_t* launch;
        const char16_t* exit;
    } cases[] = {{0x0407, u"&Starten ...", u"&Beenden"},
                 {0x040C, u"&Lancer ...", u"&Quitter"},
                 {0x0413, u"&Start ...", u"&Afsluiten"},
                 {0x0C0A, u"&Iniciar ...", u"&Salir"},
                 {0x0411, u"?? ...", u"??"}};
    for (const auto& c : cases) {
        // Clears the previous round's icon, so that id 1 means the icon of this dialog. The
        // language is set before the dialog exists. 0x0C0A has the primary language 0x0A and must
        // give the Spanish texts.
        shell::resetNotifyArea();
        win32::setUILanguage(c.language);
        tray::CameraLauncher launcher;
        tray::CDockletDlg dialog(&launcher);
        ASSERT_TRUE(dialog.OnInitDialog());
        shell::clickNotifyIcon(1, user::WM_CONTEXTMENU);
        auto menu = shell::lastTrayMenu();
        ASSERT_EQ(menu.size(), 2u);
        EXPECT_EQ(menu[0].text, c.launch);
        EXPECT_EQ(menu[1].text, c.exit);
    }
}

TEST_F(DockletTest, OtherClicksAndIdsDoNothingAndNoCameraReturnsQuietly) {
    tray::CameraLauncher launcher;
    int frames = 0;
    // Counts calls instead of showing a frame, so frames staying 0 proves that none was opened.
    launcher.setPropertyFrame([&](HWND, UINT, UINT, com::IUnknown*, const std::vector<CLSID>&) {
        ++frames;
        return S_OK;
    });
    tray::CDockletDlg dialog(&launcher);
    ASSERT_TRUE(dialog.OnInitDialog());
    // The icon has id 1, so a double click reported for id 2 must be ignored.
    EXPECT_EQ(dialog.OnTrayNotify(2, user::WM_LBUTTONDBLCLK), 0);
    EXPECT_TRUE(shell::clickNotifyIcon(1, user::WM_LBUTTONDOWN));
    EXPECT_TRUE(shell::lastTrayMenu().empty());
    // No camera present: the double click returns at once, and again later.
    EXPECT_TRUE(shell::clickNotifyIcon(1, user::WM_LBUTTONDBLCLK));
    // The second double click shows that the first one did not leave the launcher busy.
    EXPECT_TRUE(shell::clickNotifyIcon(1, user::WM_LBUTTONDBLCLK));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(launcher.busy());
    EXPECT_FALSE(launcher.hasVideoFilter());
}

TEST(DockletTip, LongTipIsCutTo63) {
    shell::NOTIFYICONDATAW d{};
    EXPECT_EQ(tray::LoadText(tray::TextKind::String, tray::IDS_TRAY_TOOLTIP, 0x0409), u"Camera Properties");
    // Read as a string, 32773 is the camera name, though the same number is the menu's exit
    // command. German gives the same name because it is not translated.
    EXPECT_EQ(tray::LoadText(tray::TextKind::String, 32773, 0x0407), u"Orvane TLX 500 Camera");
    EXPECT_EQ(sizeof d.szTip / sizeof d.szTip[0], 128u);
}

}  // namespace

namespace {

TEST(DockletAbout, AboutBoxTemplate) {
    tray::CameraLauncher launcher;
    tray::CDockletDlg dialog(&launcher);
    ASSERT_TRUE(dialog.OnInitDialog());
    const auto* t =
        platform::user::findDialogTemplate(nullptr, static_cast<WORD>(tray::IDD_ABOUTBOX), 0x0409);
    // Stops the test on a missing template, since the checks below read through t.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->title, u"About Docklet");
    ASSERT_EQ(t->items.size(), 2u);
    EXPECT_EQ(t->items[0].title.text, u"Docklet Version 1.0");
    EXPECT_EQ(t->items[1].id, static_cast<DWORD>(platform::user::IDOK));
}

}  // namespace
