// The framework application over the program's skins and texts in its build folder, for the shared
// dialogs' tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/tests/framework_fixture.h"
#include "app/shell/tests/hubvane_fixture.h"
#include "platform/glimfold/glimfold.h"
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

}  // namespace hubvane::test
