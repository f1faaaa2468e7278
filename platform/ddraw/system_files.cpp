// Version records of the DirectX system files this platform stands for.
#include "platform/ddraw/system_files.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/folders.h"
#include "platform/win32/paths.h"

namespace platform::ddraw {

namespace {

// Writes a small text record for each listed library into the host folder behind the Windows
// system directory, each naming the same version. The ddraw.dll record doubles as the sign that
// the folder is already filled.
constexpr const char* kFiles[] = {"ddraw.dll", "d3d9.dll"};
constexpr const char* kVersion = "5.3.2600.5512";

}  // namespace

bool installSystemFileRecords() {
    char16_t system[win32::MAX_PATH];
    if (!win32::GetSystemDirectoryW(system, win32::MAX_PATH)) return false;
    std::string folder = win32::hostPathFromWindowsPath(std::u16string_view(system));
    if (folder.empty()) return false;
    std::error_code ec;
    if (std::filesystem::exists(folder + "/ddraw.dll.version", ec)) return true;
    // The error code is not looked at here: if the folder could not be made, the stream below
    // fails to open and the function returns false.
    std::filesystem::create_directories(folder, ec);
    for (const char* file : kFiles) {
        std::string path = folder + "/" + file + ".version";
        std::ofstream out(path, std::ios::trunc);
        out << "[Version]\nFileVersion=" << kVersion << "\nProductVersion=" << kVersion
            << "\nTranslation=0409 04b0\n[040904b0]\nFileVersion=" << kVersion
            << "\nProductVersion=" << kVersion << "\n";
        if (!out) return false;
    }
    return true;
}

}  // namespace platform::ddraw
