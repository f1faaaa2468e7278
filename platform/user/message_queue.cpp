// Message queues (one per thread), sending and posting, retrieval in the platform's order, timers.
//
// Retrieval order: messages sent from other threads are handled first, then posted messages, WM_QUIT,
// WM_PAINT for a window with an invalid area, then WM_TIMER for a due timer. A waiting thread sleeps on
// the platform clock until a post or its next timer, so virtual time jumps straight to timer deadlines.
// A timer that falls behind fires once and is rescheduled from now, as the platform coalesces them.
#include <algorithm>

#include "platform/kernel/clock.h"
#include "platform/user/display.h"
#include "platform/user/foreign_windows.h"
#include "platform/user/screen.h"
#include "platform/user/window_internal.h"

namespace platform::user {

namespace detail {

// A synchronization event resets itself when a wait is satisfied, so one set releases one wait.
// The signal says that something changed, not what, and the woken thread has to look through the
// queue again.
Queue::Queue() {
    KeInitializeEvent(&wake, SynchronizationEvent, FALSE);
}

// The shared pointer keeps the queue alive after the registry lock is dropped, so callers can lock
// and signal it without holding the registry. The result is null for a thread that has not yet
// called currentQueue.
std::shared_ptr<Queue> queueOf(DWORD threadId) {
    State& s = state();
    std::lock_guard g(s.lock);
    auto it = s.queues.find(threadId);
    return it == s.queues.end() ? nullptr : it->second;
}

// The queue is created and registered on a thread's first call; later calls return the thread's
// own pointer without taking the registry lock. Until that first call, other threads cannot post
// or send to this thread.
Queue& currentQueue() {
    thread_local std::shared_ptr<Queue> q;
    if (!q) {
        q = std::make_shared<Queue>();
        q->threadId = currentThread();
        State& s = state();
        std::lock_guard g(s.lock);
        s.queues[q->threadId] = q;
    }
    return *q;
}

// The event stays set if the thread is not waiting yet, so a wake that arrives between its last
// look at the queue and its wait still ends that wait.
void wakeQueue(DWORD threadId) {
    if (auto q = queueOf(threadId)) KeSetEvent(&q->wake, 0, FALSE);
}

// One state serves all threads: the cursor and key tables are shared, unlike the queues.
InputState& input() {
    static InputState s;
    return s;
}

// The thread is read from the window's record, so this has to run while find still knows the
// handle; afterwards it returns without removing anything.
void killTimersOf(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    if (auto q = queueOf(w->threadId)) {
        std::lock_guard g(q->lock);
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    }
}

}  // namespace detail

using namespace detail;

// The window's thread, read under the registry's lock: other threads post while windows come and go.
static DWORD ownerThread(HWND hwnd) {
    State& s = state();
    std::lock_guard g(s.lock);
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? 0 : it->second->threadId;
}

// This uses the same clock as the timers, cut to 32 bits, so the count wraps to 0 after 2^32
// milliseconds, about 49.7 days. Compare two values by unsigned subtraction, not by size.
static DWORD tickNow() {
    return static_cast<DWORD>(kernel::now() / kernel::kTicksPerMillisecond);
}

DWORD GetTickCount() {
    return tickNow();
}
UINT GetDoubleClickTime() {
    return screenConfig().doubleClickTime;
}

// Calls are taken one at a time and the lock is released before the procedure runs, because the
// procedure may itself post, send or set timers on this queue.
static void handleSent(Queue& q) {
    for (;;) {
        SentMessage* m = nullptr;
        {
            std::lock_guard g(q.lock);
            if (q.sent.empty()) return;
            m = q.sent.front();
            q.sent.pop_front();
        }
        // The result is stored before the event is set, because the sender reads it as soon as it
        // wakes. The record lives in the sender's stack frame, so it must not be used here after
        // that.
        m->result = callProc(m->hwnd, m->msg, m->wParam, m->lParam);
        KeSetEvent(&m->done, 0, FALSE);
    }
}

// A window of the calling thread is called directly, ahead of anything queued. For another thread
// the call blocks until that thread retrieves messages or waits in a send of its own. An unknown
// window or a thread without a queue gives 0, which looks the same as a procedure's own 0.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DWORD target = ownerThread(hwnd);
    if (!target) return 0;
    if (target == currentThread()) return callProc(hwnd, msg, wParam, lParam);
    // Another thread's window: queue the call there and keep answering calls made to this thread meanwhile.
    auto q = queueOf(target);
    if (!q) return 0;
    // The other queue holds a pointer to this local record, so the function must not return
    // between the push and the setting of done.
    SentMessage m{hwnd, msg, wParam, lParam, 0, {}};
    KeInitializeEvent(&m.done, NotificationEvent, FALSE);
    {
        std::lock_guard g(q->lock);
        q->sent.push_back(&m);
    }
    KeSetEvent(&q->wake, 0, FALSE);
    // Taking the own queue here also creates it if needed. Two threads sending to each other would
    // both block if neither answered calls while waiting.
    Queue& own = currentQueue();
    for (;;) {
        PVOID objects[2] = {&m.done, &own.wake};
        NTSTATUS st =
            KeWaitForMultipleObjects(2, objects, WaitAny, Executive, UserMode, FALSE, nullptr, nullptr);
        // The status is the index of the object that ended the wait. Index 0 is done, so
        // STATUS_SUCCESS means the result is ready, and index 1 means this thread's own queue was
        // signalled.
        if (st == STATUS_SUCCESS) return m.result;
        // The wake-up is consumed here; retrieval looks at the queue itself, so nothing is lost.
        handleSent(own);
    }
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(GetDlgItem(dialog, id), msg, wParam, lParam);
}

