// The help viewer: private extraction folders under the temporary folder, the page to the shell's opener.
#include "platform/htmlhelp/html_help.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/htmlhelp/help_file.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace platform::htmlhelp {

namespace {

// Shows one help topic: the file and page arguments become an extraction plan, the plan is written
// into a fresh folder, and the page's Windows path goes to the shell. No folder is touched until
// the help file has opened and the page was found, so those failures leave the previous folder
// alone. A folder must outlive the call for the opener to read it, so it is removed when a later
// topic is shown, recognised by its name prefix.
constexpr char kFolderPrefix[] = "kvhelp-";

std::string& lastFolder() {
    static std::string folder;
    return folder;
}

void viewerMessage(HWND caller, std::u16string text) {
    user::MessageBoxW(caller, text.c_str(), kViewerCaption, user::MB_OK | user::MB_ICONERROR);
}

// Earlier extraction folders of this user go before a new one is made (their pages were shown).
void removeOldFolders(const std::string& temp) {
    DIR* dir = ::opendir(temp.c_str());
    if (!dir) return;
    // Paths are collected first, so nothing is deleted while the folder is still being listed.
    std::vector<std::string> old;
    while (dirent* e = ::readdir(dir))
        if (std::string_view(e->d_name).starts_with(kFolderPrefix)) old.push_back(temp + "/" + e->d_name);
    ::closedir(dir);
    for (const std::string& path : old) {
        struct stat st;
        // lstat sees a link as a link, so a link with the prefix is skipped, as are folders of
        // other users in a shared temporary folder.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);  // never follows links
    }
}

bool writeNew(const std::string& path, const std::vector<uint8_t>& bytes) {
    // O_EXCL makes an existing file or link an error, so nothing is overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    // write may take fewer bytes than asked for, so it continues from where it stopped. An empty
    // entry skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close stands first so that it runs after a failed write too, and its own error counts as a
    // failure.
    return ::close(fd) == 0 && done == bytes.size();
}

// Writes the plan below `folder` (names were checked when the file was opened); false on any failure.
bool extract(const HelpFile& help, const std::vector<const HelpEntry*>& plan, const std::string& folder) {
    std::vector<uint8_t> bytes;
    for (const HelpEntry* e : plan) {
        std::string path = folder;
        size_t start = 0;
        // For "html/sub/a.htm" this makes "html", then "html/sub"; the rest, "a.htm", is the
        // file's name.
        for (size_t slash; (slash = e->name.find('/', start)) != std::string::npos; start = slash + 1) {
            path += "/" + e->name.substr(start, slash - start);
            // Entries share folders, so EEXIST is normal; the lstat below then makes sure that a
            // real folder is there.
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        }
        path += "/" + e->name.substr(start);
        if (!help.read(*e, bytes) || !writeNew(path, bytes)) return false;
    }
    return true;
}

}  // namespace

std::string lastExtractionFolder() {
    return lastFolder();
}

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
    if (command != HH_DISPLAY_TOPIC) return nullptr;
    std::u16string path = file ? file : u"";
    std::u16string page = data ? reinterpret_cast<const char16_t*>(data) : u"";
    // "C:\good.chm::/html/bbbb.htm" gives the file "C:\good.chm" and the page "/html/bbbb.htm". An
    // explicit page argument wins, but the suffix is cut either way, so messages show just the
    // file.
    if (size_t sep = path.find(u"::"); sep != std::u16string::npos) {
        if (page.empty()) page = path.substr(sep + 2);
        path.resize(sep);
    }
    std::string linuxPath;
    HelpFile help;
    if (path.empty() || win32::toLinuxPath(path, linuxPath) != 0 || help.open(linuxPath) != HelpOpen::Ok) {
        viewerMessage(caller, u"Cannot open the file: " + path);
        return nullptr;
    }
    std::string topic = page.empty() ? help.defaultTopic() : base::toUtf8(page);
    // Without a page or a default topic the plan stays empty and is reported like an unknown page.
    std::vector<const HelpEntry*> plan =
        topic.empty() ? std::vector<const HelpEntry*>{} : help.extractionPlan(topic);
    if (plan.empty()) {
        viewerMessage(caller, u"The page cannot be found: " + base::toUtf16(topic));
        return nullptr;
    }
    char16_t tempW[win32::MAX_PATH + 1] = {};
    std::string temp;
    if (!win32::GetTempPathW(win32::MAX_PATH, tempW) || win32::toLinuxPath(tempW, temp) != 0) {
        viewerMessage(caller, u"Cannot open the file: " + path);
        return nullptr;
    }
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    removeOldFolders(temp);
    std::string pattern = temp + "/" + kFolderPrefix + "XXXXXX";
    // mkdtemp creates the folder with mode 0700 and replaces the X's in place, so pattern holds
    // the real path afterwards.
    if (!::mkdtemp(pattern.data())) {
        viewerMessage(caller, u"Cannot open the file: " + path);
        return nullptr;
    }
    lastFolder() = pattern;
    if (!extract(help, plan, pattern)) {
        std::error_code ignored;
        std::filesystem::remove_all(pattern, ignored);
        viewerMessage(caller, u"Cannot open the file: " + path);
        return nullptr;
    }
    const std::u16string shown = win32::toWindowsPath(pattern + "/" + plan.front()->name);
    HINSTANCE r = shell::ShellExecuteW(caller, u"open", shown.c_str(), nullptr, nullptr, user::SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32.
    if (reinterpret_cast<LONG_PTR>(r) <= 32) return nullptr;
    // Callers take non-null as success, so a null caller gets the desktop window instead.
    return caller ? caller : user::GetDesktopWindow();
}

void registerHtmlHelpModule() {
    win32::registerBuiltinModule(u"hhctrl.ocx", {{"HtmlHelpW", 15, reinterpret_cast<void*>(&HtmlHelpW)}});
}

}  // namespace platform::htmlhelp
