// The help viewer over real help files: pages extracted into a private folder and handed to the opener,
// and the viewer's messages for missing and hostile files, with nothing written anywhere else.
#include "platform/htmlhelp/html_help.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/htmlhelp/help_file.h"
#include "platform/shell/shell_execute.h"
#include "platform/user/automation.h"
#include "platform/win32/module.h"
#include "platform/win32/tests/sandbox.h"

namespace platform::htmlhelp {
namespace {

namespace fs = std::filesystem;

// Runs the viewer against fixture help files copied into a sandbox, with a shell script as the
// opener that records the path it is given. One test follows topics from LoadLibraryW to the
// extracted files and compares them with another extractor's output; the next checks the message
// for each bad file or page and that no file appeared. The last two call the name check and the
// #SYSTEM parser directly, without files.
std::string fixture(const char* name) {
    return std::string(KV_HELP_FIXTURES) + "/" + name;
}

// Every regular file under the folder, by path.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(e.path().string());
    // Directory iteration has no fixed order, so the list is sorted to let two snapshots be
    // compared with ==.
    std::sort(out.begin(), out.end());
    return out;
}

class HtmlHelp : public ::testing::Test {
  protected:
    // Runs before each test: the module must be registered for LoadLibraryW to find it, and
    // messages left by earlier tests are cleared so that counts start at zero.
    void SetUp() override {
        registerHtmlHelpModule();
        log_ = box_.root() + "/opened.txt";
        const std::string opener = box_.root() + "/opener.sh";
        // The script writes to a ".tmp" name and then renames it, so the log appears under its
        // final name only when complete and opened() cannot read half a line.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log_ << ".tmp'\nmv '" << log_
                              << ".tmp' '" << log_ << "'\n";
        ::chmod(opener.c_str(), 0755);
        shell::setShellOpener(opener);
        user::clearMessageBoxes();
        for (const char* f : {"good.chm", "truncated.chm", "dotdot.chm", "absolute.chm", "big.chm"})
            fs::copy_file(fixture(f), box_.c(f));
    }
    // Sets another opener, so that later tests do not start this sandbox's script.
    void TearDown() override { shell::setShellOpener("/usr/bin/xdg-open"); }
    // The file the opener was given (as a Linux path), waiting for the started opener.
    std::string opened() {
        // Waits up to 3000 * 10 ms = 30 s, because the opener runs as a process of its own.
        for (int i = 0; i < 3000 && !fs::exists(log_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string line = Sandbox::read(log_);
        // Removed so that the next call waits for a new line and does not return this one again.
        fs::remove(log_);
        // Drops the newline that the script's printf adds.
        return line.empty() ? line : line.substr(0, line.size() - 1);
    }
    // The page travels as an integer, as in the real call; a null pointer becomes 0 and asks for
    // the default topic.
    HWND show(const std::u16string& file, const char16_t* page) {
        return HtmlHelpW(nullptr, file.c_str(), HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(page));
    }
    Sandbox box_;
    std::string log_;
};

TEST_F(HtmlHelp, TopicsAreExtractedPrivatelyAndOpened) {
    // Through the module, as programs call it.
    HMODULE module = win32::LoadLibraryW(u"hhctrl.ocx");
    ASSERT_TRUE(module);
    // An ordinal is passed in place of the name pointer, as a small integer in its low word.
    auto proc = reinterpret_cast<HWND (*)(HWND, LPCWSTR, UINT, DWORD_PTR)>(
        win32::GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t{15})));
    ASSERT_EQ(proc, &HtmlHelpW);
    // In order: a plain name; a leading slash, other case and a fragment, all dropped by the
    // lookup; the default topic; and a page given after "::" in the file argument.
    const struct {
        std::u16string file;
        const char16_t* page;
        const char* shown;
        const char* text;
    } cases[] = {
        {u"C:\\good.chm", u"html/aaaa.htm", "html/aaaa.htm", "page a"},
        {u"C:\\good.chm", u"/HTML/BBBB.htm#part", "html/bbbb.htm", "page b"},
        {u"C:\\good.chm", nullptr, "html/index.htm", "start"},
        {u"C:\\good.chm::/html/bbbb.htm", nullptr, "html/bbbb.htm", "page b"},
    };
    std::string previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(proc(nullptr, c.file.c_str(), HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(c.page)));
        const std::string folder = lastExtractionFolder();
        // Waiting for the opener comes first, and the folder's files are still there because they
        // stay until the next topic.
        EXPECT_EQ(opened(), folder + "/" + c.shown);
        EXPECT_NE(Sandbox::read(folder + "/" + c.shown).find(c.text), std::string::npos);
        // The page and what it may load, in a folder of the user's own.
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask keeps just the permission bits, without the file type.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::exists(folder + "/html/pic.png"));
        // The folder of the topic shown before is gone.
        if (!previous.empty()) {
            // Each call removes the folders of earlier ones before it makes its own.
            EXPECT_FALSE(fs::exists(previous));
        }
        previous = folder;
    }
    EXPECT_TRUE(user::messageBoxes().empty());
    // Each extracted file is what another reader of help files extracts.
    const std::string other = box_.root() + "/other";
    fs::create_directories(other);
    // The external extractor must exit with 0. Its output is compared with previous, which after
    // the loop is the last topic's folder, the only one left.
    ASSERT_EQ(std::system(
                  (std::string(KV_EXTRACT_CHM) + " '" + fixture("good.chm") + "' '" + other + "' > /dev/null")
                      .c_str()),
              0);
    for (const char* page : {"html/index.htm", "html/aaaa.htm", "html/bbbb.htm", "html/pic.png"})
        EXPECT_EQ(Sandbox::read(previous + "/" + page), Sandbox::read(other + "/" + page)) << page;
}

