// ShellExecuteW for the verb "open": a URL or a file handed to the desktop's opener (xdg-open), started
// with an argument vector, never through a shell.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace platform::shell {

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// Above 32 when the opener was started (it is not waited for). The target is a URL ("scheme:...") as it
// stands, or a Windows path of an existing file or folder (through the drive map). With parameters the
// target must be an existing regular executable, which is started itself with the parameters split by the
// platform's quoting rules (never a shell), in `directory` or else its own folder. Other verbs than
// "open" (or null), and parameters for anything else, are not supported (SE_ERR_NOASSOC); a target
// starting with "-" could pass as an option of the opener and is refused (SE_ERR_ACCESSDENIED); a
// missing file is SE_ERR_FNF.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

// The program that opens targets (default $KV_SHELL_OPENER, else /usr/bin/xdg-open); tests put a
// recorder here.
void setShellOpener(const std::string& linuxExecutable);

}  // namespace platform::shell
