// A fresh platform for one start of the application: the sandbox folders, private named objects, the
// system folder's DirectX files, and the context and detected DirectX version forgotten.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/shell/program/app_context.h"
#include "app/shell/program/startup.h"
#include "platform/user/automation.h"
#include "platform/win32/tests/sandbox.h"

namespace hubvane::test {

// One version record of the system folder (C:\Windows\system32).
inline void systemFile(const Sandbox& box, const std::string& file, const std::string& version) {
    box.write(box.c("Windows/system32/" + file + ".version"),
              "[Version]\nFileVersion=" + version + "\nProductVersion=" + version + "\n");
}

class HubvaneSandbox : public Sandbox {
  public:
    HubvaneSandbox() {
        std::filesystem::create_directories(root() + "/global");
        std::filesystem::create_directories(root() + "/session");
        ::setenv("KV_GLOBAL_OBJECTS_DIR", (root() + "/global").c_str(), 1);
        ::setenv("KV_SESSION_OBJECTS_DIR", (root() + "/session").c_str(), 1);
        AppContext::ResetForTest();
        ResetDirectXVersionForTest();
        platform::user::clearMessageBoxes();
    }
    ~HubvaneSandbox() {
        AppContext::ResetForTest();
        ResetDirectXVersionForTest();
        ::unsetenv("KV_GLOBAL_OBJECTS_DIR");
        ::unsetenv("KV_SESSION_OBJECTS_DIR");
    }
};

}  // namespace hubvane::test
