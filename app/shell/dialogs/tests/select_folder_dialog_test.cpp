// The select-folder dialog run for real: browsing by double click, Up and the typed path; Select in folder
// and file mode (what it stores); Select without a choice; the endings that choose and store nothing; the
// media folder dialog's Browse filling its edit.
#include "app/shell/dialogs/select_folder_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/shell/dialogs/media_folder_dialog.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/skin_dialog.h"
#include "dialog_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/messages.h"

using namespace hubvane;
using namespace hubvane::test;
using namespace platform::glimfold;
namespace user = platform::user;
namespace pixcore = platform::pixcore;
namespace fs = std::filesystem;

namespace {

// The position and size groups write their answer through the pointer passed as the last argument,
// so both arrays need room for two int32 values.
void controlAt(const CSkinDialog& d, const char* name, int32_t at[2], int32_t size[2]) {
    pixcore::PixObj c = FindSkinControl(d.GetRoot(), name);
    pixcore::Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
    pixcore::Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
}
// A click (or double click) on row `row` of "list_Folder" (rows of 18 pixels below a 1-pixel edge).
void clickRow(const CSkinDialog& d, int row, bool twice) {
    int32_t at[2] = {0, 0}, size[2] = {0, 0};
    controlAt(d, "list_Folder", at, size);
    // The click lands 20 pixels in and halfway down the row: row 0 is 10 pixels below the list's
    // top, row 2 is 1 + 36 + 9 = 46 below it.
    const int x = at[0] + 20, y = at[1] + 1 + 18 * row + 9;
    if (twice)
        user::doubleClick(d.GetHwnd(), x, y);
    else
        user::click(d.GetHwnd(), x, y);
}

// Gives the first row with exactly this name. For a name that is not listed, the -1 passed on to
// clickRow gives a point 8 pixels above the list's top, so no row is hit.
int rowOf(CSelectFolderDialog& d, const std::u16string& name) {
    for (int i = 0; i < d.ListView().RowCount(); ++i)
        if (d.ListView().RowName(i) == name) return i;
    return -1;
}
std::vector<std::u16string> rows(CSelectFolderDialog& d) {
    std::vector<std::u16string> out;
    for (int i = 0; i < d.ListView().RowCount(); ++i) out.push_back(d.ListView().RowName(i));
    return out;
}
class SelectFolderDialogTest : public ::testing::Test {
  protected:
    // Each level under Photos holds one folder only, which lets the tests compare whole row lists
    // and click row 0 without searching.
    void SetUp() override {
        ASSERT_TRUE(app.ready());
        fs::create_directories(app.c("Photos/2007/Summer"));
        fs::create_directories(app.c("Music"));
        fs::create_directories(app.root() + "/home/Documents");
    }
    hubvane::test::DialogApp app;
};

}  // namespace

