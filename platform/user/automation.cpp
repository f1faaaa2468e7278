// Input injection, finding windows, pumping, the virtual clock and message boxes for tests and scripts.
#include "platform/user/automation.h"

#include <algorithm>
#include <mutex>

#include "platform/base/utf16.h"
#include "platform/kernel/clock.h"
#include "platform/user/control_procs.h"
#include "platform/user/controls.h"
#include "platform/user/dialog.h"
#include "platform/user/display.h"
#include "platform/user/window_internal.h"

namespace platform::user {

using namespace detail;

namespace {

// Drives the desktop as a user would: it finds windows, injects mouse and key input, pumps
// messages, moves the clock and answers message boxes. The input functions update the shared
// cursor and key state, post the message and then settle, which dispatches it at once where the
// calling thread owns the window. Message box records and the box and window-creation hooks are
// shared by all threads under one lock. The idle hook belongs to a thread instead, and its nesting
// count decides how much settle may pump.
struct Hooks {
    std::mutex lock;
    std::vector<MessageBoxRecord> boxes;
    std::function<int(const MessageBoxRecord&)> boxHandler;
    std::function<void(HWND)> created;
};
// Never destroyed, so code that runs during static destruction at exit can still use the lock and
// the records.
Hooks& hooks() {
    static Hooks* h = new Hooks;
    return *h;
}
thread_local std::function<bool()> idleHook;
thread_local bool idleHookReentrant = false;
thread_local int inIdleHook = 0;  // calls of the hook running now

// False for a null handle and for windows of other threads. Input for those is only posted, and
// their own message loop has to handle it.
bool onOwnThread(HWND h) {
    return h && GetWindowThreadProcessId(h, nullptr) == currentThread();
}

// Input made on the window's own thread is handled at once, so the next event sees its effects (capture,
// focus). From inside the idle hook the surrounding message loop handles it, with its own filters.
void settle(HWND h) {
    // In these cases the posted message simply stays queued when the input function returns.
    if (!onOwnThread(h) || displayPolling()) return;
    if (!inIdleHook) {
        pumpUntilIdle();
        return;
    }
    // Inside a running loop keys stay queued for that loop's own filters (a modal loop's Escape), while
    // mouse input is handled at once so capture and focus are right for the next event.
    MSG m;
    while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) DispatchMessageW(&m);
}

// Marks a key message that carries a character instead of a real key; key() puts the character in
// the high word of lParam.
constexpr UINT kVkPacket = 0xE7;

}  // namespace

namespace detail {
// A nested call returns false unless the hook was set as reentrant, so a hook that opens a modal
// loop is not started again from inside that loop. The count also tells settle that an outer loop
// is waiting.
bool runIdleHook() {
    if (!idleHook || (inIdleHook && !idleHookReentrant)) return false;
    ++inIdleHook;
    auto hook = idleHook;  // the hook may replace itself
    bool again = hook();
    --inIdleHook;
    return again;
}
}  // namespace detail

// Returns a copy, so the caller can walk it while other threads add boxes.
std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard g(hooks().lock);
    return hooks().boxes;
}

void clearMessageBoxes() {
    std::lock_guard g(hooks().lock);
    hooks().boxes.clear();
}

void setMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler) {
    std::lock_guard g(hooks().lock);
    hooks().boxHandler = std::move(handler);
}

