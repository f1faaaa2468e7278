// Contract of dialogs and controls: templates, the modal loop, radio groups, trackbar tracking, edits,
// combos.
#include "platform/user/dialog.h"

#include "user_fixture.h"

namespace platform::user::test {

namespace {

// Runs a nine-control dialog through the window layer with simulated input and checks what the
// controls do and what they report to their parent. pageTemplate supplies the dialog,
// CALLBACK_page notes incoming messages in the global seen, and the tests act first and read seen
// afterwards. DialogTest::SetUp replaces seen, so its counts start at zero in every test. The
// control tests create the dialog modeless and destroy it themselves. The modal test sits inside
// DialogBoxParamW until the dialog ends, so it has to act from the idle hook.
DialogItem item(WORD cls, const char16_t* text, DWORD id, DWORD style, short x, short y, short cx, short cy) {
    DialogItem it;
    it.className.ordinal = cls;
    it.title.text = text;
    it.id = id;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
}

// A window class in a template is either an ordinal or a name, so the ordinal stays 0 wherever the
// name is set.
DialogItem named(const char16_t* cls, const char16_t* text, DWORD id, DWORD style, short x, short y, short cx,
                 short cy) {
    DialogItem it = item(0, text, id, style, x, y, cx, cy);
    it.className.ordinal = 0;
    it.className.text = cls;
    return it;
}

// A page like the camera's: two radio groups, a slider, a list, buttons.
DialogTemplate pageTemplate() {
    DialogTemplate t;
    // DS_SETFONT has to be set for the point size and face below to be part of the binary
    // template.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME;
    t.cx = 200, t.cy = 120;
    t.title = u"Settings";
    t.pointSize = 8;
    t.face = u"Verdana";
    // Order matters here. A radio group runs from a control with WS_GROUP up to the next one with
    // it, so 1003 and 1004 form one group, 1007 and 1008 another, and the trackbar's WS_GROUP
    // closes the second. The round-trip test also picks items 4 and 7 by index.
    t.items = {
        item(0x80, u"On", 1003, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 10, 40, 10),
        item(0x80, u"Off", 1004, BS_AUTORADIOBUTTON, 60, 10, 40, 10),
        item(0x80, u"On", 1007, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 25, 40, 10),
        item(0x80, u"Off", 1008, BS_AUTORADIOBUTTON, 60, 25, 40, 10),
        named(TRACKBAR_CLASS, u"", 1031, TBS_AUTOTICKS | WS_TABSTOP | WS_GROUP, 10, 40, 120, 14),
        item(0x85, u"", 1005, CBS_DROPDOWNLIST | WS_TABSTOP, 10, 60, 90, 40),
        item(0x81, u"", 1020, ES_AUTOHSCROLL | WS_TABSTOP, 110, 60, 80, 12),
        item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 90, 100, 50, 14),
        item(0x80, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 145, 100, 50, 14),
    };
    return t;
}

struct Seen {
    std::vector<std::pair<WORD, LONG>> scrolls;  // code, position
    std::vector<std::pair<int, WORD>> commands;  // id, code
    int timers = 0;
    int posted = 0;
    int customDraws = 0;
};
// Global because a dialog procedure is a plain function and cannot capture a test's locals.
Seen seen;

// TRUE marks a message as handled; FALSE leaves it to the dialog's default processing.
INT_PTR CALLBACK_page(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case WM_INITDIALOG:
            // Without a callback the ticks arrive as WM_TIMER in this procedure. At 250 ms, an
            // advance of 1000 ms gives four of them.
            SetTimer(h, 33, 250, nullptr);
            return TRUE;
        case WM_TIMER:
            ++seen.timers;
            return TRUE;
        case WM_APP:
            ++seen.posted;
            return TRUE;
        case WM_HSCROLL:
            // The position is asked from the control, because the scroll message itself has only
            // 16 bits for it and the trackbar test goes up to 100000.
            seen.scrolls.emplace_back(
                LOWORD(w), static_cast<LONG>(SendMessageW(reinterpret_cast<HWND>(l), TBM_GETPOS, 0, 0)));
            return TRUE;
        case WM_NOTIFY:
            if (reinterpret_cast<NMHDR*>(l)->code == NM_CUSTOMDRAW) ++seen.customDraws;
            return FALSE;
        case WM_COMMAND:
            seen.commands.emplace_back(LOWORD(w), HIWORD(w));
            // The id becomes the dialog's result, which is how DialogBoxParamW comes to return
            // IDCANCEL.
            if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(h, LOWORD(w));
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

class DialogTest : public UserTest {
  protected:
    void SetUp() override {
        UserTest::SetUp();
        seen = Seen{};
    }
};

TEST_F(DialogTest, TemplateRoundTripsThroughTheBinaryForm) {
    DialogTemplate t = pageTemplate();
    std::vector<uint8_t> bytes = serializeDialogTemplate(t);
    auto back = parseDialogTemplate(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, t.title);
    EXPECT_EQ(back->face, u"Verdana");
    ASSERT_EQ(back->items.size(), t.items.size());
    EXPECT_EQ(back->items[4].className.text, TRACKBAR_CLASS);
    EXPECT_EQ(back->items[0].className.ordinal, 0x80);
    EXPECT_EQ(back->items[7].id, static_cast<DWORD>(IDOK));
    // Serializing the parsed copy again also covers the fields that are not compared one by one
    // above.
    EXPECT_EQ(serializeDialogTemplate(*back), bytes);
    // Every prefix tried is shorter than the whole and must be refused, starting with the empty
    // one. Steps of 7 make the cuts fall at changing alignments: 0, 7, 14, 21.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
        EXPECT_FALSE(parseDialogTemplate(std::span(bytes.data(), cut))) << cut;
}

TEST_F(DialogTest, ModalLoopKeepsTimersAndPostsRunningAndEndsOnEscapeFromAnyWindow) {
    HWND owner = CreateWindowExW(0, recordingClass(), u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                 300, nullptr, nullptr, nullptr, nullptr);
    HWND other = CreateWindowExW(0, recordingClass(), u"Other", WS_POPUP | WS_VISIBLE, 500, 0, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    registerDialogTemplate(nullptr, 107, 1033, pageTemplate());
    int step = 0;
    // DialogBoxParamW below does not return while the dialog is open, so the hook acts from within
    // its loop: the first call posts and moves the clock, the next one presses Escape.
    setIdleHook([&]() -> bool {
        HWND dlg = FindWindowW(nullptr, u"Settings");
        EXPECT_TRUE(dlg);
        if (!dlg) {
            // Ends the loop if the dialog never came up, so the test fails instead of hanging.
            PostQuitMessage(0);
            return true;
        }
        EXPECT_FALSE(IsWindowEnabled(owner));
        switch (step++) {
            case 0:
                PostMessageW(dlg, WM_APP, 0, 0);
                // Four periods of the 250 ms timer, matched by the exact count of 4 below.
                advanceTime(1000);
                break;
            default:
                // Escape pressed while another window of the thread has the focus.
                SetFocus(other);
                pressKey(VK_ESCAPE);
                break;
        }
        return true;
    });
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(107), owner, CALLBACK_page, 0);
    // The hook refers to locals of this test by reference, so it must go before they do.
    setIdleHook(nullptr);
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(seen.timers, 4);
    EXPECT_EQ(seen.posted, 1);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(FindWindowW(nullptr, u"Settings"));
}

TEST_F(DialogTest, RadioGroupsAreExclusiveWithinTheirGroupOnly) {
    HWND dlg = createDialog(nullptr, pageTemplate(), nullptr, CALLBACK_page, 0);
    ASSERT_TRUE(dlg);
    // The template has no WS_VISIBLE, so the dialog must be shown before it is clicked.
    ShowWindow(dlg, SW_SHOW);
    // Starts with 1003 checked in the first group and 1008 in the second, so a click on 1004 must
    // change the first group and leave the second.
    CheckRadioButton(dlg, 1003, 1004, 1003);
    CheckRadioButton(dlg, 1007, 1008, 1008);
    click(GetDlgItem(dlg, 1004), 5, 5);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1008), BST_CHECKED);  // the other group is left alone
    ASSERT_FALSE(seen.commands.empty());
    EXPECT_EQ(seen.commands.back(), (std::pair<int, WORD>{1004, BN_CLICKED}));
    click(GetDlgItem(dlg, 1007), 5, 5);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1007), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1008), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_CHECKED);
    // Arrow keys move within the group and check the radio button they land on.
    SetFocus(GetDlgItem(dlg, 1003));
    // The key message is built by hand and given straight to IsDialogMessageW; TRUE means the
    // dialog used it up.
    MSG m{GetDlgItem(dlg, 1003), WM_KEYDOWN, VK_RIGHT, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dlg, &m));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1004));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, TrackbarSendsThumbTrackWhileDraggingThenPositionAndEnd) {
    HWND dlg = createDialog(nullptr, pageTemplate(), nullptr, CALLBACK_page, 0);
    ShowWindow(dlg, SW_SHOW);
    HWND tb = GetDlgItem(dlg, 1031);
    // The two ends go in separate messages because TBM_SETRANGE packs both into 16-bit halves.
    SendMessageW(tb, TBM_SETRANGEMIN, FALSE, -100000);
    SendMessageW(tb, TBM_SETRANGEMAX, TRUE, 100000);  // beyond 16 bits
    SendMessageW(tb, TBM_SETPOS, TRUE, 0);
    EXPECT_EQ(SendMessageW(tb, TBM_GETRANGEMIN, 0, 0), -100000);
    EXPECT_FALSE(SendMessageW(tb, TBM_SETTIC, 0, 200000));
    EXPECT_TRUE(SendMessageW(tb, TBM_SETTIC, 0, 50000));
    RECT thumb;
    SendMessageW(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The middle of the thumb, so that the press takes hold of the thumb and not the channel
    // beside it.
    POINT from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    RECT cr;
    GetClientRect(tb, &cr);
    drag(tb, from, POINT{cr.right - 2, from.y}, 4);
    ASSERT_GE(seen.scrolls.size(), 3u);
    // All but the last two entries must be tracking codes. Writing i + 2 < size avoids an unsigned
    // subtraction; with six entries it checks 0 to 3.
    for (size_t i = 0; i + 2 < seen.scrolls.size(); ++i) EXPECT_EQ(seen.scrolls[i].first, TB_THUMBTRACK);
    EXPECT_EQ(seen.scrolls[seen.scrolls.size() - 2].first, TB_THUMBPOSITION);
    EXPECT_EQ(seen.scrolls.back().first, TB_ENDTRACK);
    EXPECT_EQ(seen.scrolls.back().second, 100000);
    // The drag only goes right, so the reported position may never fall.
    for (size_t i = 1; i < seen.scrolls.size(); ++i)
        EXPECT_GE(seen.scrolls[i].second, seen.scrolls[i - 1].second);
    // Painting tells the parent through custom-draw notifications.
    seen.customDraws = 0;
    InvalidateRect(tb, nullptr, TRUE);
    UpdateWindow(dlg);
    EXPECT_GE(seen.customDraws, 1);
    // Keys: a line step and its end.
    seen.scrolls.clear();
    SetFocus(tb);
    pressKey(VK_LEFT);
    ASSERT_EQ(seen.scrolls.size(), 2u);
    // One line step down from the 100000 where the drag ended.
    EXPECT_EQ(seen.scrolls[0], (std::pair<WORD, LONG>{TB_LINEUP, 99999}));
    EXPECT_EQ(seen.scrolls[1].first, TB_ENDTRACK);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, EditSelectionClipboardUndoAndPassword) {
    HWND dlg = createDialog(nullptr, pageTemplate(), nullptr, CALLBACK_page, 0);
    ShowWindow(dlg, SW_SHOW);
    HWND e = GetDlgItem(dlg, 1020);
    type(e, u"hello");
    WCHAR buf[64];
    GetWindowTextW(e, buf, 64);
    EXPECT_EQ(std::u16string(buf), u"hello");
    // The end is exclusive: 1 to 3 in "hello" is "el".
    SendMessageW(e, EM_SETSEL, 1, 3);
    DWORD a = 0, b = 0;
    SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    // Leaves "hlo" in the edit and "el" on the clipboard; pasted at the start, that gives "elhlo".
    SendMessageW(e, WM_CUT, 0, 0);
    SendMessageW(e, EM_SETSEL, 0, 0);
    SendMessageW(e, WM_PASTE, 0, 0);
    GetWindowTextW(e, buf, 64);
    EXPECT_EQ(std::u16string(buf), u"elhlo");
    // Takes back the paste alone, not the cut before it.
    EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
    GetWindowTextW(e, buf, 64);
    EXPECT_EQ(std::u16string(buf), u"hlo");
    // A password edit never gives its text to the clipboard.
    SendMessageW(e, EM_SETPASSWORDCHAR, u'*', 0);
    SendMessageW(e, EM_SETSEL, 0, -1);
    SendMessageW(e, WM_COPY, 0, 0);
    // A start of -1 drops the selection, so the paste adds to the text instead of replacing it.
    // The result "hlo" plus "el" shows that the clipboard still holds the earlier cut; a copy that
    // worked would have given "hlohlo".
    SendMessageW(e, EM_SETSEL, -1, 0);
    SendMessageW(e, WM_PASTE, 0, 0);
    GetWindowTextW(e, buf, 64);
    EXPECT_EQ(std::u16string(buf), u"hloel");
    int changes = 0;
    for (auto& c : seen.commands) changes += c.first == 1020 && c.second == EN_CHANGE;
    // Five typed letters, a cut, two pastes and an undo change the text nine times; the test asks
    // only for a lower bound.
    EXPECT_GE(changes, 5);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ComboSelectionByUserAndByMessage) {
    HWND dlg = createDialog(nullptr, pageTemplate(), nullptr, CALLBACK_page, 0);
    ShowWindow(dlg, SW_SHOW);
    HWND cb = GetDlgItem(dlg, 1005);
    // Added as narrow strings, then selected by wide text and read back narrow, so the conversion
    // is covered both ways.
    SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("        Europe (50 Hz)"));
    SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("        U.S.     (60 Hz)"));
    EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 5, 0), CB_ERR);  // out of range: no selection
    EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), -1);
    // Drops earlier notifications, so the exact list of codes below comes from the user's
    // selection only.
    seen.commands.clear();
    EXPECT_TRUE(select(cb, u"        U.S.     (60 Hz)"));
    EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 1);
    std::vector<WORD> codes;
    for (auto& c : seen.commands)
        if (c.first == 1005) codes.push_back(c.second);
    EXPECT_EQ(codes, (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    char text[64];
    // The length without the terminator: 8 spaces and 14 characters of text.
    EXPECT_EQ(SendMessageA(cb, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)), 22);
    EXPECT_EQ(std::string(text), "        Europe (50 Hz)");
    EXPECT_FALSE(select(cb, u"nothing"));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, MessageBoxesAreRecordedAndAnswered) {
    // With no handler set, the box is answered with IDOK.
    EXPECT_EQ(MessageBoxA(nullptr, "Cannot open the camera", "Camera communication", MB_ICONERROR), IDOK);
    setMessageBoxHandler([](const MessageBoxRecord&) { return IDNO; });
    EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Album", MB_YESNO), IDNO);
    setMessageBoxHandler(nullptr);
    // SetUp empties the record, so these two calls are all it holds.
    auto boxes = messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, u"Camera communication");
    EXPECT_EQ(boxes[0].type, MB_ICONERROR);
    EXPECT_EQ(boxes[1].answer, IDNO);
}

}  // namespace platform::user::test