TEST_F(SelectFolderDialogTest, FolderModeBrowsesByDoubleClickUpAndTypedPathAndSelectStoresTheFolder) {
    WriteSettingText(settings::kSystemFolder, u"C:\\Photos");  // starts in C:\ where Photos is listed
    CSelectFolderDialog dialog(0, nullptr);
    std::vector<std::u16string> start, inPhotos, afterUp, typed;
    // No row count can be -2, so the comparison below fails if the first step never ran.
    int afterClick = -2;
    // The steps are set up before DoModal because that call returns only when the dialog has
    // ended. Each step reads the list that the last action of the step before it produced.
    Steps steps({[&] {
                     start = rows(dialog);
                     // A failed ASSERT inside a lambda leaves only that lambda; the test body
                     // itself goes on.
                     ASSERT_TRUE(user::IsWindow(dialog.DropDownWindow()));
                     clickRow(dialog, rowOf(dialog, u"Photos"), false);  // a click only selects
                     afterClick = dialog.ListView().RowCount();
                     clickRow(dialog, rowOf(dialog, u"Photos"), true);
                 },
                 [&] {
                     inPhotos = rows(dialog);
                     clickControl(dialog, "LevelUp");
                 },
                 [&] {
                     afterUp = rows(dialog);
                     // The drop-down is an extended combo box, so its inner edit window has to be
                     // asked for by message.
                     HWND edit = reinterpret_cast<HWND>(
                         user::SendMessageW(dialog.DropDownWindow(), user::CBEM_GETEDITCONTROL, 0, 0));
                     user::SetWindowTextW(edit, u"C:\\Photos\\2007");
                     // Character 13 is Enter, sent straight to the edit to commit the path that
                     // was just set as its text.
                     user::SendMessageW(edit, user::WM_CHAR, 13, 1);
                 },
                 [&] {
                     typed = rows(dialog);
                     // Summer is only selected, not opened, so the chosen path must be the open
                     // folder with the selected name added.
                     clickRow(dialog, rowOf(dialog, u"Summer"), false);
                     clickControl(dialog, "butn_Select");
                 }});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_TRUE(steps.done());
    EXPECT_NE(std::find(start.begin(), start.end(), u"Photos"), start.end());
    // The single click left the list as it was; had it opened Photos, the count would be that of
    // the one folder inside.
    EXPECT_EQ(afterClick, static_cast<int>(start.size()));
    EXPECT_EQ(inPhotos, (std::vector<std::u16string>{u"2007"}));
    // Whole lists are compared, so Up must bring back the same rows in the same order.
    EXPECT_EQ(afterUp, start);
    EXPECT_EQ(typed, (std::vector<std::u16string>{u"Summer"}));
    EXPECT_EQ(std::u16string(dialog.GetChosenPath()), u"C:\\Photos\\2007\\Summer");
    EXPECT_EQ(ReadSettingText(settings::kSystemFolder), u"C:\\Photos\\2007\\Summer");
}

TEST_F(SelectFolderDialogTest, FileModeBrowsesIntoAFolderAndStoresTheFileUnderItsKey) {
    // Three entries, of which the png filter should show two: the folder and the picture, but not
    // the text file.
    app.write(app.c("Logos/logo.png"), "png");
    app.write(app.c("Logos/note.txt"), "txt");
    fs::create_directories(app.c("Logos/Old"));
    const SettingKey png = settings::kLogoChooserPath;
    // The stored value is a file's full path, and the dialog is expected to open on the folder
    // that holds it.
    WriteSettingText(png, u"C:\\Logos\\logo.png");
    CSelectFolderDialog dialog(1, nullptr, u"png");
    std::vector<std::u16string> start, inOld;
    HWND messageWindow = nullptr;
    Steps steps({[&] {
                     start = rows(dialog);
                     // The message keeps the click from returning while it is up, so the click is
                     // deferred and this step can end; the next step then closes the message.
                     later([&] { clickControl(dialog, "butn_Select"); });  // nothing selected: a message
                 },
                 [&] {
                     messageWindow = GetDialogParentWindow();
                     // Posting returns at once, so this step does not wait for the message window
                     // to close.
                     user::PostMessageW(messageWindow, user::WM_KEYDOWN, user::VK_ESCAPE, 1);
                 },
                 [&] {
                     clickRow(dialog, rowOf(dialog, u"Old"), false);
                     clickControl(dialog, "butn_Select");  // a folder: browsed into
                 },
                 [&] {
                     inOld = rows(dialog);
                     clickControl(dialog, "LevelUp");
                 },
                 [&] {
                     clickRow(dialog, rowOf(dialog, u"logo.png"), false);
                     clickControl(dialog, "butn_Select");
                 }});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_TRUE(steps.done());
    EXPECT_NE(messageWindow, nullptr);
    // The folder comes before the file, and note.txt is left out by its extension.
    EXPECT_EQ(start, (std::vector<std::u16string>{u"Old", u"logo.png"}));
    // An empty list is also what a step that never ran would leave, so this check relies on
    // steps.done() above.
    EXPECT_TRUE(inOld.empty());
    EXPECT_EQ(std::u16string(dialog.GetChosenPath()), u"C:\\Logos\\logo.png");
    EXPECT_EQ(ReadSettingText(png), u"C:\\Logos\\logo.png");
    // File mode writes only the key it was given; the folder mode's key stays unset.
    EXPECT_EQ(ReadSettingText(settings::kSystemFolder), u"");
}

