// Start-up and shutdown in this process: the DirectX scan over the system folder's files, the refusal
// with its message, the centred main window, the order of the media library's calls, and a second start
// that brings the first window to the front.
#include "app/shell/program/startup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/shell/albums/album_table_class.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/media_library.h"
#include "app/shell/program/resource_ids.h"
#include "app/shell/util/instance_mutex.h"
#include "app/shell/util/tests/other_user_copy.h"
#include "hubvane_fixture.h"
#include "platform/base/utf16.h"
#include "platform/user/automation.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

using namespace hubvane;
using hubvane::test::HubvaneSandbox;
using hubvane::test::systemFile;
namespace user = platform::user;
namespace win32 = platform::win32;
namespace pixcore = platform::pixcore;

namespace {

// Calls in the order they arrive. The log outlives the object that installs the recorders, so a
// test can read it after WinMain has returned.
std::vector<std::string> g_calls;
int recordInit(uint32_t value) {
    g_calls.push_back("init " + std::to_string(value));
    return 1;
}
int recordUninit() {
    // The main window object is gone by now.
    g_calls.push_back(AppContext::GetMainHwnd() ? "uninit" : "uninit without window");
    return 1;
}

// Swaps the media library's entry points for the recorders and starts with an empty log. It must
// exist before WinMain runs, and its destructor takes the recorders out again.
struct MediaLibrary {
    MediaLibrary() {
        g_calls.clear();
        SetMediaLibraryForTest(recordInit, recordUninit);
    }
    ~MediaLibrary() { SetMediaLibraryForTest(nullptr, nullptr); }
};

// Sets a screen whose bottom 30 rows belong to the task bar, so the work area is shorter than the
// screen: 768 rows leave 738. The default screen returns when the object goes.
struct ScreenSize {
    ScreenSize(int w, int h) {
        user::ScreenConfig c;
        c.width = w;
        c.height = h;
        c.workArea = {0, 0, w, h - 30};
        c.taskBar = {0, h - 30, w, h};
        user::setScreen(c);
    }
    ~ScreenSize() { user::setScreen(user::ScreenConfig{}); }
};

}  // namespace

TEST(AppShellStartup, DirectXVersionFromTheSystemFiles) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        // Major version in the high word, then one byte for the minor version and one for the
        // letter: 0x00080102 is 8, 1, 2 and reads "8.1b". A letter byte of 0 adds nothing to the
        // text.
        uint32_t version;
        const char* text;
    } cases[] = {
        {{}, 0, "0.0"},
        {{{"ddraw.dll", "4.7.0.700"}}, 0x00070000, "7.0"},
        {{{"ddraw.dll", "4.7.0.700"}, {"dinput.dll", "4.7.0.716"}}, 0x00070001, "7.0a"},
        // 5.1.2258.399 misses row 11 by one: at most 7.0a.
        {{{"ddraw.dll", "5.1.2258.399"}, {"dinput.dll", "5.1.2258.400"}}, 0x00070001, "7.0a"},
        {{{"ddraw.dll", "5.1.2258.400"}}, 0x00080000, "8.0"},
        {{{"ddraw.dll", "4.8.0.400"}, {"d3d8.dll", "4.8.1.901"}}, 0x00080101, "8.1a"},
        {{{"ddraw.dll", "5.1.2600.0"}, {"mpg2splt.ax", "6.3.1.885"}}, 0x00080102, "8.1b"},
        {{{"ddraw.dll", "5.3.2600.5512"}, {"dpnet.dll", "5.2.3677.134"}}, 0x00080200, "8.2"},
        // Only d3d9.dll readable: 9.0 whatever the rest says (the last row wins).
        {{{"ddraw.dll", "4.2.0.95"}, {"d3d9.dll", "1.0.0.0"}}, 0x00090000, "9.0"},
        {{{"d3d9.dll", "0.0.0.1"}}, 0x00090000, "9.0"},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case keeps the system files of one row out of the next.
        HubvaneSandbox box;
        for (const auto& [file, version] : c.files) systemFile(box, file, version);
        // Starts at a value that no row expects, so the first case shows that 0 is really written
        // and not just left over.
        uint32_t v = 0xFFFF;
        char16_t text[16];
        ASSERT_EQ(GetDirectXVersion(&v, text, 16), 0);
        EXPECT_EQ(v, c.version) << c.text;
        EXPECT_EQ(platform::base::toUtf8(text), c.text);
        // Three characters hold two and the terminator, so "7.0a" is cut to "7.". The same call
        // shows that the version pointer may be null.
        char16_t cut[3];
        GetDirectXVersion(nullptr, cut, 3);
        EXPECT_EQ(platform::base::toUtf8(cut), std::string(c.text).substr(0, 2));
    }
}

