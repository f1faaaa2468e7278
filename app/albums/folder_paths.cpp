// The start folder of a stored value: its drive and folder part when it is short, has no ".." step and
// holds a file.
#include "app/albums/folder_paths.h"

#include "app/shell/util/paths.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"

namespace hubvane {

namespace win32 = platform::win32;

bool FolderExistsWithFiles(const std::u16string& folder) {
    if (folder.empty()) return false;
    std::u16string pattern = folder;
    pattern += pattern.back() == u'\\' ? u"*.*" : u"\\*.*";
    WIN32_FIND_DATAW found{};
    HANDLE h = win32::FindFirstFileW(pattern.c_str(), &found);
    if (h == win32::INVALID_HANDLE_VALUE) return false;
    win32::FindClose(h);
    return true;
}

std::u16string StartFolderOfStoredValue(const std::u16string& stored) {
    if (stored.empty() || stored.size() >= 520 || HasParentStep(stored)) return {};
    char16_t drive[520] = {}, folder[520] = {};
    SplitPath(stored.c_str(), drive, folder, nullptr, nullptr);
    std::u16string result = std::u16string(drive) + (folder[0] ? std::u16string(folder) : u"\\");
    if (!drive[0] && !folder[0]) return {};
    // A folder longer than the split keeps comes back cut: refuse it rather than start somewhere else.
    if (folder[0] && result.size() != stored.find_last_of(u"\\/") + 1) return {};
    return FolderExistsWithFiles(result) ? result : std::u16string();
}

bool HasParentStep(const std::u16string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = path.size();
        if (path.compare(start, end - start, u"..") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace hubvane
