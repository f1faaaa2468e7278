// The folder list, the shell folder tree and the folder drop-down linked as the select-folder dialog links
// them, on a drive-map tree: the start folder of stored values (hostile ones too), the rows of a folder,
// the drop-down's chain and edit field, navigation through the tree, and the tree's lazy levels.
#include "app/albums/folder_views.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/albums/media_folder_view.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/tests/hubvane_fixture.h"
#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/paths.h"

using namespace hubvane;
namespace user = platform::user;
namespace fs = std::filesystem;

namespace {

// Fixture for the tests below. A test first makes its folders and stores its settings, then calls
// make(), because the views take their start folder from the settings while they are constructed;
// a value written afterwards would not move them. In the fixture box is the sandbox, whereas
// Views::box is the combo box window.
class FolderViewsTest : public ::testing::Test {
  protected:
    // Program Files and Users become folders of C:, so they turn up in the rows expected whenever
    // a test lists C:\. A folder added here has to be added to those expectations too.
    void SetUp() override {
        fs::create_directories(box.c("Program Files/Hubvane"));
        fs::create_directories(box.c("Users/me/AppData"));
        fs::create_directories(box.root() + "/home/Documents");
        CAppSettings::SetFoldersForTest(u"C:\\Program Files\\Hubvane", u"C:\\Users\\me\\AppData");
    }
    void TearDown() override {
        views.reset();
        CAppSettings::SetFoldersForTest(nullptr, nullptr);
    }

    // Asked for at run time rather than written as a literal, so the fallback cases compare with
    // whatever folder the sandbox gives.
    static std::u16string documents() {
        char16_t folder[260] = {};
        GetSpecialFolder(folder, 1);
        return folder;
    }

    // The views built and linked as the dialog does; the tree selects the list's start folder.
    struct Views {
        HWND parent = nullptr, box = nullptr;
        CFolderListView list;
        CMediaFolderView tree;
        // Takes the tree on construction, so it has to stay declared below it: members are
        // initialised in declaration order.
        CFolderPopupHost host{tree};
        CFolderTreeView dropDown;
        // The order matters. The links are set before anything is filled, the list settles its
        // root folder before any window needs it, and the drop-down is attached before the last
        // step. That SelectPath passes the list's start folder to the tree, and tests read the
        // drop-down's chain and edit field straight after it.
        Views(int fileMode, const char16_t* key) {
            parent = user::CreateWindowExW(0, u"Static", u"", user::WS_POPUP, 0, 0, 400, 300, nullptr,
                                           nullptr, nullptr, nullptr);
            list.SetLinkedTree(&tree);
            tree.LinkViews(&list, &dropDown);
            list.SetRootPath(key);
            list.Fill(nullptr, parent, fileMode);
            list.CreateListView(parent, GetSystemImageList(true), GetSystemImageList(false));
            host.Create(parent, GetSystemImageList(true), GetSystemImageList(false), RECT{});
            tree.Reload();
            dropDown.SetTreeWindow(tree.GetWindow());
            box = user::CreateWindowExW(0, u"ComboBoxEx32", u"", 0x40200002, 10, 10, 200, 300, parent,
                                        nullptr, nullptr, nullptr);
            dropDown.Attach(box);
            tree.SelectPath(list.RootFolder().c_str());
        }
        // Runs in the reverse direction: the rows go while the tree still exists, then the combo
        // box, the tree's host and the list window, and the parent last because destroying it
        // would take its child windows along. The view objects themselves are destroyed after this
        // body, so they outlive their windows.
        ~Views() {
            list.DeleteAllItems();
            if (box) user::DestroyWindow(box);
            host.Destroy();
            list.DestroyListView();
            user::DestroyWindow(parent);
        }
        std::vector<std::u16string> rows() {
            std::vector<std::u16string> out;
            for (int i = 0; i < list.RowCount(); ++i) out.push_back(list.RowName(i));
            return out;
        }
        HWND edit() const {
            return reinterpret_cast<HWND>(user::SendMessageW(box, user::CBEM_GETEDITCONTROL, 0, 0));
        }
        std::u16string editText() const {
            char16_t text[600] = {};
            user::GetWindowTextW(edit(), reinterpret_cast<LPWSTR>(text), 600);
            return text;
        }
        // Gives an empty string when no node is selected or its text cannot be read, so a
        // comparison with a folder name fails instead of reading a null node.
        std::u16string selectedNodeText() const {
            HWND t = tree.GetWindow();
            auto node = reinterpret_cast<user::HTREEITEM>(
                user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_CARET, 0));
            char16_t text[600] = {};
            user::TVITEMW item{};
            item.mask = user::TVIF_TEXT | user::TVIF_HANDLE;
            item.hItem = node;
            item.pszText = reinterpret_cast<LPWSTR>(text);
            item.cchTextMax = 600;
            if (!node || !user::SendMessageW(t, user::TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
                return u"";
            return text;
        }
    };
    // The old views are reset first because make_unique would build the new ones while the old
    // windows still existed. A reference returned earlier is dead after the next call.
    Views& make(int fileMode = 0, const char16_t* key = u"") {
        views.reset();
        views = std::make_unique<Views>(fileMode, key);
        return *views;
    }

