// The media folder checks: text first, then existence (created when missing), listing and a write probe.
#include "app/shell/dialogs/media_folder_check.h"

#include "app/shell/util/file_helpers.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"

namespace hubvane {

namespace win32 = platform::win32;

namespace {

bool textUsable(const std::u16string& text) {
    if (text.empty() || text.size() > kMediaFolderMaxChars) return false;
    if (text.find_first_of(u"/*?<>|") != std::u16string::npos) return false;
    return text.find(u':') != std::u16string::npos || text.find(u"\\\\") != std::u16string::npos;
}

bool listable(const std::u16string& folder) {
    std::u16string pattern = folder + (folder.back() == u'\\' ? u"*.*" : u"\\*.*");
    WIN32_FIND_DATAW found{};
    HANDLE h = win32::FindFirstFileW(pattern.c_str(), &found);
    if (h == win32::INVALID_HANDLE_VALUE) return false;
    win32::FindClose(h);
    return true;
}

}  // namespace

int CheckMediaFolder(const std::u16string& text, FolderProbe isReadOnly) {
    if (!textUsable(text)) return kMediaFolderUnusable;
    bool created = false;
    if (!FolderExists(text.c_str())) {
        if (!win32::CreateDirectoryW(text.c_str(), nullptr)) return kMediaFolderUnusable;
        created = true;
    }
    int refusal = 0;
    if (!listable(text))
        refusal = kMediaFolderUnusable;
    else if ((isReadOnly ? isReadOnly : IsFolderReadOnly)(text.c_str()))
        refusal = kMediaFolderReadOnly;
    // Only an empty folder goes: what the user put into it meanwhile stays.
    if (refusal && created) win32::RemoveDirectoryW(text.c_str());
    return refusal;
}

}  // namespace hubvane