TEST(AppShellStartup, CheckDirectXVersionCodesAndKeptValue) {
    HubvaneSandbox box;
    // With no system files there is nothing to judge by, which has its own code, apart from a
    // version that is too old.
    EXPECT_EQ(CheckDirectXVersion(), kDirectXMissing);
    systemFile(box, "d3d9.dll", "5.3.2600.5512");
    EXPECT_EQ(CheckDirectXVersion(), kDirectXMissing);  // detected once per process
    // The result is kept for the whole process, so a change to the files counts only after this
    // reset.
    ResetDirectXVersionForTest();
    EXPECT_EQ(CheckDirectXVersion(), kDirectXOk);
    ResetDirectXVersionForTest();
    // The fixture's version for d3d9.dll must go first: that file alone is enough for 9.0 and
    // would hide the old ddraw.dll.
    std::filesystem::remove(box.c("Windows/system32/d3d9.dll.version"));
    systemFile(box, "ddraw.dll", "4.6.0.436");
    EXPECT_EQ(CheckDirectXVersion(), kDirectXTooOld);

    uint64_t v = 0;
    // 0x80070057 is E_INVALIDARG, for the null path; 0x80004005 is E_FAIL, for a file that is not
    // there.
    EXPECT_EQ(GetFileVersion64(nullptr, &v), static_cast<int32_t>(0x80070057));
    EXPECT_EQ(GetFileVersion64(u"C:\\none.dll", &v), static_cast<int32_t>(0x80004005));
    ASSERT_EQ(GetFileVersion64(u"C:\\Windows\\system32\\ddraw.dll", &v), 0);
    EXPECT_EQ(v, 0x000400060000'01B4ull);
}

TEST(AppShellStartup, OldDirectXShowsTheMessageAndEnds) {
    HubvaneSandbox box;
    MediaLibrary media;
    systemFile(box, "ddraw.dll", "4.7.0.700");
    // These files give 7.0, below the 8.0 the message asks for. The refusal returns 0 just as a
    // normal run does, so the message box and the empty call log are what tell them apart.
    EXPECT_EQ(WinMain(win32::GetModuleHandleW(nullptr), nullptr, nullptr, 1), 0);
    auto boxes = user::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The check comes before the main window exists, so the message has no owner.
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, u"Orvane Hubvane");
    EXPECT_NE(platform::base::toUtf8(boxes[0].text).find("DirectX 8.0"), std::string::npos);
    // 0x10 is MB_ICONERROR with a single OK button.
    EXPECT_EQ(boxes[0].type, 0x10u);
    EXPECT_TRUE(g_calls.empty());  // nothing else started
    win32::FreeLibrary(AppContext::GetResourceModule());
}

