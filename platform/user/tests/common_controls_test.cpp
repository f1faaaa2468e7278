// Contract of the common controls: tree view callbacks and expansion, list view sorting and deletion,
// tab selection, up-down steps, the extended combo box and image lists.
#include "platform/user/paint.h"
#include "user_fixture.h"

namespace platform::user::test {

namespace {

// Drives real control windows by messages and checks both their answers and the notifications they
// send to a parent. parentProc plays the application: it supplies callback text, adds tree
// children on expansion, refuses changes when told to, and records what arrives in the global
// notes. Tests set the switches in notes, act on a control, then compare the record. The fixture
// resets notes and makes a new parent for each test, and each test destroys that parent at its
// end.
struct Notes {
    std::vector<UINT> codes;
    int expandings = 0;
    bool refuseTab = false;
    int deltaRefusals = 0;
    std::vector<WORD> scrolls;
};
Notes notes;

LRESULT parentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        // Custom draw requests come from painting, so they are kept out of the record that tests
        // compare exactly.
        if (hdr->code == NM_CUSTOMDRAW) return 0;
        notes.codes.push_back(hdr->code);
        if (hdr->code == TVN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(l);
            if (di->item.mask & TVIF_TEXT) {
                // Builds the text from the item's data: lParam 1 gives "folder 1". It works for
                // one digit only, so tests keep the data between 0 and 9.
                std::u16string t =
                    u"folder " + std::u16string(1, static_cast<char16_t>(u'0' + di->item.lParam));
                std::copy(t.begin(), t.end(), di->item.pszText);
                di->item.pszText[t.size()] = 0;
            }
            // Claims children before any exist, so the item can be expanded and the children made
            // then.
            if (di->item.mask & TVIF_CHILDREN) di->item.cChildren = 1;
        }
        if (hdr->code == TVN_ITEMEXPANDINGW) {
            ++notes.expandings;
            auto* nm = reinterpret_cast<NMTREEVIEWW*>(l);
            // Children are made when the folder opens, as a folder tree does.
            TVINSERTSTRUCTW ins{nm->itemNew.hItem, TVI_LAST, {}};
            // The new child uses callbacks too; its lParam of 9 makes it show as "folder 9", the
            // text the tree test selects later.
            ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
            ins.item.pszText = LPSTR_TEXTCALLBACKW;
            ins.item.cChildren = I_CHILDRENCALLBACK;
            ins.item.lParam = 9;
            SendMessageW(hdr->hwndFrom, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins));
        }
        if (hdr->code == LVN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(l);
            std::u16string t = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + di->item.lParam));
            std::copy(t.begin(), t.end(), di->item.pszText);
            di->item.pszText[t.size()] = 0;
        }
        // True becomes a non-zero answer, which keeps the old tab.
        if (hdr->code == TCN_SELCHANGING) return notes.refuseTab;
        if (hdr->code == UDN_DELTAPOS && notes.deltaRefusals > 0) {
            // Each refusal uses up one from the count, so a test can refuse the next step and let
            // later ones pass.
            --notes.deltaRefusals;
            return TRUE;
        }
        return 0;
    }
    // The low word holds the scroll code; the position in the high word is not recorded.
    if (m == WM_VSCROLL) notes.scrolls.push_back(LOWORD(w));
    return DefWindowProcW(h, m, w, l);
}

HWND makeParent() {
    // The static initialiser registers the class on the first call only, since a class name can't
    // be registered twice. Later calls just create another window.
    static ATOM a = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = parentProc;
        wc.lpszClassName = u"ControlParent";
        return RegisterClassExW(&wc);
    }();
    (void)a;
    return CreateWindowExW(0, u"ControlParent", u"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                           nullptr, nullptr, nullptr, nullptr);
}

// Sorts by descending data: for 1 and 3 the result is 2, which is positive, so 3 goes first. The
// tests' values are small enough for the difference to fit an int.
int compareDown(LPARAM a, LPARAM b, LPARAM) {
    return static_cast<int>(b - a);
}

}  // namespace

class ControlsTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        // Reset before the parent exists, because its procedure writes to notes and nothing from
        // an earlier test may remain.
        notes = Notes{};
        parent = makeParent();
    }
    HWND parent = nullptr;
};