    hubvane::test::HubvaneSandbox box;
    std::unique_ptr<Views> views;
};

}  // namespace

TEST_F(FolderViewsTest, StoredValuesPickTheStartFolderAndHostileOnesTheDocumentsFolder) {
    fs::create_directories(box.c("Photos/2007"));
    fs::create_directories(box.root() + "/e/Pics");
    platform::win32::setDriveRoot(u'E', box.root() + "/e");
    box.write(box.c("Logos/logo.png"), "png");
    box.write(box.c("plain.txt"), "x");
    // The inner folder has to be made before the permissions go, since nothing can be created in
    // Locked afterwards.
    fs::create_directories(box.c("Locked/inner"));
    fs::permissions(box.c("Locked"), fs::perms::none);
    fs::create_directory_symlink("/etc", box.c("Out"));
    // Without a trailing backslash the last part is cut off: C:\Photos gives C:\, and
    // C:\Logos\logo.png gives C:\Logos\. With one, the path is the folder itself. A bare drive
    // such as E: is the exception and gains its backslash.
    struct Case {
        const char* what;
        int fileMode;
        const char16_t* key;
        std::u16string stored;
        std::u16string start;  // empty: the documents folder
    } cases[] = {
        {"a folder starts in its parent", 0, u"", u"C:\\Photos", u"C:\\"},
        {"a folder with a backslash starts in it", 0, u"", u"C:\\Photos\\", u"C:\\Photos\\"},
        {"a bare drive starts in its root", 0, u"", u"E:", u"E:\\"},
        {"a file starts in its folder", 1, u"png", u"C:\\Logos\\logo.png", u"C:\\Logos\\"},
        {"nothing stored", 0, u"", u"", u""},
        {"a deleted folder", 0, u"", u"C:\\Gone\\Sub\\", u""},
        {"an unmapped drive", 0, u"", u"D:", u""},
        {"5,000 characters", 0, u"", u"C:\\" + std::u16string(4997, u'p'), u""},
        {"a folder longer than a split keeps", 0, u"",
         u"C:\\Photos" +
             [] {
                 std::u16string s;
                 // Each round adds a backslash and two spaces, so the path has 9 + 100 * 3 + 1 =
                 // 310 characters, far shorter than the 5,000 of the case above but in a hundred
                 // parts.
                 for (int i = 0; i < 100; ++i) s += u"\\  ";
                 return s + u"\\";
             }(),
         u""},
        {"dots above a drive", 0, u"", u"C:\\..\\..\\..\\etc\\", u""},
        {"a link out of the drive", 0, u"", u"C:\\Out\\", u""},
        {"a file for a folder", 0, u"", u"C:\\plain.txt\\", u""},
        {"an unreadable folder", 0, u"", u"C:\\Locked\\", u""},
        {"an undecodable name", 0, u"", std::u16string(u"C:\\\xD800\xDC00x\xDFFF\\"), u""},
    };
    const bool root = ::geteuid() == 0;  // nothing is unreadable to the superuser
    for (const Case& c : cases) {
        // The case is recognised by its stored text, so a change to that text in the table must be
        // made here as well.
        if (root && std::u16string(c.stored) == u"C:\\Locked\\") continue;
        // File mode reads the setting that belongs to the key, folder mode the common one; writing
        // to the other would leave the views on an old value.
        const SettingKey key = c.fileMode ? settings::ChooserPathKey(c.key) : settings::kSystemFolder;
        WriteSettingText(key, c.stored);
        Views& v = make(c.fileMode, c.key);
        EXPECT_EQ(v.list.RootFolder(), c.start.empty() ? documents() : c.start) << c.what;
    }
    // Reached even when a case fails, because the loop uses EXPECT; an ASSERT there would return
    // early and leave the folder locked.
    fs::permissions(box.c("Locked"), fs::perms::owner_all);
}

// The names are created out of order and in mixed case to show sorting that ignores case. Of the
// files, d.jpg, e.pngx and the one named just png, without a dot, must not appear.
TEST_F(FolderViewsTest, RowsAreFoldersFirstThenTheFilesOfTheKeyInAnyCase) {
    for (const char* f : {"Logos/zeta", "Logos/Alpha", "Logos/beta"}) fs::create_directories(box.c(f));
    for (const char* f :
         {"Logos/b.png", "Logos/A.PNG", "Logos/c.Png", "Logos/d.jpg", "Logos/png", "Logos/e.pngx"})
        box.write(box.c(f), "x");
    WriteSettingText(settings::kSystemFolder, u"C:\\Logos\\");
    EXPECT_EQ(make(0, u"").rows(), (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
    const SettingKey png = settings::kLogoChooserPath;
    // In file mode the stored value is a file, and the rows are those of the folder holding it.
    WriteSettingText(png, u"C:\\Logos\\b.png");
    EXPECT_EQ(make(1, u"png").rows(),
              (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta", u"A.PNG", u"b.png", u"c.Png"}));
}

TEST_F(FolderViewsTest, TheDropDownShowsTheChainDownToTheFolder) {
    fs::create_directories(box.c("Photos/2007/Summer"));
    WriteSettingText(settings::kSystemFolder, u"C:\\Photos\\2007\\Summer");  // starts in its parent, 2007
    Views& v = make();
    const int count = static_cast<int>(user::SendMessageW(v.box, user::CB_GETCOUNT, 0, 0));
    std::vector<std::pair<std::u16string, int>> entries;
    for (int i = 0; i < count; ++i) {
        char16_t text[260] = {};
        user::COMBOBOXEXITEMW item{};
        item.mask = user::CBEIF_TEXT | user::CBEIF_INDENT;
        item.iItem = i;
        item.pszText = reinterpret_cast<LPWSTR>(text);
        item.cchTextMax = 260;
        user::SendMessageW(v.box, user::CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        entries.emplace_back(text, item.iIndent);
    }
    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries[0].second, 0);  // the desktop
    // Entries are checked relative to the selected one, since the list may hold others beside the
    // chain. The indent is the depth: 2 for the drive, 3 for Photos, 4 for 2007.
    const int selected = static_cast<int>(user::SendMessageW(v.box, user::CB_GETCURSEL, 0, 0));
    // Also catches CB_ERR (-1) for no selection, which would be a huge index once cast to size_t.
    ASSERT_GE(selected, 2);
    EXPECT_EQ(entries[static_cast<size_t>(selected)], (std::pair<std::u16string, int>{u"2007", 4}));
    EXPECT_EQ(entries[static_cast<size_t>(selected) - 1], (std::pair<std::u16string, int>{u"Photos", 3}));
    EXPECT_EQ(entries[static_cast<size_t>(selected) - 2].second, 2);  // the drive C:
    EXPECT_EQ(v.editText(), u"2007");
    EXPECT_EQ(v.rows(), (std::vector<std::u16string>{u"Summer"}));
}

TEST_F(FolderViewsTest, TypedSeparatorsAreSwallowedAndAPastedPathWithEnterNavigates) {
    fs::create_directories(box.c("Photos/2007/Summer"));
    fs::create_directories(box.c("Music"));
    WriteSettingText(settings::kSystemFolder, u"C:\\Music");
    Views& v = make();
    EXPECT_EQ(v.rows(), (std::vector<std::u16string>{u"Music", u"Photos", u"Program Files", u"Users"}));
    user::SetWindowTextW(v.edit(), u"ab");
    // Puts the caret behind "ab", so the one character let through lands at the end and gives
    // "abx".
    user::SendMessageW(v.edit(), user::EM_SETSEL, 2, 2);
    for (char16_t ch : std::u16string(u"\\:/*?\"<>|x")) user::SendMessageW(v.edit(), user::WM_CHAR, ch, 1);
    EXPECT_EQ(v.editText(), u"abx");
    // Setting the text sends no WM_CHAR, so the separators get past the filter tested above.
    user::SetWindowTextW(v.edit(), u"C:\\Photos\\2007");  // what a paste leaves
    user::SendMessageW(v.edit(), user::WM_CHAR, 13, 1);
    user::pumpUntilIdle();
    EXPECT_EQ(v.selectedNodeText(), u"2007");
    EXPECT_EQ(v.rows(), (std::vector<std::u16string>{u"Summer"}));
    EXPECT_EQ(v.editText(), u"2007");
    // A path the tree cannot reach selects nothing; Escape puts the folder's name back.
    user::SetWindowTextW(v.edit(), u"C:\\Nowhere");
    // After a failed Enter the tree keeps its node and the field keeps the typed text; the name
    // returns only with Escape.
    user::SendMessageW(v.edit(), user::WM_CHAR, 13, 1);
    user::pumpUntilIdle();
    EXPECT_EQ(v.selectedNodeText(), u"2007");
    EXPECT_EQ(v.editText(), u"C:\\Nowhere");
    user::SendMessageW(v.edit(), user::WM_CHAR, 27, 1);
    EXPECT_EQ(v.editText(), u"2007");
}

namespace {
int g_listMessages = 0;
user::WNDPROC g_treeProc = nullptr;
// Counts the message and hands everything on to the tree's own procedure, so the tree behaves as
// usual. A window procedure cannot capture, hence the two globals.
LRESULT countingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSelectListMessage) ++g_listMessages;
    return user::CallWindowProcW(g_treeProc, h, message, wParam, lParam);
}
}  // namespace

TEST_F(FolderViewsTest, ChoosingAnEntryNavigatesButReChoosingTheSelectedOneSendsNothing) {
    fs::create_directories(box.c("Photos/2007"));
    WriteSettingText(settings::kSystemFolder, u"C:\\Photos\\2007");
    Views& v = make();
    HWND t = v.tree.GetWindow();
    g_listMessages = 0;
    // Hooked in after make(), so messages sent while the views were built are not counted.
    g_treeProc = reinterpret_cast<user::WNDPROC>(
        user::SetWindowLongPtrW(t, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&countingProc)));
    HWND inner = reinterpret_cast<HWND>(user::SendMessageW(v.box, user::CBEM_GETCOMBOCONTROL, 0, 0));
    // Imitates the notification the inner combo box sends to its parent: the code in the high
    // word, the control's handle in lParam.
    auto command = [&](WORD code) {
        user::SendMessageW(v.box, user::WM_COMMAND, static_cast<WPARAM>(code) << 16,
                           reinterpret_cast<LPARAM>(inner));
    };
    const int photos = static_cast<int>(user::SendMessageW(v.box, user::CB_GETCURSEL, 0, 0));
    command(user::CBN_DROPDOWN);
    command(user::CBN_SELENDOK);  // the same entry again
    EXPECT_EQ(g_listMessages, 0);
    EXPECT_EQ(v.selectedNodeText(), u"Photos");
    command(user::CBN_DROPDOWN);
    // CB_SETCURSEL sends no notification of its own, so the CBN_SELENDOK below is what makes the
    // choice count. The entry just before Photos is its parent.
    user::SendMessageW(v.box, user::CB_SETCURSEL, photos - 1, 0);  // the drive C:
    command(user::CBN_SELENDOK);
    EXPECT_EQ(g_listMessages, 1);
    EXPECT_NE(v.selectedNodeText(), u"Photos");
    EXPECT_EQ(v.rows(), (std::vector<std::u16string>{u"Photos", u"Program Files", u"Users"}));
    // The views live on until TearDown, so the tree gets its own procedure back before the test
    // ends.
    user::SetWindowLongPtrW(t, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_treeProc));
}

TEST_F(FolderViewsTest, TheTreeExpandsLevelByLevelAndRereadsACollapsedNode) {
    fs::create_directories(box.c("A/B/C/D"));
    Views& v = make();
    EXPECT_TRUE(v.tree.SelectPath(u"C:\\A\\B\\C\\D"));  // never expanded before
    EXPECT_EQ(v.selectedNodeText(), u"D");
    // A exists but Missing does not: a path reached only in part counts as a failure and leaves
    // the selection on D.
    EXPECT_FALSE(v.tree.SelectPath(u"C:\\A\\Missing"));
    EXPECT_FALSE(v.tree.SelectPath(nullptr));
    EXPECT_EQ(v.selectedNodeText(), u"D");

    // Collapsing the node of B (as the user does) drops its children; the next expansion reads C and a new E.
    ASSERT_TRUE(v.tree.SelectPath(u"C:\\A\\B"));
    HWND t = v.tree.GetWindow();
    auto b =
        reinterpret_cast<user::HTREEITEM>(user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_CARET, 0));
    // B's children were already read on the way to D, so E can only appear if the node is read
    // again.
    fs::create_directories(box.c("A/B/E"));
    user::NMTREEVIEWW note{};
    note.hdr = {t, static_cast<UINT_PTR>(kFolderTreeId), user::TVN_ITEMEXPANDINGW};
    note.action = user::TVE_COLLAPSE;
    note.itemNew.hItem = b;
    // Sent by hand to the host, the tree's parent, which is where a tree view reports its
    // expanding and collapsing.
    user::SendMessageW(v.host.GetWindow(), user::WM_NOTIFY, kFolderTreeId, reinterpret_cast<LPARAM>(&note));
    EXPECT_EQ(user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_CHILD, reinterpret_cast<LPARAM>(b)), 0);
    user::SendMessageW(t, user::TVM_EXPAND, user::TVE_EXPAND, reinterpret_cast<LPARAM>(b));
    std::vector<std::u16string> children;
    for (auto k = reinterpret_cast<user::HTREEITEM>(
             user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_CHILD, reinterpret_cast<LPARAM>(b)));
         k; k = reinterpret_cast<user::HTREEITEM>(
                user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_NEXT, reinterpret_cast<LPARAM>(k)))) {
        char16_t text[100] = {};
        user::TVITEMW item{};
        item.mask = user::TVIF_TEXT | user::TVIF_HANDLE;
        item.hItem = k;
        item.pszText = reinterpret_cast<LPWSTR>(text);
        item.cchTextMax = 100;
        user::SendMessageW(t, user::TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        children.push_back(text);
    }
    EXPECT_EQ(children, (std::vector<std::u16string>{u"C", u"E"}));

    // The desktop itself (no ids) selects the root.
    ItemIdList* desktop = nullptr;
    ASSERT_EQ(platform::shell::SHGetSpecialFolderLocation(nullptr, platform::shell::CSIDL_DESKTOP, &desktop),
              0);
    EXPECT_TRUE(v.tree.SelectItemIdList(desktop));
    // The id list was allocated for the caller, who has to free it.
    v.tree.FreeList(desktop);
    EXPECT_EQ(user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_CARET, 0),
              user::SendMessageW(t, user::TVM_GETNEXTITEM, user::TVGN_ROOT, 0));
}

