// Pictures: a dialog with every control kind drawn headless equals the checked-in PNG, and the same
// dialog shown on an X server (Xvfb, started here) is what the backing store holds.
#include <cstdlib>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/user/dialog.h"
#include "platform/user/paint.h"
#include "platform/user/x11.h"
#include "testing/tools.h"
#include "user_fixture.h"
#include "xvfb.h"

namespace platform::user::test {

namespace {

// Draws one dialog with twenty controls and compares its pixels with a stored PNG and with what an
// X server shows. everyControl gives the layout, CALLBACK_every fills the controls at
// WM_INITDIALOG, and showEveryControl registers the icon, creates the dialog and pumps messages
// until idle, so that painting is done before pixels are read. Another test opens the dialog
// repeatedly and checks that the number of live icons stays put. Registering and loading the icon
// must use the same module handle, which is why it is a shared constant.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000));

// A non-zero ordinal wins and cls is then ignored, so callers pass nullptr; with ordinal 0, cls
// must be a class name.
DialogItem ctl(WORD ordinal, const char16_t* cls, const char16_t* text, DWORD id, DWORD style, short x,
               short y, short cx, short cy) {
    DialogItem it;
    if (ordinal)
        it.className.ordinal = ordinal;
    else
        it.className.text = cls;
    it.title.text = text;
    it.id = id;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
}

DialogTemplate everyControl() {
    DialogTemplate t;
    // WS_VISIBLE is left out here: showEveryControl adds it, while the icon test creates the
    // dialog hidden.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME | DS_ABSALIGN;
    t.cx = 262, t.cy = 200;
    t.title = u"Every control";
    t.pointSize = 8;
    t.face = u"Verdana";
    DialogItem icon = ctl(0x82, nullptr, u"", 1100, SS_ICON, 8, 8, 11, 10);
    // The title of an SS_ICON control names its icon. 294 is the id under which showEveryControl
    // registers the pixels.
    icon.title = DialogName{u"", 294};
    // The up-down control 1023 has UDS_AUTOBUDDY and so takes the control just before it as its
    // buddy; the edit 1022 must stay directly in front. Its own position can be 0, 0 because
    // UDS_ALIGNRIGHT places it at the buddy's right edge.
    t.items = {
        icon,
        ctl(0x82, nullptr, u"Flickerless image", 1241, SS_LEFT, 24, 9, 70, 8),
        ctl(0x80, nullptr, u"On", 1003, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 100, 8, 30, 10),
        ctl(0x80, nullptr, u"Off", 1004, BS_AUTORADIOBUTTON, 135, 8, 30, 10),
        ctl(0x80, nullptr, u"Mirror", 1010, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 175, 8, 50, 10),
        ctl(0x82, nullptr, u"", 1101, SS_ETCHEDHORZ, 8, 22, 246, 2),
        ctl(0x80, nullptr, u"Picture", 1102, BS_GROUPBOX, 8, 26, 120, 70),
        ctl(0x81, nullptr, u"Snapshot", 1020, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 14, 38, 70, 12),
        ctl(0x81, nullptr, u"secret", 1021, ES_PASSWORD | WS_BORDER | WS_TABSTOP, 14, 54, 70, 12),
        ctl(0x85, nullptr, u"", 1005, CBS_DROPDOWNLIST | WS_TABSTOP, 14, 70, 90, 60),
        ctl(0, TRACKBAR_CLASS, u"", 1031, TBS_AUTOTICKS | WS_TABSTOP, 136, 30, 118, 18),
        ctl(0x82, nullptr, u"Level", 1029, SS_CENTER, 136, 50, 118, 8),
        ctl(0x81, nullptr, u"5", 1022, WS_BORDER | ES_NUMBER, 136, 62, 40, 12),
        ctl(0, UPDOWN_CLASS, u"", 1023, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0, 10, 12),
        ctl(0, WC_COMBOBOXEX, u"", 1006, CBS_DROPDOWNLIST | WS_TABSTOP, 136, 78, 118, 60),
        ctl(0, WC_TABCONTROL, u"", 1040, 0, 8, 100, 120, 20),
        ctl(0, WC_LISTVIEW, u"", 1041, LVS_LIST | WS_BORDER, 8, 124, 120, 50),
        ctl(0, WC_TREEVIEW, u"", 1042, TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER, 136, 100, 118, 74),
        ctl(0x80, nullptr, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 150, 180, 50, 14),
        ctl(0x80, nullptr, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 204, 180, 50, 14),
    };
    return t;
}

std::vector<uint32_t> iconPixels16() {
    std::vector<uint32_t> px(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // True for the whole disc around the centre 7.5, 7.5, not just its rim. At y = 7, x =
            // 0 gives 56.25 + 0.25 = 56.5 and stays outside, while x = 1 gives 42.5 and is inside.
            bool ring = (x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) < 56;
            // Opaque inside the disc, with red growing to the right and blue downwards: x = 8, y =
            // 4 gives 0xFF808040. The largest factor, 15 * 16 = 240, still fits in its byte.
            // Outside, 0 is fully transparent.
            px[static_cast<size_t>(y) * 16 + x] =
                ring ? (0xFF000000u | (x * 16) << 16 | 0x80 << 8 | (y * 16)) : 0;
        }
    return px;
}

INT_PTR CALLBACK_every(HWND h, UINT m, WPARAM, LPARAM) {
    if (m != WM_INITDIALOG) return FALSE;
    CheckRadioButton(h, 1003, 1004, 1003);
    CheckDlgButton(h, 1010, BST_CHECKED);
    HWND combo = GetDlgItem(h, 1005);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Europe (50 Hz)"));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"U.S. (60 Hz)"));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    HWND tb = GetDlgItem(h, 1031);
    // Minimum and maximum share one parameter, 16 bits each. No redraw is asked for here because
    // TBM_SETPOS below requests one.
    SendMessageW(tb, TBM_SETRANGE, FALSE, MAKELPARAM(20, 160));
    SendMessageW(tb, TBM_SETTICFREQ, 20, 0);
    SendMessageW(tb, TBM_SETPOS, TRUE, 80);
    // The range comes before the position, so that 5 is checked against 0 to 10. UDS_SETBUDDYINT
    // then writes the value into the buddy edit.
    SendMessageW(GetDlgItem(h, 1023), UDM_SETRANGE32, 0, 10);
    SendMessageW(GetDlgItem(h, 1023), UDM_SETPOS32, 0, 5);
    // Built when the first dialog is initialized and shared by the later ones, so opening the
    // dialog again creates no further image list or source icon.
    static HIMAGELIST il = [] {
        HIMAGELIST l = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
        std::vector<uint32_t> px = iconPixels16();
        HICON icon = CreateIconFromPixels(16, 16, px.data());
        ImageList_AddIcon(l, icon);
        // The image list holds its own copy of the image, so the icon can go at once.
        DestroyIcon(icon);
        return l;
    }();
    HWND cbx = GetDlgItem(h, 1006);
    SendMessageW(cbx, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(il));
    COMBOBOXEXITEMW ce{};
    ce.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    // An index of -1 appends. The image indexes stay 0 from the initializer, which is the only
    // image in the list.
    ce.iItem = -1;
    ce.pszText = const_cast<LPWSTR>(u"C:\\Pictures");
    SendMessageW(cbx, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ce));
    SendMessageW(cbx, CB_SETCURSEL, 0, 0);
    const char16_t* tabs[] = {u"General", u"Picture", u"Audio"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<LPWSTR>(tabs[i]);
        SendMessageW(GetDlgItem(h, 1040), TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&it));
    }
    HWND lv = GetDlgItem(h, 1041);
    SendMessageW(lv, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(il));
    const char16_t* rows[] = {u"Album 1", u"Album 2", u"Monitor"};
    for (int i = 0; i < 3; ++i) {
        LVITEMW it{};
        it.mask = LVIF_TEXT | LVIF_STATE;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(rows[i]);
        // Only the middle row is selected; stateMask says which bits of state count.
        it.state = i == 1 ? LVIS_SELECTED : 0;
        it.stateMask = LVIS_SELECTED;
        SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    HWND tv = GetDlgItem(h, 1042);
    TVINSERTSTRUCTW ins{TVI_ROOT, TVI_LAST, {}};
    ins.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    ins.item.pszText = const_cast<LPWSTR>(u"My Computer");
    // Declares that the item has children, so it can show its expand button.
    ins.item.cChildren = 1;
    auto root =
        reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    const char16_t* kids[] = {u"C:\\", u"D:\\"};
    for (auto* k : kids) {
        TVINSERTSTRUCTW c{root, TVI_LAST, {}};
        c.item.mask = TVIF_TEXT;
        c.item.pszText = const_cast<LPWSTR>(k);
        SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&c));
    }
    // Comes after the children are inserted, since there is nothing to expand before that.
    SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    return FALSE;  // no focus: the picture shows no focus marks
}

