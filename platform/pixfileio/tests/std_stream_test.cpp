// File streams: reading regular files only, writing through a sibling that replaces the target on
// commit and leaves nothing behind otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pixfileio/pixfileio.h"
#include "test_util.h"
#include "testing/temp_folder.h"

using namespace platform::pixfileio;
using namespace pixfileio_test;

namespace {

// Both names go through identical checks, so a symlink to a regular file must read exactly like
// the file itself.
TEST(StdStream, ReadsSeeksAndFollowsLinks) {
    kv::testing::TempFolder dir("pixfileio");
    Spit(dir / "a.bin", "0123456789");
    ASSERT_EQ(symlink((dir / "a.bin").c_str(), (dir / "link").c_str()), 0);
    for (const char* name : {"a.bin", "link"}) {
        StreamProcs* s = pixIOCreateStdStream(U16(dir / name).c_str(), kStreamRead);
        ASSERT_NE(s, nullptr) << name;
        char buf[4] = {};
        EXPECT_EQ(s->read(s, buf, 3), 3);
        EXPECT_EQ(std::string(buf, 3), "012");
        // The last argument is the origin: 0 the start, 1 the current position, 2 the end. A zero
        // move from the current position just reports it.
        EXPECT_EQ(s->seek(s, 0, 1), 3);
        // Two before the end of ten bytes is 8, so the request for 4 bytes that follows gets the 2
        // that are left.
        EXPECT_EQ(s->seek(s, -2, 2), 8);
        EXPECT_EQ(s->read(s, buf, 4), 2);
        EXPECT_EQ(s->write(s, "x", 1), 0);
        pixIODestroyStdStream(s);
    }
    EXPECT_EQ(Slurp(dir / "a.bin"), "0123456789");
}

TEST(StdStream, RefusesWhatIsNotARegularFile) {
    kv::testing::TempFolder dir("pixfileio");
    // Opening a FIFO in blocking mode waits for the other end, so an implementation that did so
    // would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir / "fifo", std::string("/dev/zero"), dir.path(), dir / "missing"})
        EXPECT_EQ(pixIOCreateStdStream(U16(path).c_str(), kStreamRead), nullptr) << path;
    EXPECT_EQ(pixIOCreateStdStream(U16(dir / "fifo").c_str(), kStreamWrite), nullptr);
    EXPECT_EQ(pixIOCreateStdStream(U16(dir / "x").c_str(), 0x11), nullptr);
    EXPECT_EQ(pixIOCreateStdStream(u"", kStreamRead), nullptr);
}

TEST(StdStream, CommitReplacesTargetKeepingItsMode) {
    kv::testing::TempFolder dir("pixfileio");
    Spit(dir / "t.img", "old");
    // chmod is not subject to the umask, so the mode compared at the end is exactly this one.
    ASSERT_EQ(chmod((dir / "t.img").c_str(), 0640), 0);
    StreamProcs* s = pixIOCreateStdStream(U16(dir / "t.img").c_str(), kStreamWrite);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write(s, "new data", 8), 8);
    // Going back to overwrite one byte must change that byte and keep the other seven: "new data"
    // becomes "New data".
    EXPECT_EQ(s->seek(s, 0, 0), 0);
    EXPECT_EQ(s->write(s, "N", 1), 1);
    EXPECT_EQ(Slurp(dir / "t.img"), "old");  // nothing visible before the commit
    EXPECT_EQ(pixIOCommitStdStream(s), 0);
    pixIODestroyStdStream(s);
    EXPECT_EQ(Slurp(dir / "t.img"), "New data");
    struct stat st {};
    ASSERT_EQ(stat((dir / "t.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.img"});
}

TEST(StdStream, UncommittedWriteLeavesTheOldFileAndNoTemporary) {
    kv::testing::TempFolder dir("pixfileio");
    Spit(dir / "t.img", "old");
    StreamProcs* s = pixIOCreateStdStream(U16(dir / "t.img").c_str(), kStreamWrite);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->write(s, "partial", 7), 7);
    // Destroying without a commit is the abandon path: the seven bytes written must vanish
    // together with the file that held them.
    pixIODestroyStdStream(s);
    EXPECT_EQ(Slurp(dir / "t.img"), "old");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.img"});
}

// Replacing a file by renaming needs write permission on the folder, not on the file, so the
// target's own 0444 has to be honoured separately.
TEST(StdStream, ReadOnlyTargetIsRefused) {
    kv::testing::TempFolder dir("pixfileio");
    Spit(dir / "ro.img", "keep");
    ASSERT_EQ(chmod((dir / "ro.img").c_str(), 0444), 0);
    EXPECT_EQ(pixIOCreateStdStream(U16(dir / "ro.img").c_str(), kStreamWrite), nullptr);
    EXPECT_EQ(Slurp(dir / "ro.img"), "keep");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"ro.img"});
}

}  // namespace
