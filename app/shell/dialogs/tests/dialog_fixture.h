// The framework application over the program's skins and texts in its build folder, for the shared
// dialogs' tests, and the steps that drive a dialog's loop.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/tests/framework_fixture.h"
#include "app/shell/tests/hubvane_fixture.h"
#include "app/shell/windows/skin_binding.h"
#include "app/shell/windows/skin_dialog.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace hubvane::test {

class DialogApp : public HubvaneSandbox {
  public:
    DialogApp() {
        ::setenv("KV_MODULE_PATH", KV_HUBVANE_DATA, 1);
        std::filesystem::create_directories(c("Program Files/Hubvane"));
        std::filesystem::create_directories(c("Users/me/AppData/Lumora/Hubvane/1.0"));
        CAppSettings::SetFoldersForTest(u"C:\\Program Files\\Hubvane",
                                        u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0");
        platform::user::setScreen({});
        resources_ = platform::win32::LoadLibraryW(u"OHubvaneRes.dll");
        AppContext::SetResourceModule(resources_);
        platform::glimfold::PixAppCreateRecord record{};
        record.size = sizeof record;
        record.showCommand = platform::user::SW_SHOW;
        copyField(record.skinFolder, platform::win32::exposeLinuxPath(std::string(KV_HUBVANE_DATA) + "/UI"));
        copyField(record.mainSkin, u"main.lui");
        copyField(record.title, u"Orvane Hubvane");
        copyField(record.frameworkName, u"GlimfoldDll");
        app_ = platform::glimfold::CreatePixAppW(&record);
        AppContext::SetUiApp(app_);
    }
    ~DialogApp() {
        platform::glimfold::PixAppInterface(app_, 1, 0, 0);
        if (resources_) platform::win32::FreeLibrary(resources_);
        platform::user::setIdleHook(nullptr);
        CAppSettings::SetFoldersForTest(nullptr, nullptr);
        ::unsetenv("KV_MODULE_PATH");
    }
    DialogApp(const DialogApp&) = delete;
    DialogApp& operator=(const DialogApp&) = delete;
    std::string ini() const { return c("Users/me/AppData/Lumora/Hubvane/1.0/OHubvane.ini"); }
    bool ready() const { return app_ && resources_; }

  private:
    HMODULE resources_ = nullptr;
    platform::glimfold::PixApp app_ = nullptr;
};

namespace user = platform::user;
namespace pixcore = platform::pixcore;

// Runs one step each time a loop waits; a run that outlives its steps is ended (hang guard).
class Steps {
  public:
    explicit Steps(std::deque<std::function<void()>> steps) : steps_(std::move(steps)) {
        user::setIdleHook([this] {
            if (steps_.empty()) {
                user::PostQuitMessage(0);
                return true;
            }
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            return true;
        });
    }
    ~Steps() { user::setIdleHook(nullptr); }
    bool done() const { return steps_.empty(); }

  private:
    std::deque<std::function<void()>> steps_;
};

// A click at the centre of the dialog's skin control.
inline void clickControl(const CSkinDialog& d, const char* name) {
    pixcore::PixObj c = FindSkinControl(d.GetRoot(), name);
    int32_t at[2] = {0, 0}, size[2] = {0, 0};
    pixcore::Pix0Inter(c, platform::glimfold::kPixGroupElement, platform::glimfold::kPixGetPosition, 0,
                       reinterpret_cast<PixValue>(at));
    pixcore::Pix0Inter(c, platform::glimfold::kPixGroupSize, platform::glimfold::kPixGetSize, 0,
                       reinterpret_cast<PixValue>(size));
    user::click(d.GetHwnd(), at[0] + size[0] / 2, at[1] + size[1] / 2);
}

// Runs a function from the message queue, after the step that posted it returned: a click whose handler
// opens a nested dialog must not run inside the idle hook, which the nested loop does not call again.
inline std::function<void()> g_posted;
inline LRESULT postedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == user::WM_APP && g_posted) {
        auto f = std::move(g_posted);
        f();
        return 0;
    }
    return user::DefWindowProcW(hwnd, message, wParam, lParam);
}

inline void later(std::function<void()> f) {
    static HWND target = [] {
        user::WNDCLASSW wc{};
        wc.lpfnWndProc = postedProc;
        wc.lpszClassName = u"DialogTestPost";
        user::RegisterClassW(&wc);
        return user::CreateWindowExW(0, u"DialogTestPost", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr);
    }();
    g_posted = std::move(f);
    user::PostMessageW(target, user::WM_APP, 0, 0);
}

}  // namespace hubvane::test