// The message is queued under the lock and the event is set after it is released, so the woken
// thread does not run straight into a held lock. The size is tested before the push: the 10000th
// waiting message is accepted and the next one refused with FALSE.
static BOOL postTo(DWORD threadId, const MSG& m) {
    auto q = queueOf(threadId);
    if (!q) return FALSE;
    {
        std::lock_guard g(q->lock);
        if (q->posted.size() >= 10000) return FALSE;  // the platform's per-queue limit
        q->posted.push_back(m);
    }
    KeSetEvent(&q->wake, 0, FALSE);
    return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, msg, wParam, lParam, tickNow(), input().cursor};
    if (!hwnd) {
        // The call is made for its side effect: it registers the queue that postTo looks up.
        currentQueue();
        return postTo(currentThread(), m);
    }
    DWORD owner = ownerThread(hwnd);
    if (!owner) return FALSE;
    return postTo(owner, m);
}

// A queue is created here for the calling thread alone. Posting to another thread that has none
// yet returns FALSE, so that thread must touch its queue first.
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (threadId == currentThread()) currentQueue();
    MSG m{nullptr, msg, wParam, lParam, tickNow(), input().cursor};
    return postTo(threadId, m);
}

// Quit is a flag beside the list, not an entry in it. It therefore cannot be refused by a full
// queue, and a second call before retrieval just replaces the exit code.
void PostQuitMessage(int exitCode) {
    Queue& q = currentQueue();
    {
        std::lock_guard g(q.lock);
        q.quit = true;
        q.quitCode = exitCode;
    }
    KeSetEvent(&q.wake, 0, FALSE);
}

// A filter of -1 accepts messages without a window, null accepts everything, and a window accepts
// its own messages and those of its children. A range of 0 to 0 means no range, otherwise both
// ends are included.
static bool matches(HWND filter, UINT lo, UINT hi, const MSG& m) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) {
        return false;
    }
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// This is the range half of matches, for quit, paint and timer messages, which are built on demand
// and have no queue entry to test.
static bool inRange(UINT lo, UINT hi, UINT msg) {
    return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi);
}