TEST_F(FolderViewsTest, AHugeFolderIsListedWhole) {
    fs::create_directories(box.c("Big"));
    for (int i = 0; i < 20000; ++i) box.write(box.c("Big/f" + std::to_string(i) + ".png"), "");
    const SettingKey png = settings::kLogoChooserPath;
    WriteSettingText(png, u"C:\\Big\\f1.png");
    Views& v = make(1, u"png");
    EXPECT_EQ(v.list.RowCount(), 20000);
}

// No windows are needed: StartFolder works on a bare view. Unlike the folder list, it takes
// C:\Photos without a backslash as the folder itself, not its parent.
TEST_F(FolderViewsTest, TheTreeStartsFromTheMediaFolderOrTheDocumentsFolder) {
    fs::create_directories(box.c("Photos"));
    box.write(box.c("Photos/a.png"), "x");
    fs::create_directories(box.root() + "/e/Pics");
    platform::win32::setDriveRoot(u'E', box.root() + "/e");
    struct Case {
        std::u16string stored, start;  // empty start: the documents folder
    } cases[] = {
        {u"C:\\Photos", u"C:\\Photos"},
        {u"E:", u"E:\\"},
        {u"C:\\Gone", u""},
        {u"", u""},
        {u"D:", u""},
        {u"C:\\Photos\\..\\..\\x", u""},
        {u"C:\\" + std::u16string(5000, u'm'), u""},
    };
    for (const Case& c : cases) {
        WriteSettingText(settings::kMediaFolder, c.stored);
        CMediaFolderView tree;
        EXPECT_EQ(tree.StartFolder(), c.start.empty() ? documents() : c.start)
            << platform::base::toUtf8(c.stored);
    }
}

TEST_F(FolderViewsTest, UndecodableNamesAreListedWithoutHarm) {
    fs::create_directories(box.c("Odd"));
    box.write(box.c("Odd/") + std::string("bad\xff\xfe name.png"), "x");
    fs::create_directories(box.c("Odd/") + std::string("dir\xc3("));
    const SettingKey png = settings::kLogoChooserPath;
    // x.png does not exist; its folder is enough to start in.
    WriteSettingText(png, u"C:\\Odd\\x.png");
    Views& v = make(1, u"png");
    EXPECT_EQ(v.list.RootFolder(), u"C:\\Odd\\");
    // The bytes are not valid UTF-8 (0xC3 lacks its second byte). Whether such names are listed is
    // left open; a listed one must not be empty.
    EXPECT_LE(v.list.RowCount(), 2);
    for (int i = 0; i < v.list.RowCount(); ++i) EXPECT_FALSE(v.list.RowName(i).empty());
}
