// Single-line edit controls: selection, caret keys, clipboard messages, one level of undo, limits,
// read-only and password styles. EN_UPDATE and EN_CHANGE follow every change of the text.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/control_procs.h"
#include "platform/user/paint.h"

namespace platform::user::detail {

namespace g = platform::gdi;

namespace {

// Runs a single-line edit control as a window procedure over a per-window EditState, while the
// text itself stays in the Window. WM_NCCREATE attaches the state. Typing, deleting, pasting and
// EM_REPLACESEL meet in replaceSelection, which applies filters, limit and undo; WM_SETTEXT and
// undo write the text directly. Handlers change the state and invalidate, and paint later draws
// text, selection and caret from it. Selection offsets must stay within the text, so code that
// shortens the text must also reset or clamp them.
struct EditState : ControlState {
    size_t selStart = 0;  // anchor
    size_t selEnd = 0;    // caret
    std::u16string undoText;
    size_t undoSel = 0;
    bool canUndo = false;
    bool modified = false;
    size_t limit = 30000;
    WCHAR passwordChar = 0;
    int scroll = 0;  // first visible character
};

EditState* stateOf(HWND h) {
    return controlOf<EditState>(h);
}
std::u16string& textOf(HWND h) {
    return find(h)->text;
}
// The anchor lies behind the caret after selecting backwards, so code that needs an ordered range
// goes through lo and hi.
size_t lo(const EditState& s) {
    return std::min(s.selStart, s.selEnd);
}
size_t hi(const EditState& s) {
    return std::max(s.selStart, s.selEnd);
}

bool readOnly(HWND h) {
    return (GetWindowLongW(h, GWL_STYLE) & ES_READONLY) != 0;
}

// Callers finish updating text, selection and flags before this, so that a parent reacting to the
// notifications finds them consistent.
void changed(HWND h) {
    InvalidateRect(h, nullptr, TRUE);
    notifyCommand(h, EN_UPDATE);
    notifyCommand(h, EN_CHANGE);
}

// Replaces the selection with `with`, keeping the previous text for undo.
void replaceSelection(HWND h, std::u16string_view with, bool undoable) {
    EditState* s = stateOf(h);
    std::u16string& t = textOf(h);
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    std::u16string in(with);
    // Filtering comes before the limit check, so dropped characters use up no room.
    if (style & ES_NUMBER) std::erase_if(in, [](char16_t c) { return c < u'0' || c > u'9'; });
    // Only the ASCII letters are converted, for which the two cases differ by 32.
    if (style & ES_UPPERCASE)
        for (auto& c : in)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (style & ES_LOWERCASE)
        for (auto& c : in)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    std::erase_if(in, [](char16_t c) { return c == u'\r' || c == u'\n'; });
    size_t a = lo(*s), b = hi(*s);
    // The selected text is about to go, so it does not count: with limit 10, nine characters and
    // two of them selected, three may come in. The inner min keeps the subtraction from wrapping
    // when the text is already longer than the limit.
    size_t room = s->limit - std::min(s->limit, t.size() - (b - a));
    if (in.size() > room) {
        // Input that is too long is cut to fit and not refused; the part that fits still goes in
        // after the notification.
        in.resize(room);
        notifyCommand(h, EN_MAXTEXT);
    }
    // Nothing to insert or delete: the undo text stays and no change is reported.
    if (in.empty() && a == b) return;
    if (undoable) {
        s->undoText = t;
        s->undoSel = a;
        s->canUndo = true;
    }
    t.replace(a, b - a, in);
    s->selStart = s->selEnd = a + in.size();
    s->modified = true;
    changed(h);
}

std::u16string shown(HWND h) {
    EditState* s = stateOf(h);
    std::u16string t = textOf(h);
    // The mask has the length of the text, so offsets into one are valid in the other.
    if (s->passwordChar) t.assign(t.size(), s->passwordChar);
    return t;
}

int textX(HDC hdc, const std::u16string& t, size_t from, size_t to) {
    SIZE sz{};
    if (to > from) g::GetTextExtentPoint32W(hdc, t.c_str() + from, static_cast<int>(to - from), &sz);
    return sz.cx;
}

void paint(HWND h, HDC hdc) {
    EditState* s = stateOf(h);
    RECT r;
    GetClientRect(h, &r);
    HBRUSH bg = controlBackground(
        h, hdc, readOnly(h) || !IsWindowEnabled(h) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, r);
    (void)bg;
    std::u16string t = shown(h);
    g::TEXTMETRICW tm{};
    g::GetTextMetricsW(hdc, &tm);
    // Centres the line: a height of 20 and a font of 16 give 2 pixels above. A font taller than
    // the control starts at the top edge.
    int y = r.top + std::max<LONG>(0, (r.bottom - r.top - tm.tmHeight) / 2);
    int x0 = r.left + 1;
    // The text may have become shorter since the last paint.
    size_t first = std::min<size_t>(static_cast<size_t>(s->scroll), t.size());
    // Keep the caret visible.
    while (first < s->selEnd && textX(hdc, t, first, s->selEnd) > r.right - r.left - 3) ++first;
    // The loop above scrolls forward until the caret fits, so that at a width of 100 at most 97
    // pixels precede it. This line handles a caret that moved left of the visible part.
    if (s->selEnd < first) first = s->selEnd;
    // charAt measures from this value, so a click is matched to the text as last painted.
    s->scroll = static_cast<int>(first);
    g::SetBkMode(hdc, g::TRANSPARENT);
    if (!IsWindowEnabled(h)) g::SetTextColor(hdc, g::GetSysColor(g::COLOR_GRAYTEXT));
    std::u16string vis = t.substr(first);
    g::TextOutW(hdc, x0, y, vis.c_str(), static_cast<int>(vis.size()));
    bool focus = GetFocus() == h;
    // The part of the selection scrolled out on the left is cut off, since positions are measured
    // from first.
    size_t a = std::max(lo(*s), first), b = std::max(hi(*s), first);
    if (focus && b > a) {
        // Both ends are measured from the start of the visible text, so the highlighted part lands
        // exactly over the same characters drawn above.
        int xa = x0 + textX(hdc, t, first, a), xb = x0 + textX(hdc, t, first, b);
        RECT sel{xa, y, xb, y + tm.tmHeight};
        g::FillRect(hdc, &sel, g::GetSysColorBrush(g::COLOR_HIGHLIGHT));
        g::SetTextColor(hdc, g::GetSysColor(g::COLOR_HIGHLIGHTTEXT));
        std::u16string part = t.substr(a, b - a);
        g::TextOutW(hdc, xa, y, part.c_str(), static_cast<int>(part.size()));
    }
    if (focus) {
        // The caret is a one-pixel bar drawn with the text, so moving it takes a repaint.
        int xc = x0 + textX(hdc, t, first, s->selEnd);
        RECT caret{xc, y, xc + 1, y + tm.tmHeight};
        g::FillRect(hdc, &caret, g::GetSysColorBrush(g::COLOR_WINDOWTEXT));
    }
}

size_t charAt(HWND h, int x) {
    EditState* s = stateOf(h);
    std::u16string t = shown(h);
    HDC hdc = GetDC(h);
    // A position beyond the last character gives the end of the text.
    size_t best = t.size();
    for (size_t i = static_cast<size_t>(s->scroll); i <= t.size(); ++i) {
        int cx = 1 + textX(hdc, t, static_cast<size_t>(s->scroll), i);
        // Looks for the first character boundary at or after x, then takes the nearer of it and
        // the one before. With boundaries at 1, 9 and 17, x = 12 stops at 17, but 9 is closer. An
        // x left of the text gives the character before the first visible one, so dragging out on
        // the left scrolls back step by step.
        if (cx >= x) {
            best = i;
            if (i > 0 && cx - x > x - (1 + textX(hdc, t, static_cast<size_t>(s->scroll), i - 1)))
                best = i - 1;
            break;
        }
    }
    ReleaseDC(h, hdc);
    return best;
}

void moveCaret(HWND h, size_t to) {
    EditState* s = stateOf(h);
    // Clamping here lets callers pass a position one past the end.
    s->selEnd = std::min(to, textOf(h).size());
    // Without Shift the anchor follows and the selection collapses; with Shift it stays, so the
    // selection grows or shrinks.
    if (!(GetKeyState(VK_SHIFT) & 0x8000)) s->selStart = s->selEnd;
    InvalidateRect(h, nullptr, TRUE);
}

}  // namespace

LRESULT editProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null until WM_NCCREATE has attached the state, which is why the cases below test it.
    EditState* s = stateOf(h);
    switch (msg) {
        case WM_NCCREATE: {
            Window* w = find(h);
            if (!w) return FALSE;
            auto st = std::make_unique<EditState>();
            if (w->style & ES_PASSWORD) st->passwordChar = u'*';
            w->control = std::move(st);
            LRESULT r = DefWindowProcW(h, msg, wParam, lParam);
            // Creation text is held to one line as well, but without calling changed, so no change
            // is reported for it here.
            std::erase_if(w->text, [](char16_t c) { return c == u'\r' || c == u'\n'; });
            return r;
        }
        case WM_GETDLGCODE:
            // Tells the dialog keyboard handling to leave characters and arrow keys to this
            // control, and that its text can be selected with EM_SETSEL.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETTEXT: {
            if (!s) return FALSE;
            DefWindowProcW(h, msg, wParam, lParam);
            std::u16string& t = textOf(h);
            std::erase_if(t, [](char16_t c) { return c == u'\r' || c == u'\n'; });
            // Old offsets mean nothing in the new text, and neither does the undo text. The length
            // limit is not applied on this path.
            s->selStart = s->selEnd = 0;
            s->scroll = 0;
            s->canUndo = false;
            s->modified = false;
            changed(h);
            return TRUE;
        }
        case EM_GETSEL: {
            if (!s) return 0;
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(lo(*s));
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(hi(*s));
            // The packed result holds 16 bits for each end, so larger offsets are reported as
            // 0xFFFF; the pointers receive the full values.
            return MAKELONG(static_cast<WORD>(std::min<size_t>(lo(*s), 0xFFFF)),
                            static_cast<WORD>(std::min<size_t>(hi(*s), 0xFFFF)));
        }
        case EM_SETSEL: {
            if (!s) return 0;
            size_t n = textOf(h).size();
            // With five characters, 0 and -1 select 0..5, and 2 and 100 select 2..5.
            auto clampPos = [&](intptr_t v) {
                return v < 0 ? n : std::min<size_t>(static_cast<size_t>(v), n);
            };
            // Narrowing to int first makes 0xFFFFFFFF in a 64-bit parameter count as -1.
            intptr_t a = static_cast<intptr_t>(static_cast<int>(wParam)),
                     b = static_cast<intptr_t>(static_cast<int>(lParam));
            if (a == -1) {
                s->selStart = s->selEnd;  // -1 start: no selection
            } else {
                s->selStart = clampPos(a);
                s->selEnd = clampPos(b);
            }
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_REPLACESEL:
            // A null pointer counts as empty text and so deletes the selection. ES_READONLY is not
            // tested, as it restricts the user and not the program.
            if (s) replaceSelection(h, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", wParam != 0);
            return 0;
        case EM_SCROLLCARET:
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case EM_GETMODIFY:
            return s && s->modified;
        case EM_SETMODIFY:
            if (s) s->modified = wParam != 0;
            return 0;
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. Text already longer than a new limit is not cut.
            if (s) s->limit = wParam ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return s ? static_cast<LRESULT>(s->limit) : 0;
        case EM_CANUNDO:
            return s && s->canUndo;
        case EM_EMPTYUNDOBUFFER:
            if (s) s->canUndo = false;
            return 0;
        case EM_UNDO:
        case WM_UNDO: {
            if (!s || !s->canUndo) return FALSE;
            // Undo swaps the text with the kept one, so a second undo redoes.
            std::u16string cur = textOf(h);
            textOf(h) = s->undoText;
            s->undoText = cur;
            // undoSel is not swapped, so undo and redo both put the caret where the edit began, or
            // at the end of a shorter text.
            s->selStart = s->selEnd = std::min(s->undoSel, textOf(h).size());
            s->modified = true;
            changed(h);
            return TRUE;
        }
        case EM_SETPASSWORDCHAR:
            if (s) {
                s->passwordChar = static_cast<WCHAR>(wParam);
                Window* w = find(h);
                // Keeps the style bit in step with the character; drawing and copying go by the
                // character alone.
                w->style = wParam ? (w->style | ES_PASSWORD) : (w->style & ~ES_PASSWORD);
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case EM_GETPASSWORDCHAR:
            return s ? s->passwordChar : 0;
        case EM_SETREADONLY: {
            Window* w = find(h);
            if (!w) return FALSE;
            w->style = wParam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case WM_COPY:
        case WM_CUT:
            if (!s || s->passwordChar) return 0;  // a password is never handed out
            // An empty selection leaves the clipboard as it was.
            if (hi(*s) > lo(*s)) clipboardText() = textOf(h).substr(lo(*s), hi(*s) - lo(*s));
            // On a read-only control, cutting only copies.
            if (msg == WM_CUT && !readOnly(h)) replaceSelection(h, u"", true);
            return 0;
        case WM_PASTE:
            // Pasted text passes the same filters and limit as typed text.
            if (s && !readOnly(h)) replaceSelection(h, clipboardText(), true);
            return 0;
        case WM_CLEAR:
            if (s && !readOnly(h)) replaceSelection(h, u"", true);
            return 0;
        case WM_CHAR: {
            if (!s) return 0;
            WCHAR c = static_cast<WCHAR>(wParam);
            // Ctrl with a letter arrives as the letter's place in the alphabet: A is 1, C is 3, V
            // is 0x16.
            switch (c) {
                case 1:
                    SendMessageW(h, EM_SETSEL, 0, -1);
                    return 0;  // Ctrl+A
                case 3:
                    SendMessageW(h, WM_COPY, 0, 0);
                    return 0;  // Ctrl+C
                case 0x16:
                    SendMessageW(h, WM_PASTE, 0, 0);
                    return 0;  // Ctrl+V
                case 0x18:
                    SendMessageW(h, WM_CUT, 0, 0);
                    return 0;  // Ctrl+X
                case 0x1A:
                    SendMessageW(h, EM_UNDO, 0, 0);
                    return 0;  // Ctrl+Z
                case 8:
                    if (readOnly(h)) return 0;
                    // Without a selection, the character before the caret is selected first: a
                    // caret at 5 becomes 4..5. At position 0 the selection stays empty and
                    // replaceSelection does nothing.
                    if (lo(*s) == hi(*s) && lo(*s) > 0)
                        s->selStart = s->selEnd - 1, s->selEnd = s->selStart + 1;
                    replaceSelection(h, u"", true);
                    return 0;
                case u'\r':
                case u'\n':
                case u'\t':
                case 0x1B:
                    return 0;
                default:
                    if (c < 0x20 || readOnly(h)) return 0;
                    replaceSelection(h, std::u16string(1, c), true);
                    return 0;
            }
        }
        case WM_KEYDOWN: {
            if (!s) return 0;
            size_t n = textOf(h).size();
            switch (wParam) {
                case VK_LEFT:
                    // The test for zero keeps the unsigned offset from wrapping.
                    moveCaret(h, s->selEnd ? s->selEnd - 1 : 0);
                    break;
                case VK_RIGHT:
                    moveCaret(h, s->selEnd + 1);
                    break;
                case VK_HOME:
                    moveCaret(h, 0);
                    break;
                case VK_END:
                    moveCaret(h, n);
                    break;
                case VK_DELETE:
                    if (readOnly(h)) break;
                    if (GetKeyState(VK_SHIFT) & 0x8000) {
                        SendMessageW(h, WM_CUT, 0, 0);
                        break;
                    }
                    // Selects the character after the caret, so 2 becomes 2..3; at the end of the
                    // text nothing is selected and nothing is deleted.
                    if (lo(*s) == hi(*s) && lo(*s) < n) s->selEnd = s->selStart + 1;
                    replaceSelection(h, u"", true);
                    break;
                case VK_INSERT:
                    if (GetKeyState(VK_SHIFT) & 0x8000)
                        SendMessageW(h, WM_PASTE, 0, 0);
                    else if (GetKeyState(VK_CONTROL) & 0x8000)
                        SendMessageW(h, WM_COPY, 0, 0);
                    break;
                default:
                    break;
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (!s) return 0;
            SetFocus(h);
            // With the capture, mouse moves keep arriving when the drag leaves the control.
            SetCapture(h);
            moveCaret(h, charAt(h, GET_X_LPARAM(lParam)));
            return 0;
        case WM_MOUSEMOVE:
            if (s && GetCapture() == h && (wParam & MK_LBUTTON)) {
                // Only the caret end moves, whatever the state of Shift, so the anchor stays where
                // the button went down.
                s->selEnd = charAt(h, GET_X_LPARAM(lParam));
                InvalidateRect(h, nullptr, TRUE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == h) ReleaseCapture();
            return 0;
        case WM_SETFOCUS:
            // Selection and caret are drawn only with the focus, so gaining or losing it needs a
            // repaint.
            InvalidateRect(h, nullptr, TRUE);
            notifyCommand(h, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(h, nullptr, TRUE);
            notifyCommand(h, EN_KILLFOCUS);
            return 0;
        case WM_ERASEBKGND:
            // Reports the background as done, so that no separate erase comes before the painting.
            return 1;
        case WM_PAINT:
            return paintControl(h, [&](HDC hdc) { paint(h, hdc); });
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace platform::user::detail
