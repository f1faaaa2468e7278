// Dialogs: creation from templates in dialog units, the dialog manager's keyboard, modal loops.
//
// Creation order: the dialog window (hidden), WM_SETFONT, each control in template order (z-order and tab
// order follow it) with WM_SETFONT, WM_INITDIALOG (focus to the first tab stop when it answers TRUE),
// then ShowWindow for a WS_VISIBLE template.
#include "platform/user/dialog.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/paint.h"
#include "platform/user/screen.h"
#include "platform/user/window_internal.h"
#include "platform/win32/resource.h"

namespace platform::user {

using namespace detail;
namespace g = platform::gdi;

namespace {

// Marks the high word of a DM_GETDEFID answer, so that a real id can be told from the plain 0 that
// means no default button.
constexpr LRESULT DC_HASDEFID = 0x534B;

// Per-dialog state, attached to the window as its control data during WM_NCCREATE. The ended flag
// and the result are how EndDialog talks to the loop in runModal, which reads them before it
// destroys the window.
struct DialogState : ControlState {
    bool ended = false;
    INT_PTR result = 0;
    HFONT font = nullptr;
    // Set for a font created from the template. The stock font is shared and must not be deleted,
    // so it leaves this false.
    bool ownFont = false;
    SIZE units{6, 13};
    HWND lastFocus = nullptr;
    int defId = 0;
    ~DialogState() override {
        if (ownFont) g::DeleteObject(font);
    }
};

// Carries the dialog procedure from createDialog into WM_NCCREATE, which arrives inside
// CreateWindowExW before the caller has a handle to attach it to. It is per thread because that
// message runs on the creating thread.
thread_local DLGPROC pendingProc = nullptr;
thread_local LANGID uiLanguage = 0;  // 0: the process's UI language (platform/win32)

DialogState* dialogState(HWND hwnd) {
    return controlOf<DialogState>(hwnd);
}

// Maps the predefined class ordinals of the dialog template format to class names. Null for any
// other ordinal makes createDialog skip the control.
LPCWSTR ordinalClass(WORD ordinal) {
    switch (ordinal) {
        case 0x80:
            return u"Button";
        case 0x81:
            return u"Edit";
        case 0x82:
            return u"Static";
        case 0x83:
            return u"ListBox";
        case 0x84:
            return u"ScrollBar";
        case 0x85:
            return u"ComboBox";
        default:
            return nullptr;
    }
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush;
// for others it merely says whether the message was handled.
bool returnsDirect(UINT msg) {
    switch (msg) {
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

HWND firstTabStop(HWND dialog) {
    // With no starting control the search begins at the first child, and null comes back when
    // nothing can take the focus.
    return GetNextDlgTabItem(dialog, nullptr, FALSE);
}

}  // namespace

SIZE dialogBaseUnits(HFONT font) {
    HDC hdc = g::CreateScreenDC();
    g::SelectObject(hdc, font ? font : g::GetStockObject(g::DEFAULT_GUI_FONT));
    g::TEXTMETRICW tm{};
    g::GetTextMetricsW(hdc, &tm);
    SIZE sz{};
    const char16_t* alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    g::GetTextExtentPoint32W(hdc, alphabet, 52, &sz);
    g::DeleteDC(hdc);
    // Average width over the 52 letters, rounded to the nearest pixel by halving width / 26 after
    // adding one. A width of 338 gives 13, then 14 / 2 = 7. If measuring fails, the units fall
    // back to 6 by 13.
    LONG cx = (sz.cx / 26 + 1) / 2;
    return SIZE{cx > 0 ? cx : 6, tm.tmHeight > 0 ? tm.tmHeight : 13};
}

LONG GetDialogBaseUnits() {
    SIZE s = dialogBaseUnits(nullptr);
    return MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    DialogState* d = dialogState(dialog);
    if (!d || !rect) return FALSE;
    // One horizontal dialog unit is a quarter of the base width and one vertical unit an eighth of
    // the base height. Multiplying before dividing keeps precision: with a base width of 6, 50
    // units give 300 / 4 = 75 pixels.
    rect->left = rect->left * d->units.cx / 4;
    rect->right = rect->right * d->units.cx / 4;
    rect->top = rect->top * d->units.cy / 8;
    rect->bottom = rect->bottom * d->units.cy / 8;
    return TRUE;
}

LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        if (Window* w = find(hwnd)) {
            // Existing control data is kept, so state that is already attached is not replaced.
            if (!w->control) w->control = std::make_unique<DialogState>();
            if (pendingProc) SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(pendingProc));
            // Cleared at once so that another dialog created while this one is being built does
            // not inherit the procedure.
            pendingProc = nullptr;
        }
    }
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    if (proc) {
        // Reset before each call so that an old result is not returned by mistake. A message sent
        // to the same dialog from inside the procedure resets it too, so a handler must set
        // DWLP_MSGRESULT after such calls.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hwnd, msg, wParam, lParam);
        // The procedure may have destroyed the dialog, after which neither its window data nor its
        // state may be touched.
        if (!IsWindow(hwnd)) return r;
        if (r) {
            if (returnsDirect(msg)) return r;
            return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
        }
    }
    DialogState* d = dialogState(hwnd);
    switch (msg) {
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            // Closing acts like pressing Cancel. A disabled Cancel button blocks it, while a
            // dialog without one still receives IDCANCEL, with a null control handle.
            if (!cancel || IsWindowEnabled(cancel))
                PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case DM_GETDEFID:
            // An id set through DM_SETDEFID wins; otherwise the first descendant drawn as a
            // default push button supplies it.
            if (d && d->defId) return MAKELONG(static_cast<WORD>(d->defId), DC_HASDEFID);
            for (HWND c : descendants(hwnd))
                if (Window* cw = find(c);
                    cw && cw->cls->name == u"Button" && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELONG(static_cast<WORD>(cw->id), DC_HASDEFID);
            return 0;
        case DM_SETDEFID:
            if (d) d->defId = static_cast<int>(wParam);
            return TRUE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // The focus is remembered on deactivation so that returning to the dialog resumes
                // at the same control.
                if (d) d->lastFocus = GetFocus();
            } else {
                // The remembered control may be gone by now, so it is used only while it is still
                // inside this dialog.
                HWND to =
                    d && d->lastFocus && IsChild(hwnd, d->lastFocus) ? d->lastFocus : firstTabStop(hwnd);
                SetFocus(to ? to : hwnd);
            }
            return 0;
        case WM_SETFOCUS: {
            HWND to = firstTabStop(hwnd);
            // The dialog window passes the focus on to a control, and keeps it itself when no
            // control can take it.
            if (to) SetFocus(to);
            return 0;
        }
        case WM_SETFONT:
            if (d) d->font = reinterpret_cast<HFONT>(wParam);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(d ? d->font : nullptr);
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Builds the dialog and its controls and returns null if creation fails or a handler destroys the
// dialog on the way. The procedure can receive messages before this returns, so it must not rely
// on the caller having stored the handle.
HWND createDialog(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
    HFONT font = nullptr;
    bool own = false;
    if ((t.style & DS_SETFONT) && t.pointSize) {
        g::LOGFONTW lf{};
        // Points to pixels at 96 per inch, with 36 added to round to nearest: 8 points give 804 /
        // 72 = 11. The negative sign asks for character height without internal leading.
        lf.lfHeight = -static_cast<LONG>((t.pointSize * 96 + 36) / 72);
        lf.lfWeight = t.weight ? t.weight : g::FW_NORMAL;
        lf.lfItalic = t.italic;
        // At most LF_FACESIZE - 1 characters are copied, so the zeroed structure keeps its
        // terminator.
        std::copy_n(t.face.begin(), std::min<size_t>(t.face.size(), g::LF_FACESIZE - 1), lf.lfFaceName);
        font = g::CreateFontIndirectW(&lf);
        own = font != nullptr;
    }
    if (!font) font = static_cast<HFONT>(g::GetStockObject(g::DEFAULT_GUI_FONT));
    SIZE u = dialogBaseUnits(font);
    auto px = [&](int v) { return v * u.cx / 4; };
    auto py = [&](int v) { return v * u.cy / 8; };

    // The window stays hidden until the controls exist and WM_INITDIALOG has run, so the user does
    // not see it being filled.
    DWORD style = t.style & ~WS_VISIBLE;
    RECT r{0, 0, px(t.cx), py(t.cy)};
    // Template sizes describe the client area, so the rectangle is grown by the frame before it is
    // used as a window size.
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    int x = px(t.x), y = py(t.y);
    if (!(style & WS_CHILD)) {
        // Popup dialogs are placed relative to the owner's client area unless DS_ABSALIGN.
        if (parent && !(style & DS_ABSALIGN)) {
            POINT o{0, 0};
            ClientToScreen(parent, &o);
            x += o.x;
            y += o.y;
        }
        // Centering replaces the position computed above. It uses the parent's top-level window,
        // or the work area when there is no parent: a 400-pixel dialog over a parent spanning 100
        // to 900 starts at 100 + (800 - 400) / 2 = 300.
        if (style & DS_CENTER) {
            RECT area = screenConfig().workArea;
            if (parent) GetWindowRect(GetAncestor(parent, GA_ROOT), &area);
            x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
            y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
        }
    }
    LPCWSTR cls = u"#32770";
    if (!t.className.text.empty()) cls = t.className.text.c_str();
    pendingProc = proc;
    HWND dlg = CreateWindowExW(t.exStyle, cls, t.title.c_str(), style, x, y, r.right - r.left,
                               r.bottom - r.top, parent, nullptr, instance, nullptr);
    // Cleared again in case creation failed early or a private class did not pass WM_NCCREATE to
    // DefDlgProcW; otherwise the next dialog would pick it up.
    pendingProc = nullptr;
    if (!dlg) {
        if (own) g::DeleteObject(font);
        return nullptr;
    }
    if (DialogState* d = dialogState(dlg)) {
        d->font = font;
        d->ownFont = own;
        d->units = u;
    } else if (own) {
        g::DeleteObject(font);  // a private class without the dialog state: font unused
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    for (const DialogItem& it : t.items) {
        LPCWSTR itemClass =
            it.className.isOrdinal() ? ordinalClass(it.className.ordinal) : it.className.text.c_str();
        if (!itemClass) continue;
        // An ordinal title names an icon resource and not text, so the control starts with empty
        // text and is given the icon below.
        LPCWSTR title = it.title.isOrdinal() ? u"" : it.title.text.c_str();
        const void* data = it.creationData.empty() ? nullptr : it.creationData.data();
        HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, title, it.style | WS_CHILD,
                                 px(it.x), py(it.y), px(it.cx), py(it.cy), dlg,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), instance,
                                 const_cast<void*>(data));
        // Creating a control can run program code that closes the dialog, so its existence is
        // checked before going on.
        if (!IsWindow(dlg)) return nullptr;
        if (!c)
            continue;  // the platform skips a control it cannot create only without DS_NOFAILCREATE; keep
                       // going
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        if (it.title.isOrdinal()) {
            HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(it.title.ordinal));
            SendMessageW(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    }
    HWND focus = firstTabStop(dlg);
    // WM_INITDIALOG may destroy the dialog or the chosen control, so both are tested again after
    // it returns and before the focus moves.
    if (SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param) && IsWindow(dlg) && focus &&
        IsWindow(focus) && (t.style & WS_VISIBLE))
        SetFocus(focus);
    if (!IsWindow(dlg)) return nullptr;
    if (t.style & WS_VISIBLE) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    automationWindowCreated(dlg);
    return dlg;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    if (!tmpl) return nullptr;
    // The binary template's size is not passed; the parser is given a generous bound it checks against.
    auto parsed = parseDialogTemplate(std::span(reinterpret_cast<const uint8_t*>(tmpl), size_t{1} << 20));
    if (!parsed) return nullptr;
    return createDialog(instance, *parsed, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    // The same language steers both lookups below: parsed templates, found by ordinal, and then
    // the module's resources.
    LANGID language = GetThreadUILanguage();
    if (IS_INTRESOURCE(name))
        if (const DialogTemplate* t =
                findDialogTemplate(instance, static_cast<WORD>(reinterpret_cast<uintptr_t>(name)), language))
            return createDialog(instance, *t, parent, proc, param);
    // Otherwise the module's resource bundle, in the same language order.
    HRSRC res = win32::FindResourceExW(instance, win32::RT_DIALOG, name, language);
    if (!res) return nullptr;
    auto* bytes = static_cast<const uint8_t*>(win32::LockResource(win32::LoadResource(instance, res)));
    DWORD size = win32::SizeofResource(instance, res);
    if (!bytes) return nullptr;
    auto parsed = parseDialogTemplate(std::span(bytes, size));
    return parsed ? createDialog(instance, *parsed, parent, proc, param) : nullptr;
}

INT_PTR runModal(HWND dialog, HWND owner) {
    if (!IsWindow(dialog)) return -1;
    // Only an owner that was enabled is disabled here and enabled again later. With nested modal
    // dialogs, the inner one must not release an owner that the outer one still holds disabled.
    bool reenable = owner && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    if (!IsWindowVisible(dialog)) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    bool quit = false;
    int quitCode = 0;
    DialogState* d;
    // The state is looked up anew on each pass because a handler may have destroyed the window. A
    // dialog ended during WM_INITDIALOG skips the loop and still returns its result.
    while ((d = dialogState(dialog)) && !d->ended) {
        MSG m;
        if (!GetMessageW(&m, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE && m.hwnd && IsWindow(m.hwnd) &&
            GetWindowThreadProcessId(m.hwnd, nullptr) == currentThread()) {
            // Escape in any window of the thread cancels the modal dialog.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            continue;
        }
        if (!IsDialogMessageW(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Read before DestroyWindow, which frees the state. A dialog destroyed without EndDialog gives
    // -1.
    INT_PTR result = (d = dialogState(dialog)) ? d->result : -1;
    // The owner must be enabled before the dialog is destroyed; a disabled window cannot be
    // activated, and activation could pass to another program.
    if (reenable && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == dialog) SetActiveWindow(owner);
        DestroyWindow(dialog);
    }
    // The loop has consumed WM_QUIT, so it is posted again with the same code for the program's
    // outer message loop to end too.
    if (quit) PostQuitMessage(quitCode);
    return result;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    // Controls and nested children are replaced by their top-level window, because that is the
    // window to disable while the dialog runs.
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND dlg = CreateDialogIndirectParamW(instance, tmpl, owner, proc, param);
    return dlg ? runModal(dlg, owner) : -1;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND dlg = CreateDialogParamW(instance, name, owner, proc, param);
    return dlg ? runModal(dlg, owner) : -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* d = dialogState(dialog);
    if (!d) return FALSE;
    // Ending only records the outcome, so the calling handler can finish with the window still
    // alive. A modeless dialog has no loop to destroy it, and its program must call DestroyWindow
    // itself.
    d->ended = true;
    d->result = result;
    // Hidden at once, as the platform does; destroyed by the modal loop.
    ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

static bool tabCandidate(HWND h) {
    Window* w = find(h);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    Window* d = find(dialog);
    if (!d || d->children.empty()) return nullptr;
    // A copy is searched, so reversing it for backward moves leaves the real child order alone.
    std::vector<HWND> kids = d->children;
    if (previous) std::reverse(kids.begin(), kids.end());
    size_t start = 0;
    if (control) {
        auto it = std::find(kids.begin(), kids.end(), control);
        start = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin()) + 1;
    }
    // The scan starts after the control and wraps, reaching the control itself last. For children
    // A, B, C and control B, the order is C, A, B. A control that is not a direct child starts the
    // scan at the beginning.
    for (size_t i = 0; i < kids.size(); ++i) {
        HWND h = kids[(start + i) % kids.size()];
        if (tabCandidate(h) && (find(h)->style & WS_TABSTOP)) return h;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    Window* d = find(dialog);
    if (!d || !control) return nullptr;
    const std::vector<HWND>& kids = d->children;
    auto it = std::find(kids.begin(), kids.end(), control);
    if (it == kids.end()) return nullptr;
    // The group runs from its WS_GROUP control to the control before the next WS_GROUP one.
    size_t i = static_cast<size_t>(it - kids.begin());
    size_t first = i;
    while (first > 0 && !(find(kids[first])->style & WS_GROUP)) --first;
    size_t last = i + 1;
    while (last < kids.size() && !(find(kids[last])->style & WS_GROUP)) ++last;
    size_t n = last - first;
    for (size_t k = 1; k <= n; ++k) {
        // Steps around the group with wrapping; adding n keeps the backward sum from going below
        // zero. For first 2, n 3 and i 4, the next item is 2 + (2 + 1) % 3 = 2; backward from i 2,
        // it is 2 + (0 + 3 - 1) % 3 = 4.
        size_t j = previous ? first + (i - first + n - k) % n : first + (i - first + k) % n;
        if (tabCandidate(kids[j])) return kids[j];
    }
    return control;
}

// TRUE means the message has been fully dealt with, including translation and dispatch, so the
// caller must not dispatch it again. FALSE is returned for messages that belong to other windows.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The control says which keys it wants. A break in the cases below leaves the switch and
        // delivers the key to it as an ordinary message.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        HWND focus = GetFocus();
        switch (msg->wParam) {
            case VK_TAB:
                if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) break;
                if (HWND next = GetNextDlgTabItem(dialog, focus, (GetKeyState(VK_SHIFT) & 0x8000) != 0)) {
                    SetFocus(next);
                    // Edit-like controls get all their text selected on arrival, so typing
                    // replaces it.
                    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                        SendMessageW(next, EM_SETSEL, 0, -1);
                }
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (code & (DLGC_WANTARROWS | DLGC_WANTMESSAGE)) break;
                if (HWND next =
                        GetNextDlgGroupItem(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP)) {
                    SetFocus(next);
                    // A radio button reached by arrow key is also clicked, so the selection
                    // follows the focus.
                    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                        SendMessageW(next, BM_CLICK, 0, 0);
                }
                return TRUE;
            case VK_RETURN: {
                if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
                // Enter presses the focused push button if there is one, then the dialog's default
                // button, and falls back to IDOK.
                int id = IDOK;
                LRESULT fc = focus ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
                if (fc & DLGC_DEFPUSHBUTTON || fc & DLGC_UNDEFPUSHBUTTON)
                    id = GetDlgCtrlID(focus);
                else if (LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID)
                    id = LOWORD(def);
                HWND button = GetDlgItem(dialog, id);
                // A disabled button swallows the key. A missing one still produces the command, so
                // a dialog without an OK button can react to Enter.
                if (!button || IsWindowEnabled(button))
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE:
                if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) break;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                return TRUE;
            default:
                break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // The range includes both ends and ids without a control are skipped. If check lies outside
    // it, every button in the range ends up cleared.
    for (int id = first; id <= last; ++id)
        if (HWND h = GetDlgItem(dialog, id))
            SendMessageW(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return FALSE;
    SendMessageW(h, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND h = GetDlgItem(dialog, id);
    // A missing control reads as 0, the same value as unchecked.
    return h ? static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0)) : 0;
}

LANGID GetThreadUILanguage() {
    return uiLanguage ? uiLanguage : win32::GetUserDefaultUILanguage();
}
LANGID SetThreadUILanguage(LANGID language) {
    // Applies to the calling thread. Zero removes the override, and the language now in effect is
    // returned.
    uiLanguage = language;
    return GetThreadUILanguage();
}

namespace detail {
LRESULT dialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}
}  // namespace detail

}  // namespace platform::user
