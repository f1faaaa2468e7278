// The instance lock: its names and what its test answers for a first copy, a second copy in this
// session, and a copy of another user.
#include "app/shell/util/instance_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/util/tests/other_user_copy.h"
#include "platform/base/utf16.h"
#include "platform/win32/sysinfo.h"

using namespace hubvane;
namespace win32 = platform::win32;

namespace {

// Private folders for named objects, so tests never meet a running program's mutexes.
class ObjectFolders {
  public:
    ObjectFolders() {
        char tmpl[] = "/tmp/kv-hubvane-lock-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(root_ + "/global");
        std::filesystem::create_directories(root_ + "/session");
        ::setenv("KV_GLOBAL_OBJECTS_DIR", (root_ + "/global").c_str(), 1);
        ::setenv("KV_SESSION_OBJECTS_DIR", (root_ + "/session").c_str(), 1);
    }
    ~ObjectFolders() {
        ::unsetenv("KV_GLOBAL_OBJECTS_DIR");
        ::unsetenv("KV_SESSION_OBJECTS_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

}  // namespace

TEST(HubvaneInstanceMutex, NamesAreLowerCaseWithoutDriveOrFolderMarks) {
    CInstanceMutex app(u"Orvane Hubvane");
    EXPECT_EQ(app.GlobalName(), u"Global\\orvane hubvane");
    EXPECT_EQ(app.LocalName(), u"orvane hubvanelocal");
    CInstanceMutex tool(u"C:\\Tools\\App");
    EXPECT_EQ(tool.LocalName(), u"c__tools_applocal");
    EXPECT_EQ(tool.GlobalName(), u"Global\\c__tools_app");
    CInstanceMutex longName(std::u16string(300, u'x').c_str());
    EXPECT_EQ(longName.GlobalName().size(), 259u);

    win32::VersionAnswer nt4;
    nt4.major = 4;
    nt4.minor = 0;
    win32::setVersionAnswer(nt4);
    CInstanceMutex old(u"Orvane Hubvane");
    win32::setVersionAnswer(win32::VersionAnswer{});
    EXPECT_EQ(old.GlobalName(), u"orvane hubvane");
}

TEST(HubvaneInstanceMutex, FirstThenSecondCopy) {
    ObjectFolders folders;
    CInstanceMutex first(u"Orvane Hubvane");
    EXPECT_EQ(first.Test(), 0);
    first.Release();  // the names stay while this process lives
    CInstanceMutex second(u"Orvane Hubvane");
    EXPECT_EQ(second.Test(), 1);
    second.Release();
}

TEST(HubvaneInstanceMutex, CopyOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a copy as another user";
    ObjectFolders folders;
    test::OtherUserCopy other(folders.root());
    ASSERT_EQ(other.answer(), '0');
    CInstanceMutex mine(u"Orvane Hubvane");
    EXPECT_EQ(mine.Test(), 2);
    // With this session's local mutex already there the answer is "in this session".
    CInstanceMutex again(u"Orvane Hubvane");
    EXPECT_EQ(again.Test(), 1);
}