TEST_F(HtmlHelp, MissingAndHostileFilesGetTheViewersMessageAndWriteNothing) {
    // Taken after SetUp has copied the fixtures, so any file added or removed by the calls below
    // shows up as a difference.
    const std::vector<std::string> before = filesUnder(box_.root());
    // "C:\" is a folder and so no help file, while "../good.chm" is just a name that the index
    // does not hold; it is never used as a path.
    const struct {
        std::u16string file;
        const char16_t* page;
        std::u16string message;
    } cases[] = {
        {u"C:\\missing.chm", nullptr, u"Cannot open the file: C:\\missing.chm"},
        {u"C:\\", nullptr, u"Cannot open the file: C:\\"},
        {u"C:\\truncated.chm", u"html/aaaa.htm", u"Cannot open the file: C:\\truncated.chm"},
        {u"C:\\dotdot.chm", u"html/aaaa.htm", u"Cannot open the file: C:\\dotdot.chm"},
        {u"C:\\absolute.chm", nullptr, u"Cannot open the file: C:\\absolute.chm"},
        {u"C:\\big.chm", u"p/1.htm", u"Cannot open the file: C:\\big.chm"},
        {u"C:\\good.chm", u"html/none.htm", u"The page cannot be found: html/none.htm"},
        {u"C:\\good.chm", u"../good.chm", u"The page cannot be found: ../good.chm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(base::toUtf8(c.file));
        user::clearMessageBoxes();
        EXPECT_EQ(show(c.file, c.page), nullptr);
        // ASSERT, because the lines below index the first message.
        ASSERT_EQ(user::messageBoxes().size(), 1u);
        EXPECT_EQ(user::messageBoxes()[0].text, c.message);
        EXPECT_EQ(user::messageBoxes()[0].caption, kViewerCaption);
    }
    EXPECT_EQ(filesUnder(box_.root()), before);
    // The log would exist if the opener had run to its end.
    EXPECT_FALSE(fs::exists(log_));
}

TEST(HelpFileNames, OnlyPlainRelativeNamesAreSafe) {
    // "a/" and "a//b" fail through an empty part, "C:/x" through the colon, and "_#_README_#_"
    // shows that '#' is allowed.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {{"html/a.htm", true}, {"a", true},       {"_#_README_#_", true}, {"", false},
                 {"../x", false},      {"a/../x", false}, {"/x", false},          {"a//b", false},
                 {"a/", false},        {"./a", false},    {"C:/x", false},        {"a\\b", false},
                 {"a\tb", false},      {"a\x7f", false}};
    for (const auto& c : cases) EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
    // One byte over the limit of 255 for a part.
    EXPECT_FALSE(isSafeEntryName(std::string(256, 'a')));
}

TEST(HelpFileNames, DefaultTopicRecord) {
    // Appends one record to head. The stated length counts the closing zero, so "html/a.htm" gives
    // 10 + 1 = 11; lengthDelta changes that number without changing the bytes that follow.
    auto record = [](std::vector<uint8_t> head, unsigned code, std::string text, int lengthDelta = 0) {
        const size_t n = text.size() + 1 + static_cast<size_t>(lengthDelta);
        head.insert(head.end(), {uint8_t(code), 0, uint8_t(n), uint8_t(n >> 8)});
        head.insert(head.end(), text.begin(), text.end());
        head.push_back(0);
        return head;
    };
    const std::vector<uint8_t> version{3, 0, 0, 0};
    // The record with code 9 comes first and has to be skipped by its length to reach the topic.
    EXPECT_EQ(parseDefaultTopic(record(record(version, 9, "x"), 2, "html/a.htm")), "html/a.htm");
    EXPECT_EQ(parseDefaultTopic(record(version, 2, "../a.htm")), "");
    // The record states 5 + 1 + 5 = 11 bytes, but only 6 follow.
    EXPECT_EQ(parseDefaultTopic(record(version, 2, "a.htm", 5)), "");  // longer than the object
    EXPECT_EQ(parseDefaultTopic(version), "");
    EXPECT_EQ(parseDefaultTopic({}), "");
}

}  // namespace
}  // namespace platform::htmlhelp