HWND showEveryControl() {
    std::vector<uint32_t> px = iconPixels16();
    // Must precede createDialog, because the template refers to icon 294 in this module.
    registerIcon(kModule, 294, 16, 16, px.data());
    DialogTemplate t = everyControl();
    t.style |= WS_VISIBLE;
    HWND dlg = createDialog(kModule, t, nullptr, CALLBACK_every, 0);
    // Lets the pending paint messages through, as the callers read the pixels right afterwards.
    pumpUntilIdle();
    return dlg;
}

}  // namespace

TEST_F(UserTest, DialogWithEveryControlMatchesTheGoldenPicture) {
    HWND dlg = showEveryControl();
    ASSERT_TRUE(dlg);
    std::string out = std::filesystem::temp_directory_path() / "kv_user_every_control.png";
    ASSERT_TRUE(SaveWindowPng(dlg, out));
    std::string golden = std::string(KV_TEST_DATA) + "/every_control.png";
    // With the variable set, the new picture replaces the stored one before it is loaded, so such
    // a run compares the picture with itself.
    if (std::getenv("KV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    auto want = gdi::LoadSurfacePng(golden);
    auto got = gdi::LoadSurfacePng(out);
    ASSERT_TRUE(want) << golden;
    ASSERT_TRUE(got);
    std::string where;
    EXPECT_TRUE(samePixels(*got, *want, where)) << where << " (picture written to " << out << ")";
    DestroyWindow(dlg);
}

// A dialog's icon comes from the module once: opening the dialog again adds no icon.
TEST_F(UserTest, LoadedIconsAreSharedAndDialogsAddNone) {
    HWND first = showEveryControl();
    ASSERT_TRUE(first);
    HICON icon = LoadIconW(kModule, MAKEINTRESOURCEW(294));
    EXPECT_EQ(LoadIconW(kModule, MAKEINTRESOURCEW(294)), icon);
    // For a shared icon DestroyIcon reports success without removing it, so the next load must
    // return the same handle.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(LoadIconW(kModule, MAKEINTRESOURCEW(294)), icon);  // still there for the dialog
    // Taken while the first dialog is open, when the icon and the static image list already exist;
    // the later dialogs must not raise it.
    const size_t icons = liveIconCount();
    DestroyWindow(first);
    for (int i = 0; i < 3; ++i) {
        HWND dlg = createDialog(kModule, everyControl(), nullptr, CALLBACK_every, 0);
        ASSERT_TRUE(dlg);
        DestroyWindow(dlg);
    }
    EXPECT_EQ(liveIconCount(), icons);
}

TEST_F(UserTest, TheSameDialogOnAnXServerShowsTheBackingStore) {
    Xvfb server;
    KV_NEED(!server.display().empty()) << "Xvfb could not be started (Debian package xvfb)";
    // Opened before the dialog is created, so that the window appears on the server.
    ASSERT_TRUE(openX11Display(server.display().c_str()));
    HWND dlg = showEveryControl();
    ASSERT_TRUE(dlg);
    // Points to the window's own surface, so the comparison has to come before DestroyWindow.
    const gdi::Surface* headless = windowSurface(dlg);
    ASSERT_TRUE(headless);
    // The size is only a start; captureX11Window supplies the picture.
    gdi::Surface shown(1, 1);
    // The server answers XGetImage only after it has the pictures; XSync inside makes that so.
    ASSERT_TRUE(captureX11Window(dlg, shown));
    std::string where;
    EXPECT_TRUE(samePixels(shown, *headless, where)) << where;
    DestroyWindow(dlg);

    // With a display, a message box is a real window that a person answers (here: Enter on OK).
    int tries = 0;
    bool boxShown = false;
    // MessageBoxW blocks in its own loop, so Enter has to come from the hook, and only once the
    // box is visible. If no box turns up, the hook quits the loop after more than 100 idle calls
    // instead of letting the test hang.
    setIdleHook([&]() -> bool {
        if (HWND box = FindWindowW(nullptr, u"Camera communication"); box && IsWindowVisible(box)) {
            boxShown = true;
            pressKey(VK_RETURN);
        } else if (++tries > 100) {
            PostQuitMessage(9);
        }
        return true;
    });
    // OK is the default button of MB_OKCANCEL, so Enter answers IDOK.
    EXPECT_EQ(
        MessageBoxW(nullptr, u"The camera is busy.", u"Camera communication", MB_OKCANCEL | MB_ICONERROR),
        IDOK);
    setIdleHook(nullptr);
    EXPECT_TRUE(boxShown);
    // A box that was really shown is recorded just like one answered without a display.
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0].answer, IDOK);
    // Closed while the server object still exists; it goes at the end of the scope.
    closeX11Display();
}

}  // namespace platform::user::test
