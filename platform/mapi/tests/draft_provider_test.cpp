// The draft provider: what it refuses (writing nothing and opening nothing), and a failing opener.
#include "platform/mapi/draft_provider.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/module.h"
#include "testing/temp_folder.h"

using namespace platform::mapi;

namespace {

// Runs the draft provider inside a temporary folder, using the two environment variables to point
// it at a drafts folder and an opener there. The opener is a small script that appends its
// arguments to a log beside itself, so the log's existence shows that it ran. Message supplies
// valid input that a test can spoil in one field, and the tests then compare the result code, the
// number of drafts and the log.
class DraftProvider : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = folder_.path();
        drafts_ = dir_ + "/drafts";
        opener_ = dir_ + "/opener.sh";
        std::ofstream(opener_) << "#!/bin/sh\necho \"$@\" >> \"$0.log\"\n";
        ::chmod(opener_.c_str(), 0700);
        std::ofstream(dir_ + "/a.bin") << "abc";
        ::setenv("KV_MAPI_DRAFTS_DIR", drafts_.c_str(), 1);
        ::setenv("KV_MAPI_OPENER", opener_.c_str(), 1);
    }
    // The variables belong to the whole process and would otherwise carry over into later tests.
    void TearDown() override {
        ::unsetenv("KV_MAPI_DRAFTS_DIR");
        ::unsetenv("KV_MAPI_OPENER");
    }
    std::size_t Drafts() const {
        std::size_t n = 0;
        // A missing folder counts as no drafts, which is the normal state after a refusal, since
        // the provider creates it only once a message is composed. The test on '.' skips the "."
        // and ".." entries.
        if (DIR* d = ::opendir(drafts_.c_str())) {
            while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
            ::closedir(d);
        }
        return n;
    }
    bool Opened() const { return ::access((opener_ + ".log").c_str(), F_OK) == 0; }
    kv::testing::TempFolder folder_{"draft"};
    std::string dir_, drafts_, opener_;
};

// Owns the strings and arrays that the built MapiMessage points into. It must outlive the call,
// and a field changed after Build needs another Build, since the old pointers may no longer hold.
struct Message {
    std::string subject = "s", note = "n", name = "Ann", address = "SMTP:ann@example.org", path;
    ULONG recipClass = MAPI_TO;
    std::vector<MapiRecipDesc> recips;
    std::vector<MapiFileDesc> files;
    MapiMessage m{};
    MapiMessage* Build() {
        recips = {{0, recipClass, name.data(), address.data(), 0, nullptr}};
        // The file name is left null, so the provider has to derive it from the path.
        if (!path.empty()) files = {{0, 0, static_cast<ULONG>(-1), path.data(), nullptr, nullptr}};
        m = {};
        m.lpszSubject = subject.data();
        m.lpszNoteText = note.data();
        m.nRecipCount = 1;
        m.lpRecips = recips.data();
        m.nFileCount = static_cast<ULONG>(files.size());
        m.lpFiles = files.empty() ? nullptr : files.data();
        return &m;
    }
};

}  // namespace

TEST_F(DraftProvider, RefusedMessagesWriteAndOpenNothing) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture; the folder is handed in as an
        // argument instead.
        void (*change)(Message&, const std::string& dir);
        FLAGS flags;
        ULONG result;
    } cases[] = {
        {"line break in the subject", [](Message& m, const std::string&) { m.subject = "a\r\nBcc: x@y.org"; },
         MAPI_LOGON_UI | MAPI_DIALOG, MAPI_E_FAILURE},
        {"line break in a name", [](Message& m, const std::string&) { m.name = "Ann\nBcc: x@y.org"; },
         MAPI_LOGON_UI | MAPI_DIALOG, MAPI_E_INVALID_RECIPS},
        {"angle bracket in an address",
         [](Message& m, const std::string&) { m.address = "SMTP:ann@example.org>, <x@y.org"; },
         MAPI_LOGON_UI | MAPI_DIALOG, MAPI_E_INVALID_RECIPS},
        {"originator class", [](Message& m, const std::string&) { m.recipClass = MAPI_ORIG; },
         MAPI_LOGON_UI | MAPI_DIALOG, MAPI_E_BAD_RECIPTYPE},
        {"missing attachment", [](Message& m, const std::string& d) { m.path = d + "/missing.bin"; },
         MAPI_LOGON_UI | MAPI_DIALOG, MAPI_E_ATTACHMENT_NOT_FOUND},
        {"no dialog", [](Message&, const std::string&) {}, MAPI_LOGON_UI, MAPI_E_NOT_SUPPORTED},
    };
    // The cases share one folder, so a draft or log left by an earlier case would also fail the
    // later ones.
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        Message m;
        t.change(m, dir_);
        EXPECT_EQ(DraftSendMail(0, 0, m.Build(), t.flags, 0), t.result);
        EXPECT_EQ(Drafts(), 0u);
        EXPECT_FALSE(Opened());
    }
    // The unspoiled message must succeed in the same setup; otherwise the zero counts above could
    // come from a fixture that never notices a draft.
    Message ok;
    ok.path = dir_ + "/a.bin";
    EXPECT_EQ(DraftSendMail(0, 0, ok.Build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), SUCCESS_SUCCESS);
    EXPECT_EQ(Drafts(), 1u);
    EXPECT_TRUE(Opened());
}

TEST_F(DraftProvider, OpenerThatFailsIsReportedAndTheDraftKept) {
    ::setenv("KV_MAPI_OPENER", "/bin/false", 1);
    // /bin/false starts and exits with 1, while the second opener does not exist. Both must give
    // the same error, and each attempt leaves its own draft, even within the same second.
    Message m;
    EXPECT_EQ(DraftSendMail(0, 0, m.Build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), MAPI_E_FAILURE);
    EXPECT_EQ(Drafts(), 1u);
    ::setenv("KV_MAPI_OPENER", (dir_ + "/no-such-opener").c_str(), 1);
    EXPECT_EQ(DraftSendMail(0, 0, m.Build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), MAPI_E_FAILURE);
    EXPECT_EQ(Drafts(), 2u);
}

TEST_F(DraftProvider, ResolvedAsMapi32ThroughTheModuleMap) {
    registerDraftProvider();
    HMODULE module = platform::win32::LoadLibraryA("MAPI32.DLL");
    ASSERT_NE(module, nullptr);
    // Calls through the looked-up pointer, as a program would, so both the registration and the
    // function's signature are exercised.
    auto send = reinterpret_cast<LPMAPISENDMAIL>(platform::win32::GetProcAddress(module, "MAPISendMail"));
    ASSERT_NE(send, nullptr);
    Message m;
    EXPECT_EQ(send(0, 0, m.Build(), MAPI_LOGON_UI | MAPI_DIALOG, 0), SUCCESS_SUCCESS);
    EXPECT_EQ(Drafts(), 1u);
    platform::win32::FreeLibrary(module);
}
