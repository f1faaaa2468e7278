// Processes: CreateProcess with the platform's command-line rules turned into an argument vector and
// started with posix_spawn (never through a shell), exit codes, waits, and the quoting rules themselves.
//
// The program is the application name, else the command line's first argument; a Windows path goes
// through the drive map ("name" and "name.exe" are tried), and a bare name through the program map
// (setProgramPath: "regsvr32.exe" -> our own tool). The child gets the remaining arguments as the
// platform's C runtime would split them; argv[0] is the Windows form of the program's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/windef.h"

// Natural x86-64 layout (the platform's 68 bytes hold only with 32-bit pointers): set cb = sizeof.
struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

namespace platform::win32 {

constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD DETACHED_PROCESS = 0x00000008;

// FALSE with ERROR_FILE_NOT_FOUND when no program is found. The thread handle stands for the
// process too (waiting on it waits for the process). CREATE_SUSPENDED is not supported.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while it runs; the exit status, or 128 + signal for a process ended by a signal.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Kills the process (SIGKILL); its exit code becomes `exitCode`.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Query-only handles of any process (our own rights are never more than reading its program name;
// TerminateProcess and waits refuse them). ERROR_INVALID_PARAMETER for a process that does not exist.
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
// The program is the only module listed (a stand-in handle that GetModuleFileNameExW understands).
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded);
// The process's program as a Windows path (/proc/<pid>/exe through the drive map);
// ERROR_ACCESS_DENIED for another user's process.
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size);

// The C runtime's path splitting on UTF-16 paths (parts may be null; each receives at most the
// platform's limits: drive 3, dir 256, fname 256, ext 256 units with terminator).
void _wsplitpath(LPCWSTR path, LPWSTR drive, LPWSTR dir, LPWSTR fname, LPWSTR ext);

// The platform's C runtime rules: blanks separate; a '"' toggles quoting; 2n backslashes before '"'
// give n and the quote acts, 2n+1 give n and a literal '"'; other backslashes are literal; "" inside
// quotes is a literal '"'. The first argument (the program) ends at the first blank outside quotes
// and takes no backslash rules.
std::vector<std::u16string> splitCommandLine(std::u16string_view commandLine);
// Quotes arguments so that splitCommandLine gives them back unchanged.
std::u16string joinCommandLine(const std::vector<std::u16string>& arguments);

// Standard streams. A child always gets this process's streams, so STARTF_USESTDHANDLES with these handles is
// what CreateProcessW does anyway; the handles are stand-ins that only the start-up information takes.
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for another value.
HANDLE GetStdHandle(DWORD which);
// Program map: a program's file name ("regsvr32.exe", case-insensitive) -> a Linux executable.
void setProgramPath(std::u16string_view programName, const std::string& linuxExecutable);

}  // namespace platform::win32
