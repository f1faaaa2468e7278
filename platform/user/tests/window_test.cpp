// Contract of windows and messages: message order, long values and subclassing, queues, timers, focus.
#include <thread>

#include "user_fixture.h"

namespace platform::user::test {

using Order = std::vector<UINT>;

// Drives windows through the public calls and compares what arrives with an expected sequence.
// Windows of recordingClass() run recordingProc, whose messages land in log(), and messagesOf(h)
// narrows that log to one window. A test that checks a sequence therefore clears the log just
// before the step it measures, or messages from creation would be mixed in. Other tests replace
// the procedure, advance virtual time or post from a second thread, and then pump the queue
// themselves.
TEST_F(UserTest, CreateShowSizeDestroyInThePlatformsOrder) {
    HWND h = CreateWindowExW(0, recordingClass(), u"Main", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(messagesOf(h), (Order{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));

    log().clear();
    ShowWindow(h, SW_SHOW);
    EXPECT_EQ(messagesOf(h), (Order{WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_ACTIVATEAPP, WM_NCACTIVATE,
                                    WM_ACTIVATE, WM_SETFOCUS, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(GetActiveWindow(), h);

    log().clear();
    // The zero position is ignored because of SWP_NOMOVE, which is why the expected sequence has a
    // WM_SIZE but no WM_MOVE.
    SetWindowPos(h, nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(messagesOf(h), (Order{WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_WINDOWPOSCHANGED, WM_SIZE}));
    RECT cr;
    GetClientRect(h, &cr);
    // The sequence checked above ends in WM_SIZE, so the last entry is that message. Its lParam
    // must carry the client size, not the 400 by 250 asked for the whole window.
    const Logged& size = log().back();
    EXPECT_EQ(LOWORD(size.lParam), cr.right);
    EXPECT_EQ(HIWORD(size.lParam), cr.bottom);
    EXPECT_EQ(size.wParam, SIZE_RESTORED);

    HWND child = CreateWindowExW(0, recordingClass(), u"", WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, h,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_TRUE(child);
    // Clearing here drops the creation messages of the child, so the log holds only the teardown
    // of both windows.
    log().clear();
    DestroyWindow(h);
    // Hide and deactivate, then WM_DESTROY parent first, WM_NCDESTROY child first.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Logged& e : log())
        if (e.msg == WM_DESTROY || e.msg == WM_NCDESTROY) order.emplace_back(e.hwnd, e.msg);
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {h, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {h, WM_NCDESTROY}}));
    Order head = messagesOf(h);
    // Stops the test before begin() + 2 could run past the end of a short log.
    ASSERT_GE(head.size(), 4u);
    EXPECT_EQ(Order(head.begin(), head.begin() + 2), (Order{WM_WINDOWPOSCHANGING, WM_NCACTIVATE}));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(UserTest, MaximiseAsksMinMaxInfoAndSizesToTheWorkArea) {
    // A member function of a local struct can use only static locals of the enclosing function, so
    // the answer is passed out through a static.
    static MINMAXINFO asked{};
    struct Local {
        static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_GETMINMAXINFO) {
                auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
                mmi->ptMaxPosition = POINT{0, 0};
                mmi->ptMaxSize = POINT{640, 480};
                asked = *mmi;
                // Returning without chaining keeps the default procedure from overwriting the 640
                // by 480 answer, and also keeps this message out of the log.
                return 0;
            }
            return recordingProc(h, m, w, l);
        }
    };
    HWND h = CreateWindowExW(0, recordingClass(), u"M", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    // The procedure is swapped after creation, so the window is created at its plain 200 by 100
    // and only later sizing sees the 640 by 480 limit.
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Local::proc));
    ShowWindow(h, SW_SHOWMAXIMIZED);
    RECT r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_EQ(asked.ptMaxSize.x, 640);
    log().clear();
    ShowWindow(h, SW_RESTORE);
    GetWindowRect(h, &r);
    // Restoring must bring back the width from before maximising, 200, and not keep 640.
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_FALSE(IsZoomed(h));
    bool sawRestored = false;
    for (const Logged& e : log())
        if (e.msg == WM_SIZE && e.wParam == SIZE_RESTORED) sawRestored = true;
    EXPECT_TRUE(sawRestored);
}

// By default a window with a caption maximises to the work area, a caption-less pop-up over the screen.
TEST_F(UserTest, DefaultMaximiseTakesTheWorkAreaOrTheScreenForACaptionLessPopUp) {
    const struct {
        DWORD style;
        RECT expected;
    } cases[] = {
        {WS_POPUP | WS_SYSMENU, RECT{0, 0, 1024, 768}},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{0, 0, 1024, 738}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HWND h = CreateWindowExW(0, recordingClass(), u"P", c.style, 10, 10, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ShowWindow(h, SW_SHOWMAXIMIZED);
        RECT r{}, client{};
        GetWindowRect(h, &r);
        GetClientRect(h, &client);
        POINT origin{0, 0};
        ClientToScreen(h, &origin);
        // The client area is what fills the region (a caption's frame sits just outside it).
        if (c.style & WS_CAPTION) {
            // The client origin in screen coordinates plus the client size gives the right and
            // bottom edges on the screen, which can be compared without knowing how thick the
            // frame is.
            EXPECT_EQ(origin.x + client.right, c.expected.right);
            EXPECT_EQ(origin.y + client.bottom, c.expected.bottom);
        } else {
            EXPECT_EQ(r.left, c.expected.left);
            EXPECT_EQ(r.top, c.expected.top);
            EXPECT_EQ(r.right, c.expected.right);
            EXPECT_EQ(r.bottom, c.expected.bottom);
        }
        DestroyWindow(h);
    }
}

// Subclassing through GWLP_WNDPROC sees WM_SYSCOMMAND SC_CLOSE before the default closes the window.
TEST_F(UserTest, SubclassedProcedureSeesSystemCloseAndChainsToTheOldOne) {
    static WNDPROC old = nullptr;
    static int closes = 0;
    struct Local {
        static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            // The low four bits of wParam in WM_SYSCOMMAND are used by the system, so they are
            // masked off before the comparison with SC_CLOSE.
            if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) ++closes;
            return CallWindowProcW(old, h, m, w, l);
        }
    };
    HWND h = CreateWindowExW(0, recordingClass(), u"S", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
    // The previous procedure has to be stored before the next message is dispatched, because
    // Local::proc chains through old.
    old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Local::proc)));
    EXPECT_EQ(old, &recordingProc);
    SetWindowLongPtrW(h, GWLP_USERDATA, 0x1234);
    // Offset 8 is the second pointer-sized slot of the extra bytes. The different values show that
    // it does not overlap GWLP_USERDATA.
    SetWindowLongPtrW(h, 8, 0x5678);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 0x1234);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), 0x5678);
    EXPECT_EQ(GetWindowLongPtrW(h, 16), 0);  // past the class's extra bytes
    // The command is posted, so nothing happens until pumpUntilIdle() dispatches it. One count and
    // a dead window together show that the subclass saw it and that the chained call still closed
    // the window.
    PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    pumpUntilIdle();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(UserTest, TimerOf250msFiresFourTimesInOneVirtualSecond) {
    HWND h = CreateWindowExW(0, recordingClass(), u"T", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_EQ(SetTimer(h, 33, 250, nullptr), 33u);
    static int callbacks = 0;
    // Without a window the timer gets its identifier from the system, so the result is kept for
    // KillTimer. The lambda captures nothing, which lets it convert to a plain callback pointer.
    UINT_PTR thread = SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR, DWORD) { ++callbacks; });
    ASSERT_NE(thread, 0u);
    log().clear();
    // In 1000 ms the 250 ms timer is due at 250, 500, 750 and 1000, four times, and the 500 ms
    // callback at 500 and 1000, twice.
    advanceTime(1000);
    int timers = 0;
    for (const Logged& e : log())
        if (e.msg == WM_TIMER && e.wParam == 33) ++timers;
    EXPECT_EQ(timers, 4);
    EXPECT_EQ(callbacks, 2);
    EXPECT_TRUE(KillTimer(h, 33));
    EXPECT_FALSE(KillTimer(h, 33));
    DestroyWindow(h);
    EXPECT_FALSE(KillTimer(h, 33));  // harmless on a dead window
    KillTimer(nullptr, thread);
}

