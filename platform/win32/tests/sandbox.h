// Test sandbox: a fresh folder serving as HOME, the XDG folders, drive C:, the temporary folder and
// the state directory (registry), undone at the end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/file.h"
#include "platform/kernel/registry.h"
#include "platform/win32/paths.h"
#include "testing/temp_folder.h"

// Points the environment, the kernel state and the drive map at a fresh temporary folder, so tests
// can use C: paths. These settings belong to the whole process, so only one Sandbox should live at
// a time. c() gives the Linux path of a file on C:, and write and read go straight to it, past the
// calls under test.
class Sandbox {
  public:
    Sandbox() {
        for (const char* d : {"home", "c", "state", "temp", "config", "data"})
            std::filesystem::create_directories(root_ + "/" + d);
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        ::setenv("KV_TEMP_DIR", (root_ + "/temp").c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        platform::kernel::setStateDirectory(root_ + "/state");
        platform::kernel::setFileRoot(root_ + "/state/files");
        platform::win32::resetDriveMap();
        platform::win32::setDriveRoot(u'C', root_ + "/c");
    }
    ~Sandbox() { platform::win32::resetDriveMap(); }
    const std::string& root() const { return root_; }
    std::string c(const std::string& rel) const { return root_ + "/c/" + rel; }
    void write(const std::string& path, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    // Must stay declared before root_, which is initialised from it.
    kv::testing::TempFolder folder_{"win32"};
    std::string root_ = folder_.path();
};
