// The printer properties dialog.
#include "platform/print/properties_dialog.h"

#include <algorithm>

#include "platform/base/utf16.h"
#include "platform/user/dialog.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace platform::print {

namespace {

namespace u = platform::user;

// Builds the dialog template in memory, runs it modally over the caller's window and hands back
// the edited settings. RunPropertiesDialog passes a Session to dialogProc through the lParam of
// WM_INITDIALOG, and the procedure keeps the pointer in DWLP_USER for later messages. Choices go
// into a copy of the DEVMODE that replaces the caller's record after OK. The Session and the copy
// live on the stack of RunPropertiesDialog, so the window must be gone before it returns.
struct Session {
    const PrinterConfig* printer;
    DEVMODEA* devMode;
};

u::DialogItem item(WORD classOrdinal, const std::u16string& text, DWORD style, short x, short y, short cx,
                   short cy, DWORD id) {
    u::DialogItem i;
    i.className.ordinal = classOrdinal;
    i.title.text = text;
    i.style = u::WS_CHILD | u::WS_VISIBLE | style;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy;
    i.id = id;
    return i;
}

INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer, hence the test of
    // `s` at WM_COMMAND.
    auto* s = reinterpret_cast<Session*>(u::GetWindowLongPtrW(dialog, u::DWLP_USER));
    if (message == u::WM_INITDIALOG) {
        u::SetWindowLongPtrW(dialog, u::DWLP_USER, lParam);
        s = reinterpret_cast<Session*>(lParam);
        HWND papers = u::GetDlgItem(dialog, kPropertiesPaper);
        // Entries are added in the order of the paper list to a box without a sorting style, so a
        // box index is also a paper index; OK relies on that. A paper id not in the list selects
        // the first entry.
        int selected = 0;
        for (size_t i = 0; i < s->printer->papers.size(); ++i) {
            std::u16string name = base::toUtf16(s->printer->papers[i].name);
            u::SendMessageW(papers, u::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            if (s->printer->papers[i].id == s->devMode->dmPaperSize) selected = static_cast<int>(i);
        }
        u::SendMessageW(papers, u::CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        bool landscape = s->devMode->dmOrientation == DMORIENT_LANDSCAPE;
        u::CheckRadioButton(dialog, kPropertiesPortrait, kPropertiesLandscape,
                            landscape ? kPropertiesLandscape : kPropertiesPortrait);
        u::SetDlgItemInt(dialog, kPropertiesCopies, static_cast<UINT>(std::max<int>(s->devMode->dmCopies, 1)),
                         FALSE);
        return TRUE;
    }
    if (message == u::WM_COMMAND && s) {
        int id = LOWORD(wParam);
        if (id == u::IDOK) {
            LRESULT paper = u::SendMessageW(u::GetDlgItem(dialog, kPropertiesPaper), u::CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative value when nothing is selected, as with an empty paper
            // list; the paper then stays as it was.
            if (paper >= 0 && static_cast<size_t>(paper) < s->printer->papers.size()) {
                s->devMode->dmPaperSize = s->printer->papers[static_cast<size_t>(paper)].id;
                s->devMode->dmFields |= DM_PAPERSIZE;
            }
            s->devMode->dmOrientation =
                u::IsDlgButtonChecked(dialog, kPropertiesLandscape) ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
            BOOL ok = FALSE;
            UINT copies = u::GetDlgItemInt(dialog, kPropertiesCopies, &ok, FALSE);
            // An empty or out-of-range number keeps the earlier count, and the dialog still
            // closes. The upper limit fits a SHORT.
            if (ok && copies >= 1 && copies <= 9999) s->devMode->dmCopies = static_cast<SHORT>(copies);
            s->devMode->dmFields |= DM_ORIENTATION | DM_COPIES;
            u::EndDialog(dialog, u::IDOK);
            return TRUE;
        }
        if (id == u::IDCANCEL) {
            u::EndDialog(dialog, u::IDCANCEL);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace

int RunPropertiesDialog(HWND window, const PrinterConfig& printer, DEVMODEA& devMode) {
    u::DialogTemplate t;
    t.style = u::WS_POPUP | u::WS_CAPTION | u::WS_SYSMENU | u::DS_MODALFRAME | u::DS_SETFONT | u::DS_CENTER;
    t.cx = 200, t.cy = 110;
    t.title = base::toUtf16(printer.name) + u" Properties";
    t.pointSize = 8;
    t.face = u"MS Shell Dlg";
    constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kCombo = 0x85;
    // The labels are not looked up by id, so both share 0xFFFF.
    t.items.push_back(item(kStatic, u"Paper:", 0, 8, 10, 50, 10, 0xFFFF));
    // The height of 100 includes the list that drops down.
    t.items.push_back(item(kCombo, u"", u::CBS_DROPDOWNLIST | u::WS_VSCROLL | u::WS_TABSTOP, 60, 8, 130, 100,
                           kPropertiesPaper));
    // WS_GROUP starts the radio group that Landscape joins by not having it, so checking one
    // clears the other.
    t.items.push_back(item(kButton, u"Portrait", u::BS_AUTORADIOBUTTON | u::WS_GROUP | u::WS_TABSTOP, 8, 30,
                           90, 12, kPropertiesPortrait));
    t.items.push_back(
        item(kButton, u"Landscape", u::BS_AUTORADIOBUTTON, 100, 30, 90, 12, kPropertiesLandscape));
    t.items.push_back(item(kStatic, u"Copies:", 0, 8, 54, 50, 10, 0xFFFF));
    t.items.push_back(
        item(kEdit, u"", u::ES_NUMBER | u::WS_BORDER | u::WS_TABSTOP, 60, 52, 40, 14, kPropertiesCopies));
    t.items.push_back(item(kButton, u"OK", u::BS_DEFPUSHBUTTON | u::WS_TABSTOP, 86, 88, 50, 14, u::IDOK));
    t.items.push_back(
        item(kButton, u"Cancel", u::BS_PUSHBUTTON | u::WS_TABSTOP, 142, 88, 50, 14, u::IDCANCEL));
    DEVMODEA edited = devMode;
    Session session{&printer, &edited};
    HWND dialog = u::createDialog(nullptr, t, window, dialogProc, reinterpret_cast<LPARAM>(&session));
    if (!dialog) return u::IDCANCEL;
    INT_PTR result = u::runModal(dialog, window);
    // The window may already be destroyed when the modal loop ends.
    if (u::IsWindow(dialog)) u::DestroyWindow(dialog);
    if (result == u::IDOK) devMode = edited;
    // Any result other than IDOK, a failure included, is reported as a cancel.
    return result == u::IDOK ? u::IDOK : u::IDCANCEL;
}

}  // namespace platform::print