// One attempt to take a message; false when none is ready.
static bool takeMessage(Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, bool remove) {
    // Sent calls are answered on every attempt, even a peek that finds nothing. It has to come
    // before the block below, since handleSent takes the same lock.
    handleSent(q);
    displayPoll();
    {
        std::lock_guard g(q.lock);
        // Messages that fail the filter stay in place, so a filtered read can take a later message
        // first without disturbing the order of the rest.
        for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
            if (!matches(filter, lo, hi, *it)) continue;
            *out = *it;
            if (remove) q.posted.erase(it);
            // Paint, timer and quit messages do not touch this time, so GetMessageTime reports the
            // last posted message returned, whether or not it was removed.
            q.lastMessageTime = out->time;
            return true;
        }
        // The window filter is not applied to quit, just the message range, so a loop reading for
        // one window still sees it.
        if (q.quit && inRange(lo, hi, WM_QUIT)) {
            *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, tickNow(), input().cursor};
            if (remove) q.quit = false;
            return true;
        }
    }
    // The remove flag has no effect here. The message comes back on each attempt until BeginPaint
    // or ValidateRect clears the window's invalid flag.
    if (inRange(lo, hi, WM_PAINT) && filter != reinterpret_cast<HWND>(-1)) {
        for (HWND h : windowsOfThread(q.threadId)) {
            Window* w = find(h);
            if (w && w->invalid && IsWindowVisible(h) && (!filter || h == filter || IsChild(filter, h))) {
                *out = MSG{h, WM_PAINT, 0, 0, tickNow(), input().cursor};
                return true;
            }
        }
    }
    if (inRange(lo, hi, WM_TIMER)) {
        std::lock_guard g(q.lock);
        LONGLONG now = kernel::now();
        Timer* due = nullptr;
        // Of the timers that are due and pass the filter, the one with the earliest deadline wins;
        // on a tie the one earlier in the list does.
        for (Timer& t : q.timers)
            if (t.due <= now && (!due || t.due < due->due) &&
                (!filter || filter == t.hwnd || (t.hwnd && IsChild(filter, t.hwnd))))
                due = &t;
        if (due) {
            *out = MSG{due->hwnd, WM_TIMER,      due->id, reinterpret_cast<LPARAM>(due->proc),
                       tickNow(), input().cursor};
            if (remove) {
                LONGLONG period = static_cast<LONGLONG>(due->elapse) * kernel::kTicksPerMillisecond;
                // Stepping from the old deadline keeps a steady beat. With a period of 100 ms and
                // a deadline of 1000, retrieval at 1030 gives 1100; retrieval at 1350 finds 1100
                // already past and gives 1450. A peek without removal leaves the timer due.
                due->due += period;
                if (due->due <= now) due->due = now + period;
            }
            return true;
        }
    }
    return false;
}

// The result is -1 when there are no timers. The caller's message filter is not considered, so a
// wait may end for a timer that the caller will not accept.
static LONGLONG nextTimerDue(Queue& q) {
    std::lock_guard g(q.lock);
    LONGLONG best = -1;
    for (const Timer& t : q.timers)
        if (best < 0 || t.due < best) best = t.due;
    return best;
}

// Unlike GetMessageW, this returns TRUE for WM_QUIT as well, so a peeking loop has to test the
// message itself.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    MSG m;
    if (!takeMessage(currentQueue(), &m, hwnd, filterMin, filterMax, removeFlags & PM_REMOVE)) return FALSE;
    if (msg) *msg = m;
    return TRUE;
}

