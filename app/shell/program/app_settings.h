// The settings store: OHubvane.ini (the user's settings, per-user data folder, the only file written),
// OHubvane.set (product defaults) and Profile.lum (the device table), both in the program folder, read
// and written through the platform's profile functions at every call (no cache: an edit by hand between
// two reads is seen). Sections and keys are UTF-16 and match regardless of case. Passwords are kept as
// protected text: the current user's data protection, as base64.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/windef.h"

namespace hubvane {

class CAppSettings {
  public:
    // Full paths, built once on first use into process-wide buffers.
    static const char16_t* GetIniPath();
    static const char16_t* GetSetPath();
    static const char16_t* GetProfilePath();

    // Integers: the leading decimal digits (a minus allowed); the default when the key is missing or its
    // value does not start with a number. Flags: an integer, true when non-zero.
    static int ReadIniInt(const char16_t* section, const char16_t* key, int defaultValue);
    static int ReadIniBool(const char16_t* section, const char16_t* key, int defaultValue);
    static int ReadGeneralBool(const char16_t* key, int defaultValue);
    // The value (or the default) cut to size - 1 units and ended; the units copied.
    static DWORD ReadIniString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                               char16_t* buffer, DWORD size);
    // Writes create OHubvane.ini (mode 0600) when missing; the result is the profile call's.
    static int WriteIniInt(const char16_t* section, const char16_t* key, int value);
    static int WriteGeneralBool(const char16_t* key, int flag);
    static int WriteIniString(const char16_t* section, const char16_t* key, const char16_t* text);

    static int ReadSetInt(const char16_t* section, const char16_t* key, int defaultValue);
    static int ReadSetBool(const char16_t* section, const char16_t* key, int defaultValue);
    static DWORD ReadSetString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                               char16_t* buffer, DWORD size);
    static int ReadProfileInt(const char16_t* section, const char16_t* key, int defaultValue);
    static DWORD ReadProfileString(const char16_t* section, const char16_t* key, const char16_t* defaultText,
                                   char16_t* buffer, DWORD size);

    // "" for "" and when the protection fails.
    static std::u16string ProtectPassword(std::u16string_view clear);
    // "" for "", for text that is not base64 and for a value that does not unprotect (another user's, a
    // lost key, a damaged value).
    static std::u16string UnprotectPassword(std::u16string_view protectedText);

    // Tests: the folders the three paths are built from (null: the program's own, as at start).
    static void SetFoldersForTest(const char16_t* programFolder, const char16_t* userDataFolder);
};

}  // namespace hubvane
