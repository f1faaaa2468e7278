// Shared set-up of the window layer's tests: the manual clock, message logs and a recording class.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/user/automation.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace platform::user::test {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message the recording class sees, in order.
inline std::vector<Logged>& log() {
    static std::vector<Logged> l;
    return l;
}

inline LRESULT recordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    log().push_back({h, m, w, l});
    return DefWindowProcW(h, m, w, l);
}

inline const char16_t* recordingClass() {
    static ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = u"Recording";
        wc.cbWndExtra = 16;
        return RegisterClassExW(&wc);
    }();
    (void)atom;
    return u"Recording";
}

// Messages of one window, without the ones whose order the tests do not fix.
inline std::vector<UINT> messagesOf(HWND h) {
    std::vector<UINT> out;
    for (const Logged& e : log())
        if (e.hwnd == h && e.msg != WM_NCPAINT && e.msg != WM_ERASEBKGND && e.msg != WM_PAINT &&
            e.msg != WM_GETTEXT && e.msg != WM_SETCURSOR && e.msg != WM_NCHITTEST && e.msg != WM_GETICON)
            out.push_back(e.msg);
    return out;
}

class UserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel::setClockMode(kernel::ClockMode::Manual);
        log().clear();
        clearMessageBoxes();
    }
    void TearDown() override {
        setIdleHook(nullptr);
        std::vector<HWND> tops;
        EnumWindows(
            [](HWND h, LPARAM p) {
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&tops));
        for (HWND h : tops) DestroyWindow(h);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

}  // namespace platform::user::test