TEST_F(SelectFolderDialogTest, CancelCloseAndEscapeChooseAndStoreNothing) {
    struct Case {
        const char* what;
        std::function<void(CSelectFolderDialog&)> end;
    } cases[] = {
        {"Cancel", [](CSelectFolderDialog& d) { clickControl(d, "butn_Cancel"); }},
        {"title-bar Close", [](CSelectFolderDialog& d) { clickControl(d, "butn_Close"); }},
        {"Escape", [](CSelectFolderDialog&) { user::pressKey(user::VK_ESCAPE); }},
    };
    // With the closing backslash the dialog starts inside Photos, so row 0 is 2007. The setting is
    // written before the snapshot so that the snapshot includes it.
    WriteSettingText(settings::kSystemFolder, u"C:\\Photos\\");
    const std::string before = app.read(app.ini());
    for (const Case& c : cases) {
        CSelectFolderDialog dialog(0, nullptr);
        Steps steps({[&] {
            // A row is selected first, so each ending has a choice it could wrongly keep.
            clickRow(dialog, 0, false);
            c.end(dialog);
        }});
        EXPECT_EQ(dialog.DoModal(1), 2) << c.what;
        EXPECT_EQ(dialog.GetChosenPath()[0], u'\0') << c.what;
        // The whole settings file is compared, which also catches a write to some other key.
        EXPECT_EQ(app.read(app.ini()), before) << c.what;
    }
}

// A skin control of the dialog in front, found by name as scripts find it; its item `item` when given.
bool clickNamed(const char16_t* name, const std::u16string& item = u"", bool twice = false) {
    HWND window = nullptr;
    user::DrawnControl control;
    // The lookup goes by window title and control name, so it also reaches a dialog whose object
    // the test does not hold.
    if (!user::findDrawnControl(std::u16string(u"Orvane Hubvane/@") + name, window, control)) return false;
    POINT p{(control.rect.left + control.rect.right) / 2, (control.rect.top + control.rect.bottom) / 2};
    if (!item.empty()) {
        // An item is a pair of its text and the point to click; a name that is not listed gives
        // false and no click is made.
        auto it = std::find_if(control.items.begin(), control.items.end(),
                               [&](const auto& entry) { return entry.first == item; });
        if (it == control.items.end()) return false;
        p = it->second;
    }
    if (twice)
        user::doubleClick(window, p.x, p.y);
    else
        user::click(window, p.x, p.y);
    return true;
}

TEST_F(SelectFolderDialogTest, BrowseInTheMediaFolderDialogFillsItsEdit) {
    WriteSettingText(settings::kSystemFolder, u"C:\\Photos\\");
    CMediaFolderDialog dialog(nullptr);
    bool opened = false, chose = false;
    std::u16string shown, cancelled;
    auto editText = [&] {
        // The buffer starts zeroed and its length is passed along as the limit, so a control that
        // writes nothing reads as an empty string.
        char16_t text[300] = {};
        pixcore::Pix0Inter(FindSkinControl(dialog.GetRoot(), "edit_FolderName"), kPixGroupText, kTextGet, 300,
                           reinterpret_cast<PixValue>(text));
        return std::u16string(text);
    };
    Steps steps({[&] {
                     // Despite its name, this holds the edit's text from before Browse, to compare
                     // with the text afterwards.
                     cancelled = editText();
                     // Browse runs a second modal dialog inside the click, so the click is
                     // deferred; the next two steps then work in that inner dialog.
                     later([&] { clickControl(dialog, "butn_Browse"); });
                 },
                 [&] { opened = clickNamed(u"list_Folder", u"2007", true); },
                 [&] { chose = clickNamed(u"list_Folder", u"Summer") && clickNamed(u"butn_Select"); },
                 [&] {
                     // By now the inner dialog has ended through Select, and the edit read here
                     // belongs to the outer one, which is still open.
                     shown = editText();
                     clickControl(dialog, "butn_Cancel");
                 }});
    EXPECT_EQ(dialog.DoModal(1), 2);
    EXPECT_TRUE(steps.done());
    EXPECT_TRUE(opened);
    EXPECT_TRUE(chose);
    EXPECT_EQ(shown, u"C:\\Photos\\2007\\Summer");
    EXPECT_NE(cancelled, shown);
}