// Returning promises nothing about the queue: a wake may be for a sent call or a filtered message.
// GetMessageW therefore tries again in a loop.
static void waitForWork(Queue& q) {
    LONGLONG due = nextTimerDue(q);
    if (due < 0) {
        KeWaitForSingleObject(&q.wake, Executive, UserMode, FALSE, nullptr);
        return;
    }
    LONGLONG rel = due - kernel::now();
    if (rel <= 0) return;
    LARGE_INTEGER timeout;
    // A negative timeout is relative to now, while a positive one would be an absolute time. A
    // deadline of 5000 at time 2000 gives -3000.
    timeout.QuadPart = -rel;
    KeWaitForSingleObject(&q.wake, Executive, UserMode, FALSE, &timeout);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    Queue& q = currentQueue();
    MSG m;
    while (!takeMessage(q, &m, hwnd, filterMin, filterMax, true)) {
        // When the idle hook returns true the queue is examined again before sleeping, as the
        // hook's work may have produced messages.
        if (runIdleHook()) continue;
        waitForWork(q);
    }
    if (msg) *msg = m;
    return m.message == WM_QUIT ? FALSE : TRUE;
}

// The look at the queue removes nothing. After one wake or timer deadline the call returns without
// looking again, so the caller must be ready to find no message.
BOOL WaitMessage() {
    Queue& q = currentQueue();
    MSG m;
    if (!takeMessage(q, &m, nullptr, 0, 0, false)) waitForWork(q);
    return TRUE;
}

DWORD GetMessageTime() {
    return currentQueue().lastMessageTime;
}

DWORD GetQueueStatus(UINT) {
    Queue& q = currentQueue();
    std::lock_guard g(q.lock);
    return q.posted.empty() ? 0 : 1;
}

// A result of 0 means the key has no character. Letters go to lower case by adding 32, so 'A' (65)
// becomes 'a' (97); shifted digits are looked up by value, so '2' picks index 2, '@'.
static WCHAR charForKey(UINT vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return shift ? static_cast<WCHAR>(vk) : static_cast<WCHAR>(vk + 32);
    if (vk >= '0' && vk <= '9') {
        static const char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<WCHAR>(vk);
    }
    switch (vk) {
        case VK_SPACE:
            return u' ';
        case VK_RETURN:
            return u'\r';
        case VK_BACK:
            return 8;
        case VK_TAB:
            return u'\t';
        case VK_ESCAPE:
            return 0x1B;
        default:
            return 0;
    }
}

// A key-down with this code carries its character in the high word of lParam and bypasses the key
// table.
constexpr UINT kVkPacket = 0xE7;

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    UINT vk = static_cast<UINT>(msg->wParam);
    WCHAR ch;
    if (vk == kVkPacket)
        ch = static_cast<WCHAR>(HIWORD(static_cast<DWORD_PTR>(msg->lParam)));
    else
        ch = charForKey(vk, (input().keys[VK_SHIFT] & 0x80) != 0);
    // With Control held no character is made, so key combinations reach the program as key
    // messages alone.
    if (!ch || (input().keys[VK_CONTROL] & 0x80)) return FALSE;
    MSG c = *msg;
    c.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    c.wParam = ch;
    Queue& q = currentQueue();
    std::lock_guard g(q.lock);
    // Putting the character at the front makes it the next posted message, ahead of keys already
    // waiting, so text stays in typing order. No wake is needed because the calling thread owns
    // the queue.
    q.posted.push_front(c);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // Timer procedures are handled before the window test because thread timers have no window and
    // would be dropped there.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, tickNow());
        return 0;
    }
    if (!msg->hwnd || !IsWindow(msg->hwnd)) return 0;
    if (msg->message == detail::foreignActivateMessage()) {
        // Another process of the session asked for this window to come to the front.
        BringWindowToTop(msg->hwnd);
        if (IsIconic(msg->hwnd)) ShowWindow(msg->hwnd, SW_RESTORE);
        SetForegroundWindow(msg->hwnd);
        SetFocus(msg->hwnd);
        return 0;
    }
    LRESULT r = callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // The window is tested again because its procedure may have destroyed it while handling the
    // key.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1 && IsWindow(msg->hwnd)) {
        // F1 asks the focus window for help; windows that do not answer pass it to their parent.
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(msg->hwnd), msg->hwnd, 0, {}};
        GetCursorPos(&info.MousePos);
        SendMessageW(msg->hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }
    if (msg->message == WM_PAINT) {
        // A procedure that ignores WM_PAINT must not make the queue spin on it.
        if (Window* w = find(msg->hwnd); w && w->invalid) ValidateRect(msg->hwnd, nullptr);
    }
    return r;
}

