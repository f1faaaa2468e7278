// The settings store over the platform's private profile functions.
#include "app/shell/program/app_settings.h"

#include <sys/stat.h>

#include <cstring>

#include "app/shell/util/paths.h"
#include "platform/win32/crypt.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"

using namespace platform::win32;

namespace hubvane {

namespace {

// An empty buffer means the path is not built yet; buildPath fills it at first use.
char16_t g_iniPath[kPathChars];
char16_t g_setPath[kPathChars];
char16_t g_profilePath[kPathChars];
std::u16string g_testProgramFolder, g_testUserFolder;
bool g_testFolders = false;

// Builds a path once and leaves a filled buffer alone, so a change of folders takes effect only
// after the buffer is emptied. userData chooses between the user's data folder and the program
// folder.
void buildPath(char16_t* out, bool userData, const char16_t* name) {
    if (out[0]) return;
    char16_t folder[kPathChars] = {};
    const std::u16string& test = userData ? g_testUserFolder : g_testProgramFolder;
    // An empty test folder falls through to the real one, so a test can replace just one of the
    // two.
    if (g_testFolders && !test.empty()) {
        // copy writes no terminator; the zeroed array and the limit of one unit less provide it.
        test.copy(folder, kPathChars - 1);
    } else if (userData) {
        GetUserDataFolder(folder);
    } else {
        GetProgramFolder(folder);
    }
    std::u16string path = folder;
    path += u'\\';
    path += name;
    size_t n = path.copy(out, kPathChars - 1);
    // The terminator goes right after the copied units. A path that is too long is cut to
    // kPathChars - 1 units.
    out[n] = 0;
}

int readInt(const char16_t* section, const char16_t* key, int defaultValue, const char16_t* file) {
    int v = static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, file));
    // Only a 0 that differs from the default is in doubt; anything else is returned without a
    // second read.
    if (v != 0 || defaultValue == 0) return v;
    // The profile function answers 0 for a value without leading digits; such a value reads as the default.
    char16_t text[4] = {};
    // Three characters and the terminator are enough to see a sign and the first digit. With a
    // default of 1, "0" and "-0" read as 0, while "yes" reads as 1.
    GetPrivateProfileStringW(section, key, u"", text, 4, file);
    char16_t c = text[0] == u'-' || text[0] == u'+' ? text[1] : text[0];
    return c >= u'0' && c <= u'9' ? 0 : defaultValue;
}

DWORD readString(const char16_t* section, const char16_t* key, const char16_t* defaultText, char16_t* buffer,
                 DWORD size, const char16_t* file) {
    // Without room for even the terminator the buffer is left untouched and the length is 0.
    if (!buffer || size == 0) return 0;
    return GetPrivateProfileStringW(section, key, defaultText ? defaultText : u"", buffer, size, file);
}

}  // namespace

const char16_t* CAppSettings::GetIniPath() {
    // The ini file lies in the user's data folder and is the one written to here; the set and
    // profile files lie in the program folder and are only read.
    buildPath(g_iniPath, true, u"OHubvane.ini");
    return g_iniPath;
}

const char16_t* CAppSettings::GetSetPath() {
    buildPath(g_setPath, false, u"OHubvane.set");
    return g_setPath;
}

const char16_t* CAppSettings::GetProfilePath() {
    buildPath(g_profilePath, false, u"Profile.lum");
    return g_profilePath;
}

int CAppSettings::ReadIniInt(const char16_t* section, const char16_t* key, int defaultValue) {
    return readInt(section, key, defaultValue, GetIniPath());
}

int CAppSettings::ReadIniBool(const char16_t* section, const char16_t* key, int defaultValue) {
    // Any non-zero number counts as true and comes back as 1, the default included: 5 and -1 both
    // give 1.
    return ReadIniInt(section, key, defaultValue) != 0;
}

int CAppSettings::ReadGeneralBool(const char16_t* key, int defaultValue) {
    return ReadIniBool(u"General", key, defaultValue);
}

DWORD CAppSettings::ReadIniString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                  char16_t* buffer, DWORD size) {
    return readString(section, key, defaultText, buffer, size, GetIniPath());
}

int CAppSettings::WriteIniInt(const char16_t* section, const char16_t* key, int value) {
    std::u16string text;
    std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so widening them one by one gives valid UTF-16.
    text.assign(digits.begin(), digits.end());
    return WriteIniString(section, key, text.c_str());
}

int CAppSettings::WriteGeneralBool(const char16_t* key, int flag) {
    return WriteIniString(u"General", key, flag ? u"1" : u"0");
}

int CAppSettings::WriteIniString(const char16_t* section, const char16_t* key, const char16_t* text) {
    // The file holds account names and protected passwords: only its owner may read it, also when an
    // older file was made with wider rights (the profile functions keep an existing file's mode).
    std::string host = hostPathFromWindowsPath(std::u16string_view(GetIniPath()));
    struct stat st;
    // lstat does not follow a link, so only a regular file at this very path has its mode changed.
    // A mode of 0644 has group and other bits and becomes 0600; a file that is already 0600 is
    // left alone. This happens before the write, so new text does not go into a file others can
    // still read.
    if (!host.empty() && ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        ::chmod(host.c_str(), st.st_mode & 0700);
    return WritePrivateProfileStringW(section, key, text, GetIniPath());
}

int CAppSettings::ReadSetInt(const char16_t* section, const char16_t* key, int defaultValue) {
    return readInt(section, key, defaultValue, GetSetPath());
}

int CAppSettings::ReadSetBool(const char16_t* section, const char16_t* key, int defaultValue) {
    return ReadSetInt(section, key, defaultValue) != 0;
}

DWORD CAppSettings::ReadSetString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                  char16_t* buffer, DWORD size) {
    return readString(section, key, defaultText, buffer, size, GetSetPath());
}

int CAppSettings::ReadProfileInt(const char16_t* section, const char16_t* key, int defaultValue) {
    return readInt(section, key, defaultValue, GetProfilePath());
}

DWORD CAppSettings::ReadProfileString(const char16_t* section, const char16_t* key,
                                      const char16_t* defaultText, char16_t* buffer, DWORD size) {
    return readString(section, key, defaultText, buffer, size, GetProfilePath());
}

std::u16string CAppSettings::ProtectPassword(std::u16string_view clear) {
    // A failure gives an empty text rather than the clear password, so the caller has to treat
    // empty as not protected.
    return protectTextAsBase64(clear).value_or(std::u16string());
}

std::u16string CAppSettings::UnprotectPassword(std::u16string_view protectedText) {
    // Text that cannot be decoded also gives an empty password, with no separate error.
    return unprotectBase64Text(protectedText).value_or(std::u16string());
}

void CAppSettings::SetFoldersForTest(const char16_t* programFolder, const char16_t* userDataFolder) {
    // One folder is enough to switch the test folders on; two nulls switch back to the real ones.
    g_testFolders = programFolder || userDataFolder;
    g_testProgramFolder = programFolder ? programFolder : u"";
    g_testUserFolder = userDataFolder ? userDataFolder : u"";
    // Emptying the paths makes buildPath compose them again; otherwise paths from the former
    // folders would stay in use.
    g_iniPath[0] = g_setPath[0] = g_profilePath[0] = 0;
}

}  // namespace hubvane
