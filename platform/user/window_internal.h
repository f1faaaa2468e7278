// Internal records of the window layer: classes, windows, per-thread queues (not for other modules).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/kernel/sync.h"
#include "platform/user/user.h"

namespace platform::user::detail {

struct WindowClass {
    std::u16string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    ATOM atom = 0;
    bool system = false;
    std::vector<uint8_t> extra;
};

// Per-control state a control class keeps with its window.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND hwnd = nullptr;
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    HWND parent = nullptr;  // null for top-level windows
    HWND owner = nullptr;
    std::vector<HWND> children;  // z-order, topmost first
    RECT rect{};                 // window rectangle: parent client coordinates (screen for top-level)
    UINT_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    DWORD threadId = 0;
    HINSTANCE instance = nullptr;
    bool destroying = false;
    bool needSize = true;
    bool minimized = false;
    bool maximized = false;
    RECT restoreRect{};
    HRGN region = nullptr;
    bool invalid = false;
    bool erase = false;
    RECT invalidRect{};  // client coordinates
    bool redraw = true;
    HFONT font = nullptr;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    HMENU sysMenu = nullptr;
    std::unique_ptr<ControlState> control;
    std::unique_ptr<gdi::Surface> backing;  // top-level windows only
    void* display = nullptr;                // the display's record of a top-level window
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    LONGLONG due;  // interrupt time
};

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    KEVENT done;
};

struct Queue {
    DWORD threadId = 0;
    std::mutex lock;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    KEVENT wake;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    DWORD lastMessageTime = 0;
    Queue();
};

// The registry of windows and classes. Window records are touched on their own thread; the map itself
// is guarded so other threads can post and test handles.
struct State {
    std::recursive_mutex lock;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::vector<HWND> topLevel;  // z-order, topmost first
    uintptr_t nextHandle = 0x10020;
    ATOM nextAtom = 0xC000;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};
State& state();

Window* find(HWND hwnd);
// The calling thread's id (the same value GetWindowThreadProcessId gives) and queue.
DWORD currentThread();
Queue& currentQueue();
std::shared_ptr<Queue> queueOf(DWORD threadId);

WindowClass* findClass(std::u16string_view name, HINSTANCE instance);
void registerSystemClasses();
// Windows of a thread, top-level ones in z-order, and every descendant of a window (depth first).
std::vector<HWND> windowsOfThread(DWORD threadId);
std::vector<HWND> descendants(HWND hwnd);
// Origin of the window's client area in screen coordinates, and its client size.
POINT clientOrigin(const Window& w);
RECT clientRectOf(const Window& w);
// Non-client borders (left, top, right, bottom) that the style gives the window.
RECT frameInsets(DWORD style, DWORD exStyle);

// Called with the message queue's lock released.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void killTimersOf(HWND hwnd);
void wakeQueue(DWORD threadId);

// Converts the LPARAM text of a message between ANSI and UTF-16 forms.
std::u16string fromAnsi(LPCSTR text);
std::string toAnsi(std::u16string_view text);

template <typename T>
T* controlOf(HWND hwnd) {
    Window* w = find(hwnd);
    return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}

// Sends a notification to the parent: WM_COMMAND with the code, or WM_NOTIFY with an NMHDR-headed record.
void notifyCommand(HWND control, WORD code);
LRESULT notifyParent(HWND control, NMHDR* header, UINT code);

// Input state (injected), and the display's hooks.
struct InputState {
    POINT cursor{0, 0};
    BYTE keys[256]{};
    std::atomic<bool> pressedSinceQuery[256]{};  // GetAsyncKeyState's low bit
    HCURSOR cursorShape = nullptr;
};
InputState& input();

}  // namespace platform::user::detail

namespace platform::user::detail {
// Default limits: work area for maximising, screen-sized tracking limits.
void defaultMinMaxInfo(HWND hwnd, MINMAXINFO* mmi);
// Frees what a dead window owned (region, backing store, control state).
void releaseWindowResources(Window& w);
// Runs the thread's automation idle hook (not re-entered).
bool runIdleHook();
}  // namespace platform::user::detail