namespace {

// IDOK to IDNO is 1 to 7, which covers every button id in the sets below; the clicked id becomes
// the result of the modal loop.
INT_PTR messageBoxProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED && LOWORD(w) >= IDOK && LOWORD(w) <= IDNO) {
        EndDialog(h, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

// A message box a person can answer on the display: the text and the type's buttons, modal to the owner.
int showMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                   int fallback) {
    static const std::vector<std::pair<int, const char16_t*>> sets[] = {
        {{IDOK, u"OK"}},
        {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}},
        {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}},
        {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}},
        {{IDYES, u"&Yes"}, {IDNO, u"&No"}},
        {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}},
    };
    // The low four bits choose the button set and the rest are icon and default flags: 0x24 gives
    // 4, Yes and No. Values without a set fall back to a lone OK.
    UINT kind = type & 0xF;
    const auto& buttons = sets[kind < 6 ? kind : 0];
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    t.title = caption;
    t.pointSize = 8;
    t.face = u"Tahoma";
    // Wide enough for the buttons at 60 units each or for the text at about 4 units a character,
    // whichever is more, with the text's share capped at 300. For 30 characters and two buttons
    // that is max(130, 140) = 140.
    short width = static_cast<short>(
        std::max<size_t>(60 * buttons.size() + 10, std::min<size_t>(text.size() * 4 + 20, 300)));
    // 280 is the label's width when the text reaches the 300 cap. 100 characters give 1 + 400 /
    // 280 = 2 lines and a height of 60.
    short lines = static_cast<short>(1 + text.size() * 4 / 280);
    t.cx = width;
    t.cy = static_cast<short>(lines * 10 + 40);
    DialogItem label;
    // Dialog templates name standard classes by ordinal: 0x82 is static text, and 0x80 below is a
    // button.
    label.className.ordinal = 0x82;
    label.title.text = text;
    label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    label.x = 10, label.y = 8, label.cx = static_cast<short>(width - 20),
    label.cy = static_cast<short>(lines * 10);
    label.id = 0xFFFF;
    t.items.push_back(label);
    // Aligns the row to the right. With width 140 and two buttons they start at 20 and 80, and the
    // second ends at 130, leaving a margin of 10.
    short x = static_cast<short>(width - 60 * static_cast<short>(buttons.size()));
    for (size_t i = 0; i < buttons.size(); ++i) {
        DialogItem b;
        b.className.ordinal = 0x80;
        b.title.text = buttons[i].second;
        // The fallback is the answer MessageBoxW worked out from the type, so Enter on the display
        // and an unattended run agree.
        bool isDefault = buttons[i].first == fallback;
        b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                  (i == 0 ? WS_GROUP : 0);
        b.x = static_cast<short>(x + 60 * i), b.y = static_cast<short>(t.cy - 22), b.cx = 50, b.cy = 14;
        b.id = static_cast<DWORD>(buttons[i].first);
        t.items.push_back(b);
    }
    // The owner may be a child control, but the dialog must be modal to its whole top-level
    // window.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    HWND dlg = createDialog(nullptr, t, root, messageBoxProc, 0);
    if (!dlg) return fallback;
    INT_PTR r = runModal(dlg, root);
    // Escape or closing gives Cancel where there is one, else the only button's answer.
    if (r == IDCANCEL &&
        std::none_of(buttons.begin(), buttons.end(), [](auto& b) { return b.first == IDCANCEL; }))
        r = buttons.size() == 1 ? buttons[0].first : fallback;
    return r > 0 ? static_cast<int>(r) : fallback;
}

}  // namespace