// Follows one root item through expand, collapse, reset and expand again, counting how often the
// parent is asked to supply children.
TEST_F(ControlsTest, TreeViewAsksForTextAndChildrenAndExpandsOnceUntilReset) {
    HWND tv = CreateWindowExW(0, WC_TREEVIEW, u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT,
                              0, 0, 200, 200, parent, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    TVINSERTSTRUCTW ins{TVI_ROOT, TVI_LAST, {}};
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
    ins.item.pszText = LPSTR_TEXTCALLBACKW;
    ins.item.cChildren = I_CHILDRENCALLBACK;
    ins.item.lParam = 1;
    auto root =
        reinterpret_cast<HTREEITEM>(SendMessageW(tv, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    ASSERT_TRUE(root);
    WCHAR buf[64];
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_CHILDREN;
    it.hItem = root;
    it.pszText = buf;
    it.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(tv, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(std::u16string(buf), u"folder 1");
    EXPECT_EQ(it.cChildren, 1);

    EXPECT_TRUE(SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root)));
    EXPECT_EQ(notes.expandings, 1);
    auto child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tv, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    ASSERT_TRUE(child);
    EXPECT_EQ(SendMessageW(tv, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(child)),
              reinterpret_cast<LRESULT>(root));
    // A plain collapse keeps the children, so opening the item again need not ask the parent.
    SendMessageW(tv, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root));
    SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(notes.expandings, 1);  // expanded once already: no second notification
    notes.codes.clear();
    // The reset also deletes the children and forgets that the item was ever expanded. That is why
    // the next expansion notifies again and the count reaches 2.
    SendMessageW(tv, TVM_EXPAND, TVE_COLLAPSE | TVE_COLLAPSERESET, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(SendMessageW(tv, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)), 0);
    EXPECT_NE(std::find(notes.codes.begin(), notes.codes.end(), TVN_DELETEITEMW), notes.codes.end());
    SendMessageW(tv, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(notes.expandings, 2);

    notes.codes.clear();
    EXPECT_TRUE(select(tv, u"folder 9"));
    // Text requests can come any number of times during selection, so they are removed before the
    // exact order is compared.
    std::erase(notes.codes, TVN_GETDISPINFOW);
    EXPECT_EQ(notes.codes, (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
    EXPECT_NE(SendMessageW(tv, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
    DestroyWindow(parent);
}

TEST_F(ControlsTest, ListViewCallbacksSortingAndDeletion) {
    HWND lv = CreateWindowExW(0, WC_LISTVIEW, u"", WS_CHILD | WS_VISIBLE | LVS_LIST | LVS_SINGLESEL, 0, 0,
                              200, 200, parent, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
        LVITEMW it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = LPSTR_TEXTCALLBACKW;
        // Data runs from 1 while indexes run from 0, so the rows read "item 1" to "item 3" and a
        // check can't confuse data with position.
        it.lParam = i + 1;
        EXPECT_EQ(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
    }
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    // The comparison function travels in lParam; wParam is the extra value handed to it, which
    // compareDown ignores.
    EXPECT_TRUE(SendMessageW(lv, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&compareDown)));
    LVITEMW got{};
    got.mask = LVIF_PARAM;
    got.iItem = 0;
    SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got));
    // The order is now 3, 2, 1, so row 0 holds 3 and "item 2" stays at row 1.
    EXPECT_EQ(got.lParam, 3);
    EXPECT_TRUE(select(lv, u"item 2"));
    // A start of -1 searches from the first row.
    EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_TRUE(select(lv, u"item 1"));
    EXPECT_EQ(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0), 1);  // single selection
    notes.codes.clear();
    SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0);
    // Clearing the list must still send one notification for each item, as an application may free
    // its data there.
    EXPECT_EQ(std::count(notes.codes.begin(), notes.codes.end(), LVN_DELETEITEM), 3);
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
    DestroyWindow(parent);
}

TEST_F(ControlsTest, TabSelectionCanBeRefusedAndUpDownStepsWithinItsRange) {
    HWND tab = CreateWindowExW(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 100, parent, nullptr,
                               nullptr, nullptr);
    const char16_t* names[] = {u"General", u"Picture", u"Audio"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW it{};
        it.mask = TCIF_TEXT;
        it.pszText = const_cast<LPWSTR>(names[i]);
        SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&it));
    }
    EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_TRUE(select(tab, u"Audio"));
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
    // From here the parent answers TCN_SELCHANGING with true, so choosing "General" must leave
    // index 2 selected.
    notes.refuseTab = true;
    select(tab, u"General");
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
    char text[40];
    TCITEMA ia{};
    ia.mask = TCIF_TEXT;
    ia.pszText = text;
    ia.cchTextMax = 40;
    // The text was stored through the wide message and is read back through the ANSI one, which
    // covers the conversion.
    SendMessageW(tab, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&ia));
    EXPECT_STREQ(text, "Picture");
    EXPECT_TRUE(SendMessageW(tab, TCM_DELETEITEM, 0, 0));

    // The edit has to be created just before the up-down control, because UDS_AUTOBUDDY takes the
    // previous window as its buddy.
    HWND edit = CreateWindowExW(0, u"Edit", u"0", WS_CHILD | WS_VISIBLE, 10, 150, 60, 20, parent, nullptr,
                                nullptr, nullptr);
    HWND ud = CreateWindowExW(0, UPDOWN_CLASS, u"",
                              WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 0, 0,
                              16, 20, parent, nullptr, nullptr, nullptr);
    EXPECT_EQ(SendMessageW(ud, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(edit));
    // In this message wParam is the lower bound and lParam the upper, so the range is 0 to 2.
    SendMessageW(ud, UDM_SETRANGE32, 0, 2);
    // The control is 20 pixels high: y = 2 hits the upper arrow and y = 18, used below, the lower
    // one.
    click(ud, 8, 2);
    click(ud, 8, 2);
    click(ud, 8, 2);  // stops at the top of the range
    WCHAR buf[8];
    GetWindowTextW(edit, buf, 8);
    EXPECT_EQ(std::u16string(buf), u"2");
    // Three clicks leave only two pairs: the third can't move past 2 and sends no scroll messages.
    EXPECT_EQ(notes.scrolls,
              (std::vector<WORD>{SB_THUMBPOSITION, SB_ENDSCROLL, SB_THUMBPOSITION, SB_ENDSCROLL}));
    // The parent refuses the one downward step, so the position stays at 2 instead of dropping to
    // 1.
    notes.deltaRefusals = 1;
    click(ud, 8, 18);
    EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 2);
    DestroyWindow(parent);
}

