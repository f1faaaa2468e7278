// ShellExecuteW "open": targets to the opener as one argument, executables with parameters started
// themselves with the platform's splitting, and the refusals.
#include "platform/shell/shell_execute.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/win32/tests/sandbox.h"

namespace platform::shell {
namespace {

// Checks what ShellExecuteW starts by letting shell scripts stand in for the programs. SetUp puts
// one recorder in place of the opener and one at C:\tools\run.exe; a started recorder writes its
// own name and its arguments to the log, and next() collects that line. The test compares the
// returned number first, then the line, so a wrong program and a wrong splitting of the parameters
// both show.
class ShellExecute : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder(box_.root() + "/opener");
        recorder(box_.c("tools/run.exe"));
        box_.write(box_.c("plain.txt"), "text");
        setShellOpener(box_.root() + "/opener");
    }
    // The opener is set outside the fixture and outlives it, so the usual one is put back.
    void TearDown() override { setShellOpener("/usr/bin/xdg-open"); }
    // Puts brackets around each argument, so that two words in one argument differ from two
    // arguments. The line goes to a .tmp file first and is then renamed, so next() cannot read it
    // half written.
    void recorder(const std::string& path) {
        box_.write(
            path,
            "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf ' [%s]' \"$a\"; "
            "done; echo; } > '" +
                log_ + ".tmp'\nmv '" + log_ + ".tmp' '" + log_ + "'\n");
        ::chmod(path.c_str(), 0755);
    }
    // The program runs on its own, so this polls for up to 3000 times 10 ms, about 30 seconds.
    // Removing the log makes the next call wait for a new line.
    std::string next() {
        for (int i = 0; i < 3000 && !std::filesystem::exists(log_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string line = Sandbox::read(log_);
        std::filesystem::remove(log_);
        return line;
    }
    Sandbox box_;
    // Built from box_, so it has to be declared after it.
    std::string log_ = box_.root() + "/log";
};

// For run.exe the parameters /a "two words" x\"y become three arguments: quotes hold words
// together, and a backslash before a quote makes it a plain character.
TEST_F(ShellExecute, OpensTargetsAndStartsExecutablesWithParameters) {
    const struct {
        const char16_t* file;
        const char16_t* parameters;
        LONG_PTR result;  // above 32: started
        std::string recorded;
    } cases[] = {
        {u"https://example.org/a b", nullptr, 42, "opener [https://example.org/a b]\n"},
        {u"C:\\plain.txt", u"", 42, "opener [" + box_.c("plain.txt") + "]\n"},
        {u"C:\\tools\\run.exe", u"/a \"two words\" x\\\"y", 42, "run.exe [/a] [two words] [x\"y]\n"},
        {u"C:\\plain.txt", u"-x", SE_ERR_NOASSOC, ""},         // not an executable
        {u"C:\\tools", u"-x", SE_ERR_NOASSOC, ""},             // a folder
        {u"https://example.org/", u"-x", SE_ERR_NOASSOC, ""},  // parameters for a URL
        {u"C:\\missing.exe", u"-x", SE_ERR_FNF, ""},
        {u"-x", nullptr, SE_ERR_ACCESSDENIED, ""},
        {u"C:\\tools\\run.exe", u"a\nb", SE_ERR_ACCESSDENIED, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        HINSTANCE r = ShellExecuteW(nullptr, u"open", c.file, c.parameters, nullptr, 1);
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(r), c.result);
        // Refused cases expect no line, and waiting for one would use up the whole time limit.
        if (!c.recorded.empty()) {
            EXPECT_EQ(next(), c.recorded);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(log_));
}

}  // namespace
}  // namespace platform::shell