// Settles the answer in order: the type's default button, then the handler if one is set, else a
// real dialog if the display is active. The record is added only once the answer is known, so a
// box raised from inside the handler is listed before the outer one.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    MessageBoxRecord r{owner, text ? text : u"", caption ? caption : u"Error", type, 0};
    static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
    static const int second[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL};
    UINT kind = type & 0xF;
    // MB_YESNO gives IDYES, and with MB_DEFBUTTON2 it gives IDNO. A plain OK box has IDOK in both
    // tables because it has no second button.
    r.answer = kind < 6 ? ((type & MB_DEFBUTTON2) ? second[kind] : first[kind]) : IDOK;
    std::function<int(const MessageBoxRecord&)> handler;
    {
        // Copied so the handler runs without the lock. The mutex is not recursive, so a handler
        // that calls messageBoxes() or opens another box would otherwise deadlock.
        std::lock_guard g(hooks().lock);
        handler = hooks().boxHandler;
    }
    if (handler)
        r.answer = handler(r);
    else if (displayActive())
        r.answer = showMessageBox(owner, r.text, r.caption, type, r.answer);
    std::lock_guard g(hooks().lock);
    hooks().boxes.push_back(r);
    return r.answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::u16string t = fromAnsi(text), c = fromAnsi(caption);
    // A null caption is passed on as null so that the default caption applies; a converted empty
    // string would replace it.
    return MessageBoxW(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

// Affects only the calling thread; an empty function removes the hook.
void setIdleHook(std::function<bool()> hook, bool reentrant) {
    idleHook = std::move(hook);
    idleHookReentrant = reentrant;
}

void setWindowCreatedHook(std::function<void(HWND)> hook) {
    std::lock_guard g(hooks().lock);
    hooks().created = std::move(hook);
}

// The hook is copied and called unlocked, so it may create windows itself, which can lead back
// here.
void automationWindowCreated(HWND hwnd) {
    std::function<void(HWND)> h;
    {
        std::lock_guard g(hooks().lock);
        h = hooks().created;
    }
    if (h) h(hwnd);
}

// Accepts the text with its mnemonic marks removed or exactly as stored. "&Save && exit" matches
// "Save & exit" as well as the raw form, and a single & at the very end is kept.
static bool textMatches(const std::u16string& text, std::u16string_view want) {
    std::u16string t;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            if (text[i + 1] == u'&') t.push_back(u'&'), ++i;
            continue;
        }
        t.push_back(text[i]);
    }
    return t == want || text == want;
}

// Tests one path step: "#12" is a child's id, "class:Edit" a class name in any case, and anything
// else the window text. A longer spec starting with # never falls back to text, so "#a" matches
// nothing.
static bool matchesSpec(HWND h, std::u16string_view spec) {
    Window* w = find(h);
    if (!w) return false;
    if (spec.size() > 1 && spec[0] == u'#') {
        int id = 0;
        for (char16_t c : spec.substr(1)) {
            if (c < u'0' || c > u'9') return false;
            id = id * 10 + (c - u'0');
        }
        // Ids count only for child windows, so a top-level window never matches here.
        return static_cast<int>(w->id) == id && (w->style & WS_CHILD);
    }
    if (spec.starts_with(u"class:")) return base::equalsNoCase(w->cls->name, spec.substr(6));
    return textMatches(w->text, spec);
}

namespace {

DrawnControlFinder& drawnFinder() {
    static DrawnControlFinder finder;
    return finder;
}

}  // namespace

void setDrawnControlFinder(DrawnControlFinder finder) {
    drawnFinder() = std::move(finder);
}

// Splits at the last "/@": "Main/@play" looks up the window "Main" and asks the finder for "play".
// An empty name or a missing finder fails. The window is already set when the finder itself
// reports no match.
bool findDrawnControl(std::u16string_view path, HWND& window, DrawnControl& out) {
    const size_t at = path.rfind(u"/@");
    if (at == std::u16string_view::npos || at + 2 >= path.size() || !drawnFinder()) return false;
    window = findWindow(path.substr(0, at));
    if (!window) return false;
    out = DrawnControl{};
    return drawnFinder()(window, base::toUtf8(path.substr(at + 2)), out);
}

// Resolves a path from left to right: "Options/#12" finds "Options" and then searches only below
// it. The first match for each step is final; a later window of the same name is not tried if the
// rest fails. A spec that starts with "class:" is taken whole, slashes included.
HWND findWindow(std::u16string_view spec, HWND root) {
    size_t slash = spec.find(u'/');
    if (slash != std::u16string_view::npos && !spec.starts_with(u"class:")) {
        HWND outer = findWindow(spec.substr(0, slash), root);
        return outer ? findWindow(spec.substr(slash + 1), outer) : nullptr;
    }
    std::vector<HWND> candidates;
    if (root) {
        candidates = descendants(root);
    } else {
        // The active window and its descendants come first, so a text that several windows share
        // resolves to the one in use.
        HWND active = GetActiveWindow();
        if (active) {
            candidates.push_back(active);
            auto d = descendants(active);
            candidates.insert(candidates.end(), d.begin(), d.end());
        }
        std::vector<HWND> tops;
        {
            // Copied so that the search below does not hold the lock.
            std::lock_guard g(state().lock);
            tops = state().topLevel;
        }
        for (HWND t : tops) {
            if (t == active) continue;
            candidates.push_back(t);
            auto d = descendants(t);
            candidates.insert(candidates.end(), d.begin(), d.end());
        }
    }
    for (HWND h : candidates)
        if (matchesSpec(h, spec)) return h;
    return nullptr;
}