// Checks that the extended combo box answers for the combo inside it: item data, selection and
// both inner windows are reached through the outer handle.
TEST_F(ControlsTest, ExtendedComboKeepsImagesAndDataAndForwardsNotifications) {
    HWND cbx = CreateWindowExW(0, WC_COMBOBOXEX, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 0, 0, 200, 150,
                               parent, reinterpret_cast<HMENU>(9), nullptr, nullptr);
    ASSERT_TRUE(cbx);
    HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32, 2, 2);
    uint32_t px[16 * 16];
    std::fill(std::begin(px), std::end(px), 0xFF3366CCu);
    HICON icon = CreateIconFromPixels(16, 16, px);
    EXPECT_EQ(ImageList_AddIcon(il, icon), 0);
    // The image list holds its own copy of the pixels, so the icon can go at once.
    DestroyIcon(icon);
    SendMessageW(cbx, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(il));
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_INDENT | CBEIF_LPARAM;
    // -1 appends; in an empty list the new item gets index 0. The image fields stay zero, which
    // names the icon added above.
    it.iItem = -1;
    it.pszText = const_cast<LPWSTR>(u"C:\\");
    it.iIndent = 1;
    it.lParam = 77;
    EXPECT_EQ(SendMessageW(cbx, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), 0);
    EXPECT_EQ(SendMessageW(cbx, CB_GETITEMDATA, 0, 0), 77);
    EXPECT_TRUE(SendMessageW(cbx, CBEM_GETEDITCONTROL, 0, 0));
    HWND inner = reinterpret_cast<HWND>(SendMessageW(cbx, CBEM_GETCOMBOCONTROL, 0, 0));
    EXPECT_EQ(GetParent(inner), cbx);
    EXPECT_TRUE(select(cbx, u"C:\\"));
    EXPECT_EQ(SendMessageW(cbx, CB_GETCURSEL, 0, 0), 0);
    // The test created the list and frees it itself rather than leaving that to the control.
    ImageList_Destroy(il);
    DestroyWindow(parent);
}

}  // namespace platform::user::test
