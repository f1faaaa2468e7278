// Command-line rules (a table of tricky lines and round trips) and CreateProcess of a real child.
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/sync.h"
#include "platform/win32/thread.h"
#include "sandbox.h"

using namespace platform::win32;

namespace {

// When this test program is started as a child with KV_ARGV_DUMP set, it writes its arguments
// (NUL-separated) to that file and exits with their count before any test runs.
__attribute__((constructor)) void dumpArgvWhenAsked() {
    const char* out = std::getenv("KV_ARGV_DUMP");
    // Without the variable the function returns and the program runs as an ordinary test binary.
    if (!out) return;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(out, std::ios::binary) << all;
    // In /proc/self/cmdline a NUL ends each argument, so counting NULs counts arguments, program
    // name included: "C:\tool.exe" and "/s" give 2.
    int count = 0;
    for (char c : all) count += c == 0;
    char cwd[PATH_MAX];
    // The working directory goes into a second file beside the dump, so the parent can check the
    // folder it passed to CreateProcessW.
    if (getcwd(cwd, sizeof cwd)) std::ofstream(std::string(out) + ".cwd") << cwd;
    // _exit leaves before main, so no test runs in the child. Both output streams are temporaries
    // that closed at the end of their statements, so their data is already written.
    _exit(count);
}

std::string selfPath() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length; a failure (-1)
    // gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

TEST(CommandLine, TrickyLinesSplitAsThePlatformsRuntime) {
    struct Case {
        const char16_t* line;
        std::vector<std::u16string> args;
    };
    // The literals are escaped once for C++: four backslashes here are two in the line. In the
    // first argument a quote only switches quoting on or off and the backslash before it stays.
    // Later arguments halve the backslashes that stand before a quote, and an odd one left over
    // makes that quote literal. Shell characters have no meaning.
    const Case cases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"  prog   a\t\tb  ", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\app.exe\" x", {u"C:\\Program Files\\app.exe", u"x"}},
        {u"C:\\dir\\\"a b\"\\p.exe x", {u"C:\\dir\\a b\\p.exe", u"x"}},  // first argument: no backslash rules
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p a\\\\b", {u"p", u"a\\\\b"}},          // backslashes not before a quote are plain
        {u"p a\\\"b", {u"p", u"a\"b"}},            // 1 backslash + quote: literal quote
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},    // 2 backslashes + quote: one, quote acts
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},      // 3 + quote: one and a literal quote
        {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},  // trailing backslashes in quotes
        {u"p \"\"", {u"p", u""}},                  // an empty argument
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},        // "" inside quotes
        {u"p a\"b c\"d", {u"p", u"ab cd"}},        // quotes inside a word
        {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
        {u"\"http://x/?a=1&b=2\" ; rm -rf / | cat $HOME `id`",
         {u"http://x/?a=1&b=2", u";", u"rm", u"-rf", u"/", u"|", u"cat", u"$HOME", u"`id`"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        // The one comparison below serves every row, so the trace tells which line failed.
        SCOPED_TRACE(platform::base::toUtf8(c.line));
        EXPECT_EQ(splitCommandLine(c.line), c.args);
    }
}

// The joined text itself is not pinned down, only that splitting it gives back the same vector.
// The first entries hold blanks and backslashes but no quote, since the first argument has no way
// to escape one.
TEST(CommandLine, ArgumentsRoundTrip) {
    const std::vector<std::vector<std::u16string>> vectors = {
        {u"C:\\Program Files\\Lumora\\Postrel.exe", u"C:\\Users\\u\\job 1.ini"},
        {u"p", u"", u" ", u"\t", u"\"", u"\\", u"\\\\", u"a\\", u"a\\\\", u"\\\"", u"a b\\", u"x\"y\"z"},
        {u"p", u"trailing\\ slash\\", u"\"quoted\"", u"&|<>^%!;$`'", u"\u00e9\u4e2d\U0001F4F7"},
        {u"prog name with blanks", u"-s", u"/u"},
    };
    for (const auto& v : vectors) {
        std::u16string line = joinCommandLine(v);
        SCOPED_TRACE(platform::base::toUtf8(line));
        EXPECT_EQ(splitCommandLine(line), v);
    }
}

TEST(Process, CreateProcessStartsTheProgramWithTheSplitArgumentsAndNoShell) {
    Sandbox box;
    std::string dump = box.root() + "/argv";
    ::setenv("KV_ARGV_DUMP", dump.c_str(), 1);
    // The bare name is mapped to this test binary, so the child is this same program and stops in
    // dumpArgvWhenAsked.
    setProgramPath(u"argdump.exe", selfPath());
    // The folder has to exist before the call, because C:\work is where the child is started.
    std::filesystem::create_directories(box.c("work"));
    // The third argument reads c\\"d e" in the line: two backslashes become one and the quote
    // opens a group, giving c\d e. A shell would have run $(id) and ls; here they must arrive as
    // text.
    std::u16string line = u"argdump.exe \"a b\" c\\\\\"d e\" \"$(id)\" ;ls";
    PROCESS_INFORMATION pi{};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // The command line is passed as a writable buffer, which is why it lives in a string and not a
    // literal.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                               u"C:\\work", &si, &pi));
    // The wait comes first, since the exit code and the dump file are complete only once the child
    // has ended.
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // Five arguments: argdump.exe, a b, c\d e, $(id) and ;ls.
    EXPECT_EQ(code, 5u);
    std::string got = Sandbox::read(dump);
    // The length is given because the text contains NULs: 12 + 4 + 6 + 6 + 4 = 32.
    EXPECT_EQ(got, std::string("argdump.exe\0a b\0c\\d e\0$(id)\0;ls\0", 32));
    EXPECT_EQ(Sandbox::read(dump + ".cwd"), box.c("work"));
    // The caller owns both returned handles, and pi is filled again by the next call, so they are
    // closed here.
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ::unsetenv("KV_ARGV_DUMP");

    // A program given by Windows path through the drive map.
    std::filesystem::copy_file(selfPath(), box.c("tool"));
    ::setenv("KV_ARGV_DUMP", dump.c_str(), 1);
    std::u16string cmd = u"\"C:\\tool.exe\" /s";
    ASSERT_TRUE(
        CreateProcessW(u"C:\\tool.exe", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    // Two arguments: the program path, without its quotes, and /s.
    EXPECT_EQ(code, 2u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ::unsetenv("KV_ARGV_DUMP");

    // With a null application name the program is taken from the command line, so this path must
    // be looked up and not found.
    std::u16string missing = u"C:\\nothing.exe";
    EXPECT_FALSE(
        CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Process, QueryHandlesNameTheProgramOfAnyProcess) {
    Sandbox box;
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    HMODULE mods[4];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(self, mods, sizeof mods, &needed));
    // The list holds a single module, the program itself, so the needed size is one handle.
    EXPECT_EQ(needed, sizeof(HMODULE));
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameExW(self, mods[0], name, MAX_PATH);
    // This is fatal on failure because n is used below as the length of the name.
    ASSERT_GT(n, 0u);
    std::string linux;
    ASSERT_EQ(toLinuxPath(std::u16string(name, n), linux), ERROR_SUCCESS);
    // Compares the files and not the spelling, so two different paths to the same binary still
    // match.
    EXPECT_TRUE(std::filesystem::equivalent(linux, selfPath()));
    WCHAR base[64];
    // A null module stands for the program itself.
    EXPECT_GT(GetModuleBaseNameW(self, nullptr, base, 64), 0u);
    EXPECT_EQ(std::u16string(base), platform::base::toUtf16(selfPath().substr(selfPath().rfind('/') + 1)));
    EXPECT_FALSE(TerminateProcess(self, 1));  // query handles cannot end a process
    CloseHandle(self);
    // Linux process ids stay below 4194304, so no process can have this one.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0x7FFFFFF0), nullptr);
}

TEST(Process, SplitPathAsTheRuntime) {
    struct Case {
        const char16_t* path;
        const char16_t *drive, *dir, *fname, *ext;
    };
    // The extension starts at the last dot, so pic.2024.jpg splits into pic.2024 and .jpg. The
    // folder part keeps its closing separator, of either kind, and a share path has no drive.
    // Joined in order, the four parts give the path again.
    const Case cases[] = {
        {u"C:\\Users\\u\\pic.2024.jpg", u"C:", u"\\Users\\u\\", u"pic.2024", u".jpg"},
        {u"dir/file", u"", u"dir/", u"file", u""},
        {u"noext", u"", u"", u"noext", u""},
        {u"C:file.txt", u"C:", u"", u"file", u".txt"},
        {u"\\\\srv\\share\\a.b", u"", u"\\\\srv\\share\\", u"a", u".b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.path));
        // _wsplitpath is told no sizes, so the buffers must be large enough for every row; three
        // units hold a letter, the colon and the terminator.
        WCHAR d[3], p[256], f[256], e[256];
        _wsplitpath(c.path, d, p, f, e);
        EXPECT_EQ(std::u16string(d), c.drive);
        EXPECT_EQ(std::u16string(p), c.dir);
        EXPECT_EQ(std::u16string(f), c.fname);
        EXPECT_EQ(std::u16string(e), c.ext);
    }
}
