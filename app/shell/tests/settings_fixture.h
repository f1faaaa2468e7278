// A sandbox with the program folder and the per-user data folder of the settings store.
#pragma once

#include <filesystem>
#include <string>

#include "app/shell/program/app_settings.h"
#include "platform/base/utf16.h"
#include "platform/win32/tests/sandbox.h"

class SettingsSandbox : public Sandbox {
  public:
    // Creates both folders in the sandbox first, then points the settings store at the same places
    // in Windows form; the two spellings must stay in step, or the path helpers below would name
    // other files than the store uses.
    SettingsSandbox() {
        std::filesystem::create_directories(c("Program Files/Hubvane"));
        std::filesystem::create_directories(c("Users/me/AppData/Lumora/Hubvane/1.0"));
        hubvane::CAppSettings::SetFoldersForTest(u"C:\\Program Files\\Hubvane",
                                                 u"C:\\Users\\me\\AppData\\Lumora\\Hubvane\\1.0");
    }
    // The folders are set through a static call and would outlive this object, so they are cleared
    // for the next test.
    ~SettingsSandbox() { hubvane::CAppSettings::SetFoldersForTest(nullptr, nullptr); }
    std::string ini() const { return c("Users/me/AppData/Lumora/Hubvane/1.0/OHubvane.ini"); }
    std::string set() const { return c("Program Files/Hubvane/OHubvane.set"); }
    std::string profile() const { return c("Program Files/Hubvane/Profile.lum"); }
};