void mouseMove(POINT screen) {
    input().cursor = screen;
    // A window holding the capture gets the move even when the cursor is outside it, which is what
    // keeps a drag going.
    HWND target = GetCapture() ? GetCapture() : WindowFromPoint(screen);
    if (!target) return;
    POINT c = screen;
    ScreenToClient(target, &c);
    WPARAM mk = (input().keys[VK_LBUTTON] & 0x80 ? MK_LBUTTON : 0) |
                (input().keys[VK_RBUTTON] & 0x80 ? MK_RBUTTON : 0);
    // The position may be negative under capture. The cast keeps the low 16 bits, so -5 travels as
    // 0xFFFB and the receiver must sign-extend it.
    PostMessageW(target, WM_MOUSEMOVE, mk, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
    settle(target);
}

void mouseButton(POINT screen, UINT msg) {
    input().cursor = screen;
    HWND target = GetCapture();
    if (!target) {
        target = WindowFromPoint(screen);
        // Windows that are transparent to the mouse pass it to their parent.
        while (target && (GetWindowLongW(target, GWL_STYLE) & WS_CHILD) &&
               SendMessageW(target, WM_NCHITTEST, 0,
                            MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y))) ==
                   HTTRANSPARENT)
            target = GetParent(target);
    }
    if (!target) return;
    HWND root = GetAncestor(target, GA_ROOT);
    bool down =
        msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
    if (down && !GetCapture() && !IsWindowEnabled(root))
        return;  // a window disabled by a modal dialog takes no clicks
    // Activation comes before the press is posted, so the window is already active when it handles
    // the click. It is done only for windows of the calling thread.
    if (down && onOwnThread(target) && GetActiveWindow() != root) {
        SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                     MAKELPARAM(HTCLIENT, static_cast<WORD>(msg)));
        SetActiveWindow(root);
    }
    // The state changes before the message is built, so a press carries its own button in wParam
    // and a release no longer does.
    BYTE& left = input().keys[VK_LBUTTON];
    BYTE& right = input().keys[VK_RBUTTON];
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) left |= 0x80;
    if (msg == WM_LBUTTONUP) left &= 0x7F;
    if (msg == WM_RBUTTONDOWN) right |= 0x80;
    if (msg == WM_RBUTTONUP) right &= 0x7F;
    // A button going down in a child tells its ancestors first (unless the child opts out).
    if (down && msg != WM_LBUTTONDBLCLK)
        for (HWND child = target; (GetWindowLongW(child, GWL_STYLE) & WS_CHILD) &&
                                  !(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY);) {
            HWND parent = GetParent(child);
            if (!parent) break;
            POINT p = screen;
            ScreenToClient(parent, &p);
            SendMessageW(
                parent, WM_PARENTNOTIFY,
                MAKEWPARAM(static_cast<WORD>(msg), static_cast<WORD>(GetWindowLongW(child, GWLP_ID))),
                MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
            child = parent;
        }
    POINT c = screen;
    ScreenToClient(target, &c);
    WPARAM mk = (left & 0x80 ? MK_LBUTTON : 0) | (right & 0x80 ? MK_RBUTTON : 0);
    PostMessageW(target, msg, mk, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
    settle(target);
}

// Turns client coordinates into screen ones, a negative value meaning the middle of that axis: in
// a 200 by 100 client area (-1, 10) becomes (100, 10).
static POINT screenPoint(HWND hwnd, int x, int y) {
    RECT r{};
    GetClientRect(hwnd, &r);
    POINT p{x < 0 ? r.right / 2 : x, y < 0 ? r.bottom / 2 : y};
    ClientToScreen(hwnd, &p);
    return p;
}

// The move comes first so the window sees the cursor arrive before the press. The screen point is
// fixed once, so all three events hit the same spot even if the window moves in between.
void click(HWND hwnd, int x, int y) {
    POINT p = screenPoint(hwnd, x, y);
    mouseMove(p);
    mouseButton(p, WM_LBUTTONDOWN);
    mouseButton(p, WM_LBUTTONUP);
}

void rightClick(HWND hwnd, int x, int y) {
    POINT p = screenPoint(hwnd, x, y);
    mouseMove(p);
    mouseButton(p, WM_RBUTTONDOWN);
    mouseButton(p, WM_RBUTTONUP);
}

void doubleClick(HWND hwnd, int x, int y) {
    POINT p = screenPoint(hwnd, x, y);
    mouseMove(p);
    mouseButton(p, WM_LBUTTONDOWN);
    mouseButton(p, WM_LBUTTONUP);
    // The second press is a double click only for classes that ask for them.
    HWND target = WindowFromPoint(p);
    Window* w = target ? find(target) : nullptr;
    mouseButton(p, w && (w->cls->style & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
    mouseButton(p, WM_LBUTTONUP);
}

void drag(HWND hwnd, POINT from, POINT to, int steps) {
    POINT a = screenPoint(hwnd, from.x, from.y);
    // Both ends are fixed before the press, so a window that follows the mouse does not shift the
    // destination.
    POINT b = screenPoint(hwnd, to.x, to.y);
    mouseMove(a);
    mouseButton(a, WM_LBUTTONDOWN);
    steps = std::max(1, steps);
    // Multiplying before dividing makes the last step land exactly on the end point: from 10 to 20
    // in 4 steps gives 12, 15, 17 and 20.
    for (int i = 1; i <= steps; ++i)
        mouseMove(POINT{a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
    mouseButton(b, WM_LBUTTONUP);
}

static void key(UINT vk, WCHAR packetChar) {
    HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    if (!target) return;
    // The low word is a repeat count of 1 and the high word the character, so 'A' gives
    // 0x00410001. The key-up below adds the top two bits, giving 0xC0410001.
    LPARAM down = packetChar ? static_cast<LPARAM>(static_cast<DWORD>(packetChar) << 16) | 1 : 1;
    // A packet character has no physical key, so the key state is left alone.
    if (!packetChar) {
        input().keys[vk & 0xFF] |= 0x80;
        input().pressedSinceQuery[vk & 0xFF] = true;
    }
    PostMessageW(target, WM_KEYDOWN, vk, down);
    settle(target);
    // Handling the key-down may have moved the focus, and the release goes to whichever window has
    // it now.
    target = GetFocus() ? GetFocus() : (GetActiveWindow() ? GetActiveWindow() : target);
    if (!packetChar) input().keys[vk & 0xFF] &= 0x7F;
    PostMessageW(target, WM_KEYUP, vk, down | static_cast<LPARAM>(0xC0000000u));
    settle(target);
}

void pressKey(UINT vk) {
    key(vk, 0);
}

// Posts only the system key itself; Alt appears in the key state and the context bit but gets no
// messages of its own.
void pressAltKey(UINT vk) {
    HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
    if (!target) return;
    // Alt is held: the key comes as a system key with the context bit set.
    constexpr LPARAM kContext = LPARAM{1} << 29;
    input().keys[VK_MENU] |= 0x80;
    input().keys[vk & 0xFF] |= 0x80;
    input().pressedSinceQuery[vk & 0xFF] = true;
    PostMessageW(target, WM_SYSKEYDOWN, vk, kContext | 1);
    settle(target);
    target = GetFocus() ? GetFocus() : (GetActiveWindow() ? GetActiveWindow() : target);
    input().keys[vk & 0xFF] &= 0x7F;
    input().keys[VK_MENU] &= 0x7F;
    // The key-down may have closed the window, as Alt+F4 does, and then there is nothing to send
    // the release to.
    if (IsWindow(target)) {
        PostMessageW(target, WM_SYSKEYUP, vk, kContext | 1 | static_cast<LPARAM>(0xC0000000u));
        settle(target);
    }
}

// Changes only the key state and posts nothing, for example to keep Shift down around a click. The
// caller has to release the key, or later input still sees it held.
void holdKey(UINT vk, bool down) {
    if (down) {
        input().keys[vk & 0xFF] |= 0x80;
        input().pressedSinceQuery[vk & 0xFF] = true;
    } else {
        input().keys[vk & 0xFF] &= 0x7F;
    }
}

// Sends plain characters as packet keys and names in braces as real keys. "a{TAB}{x}" types a,
// presses Tab and then types {x} literally, because x is not in the table. Names are matched in
// upper case only, and a null window types into the current focus.
void type(HWND hwnd, std::u16string_view text) {
    if (hwnd && GetFocus() != hwnd) SetFocus(hwnd);
    static const std::pair<std::u16string_view, UINT> names[] = {
        {u"ENTER", VK_RETURN}, {u"ESC", VK_ESCAPE}, {u"TAB", VK_TAB},     {u"BACK", VK_BACK},
        {u"DEL", VK_DELETE},   {u"LEFT", VK_LEFT},  {u"RIGHT", VK_RIGHT}, {u"UP", VK_UP},
        {u"DOWN", VK_DOWN},    {u"HOME", VK_HOME},  {u"END", VK_END},     {u"SPACE", VK_SPACE},
        {u"F1", VK_F1},        {u"F4", VK_F4}};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'{') {
            size_t close = text.find(u'}', i);
            if (close != std::u16string_view::npos) {
                std::u16string_view name = text.substr(i + 1, close - i - 1);
                const bool alt = name.starts_with(u"ALT+");
                // Drops the four characters of the prefix, so "{ALT+F4}" looks up "F4".
                if (alt) name.remove_prefix(4);
                auto it = std::find_if(std::begin(names), std::end(names),
                                       [&](auto& n) { return n.first == name; });
                if (it != std::end(names)) {
                    if (alt)
                        pressAltKey(it->second);
                    else
                        pressKey(it->second);
                    // The loop's own increment then steps over the closing brace.
                    i = close;
                    continue;
                }
            }
        }
        key(kVkPacket, text[i]);
    }
}

bool select(HWND control, std::u16string_view item) {
    Window* w = find(control);
    if (!w) return false;
    std::u16string t(item);
    // The control looks the item up itself and answers nonzero on success. The send is
    // synchronous, so the local string outlives its use.
    bool ok = SendMessageW(control, automationSelectMessage(), 0, reinterpret_cast<LPARAM>(t.c_str())) != 0;
    settle(control);
    return ok;
}

int pumpUntilIdle() {
    int n = 0;
    MSG m;
    // Looks without removing, so a WM_QUIT stays queued for the program's own message loop.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (m.message == WM_QUIT) break;
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        ++n;
        if (n > 100000) break;  // a program that keeps itself busy forever
    }
    return n;
}

void advanceTime(UINT milliseconds) {
    // Fixed before pumping, so on a real clock the time spent in handlers counts towards the
    // interval.
    LONGLONG target = kernel::now() + static_cast<LONGLONG>(milliseconds) * kernel::kTicksPerMillisecond;
    pumpUntilIdle();
    while (kernel::now() < target) {
        LONGLONG next = target;
        {
            Queue& q = currentQueue();
            std::lock_guard g(q.lock);
            // Stops at the earliest due timer so that timers fire in order: with timers due at 30
            // and 70 ms, advancing by 100 goes to 30, 70 and then 100. An overdue timer gives the
            // current time, so the clock stands still and only the pump runs.
            for (const Timer& t : q.timers) next = std::min(next, std::max(t.due, kernel::now()));
        }
        if (next > kernel::now()) {
            if (kernel::clockMode() == kernel::ClockMode::Real)
                kernel::sleepUntil(next);
            else
                kernel::advanceTo(next);
        }
        // Runs after the queue lock is released, and also after the last step, so a timer due
        // exactly at the target still fires.
        pumpUntilIdle();
    }
}

}  // namespace platform::user