TEST_F(UserTest, PostingFromAnotherThreadAndThreadMessagesReachTheLoop) {
    HWND h = CreateWindowExW(0, recordingClass(), u"P", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    // The window was created on this thread, so its owner is the thread that runs the loop below.
    DWORD self = GetWindowThreadProcessId(h, nullptr);
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) PostMessageW(h, WM_APP + 1, static_cast<WPARAM>(i), 0);
        // Sent last, this message marks the end of the hundred posts and lets the loop stop
        // without a timeout.
        PostThreadMessageW(self, WM_APP + 2, 0, 0);
    });
    // Joining before the loop works because posting does not wait for the receiver. The messages
    // are already queued when reading starts.
    t.join();
    int got = 0, expected = 0;
    bool thread = false;
    MSG m;
    while (!thread && GetMessageW(&m, nullptr, 0, 0)) {
        if (m.hwnd == h && m.message == WM_APP + 1) {
            // Each post carries its index, so comparing with a running counter checks the order as
            // well as the number.
            EXPECT_EQ(m.wParam, static_cast<WPARAM>(expected++));
            ++got;
        }
        if (!m.hwnd && m.message == WM_APP + 2) thread = true;
        DispatchMessageW(&m);
    }
    EXPECT_EQ(got, 100);
    PostQuitMessage(3);
    // GetMessageW returns zero for WM_QUIT, and the exit code given to PostQuitMessage comes back
    // in wParam.
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(UserTest, SendFromAnotherThreadRunsOnTheOwnersThread) {
    HWND h = CreateWindowExW(0, recordingClass(), u"X", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    std::thread t([&] {
        // Setting the text from another thread sends a message and blocks until the owner handles
        // it. WM_APP is posted only afterwards, so its arrival means the text is in place.
        SetWindowTextW(h, u"from worker");
        PostMessageW(h, WM_APP, 0, 0);
    });
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_APP) DispatchMessageW(&m);
    // The join must follow the loop. Joining first would leave the worker waiting for a thread
    // that no longer takes messages.
    t.join();
    WCHAR buf[32];
    GetWindowTextW(h, buf, 32);
    EXPECT_EQ(std::u16string(buf), u"from worker");
}

