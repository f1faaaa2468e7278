// Default message handling, the ANSI form of SendMessage, system menus, cursors and icons.
#include <algorithm>
#include <cstring>

#include "platform/user/display.h"
#include "platform/user/paint_internal.h"
#include "platform/user/window_internal.h"

namespace platform::user {

using namespace detail;

// Copies at most count - 1 characters and then a terminator, so the result is null-terminated even
// when cut. With count 4, "Hello" is stored as "Hel" and 3 is returned, as the terminator is not
// counted. A null buffer or a zero count writes nothing.
static LRESULT copyText(const std::u16string& text, WPARAM count, LPARAM buffer) {
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    if (!out || count == 0) return 0;
    size_t n = std::min<size_t>(text.size(), count - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // A name made from a resource ordinal is a small integer and not a pointer, so reading
            // it as text would fault; such a window keeps the text it had.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
            // Creation is abandoned when WM_NCCREATE answers FALSE, so a window procedure that
            // handles this message must return TRUE itself or pass it on to here.
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETTEXT:
            // A null pointer clears the text. The string is copied into the window, so the sender
            // may free its own afterwards.
            w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            if (!(w->style & WS_CHILD)) displayWindowChanged(hwnd);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case WM_GETTEXT:
            return copyText(w->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(w->text.size());
        case WM_WINDOWPOSCHANGING: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            // Size limits apply to windows with a sizing frame and to plain overlapped ones, and
            // are skipped while the window is maximized or minimized. A window procedure that
            // answers this message without calling the default handler loses the clamping.
            if (wp && !(wp->flags & SWP_NOSIZE) && !w->maximized && !w->minimized &&
                ((w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD)))) {
                MINMAXINFO mmi{};
                // The defaults are filled in first, so a window that ignores WM_GETMINMAXINFO
                // still gets usable limits and one that handles it can change just the fields it
                // cares about.
                defaultMinMaxInfo(hwnd, &mmi);
                SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
                // std::clamp requires low <= high, so the upper bound is raised to the minimum
                // when a window reports them crossed. With minimum 200 and maximum 150, the width
                // becomes 200.
                wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x,
                                         std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
                wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y,
                                         std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
            }
            return 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!wp) return 0;
            if (!(wp->flags & SWP_NOMOVE)) {
                // WM_MOVE reports the origin of the client area, so the frame insets are added to
                // the window's corner.
                RECT in = frameInsets(w->style, w->exStyle);
                // Each coordinate is cut to 16 bits, which preserves small negative values: -8
                // travels as 0xFFF8 and GET_X_LPARAM reads it back as -8.
                SendMessageW(hwnd, WM_MOVE, 0,
                             MAKELPARAM(static_cast<WORD>(w->rect.left + in.left),
                                        static_cast<WORD>(w->rect.top + in.top)));
            }
            if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_STATECHANGED)) {
                // The WM_MOVE handler may have destroyed the window, so the pointer is looked up
                // again before it is used.
                if (!(w = find(hwnd))) return 0;
                // Cleared before WM_SIZE goes out, so code run by that handler already sees the
                // size as reported.
                w->needSize = false;
                RECT cr = clientRectOf(*w);
                WPARAM kind = w->maximized ? SIZE_MAXIMIZED : w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, kind,
                             MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
            }
            return 0;
        }
        case WM_ACTIVATE:
            // A nonzero high word means the window is minimized, in which case it is not given the
            // focus.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        case WM_MOUSEACTIVATE:
            // Parents are asked first, up the chain of child windows, and the first nonzero answer
            // wins. If none objects, the window is activated.
            if (w->style & WS_CHILD)
                if (LRESULT r = SendMessageW(w->parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
            return 1;  // MA_ACTIVATE
        case WM_SETREDRAW:
            // Just the flag changes. Turning redraw back on invalidates nothing here, so the
            // sender has to request the repaint.
            w->redraw = wParam != 0;
            return 0;
        case WM_SETFONT:
            // The window borrows the font: the previous handle is not deleted, and whoever created
            // the fonts still has to free them.
            w->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(w->font);
        case WM_SETICON: {
            // A nonzero wParam picks the big icon. The previous handle is returned so that the
            // caller can release it.
            HICON& slot = wParam ? w->iconBig : w->iconSmall;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(wParam ? w->iconBig : w->iconSmall);
        case WM_NOTIFYFORMAT:
            return 2;  // NFR_UNICODE
        case WM_NCHITTEST: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT wr;
            GetWindowRect(hwnd, &wr);
            // The right and bottom edges lie outside: for a window spanning 100 to 300, x = 299 is
            // a hit and x = 300 is not.
            if (p.x < wr.left || p.y < wr.top || p.x >= wr.right || p.y >= wr.bottom) return HTNOWHERE;
            POINT c = p;
            ScreenToClient(hwnd, &c);
            RECT cr = clientRectOf(*w);
            if (c.x >= 0 && c.y >= 0 && c.x < cr.right && c.y < cr.bottom) return HTCLIENT;
            // WS_CAPTION is made of two style bits, one of which is WS_BORDER, so the whole mask
            // is compared; a simple bit test would give a merely bordered window a caption. Points
            // above the client area count as caption, and the other frame edges report HTNOWHERE.
            if ((w->style & WS_CAPTION) == WS_CAPTION && c.y < 0) return HTCAPTION;
            return HTNOWHERE;
        }
        case WM_SETCURSOR:
            // A parent that answers TRUE has chosen the cursor, and the child's class cursor must
            // not replace it.
            if (w->style & WS_CHILD)
                if (SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            if (LOWORD(lParam) == HTCLIENT && w->cls->cursor) SetCursor(w->cls->cursor);
            return FALSE;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system's own use and must
            // be masked off before comparing: 0xF063 still matches SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Closing goes through WM_CLOSE and not straight to DestroyWindow, so the
                    // window can ask the user or refuse.
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                default:
                    return 0;  // moving and sizing loops are the programs' own here
            }
        case WM_SYSKEYDOWN:
            // Bit 29 of lParam is set while Alt is held. The command goes to the root window, so
            // Alt+F4 pressed in a control closes its top-level window.
            if (wParam == VK_F4 && (lParam & (1 << 29)))
                SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_CONTEXTMENU:
        case WM_HELP:
            // Unhandled requests climb from child to parent until a window handles them or a
            // non-child window is reached.
            if (w->style & WS_CHILD) return SendMessageW(w->parent, msg, wParam, lParam);
            return 0;
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_NCPAINT:
        case WM_NCACTIVATE:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            return defaultPaintMessage(hwnd, msg, wParam, lParam);
        default:
            return 0;
    }
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Nothing is converted here. SendMessageA turns string parameters into UTF-16 before a window
    // procedure sees them, so text pointers arriving here are read as wide.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Messages whose LPARAM is an input string, and those whose LPARAM is an output buffer of WPARAM units.
static bool takesString(UINT msg) {
    switch (msg) {
        case WM_SETTEXT:
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING:
        case EM_REPLACESEL:
            return true;
        default:
            return false;
    }
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find(hwnd);
    if (!w) return 0;
    if (takesString(msg)) {
        // Combo boxes without strings keep the pointer as item data.
        bool comboData = (msg == CB_ADDSTRING || msg == CB_INSERTSTRING) && (w->style & CBS_OWNERDRAWFIXED) &&
                         !(w->style & CBS_HASSTRINGS);
        if (!comboData) {
            std::u16string t = fromAnsi(reinterpret_cast<LPCSTR>(lParam));
            // The converted string lives until this call returns, so a receiver that needs the
            // text later must copy it. A null pointer is passed on as null and not as an empty
            // string.
            return SendMessageW(hwnd, msg, wParam, lParam ? reinterpret_cast<LPARAM>(t.c_str()) : 0);
        }
    }
    if (msg == WM_GETTEXT) {
        auto* out = reinterpret_cast<char*>(lParam);
        if (!out || wParam == 0) return 0;
        int len = static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
        // The wide text is fetched whole and limited only after conversion, because wParam counts
        // bytes here and one UTF-16 unit can become several.
        std::u16string t(static_cast<size_t>(len) + 1, u'\0');
        SendMessageW(hwnd, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
        // The window may return less text than it announced, so the string is cut at its first
        // terminator.
        t.resize(std::char_traits<char16_t>::length(t.c_str()));
        std::string a = toAnsi(t);
        // One byte is kept for the terminator. The text "aé" is the bytes 61 C3 A9: with wParam 3,
        // n starts at 2, a[2] is a continuation byte, n drops to 1, and just "a" is copied.
        size_t n = std::min<size_t>(a.size(), wParam - 1);
        // Never cut a UTF-8 sequence in half.
        while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0) == 0x80) --n;
        std::memcpy(out, a.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    if (msg == CB_GETLBTEXT) {
        LRESULT len = SendMessageW(hwnd, CB_GETLBTEXTLEN, wParam, 0);
        // A negative length is the combo box's error answer, for instance for a bad index, and is
        // returned before it can be used as a size.
        if (len < 0) return len;
        std::u16string t(static_cast<size_t>(len) + 1, u'\0');
        SendMessageW(hwnd, CB_GETLBTEXT, wParam, reinterpret_cast<LPARAM>(t.data()));
        t.resize(static_cast<size_t>(len));
        std::string a = toAnsi(t);
        std::memcpy(reinterpret_cast<char*>(lParam), a.c_str(), a.size() + 1);
        return static_cast<LRESULT>(a.size());
    }
    // The length must be in converted bytes, so the text is fetched and converted just to be
    // measured: "é" is one UTF-16 unit but two bytes.
    if (msg == WM_GETTEXTLENGTH) {
        int len = static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
        std::u16string t(static_cast<size_t>(len) + 1, u'\0');
        SendMessageW(hwnd, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()));
        t.resize(std::char_traits<char16_t>::length(t.c_str()));
        return static_cast<LRESULT>(toAnsi(t).size());
    }
    return SendMessageW(hwnd, msg, wParam, lParam);
}

// System menus keep only which system commands are enabled.
struct SystemMenu {
    HWND owner;
    std::vector<UINT> deleted;
    std::vector<UINT> disabled;
};
// A menu handle is the address of its SystemMenu. The entries are held through unique_ptr so that
// those addresses stay the same when the vector grows.
static std::vector<std::unique_ptr<SystemMenu>>& systemMenus() {
    static std::vector<std::unique_ptr<SystemMenu>> m;
    return m;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    Window* w = find(hwnd);
    if (!w) return nullptr;
    // Reverting enables all commands again but keeps the menu object, so a handle obtained earlier
    // remains usable. The call itself returns null.
    if (revert) {
        if (w->sysMenu)
            for (auto& m : systemMenus())
                if (reinterpret_cast<HMENU>(m.get()) == w->sysMenu) {
                    m->deleted.clear();
                    m->disabled.clear();
                }
        return nullptr;
    }
    // The menu is created on first request; until then the window has no record and
    // systemCommandEnabled answers true for it.
    if (!w->sysMenu) {
        systemMenus().push_back(std::make_unique<SystemMenu>(SystemMenu{hwnd, {}, {}}));
        w->sysMenu = reinterpret_cast<HMENU>(systemMenus().back().get());
    }
    return w->sysMenu;
}

// The handle is compared with the known entries and not dereferenced, so an unknown or null handle
// simply yields null.
static SystemMenu* menuOf(HMENU menu) {
    for (auto& m : systemMenus())
        if (reinterpret_cast<HMENU>(m.get()) == menu) return m.get();
    return nullptr;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    SystemMenu* m = menuOf(menu);
    // Items have no stored order, so positions cannot be resolved and only command ids are
    // accepted. An id is recorded without checking that such a command exists.
    if (!m || (flags & MF_BYPOSITION)) return FALSE;
    m->deleted.push_back(position);
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    SystemMenu* m = menuOf(menu);
    if (!m || (enable & MF_BYPOSITION)) return -1;
    bool was = std::find(m->disabled.begin(), m->disabled.end(), id) != m->disabled.end();
    // Removing the id first keeps it in the list at most once, however often it is disabled, and
    // is all that enabling takes. The state before the call is returned, or -1 for an unknown
    // menu.
    std::erase(m->disabled, id);
    if (enable & (MF_GRAYED | MF_DISABLED)) m->disabled.push_back(id);
    return was ? MF_GRAYED : MF_ENABLED;
}

bool systemCommandEnabled(HWND hwnd, UINT command) {
    Window* w = find(hwnd);
    if (!w || !w->sysMenu) return true;
    SystemMenu* m = menuOf(w->sysMenu);
    // Ids are compared exactly, so the caller must pass the command with its low four bits already
    // cleared.
    return m && std::find(m->deleted.begin(), m->deleted.end(), command) == m->deleted.end() &&
           std::find(m->disabled.begin(), m->disabled.end(), command) == m->disabled.end();
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!instance && IS_INTRESOURCE(name))
        return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(name) << 4);  // shared system cursors
    return reinterpret_cast<HCURSOR>(reinterpret_cast<uintptr_t>(LoadIconW(instance, name)));
}

HCURSOR SetCursor(HCURSOR cursor) {
    // The previous shape is returned so that a caller can put it back later. Null is stored like
    // any other value.
    HCURSOR old = input().cursorShape;
    input().cursorShape = cursor;
    return old;
}

HCURSOR GetCursor() {
    return input().cursorShape;
}

}  // namespace platform::user
