// The media folder dialog run for real: its start text, a refusal that keeps it open, an accepted
// folder, and the endings that accept nothing.
#include "app/shell/dialogs/media_folder_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/paths.h"
#include "app/shell/windows/skin_dialog.h"
#include "dialog_fixture.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace user = platform::user;
namespace pixcore = platform::pixcore;

namespace {

// Drives the modal media folder dialog through its real window: the steps queued before DoModal
// type, click and press keys while its loop runs, and what they record in locals is checked after
// it returns. DoModal gives 1 for an accepted folder and 2 for the endings that accept nothing.
// The tests also look at the C: folder and the settings file, because acceptance creates the
// folder while storing its name is left to the opener.
std::u16string editText(const CSkinDialog& d) {
    char16_t text[300] = {};
    pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), "edit_FolderName"), kPixGroupText, kTextGet, 300,
                       reinterpret_cast<PixValue>(text));
    return text;
}

void setEdit(const CSkinDialog& d, const std::u16string& text) {
    HWND edit = reinterpret_cast<HWND>(pixcore::Pix0Inter(FindSkinControl(d.GetRoot(), "edit_FolderName"),
                                                          kPixGroupEdit, kEditWindow, 0, 0));
    // A fatal assertion leaves just this helper; the step that called it goes on with the old text
    // in the edit.
    ASSERT_TRUE(edit);
    user::SetWindowTextW(edit, text.c_str());
}

std::u16string documents() {
    char16_t folder[260] = {};
    GetSpecialFolder(folder, 0);
    return folder;
}

class MediaFolderDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(app.ready()); }
    hubvane::test::DialogApp app;
};

}  // namespace

TEST_F(MediaFolderDialogTest, StartsWithTheStoredFolderOrTheDocumentsFolder) {
    std::filesystem::create_directories(app.root() + "/home/Documents");
    // An empty documents path would let the fallback cases pass by comparing two empty texts.
    ASSERT_NE(documents(), u"");
    struct Case {
        const char* what;
        bool write;
        std::u16string stored;
        std::u16string shown;  // empty: the documents folder
    } cases[] = {
        {"none", false, u"", u""},
        {"stored", true, u"C:\\Albums\\Mine", u"C:\\Albums\\Mine"},
        {"5,000 characters", true, u"C:\\" + std::u16string(4997, u'h'), u""},  // longer than the field
        {"empty", true, u"", u""},
    };
    for (const Case& c : cases) {
        // Nothing clears the setting between rounds, so the case without a stored folder must stay
        // first; each later case overwrites the one before it.
        if (c.write) WriteSettingText(settings::kMediaFolder, c.stored);
        CMediaFolderDialog dialog(nullptr);
        std::u16string shown;
        Steps steps({[&] {
            shown = editText(dialog);
            user::pressKey(user::VK_ESCAPE);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2) << c.what;
        EXPECT_EQ(shown, c.shown.empty() ? documents() : c.shown) << c.what;
    }
}

TEST_F(MediaFolderDialogTest, ARefusalKeepsTheDialogOpenUntilAFolderIsAccepted) {
    std::filesystem::create_directories(app.c("Media"));
    // Taken before the dialog is made, so a write at its start, at the refusal or at acceptance
    // would show up in the comparison at the end.
    const std::string before = app.read(app.ini());
    CMediaFolderDialog dialog(nullptr);
    HWND dialogWindow = nullptr, messageWindow = nullptr;
    bool openAfterRefusal = false;
    std::u16string typed;
    Steps steps(
        {[&] {
             dialogWindow = dialog.GetHwnd();
             setEdit(dialog, u"Photos");
             later([&] { clickControl(dialog, "butn_Add"); });  // the refusal's message has its own loop
         },
         [&] {
             // While the message is up this gives the message's window; the inequality checked
             // after DoModal proves that the key did not go to the dialog.
             messageWindow = GetDialogParentWindow();
             user::PostMessageW(messageWindow, user::WM_KEYDOWN, user::VK_ESCAPE, 1);
         },
         [&] {
             // The handle is compared too, so a dialog that closed and opened a new window would
             // not count as kept open.
             openAfterRefusal = dialog.GetHwnd() == dialogWindow && user::IsWindow(dialogWindow);
             setEdit(dialog, u"C:\\Media\\New");
             typed = editText(dialog);
             later([&] { clickControl(dialog, "butn_Add"); });
         }});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_TRUE(steps.done());
    EXPECT_NE(messageWindow, nullptr);
    EXPECT_NE(messageWindow, dialogWindow);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(typed, u"C:\\Media\\New");
    EXPECT_EQ(std::u16string(dialog.GetFolder()), u"C:\\Media\\New");
    EXPECT_TRUE(std::filesystem::is_directory(app.c("Media/New")));
    // The refused relative name must not have been created under C: either.
    EXPECT_FALSE(std::filesystem::exists(app.c("Photos")));
    EXPECT_EQ(app.read(app.ini()), before);  // the opener stores the folder, not the dialog
}

TEST_F(MediaFolderDialogTest, CancelCloseAndEscapeAcceptNothing) {
    struct Case {
        const char* what;
        std::function<void(CMediaFolderDialog&)> end;
    } cases[] = {
        {"Cancel", [](CMediaFolderDialog& d) { clickControl(d, "butn_Cancel"); }},
        {"title-bar Close", [](CMediaFolderDialog& d) { clickControl(d, "butn_Close"); }},
        {"Escape", [](CMediaFolderDialog&) { user::pressKey(user::VK_ESCAPE); }},
    };
    WriteSettingText(settings::kMediaFolder, u"C:\\Albums");
    const std::string before = app.read(app.ini());
    for (const Case& c : cases) {
        CMediaFolderDialog dialog(nullptr);
        Steps steps({[&] {
            // This would be an acceptable new folder directly under the drive, so its absence
            // afterwards shows that the ending skipped the check that creates folders.
            setEdit(dialog, u"C:\\Typed");
            c.end(dialog);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2) << c.what;
        EXPECT_EQ(dialog.GetFolder()[0], u'\0') << c.what;
        EXPECT_FALSE(std::filesystem::exists(app.c("Typed"))) << c.what;
        EXPECT_EQ(app.read(app.ini()), before) << c.what;
    }
}

TEST_F(MediaFolderDialogTest, TheWholeTextIsReadAndAnOverLongOneRefused) {
    // The edit takes 240 characters; 226 of them are refused, not cut to 225 and created.
    const std::u16string longFolder = u"C:\\" + std::u16string(223, u'z');
    CMediaFolderDialog dialog(nullptr);
    bool refused = false;
    Steps steps({[&] {
                     setEdit(dialog, longFolder);
                     later([&] { clickControl(dialog, "butn_Add"); });
                 },
                 [&] {
                     // A parent window other than the dialog means that the refusal's message is
                     // showing.
                     refused = GetDialogParentWindow() != dialog.GetHwnd();
                     user::PostMessageW(GetDialogParentWindow(), user::WM_KEYDOWN, user::VK_ESCAPE, 1);
                 },
                 [&] {
                     // The refusal leaves the typed text whole, all 226 characters, for the user
                     // to correct.
                     EXPECT_EQ(editText(dialog), longFolder);
                     user::pressKey(user::VK_ESCAPE);
                 }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_TRUE(refused);
    // A folder made from a shortened text would still have a run of z in its name, whatever length
    // it was cut to.
    for (const auto& e : std::filesystem::directory_iterator(app.c("")))
        EXPECT_EQ(e.path().filename().string().find("zzz"), std::string::npos) << e.path();
}
