// Mail job paths.
#include "mailsender/job_paths.h"

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"

namespace mailsender {

namespace {

// Converts job paths between Windows and Linux form. A backslash anywhere or a colon in second
// place marks a Windows path, so "C:/a" counts as one; both conversions rest on this test.
bool windowsForm(const std::string& path) {
    return path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
}

}  // namespace

std::string HostPath(const std::string& path) {
    return windowsForm(path) ? platform::win32::hostPathFromWindowsPath(std::string_view(path)) : path;
}

std::string WindowsPath(const std::string& path) {
    if (windowsForm(path) || path.empty() || path[0] != '/') return path;
    return platform::base::toUtf8(platform::win32::exposeLinuxPath(path));
}

}  // namespace mailsender