// The number is 0xC000 plus the name's position: the first name gets 0xC000, the second 0xC001.
// Names are not removed, so a number stays valid and the same name returns the same number. A null
// or empty name gives 0.
UINT RegisterWindowMessageW(LPCWSTR name) {
    static std::mutex m;
    static std::vector<std::u16string> names;
    if (!name || !*name) return 0;
    std::lock_guard g(m);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<UINT>(0xC000 + i);
    names.emplace_back(name);
    return static_cast<UINT>(0xC000 + names.size() - 1);
}

// A window timer can be set just by the thread that owns the window, because the timer goes into
// the caller's queue. Setting an existing timer again replaces its procedure and restarts its
// period.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    Queue* qp = nullptr;
    std::shared_ptr<Queue> hold;
    if (hwnd) {
        Window* w = find(hwnd);
        if (!w || w->threadId != currentThread()) return 0;
        qp = &currentQueue();
    } else {
        qp = &currentQueue();
    }
    Queue& q = *qp;
    // Very short periods are raised: a request for 1 ms runs every 10 ms.
    elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);
    LONGLONG due = kernel::now() + static_cast<LONGLONG>(elapse) * kernel::kTicksPerMillisecond;
    std::lock_guard g(q.lock);
    // The id may differ from the one passed in, so a caller without a window must keep the
    // returned value for KillTimer.
    if (!hwnd) {
        // Thread timers: an existing id is replaced, otherwise a new id is chosen.
        if (id == 0 || std::none_of(q.timers.begin(), q.timers.end(),
                                    [&](const Timer& t) { return !t.hwnd && t.id == id; })) {
            static UINT_PTR next = 0x7FF0;
            id = ++next;
        }
    }
    for (Timer& t : q.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t = Timer{hwnd, id, elapse, proc, due};
            return hwnd ? (id ? id : 1) : id;
        }
    q.timers.push_back(Timer{hwnd, id, elapse, proc, due});
    KeSetEvent(&q.wake, 0, FALSE);
    return hwnd ? (id ? id : 1) : id;
}

// The calling thread's queue is the one searched, so a timer must be killed on the thread that set
// it.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    Queue& q = currentQueue();
    std::lock_guard g(q.lock);
    auto n = std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // Drop a WM_TIMER of it that is already waiting.
    std::erase_if(q.posted,
                  [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
    return n ? TRUE : FALSE;
}

// The high bit makes the result negative while the key is down, and the low bit is the toggle
// state. Masking keeps the index within 0 to 255.
SHORT GetKeyState(int key) {
    return static_cast<SHORT>((input().keys[key & 0xFF] & 0x80) ? 0x8000 : 0) |
           (input().keys[key & 0xFF] & 1);
}
// The exchange reads and clears the mark in one step, so a press is reported by one query and not
// by the next.
SHORT GetAsyncKeyState(int key) {
    // The low bit: pressed since the last query.
    SHORT since = input().pressedSinceQuery[key & 0xFF].exchange(false) ? 1 : 0;
    return static_cast<SHORT>(((input().keys[key & 0xFF] & 0x80) ? 0x8000 : 0) | since);
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    *point = input().cursor;
    return TRUE;
}

// This changes the stored position and posts no mouse message.
BOOL SetCursorPos(int x, int y) {
    input().cursor = POINT{x, y};
    return TRUE;
}

}  // namespace platform::user