TEST(AppShellStartup, MainWindowIsCentredAndTornDownInOrder) {
    // The 720 by 540 window is centred on the full screen, not the work area: (1024 - 720) / 2 =
    // 152 and (768 - 540) / 2 = 114, where the work area would give 99. Odd remainders are
    // dropped, so 1025 by 769 gives the same corner. A screen that is too small gives negative
    // corners, (700 - 720) / 2 = -10, which are not clamped.
    struct Case {
        int width, height, x, y;
    } cases[] = {{1024, 768, 152, 114}, {1025, 769, 152, 114}, {800, 600, 40, 30}, {700, 500, -10, -20}};
    for (const Case& c : cases) {
        HubvaneSandbox box;
        MediaLibrary media;
        ScreenSize screen(c.width, c.height);
        systemFile(box, "d3d9.dll", "5.3.2600.5512");
        RECT rect{};
        HWND seen = nullptr;
        LONG style = 0;
        bool albumClass = false;
        // WinMain blocks in its message loop, so the live window can be examined only from inside
        // it. The hook copies what the checks need, then ends the loop.
        user::setIdleHook([&] {
            seen = AppContext::GetMainHwnd();
            user::GetWindowRect(seen, &rect);
            style = user::GetWindowLongW(seen, user::GWL_STYLE);
            // Creating an object succeeds only while its class is registered, so this proves the
            // registration. The object is released at once, so that none is left when the class
            // goes.
            if (auto table = pixcore::Pix0CreateObj(kAlbumTableClass)) {
                albumClass = true;
                pixcore::Pix0Release(table);
            }
            // The hook removes itself so that it runs once. Replacing it may destroy this lambda,
            // so captured variables must be used before this line.
            user::setIdleHook(nullptr);
            user::PostQuitMessage(0);
            return true;
        });
        EXPECT_EQ(WinMain(win32::GetModuleHandleW(nullptr), nullptr, nullptr, 1), 0);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(rect.left, c.x) << c.width;
        EXPECT_EQ(rect.top, c.y) << c.height;
        EXPECT_EQ(rect.right - rect.left, 720);
        EXPECT_EQ(rect.bottom - rect.top, 540);
        EXPECT_EQ(style & 0x000B0000, 0x000B0000);  // system menu, minimise and maximise boxes
        EXPECT_TRUE(albumClass);
        EXPECT_EQ(pixcore::Pix0CreateObj(kAlbumTableClass), nullptr);  // unregistered after the loop
        // The handle was noted while the window lived; by the time WinMain returns the window must
        // be destroyed.
        EXPECT_FALSE(user::IsWindow(seen));
        // The recorder writes plain "uninit" when GetMainHwnd still gives a handle, so this fixes
        // when the handle is cleared as well as the order of the calls.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"init 0", "uninit"}));
        EXPECT_TRUE(user::messageBoxes().empty());
    }
}

TEST(AppShellStartup, SecondStartBringsTheFirstWindowForward) {
    HubvaneSandbox box;
    // WinMain does not run in this test, so the resource module is loaded and set by hand.
    HMODULE res = win32::LoadLibraryW(u"OHubvaneRes.dll");
    AppContext::SetResourceModule(res);
    // Stands in for the window of the first copy. It is a plain STATIC that shares the
    // application's title, while the second window below has another one.
    HWND first = user::CreateWindowExW(0, u"STATIC", u"Orvane Hubvane", user::WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                       100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    user::ShowWindow(first, user::SW_MINIMIZE);
    ASSERT_TRUE(user::IsIconic(first));
    HWND other = user::CreateWindowExW(0, u"STATIC", u"Else", user::WS_OVERLAPPEDWINDOW | user::WS_VISIBLE, 0,
                                       0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // Another window is put in front first, so the foreground check below can pass only if the
    // check for a running copy changes it.
    user::SetForegroundWindow(other);

    // 0 means that this copy may go on. Both calls come from the same process, so the lock must
    // also refuse a second request from its own process.
    EXPECT_EQ(CheckSingleInstance(), 0);  // the first copy takes the lock
    EXPECT_NE(CheckSingleInstance(), 0);  // the second finds it
    EXPECT_FALSE(user::IsIconic(first));
    EXPECT_EQ(user::GetForegroundWindow(), first);
    // A second start by the same user is silent; the message is kept for a copy that belongs to
    // someone else.
    EXPECT_TRUE(user::messageBoxes().empty());
    user::DestroyWindow(first);
    user::DestroyWindow(other);
    win32::FreeLibrary(res);
}

TEST(AppShellStartup, CopyOfAnotherUserGetsTheSharedMessage) {
    // Only root can start a process as another user, so the test is skipped for anyone else rather
    // than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
    HubvaneSandbox box;
    test::OtherUserCopy other(box.root());
    // The other copy has to be first. If it had not got through, this process would take the lock
    // itself and the check below would mean nothing.
    ASSERT_EQ(other.answer(), '0');
    HMODULE res = win32::LoadLibraryW(u"OHubvaneRes.dll");
    AppContext::SetResourceModule(res);
    EXPECT_NE(CheckSingleInstance(), 0);
    auto boxes = user::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(platform::base::toUtf8(boxes[0].text).find("another user account"), std::string::npos);
    win32::FreeLibrary(res);
}
