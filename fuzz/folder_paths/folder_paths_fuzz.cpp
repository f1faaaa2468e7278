// Hostile stored values and typed paths: the start folder of a stored value is empty or a short folder
// without ".." that holds a file; a typed path the desktop parses names an item of a mapped drive whose
// path parses back to the same item.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/albums/folder_paths.h"
#include "app/albums/shell_item_base.h"
#include "platform/shell/shell_folder.h"
#include "platform/win32/paths.h"

using hubvane::CShellItemBase;
using hubvane::ItemIdList;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Drive C: over a small tree of folders and files, made once.
void driveMap() {
    static const bool made = [] {
        char pattern[] = "/tmp/kv-folder-paths-XXXXXX";
        const std::string root = ::mkdtemp(pattern);
        for (const char* d : {"c/Photos/2007", "c/Music", "c/Empty", "e/Pics"})
            std::filesystem::create_directories(root + "/" + d);
        for (const char* f : {"c/Photos/a.png", "c/Photos/2007/b.PNG", "c/note.txt"})
            std::ofstream(root + "/" + f) << "x";
        platform::win32::resetDriveMap();
        platform::win32::setDriveRoot(u'C', root + "/c");
        platform::win32::setDriveRoot(u'E', root + "/e");
        return true;
    }();
    (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 12000) return 0;
    driveMap();
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (data[0] & 1) {
        const std::u16string start = hubvane::StartFolderOfStoredValue(text);
        if (!start.empty()) {
            check(start.size() < 520 + 1);
            check(!hubvane::HasParentStep(start));
            check(start.back() == u'\\' || start.back() == u'/');
            check(hubvane::FolderExistsWithFiles(start));
        }
        return 0;
    }
    CShellItemBase shell;
    ItemIdList* list = nullptr;
    if (shell.ParsePath(text.c_str(), &list) >= 0 && list) {
        check(CShellItemBase::CheckedListSize(list, CShellItemBase::ListSize(list)) ==
              CShellItemBase::ListSize(list));
        char16_t path[260] = {};
        if (platform::shell::SHGetPathFromIDListW(list, reinterpret_cast<LPWSTR>(path))) {
            check(path[0] && path[1] == u':');
            ItemIdList* again = nullptr;
            check(shell.ParsePath(path, &again) >= 0 && again);
            check(shell.SameItem(nullptr, list, again));
            shell.FreeList(again);
        }
    }
    shell.FreeList(list);
    return 0;
}