TEST_F(UserTest, FocusActivationCaptureAndEnable) {
    HWND a = CreateWindowExW(0, recordingClass(), u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200,
                             nullptr, nullptr, nullptr, nullptr);
    HWND c = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 80, 20, a, nullptr,
                             nullptr, nullptr);
    HWND b = CreateWindowExW(0, recordingClass(), u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 200,
                             nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetActiveWindow(), b);
    SetFocus(c);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);  // a came to the top
    // EnableWindow returns whether the window was disabled before, hence false here and true for
    // the second call. Disabling the focused window also takes the focus away.
    EXPECT_FALSE(EnableWindow(c, FALSE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(c, TRUE));
    log().clear();
    SetCapture(a);
    SetCapture(b);
    // Only losing the capture to b is reported to a. Taking it leaves no message in its log.
    EXPECT_EQ(messagesOf(a), (Order{WM_CAPTURECHANGED}));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    // Client point 60,60 of a lies inside both overlapping windows but below the edit control,
    // which ends at y 30, so the answer depends on the z-order of a and b.
    POINT p{60, 60};
    ClientToScreen(a, &p);
    EXPECT_EQ(WindowFromPoint(p), a);  // a is on top since it was activated
    // SWP_NOACTIVATE keeps this a pure change of z-order, so activation cannot raise a again.
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(p), b);
    p = POINT{15, 15};
    ClientToScreen(c, &p);
    // With a raised, b cannot cover the point, and the lookup must go down to the child rather
    // than stop at its parent.
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(p), c);
}

}  // namespace platform::user::test
