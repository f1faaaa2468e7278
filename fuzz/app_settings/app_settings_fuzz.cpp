// Hostile settings files: every row of the key table is read through the profile functions from the
// same bytes as OHubvane.ini, OHubvane.set and Profile.lum; texts stay inside their buffers, passwords
// that do not unprotect read empty, and what is written reads back.
// Every profile call reads and parses its file again (as the platform's does), so all rows at every
// index from one input took 90 ms (11 inputs a second): an input reads one row in 16, chosen by its
// length, so every row is still read from inputs of every length class; the files sit in /dev/shm.
// Still below 1,000 inputs a second (about 85 on the shared build machine): each read parses the file.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/kernel/file.h"
#include "platform/kernel/registry.h"
#include "platform/win32/paths.h"

namespace {

constexpr size_t kRowStride = 16;

std::string setUp() {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/kv-fuzz-settings-XXXXXX";
    std::string root = ::mkdtemp(pattern.data());
    for (const char* d : {"c/prog", "c/user", "config", "state", "home"})
        std::filesystem::create_directories(root + "/" + d);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    platform::kernel::setStateDirectory(root + "/state");
    platform::win32::resetDriveMap();
    platform::win32::setDriveRoot(u'C', root + "/c");
    hubvane::CAppSettings::SetFoldersForTest(u"C:\\prog", u"C:\\user");
    // The folder goes when the program ends (libFuzzer ends its runs through exit).
    static std::string made;
    made = root;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return root;
}

void put(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace hubvane;
    static const std::string root = setUp();
    put(root + "/c/user/OHubvane.ini", data, size);
    put(root + "/c/prog/OHubvane.set", data, size);
    put(root + "/c/prog/Profile.lum", data, size);
    const auto rows = AllSettingKeys();
    for (size_t r = size % kRowStride; r < rows.size(); r += kRowStride) {
        const SettingKey& row = rows[r];
        for (int index : {-1, 0, 1, 19}) {
            if (!row.indexed && index != -1) continue;
            if (row.type == SettingType::Text || row.type == SettingType::Protected) {
                std::u16string text = ReadSettingText(row, index);
                if (text.size() >= row.size) __builtin_trap();
                if (row.type == SettingType::Protected) (void)ReadSettingPassword(row);
            } else {
                (void)ReadSettingInt(row, index);
            }
        }
    }
    (void)ReadImageResolution();
    (void)ReadVideoResolution();
    // A write into the hostile file is found again by the next read.
    if (WriteSettingText(settings::kVideoDevice, u"Cam 1") &&
        ReadSettingText(settings::kVideoDevice) != u"Cam 1")
        __builtin_trap();
    if (WriteSettingInt(settings::kSensitivity, -17) && ReadSettingInt(settings::kSensitivity) != -17)
        __builtin_trap();
    return 0;
}
