// The framework application with the main skin in this process, on a configured screen, with the
// resource library loaded: what the main window object and the skinned dialogs need.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "hubvane_fixture.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/screen.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

namespace hubvane::test {

// Builds a framework application on top of the sandbox: folders first, then screen, resource
// library and application handle. Tests take the application from this object, while the main
// window and root control are read from AppContext at each call. The screen, idle hook and folder
// settings are shared by the whole process, so the destructor puts them back for the next test.
inline void copyField(char16_t (&field)[260], std::u16string_view text) {
    // Copies at most 259 units, so the terminator lands at index 259 at the latest; longer text is
    // cut.
    size_t n = text.copy(field, 259);
    field[n] = 0;
}

class FrameworkApp : public HubvaneSandbox {
  public:
    explicit FrameworkApp(const platform::user::ScreenConfig& screen = {}) {
        // These two folders are the same places as the Windows paths given to CAppSettings below,
        // seen through the sandbox's C drive.
        std::filesystem::create_directories(c("Program Files/Hubvane"));
        std::filesystem::create_directories(c("Users/me/AppData/Lumora/Hubvane/1.0"));
        CAppSettings::SetFoldersForTest(u"C:\\Program Files\\Hubvane",
                                        u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0");
        platform::user::setScreen(screen);
        resources_ = platform::win32::LoadLibraryW(u"OHubvaneRes.dll");
        AppContext::SetResourceModule(resources_);
        platform::glimfold::PixAppCreateRecord record{};
        record.size = sizeof record;
        record.showCommand = platform::user::SW_SHOW;
        copyField(record.skinFolder, u"UI");
        copyField(record.mainSkin, u"main.lui");
        copyField(record.title, u"Orvane Hubvane");
        copyField(record.frameworkName, u"GlimfoldDll");
        app_ = platform::glimfold::CreatePixAppW(&record);
        AppContext::SetUiApp(app_);
    }
    ~FrameworkApp() {
        // The base destructor runs after this body, so AppContext is reset only once the
        // application has had this call and the library is freed.
        platform::glimfold::PixAppInterface(app_, 1, 0, 0);
        if (resources_) platform::win32::FreeLibrary(resources_);
        platform::user::setScreen(platform::user::ScreenConfig{});
        platform::user::setIdleHook(nullptr);
        CAppSettings::SetFoldersForTest(nullptr, nullptr);
    }
    std::string ini() const { return c("Users/me/AppData/Lumora/Hubvane/1.0/OHubvane.ini"); }
    platform::glimfold::PixApp app() const { return app_; }
    HWND main() const { return AppContext::GetMainHwnd(); }
    platform::glimfold::PixObj root() const { return AppContext::GetRootControl(); }

  private:
    HMODULE resources_ = nullptr;
    platform::glimfold::PixApp app_ = nullptr;
};

}  // namespace hubvane::test
