// Files: the two modes, transfer counts, and refusal of everything that is not a regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/pixpltfm/pixpltfm.h"
#include "testing/temp_folder.h"

using namespace platform::pixpltfm;

namespace {

// UTF-8 never needs more UTF-16 units than it has bytes, so size + 1 always leaves room for the
// terminator; the resize then drops it.
std::u16string u16(const std::string& s) {
    std::u16string out(s.size() + 1, u'\0');
    out.resize(static_cast<size_t>(pixStrFromCStr(out.data(), static_cast<int32_t>(out.size()), s.c_str())));
    return out;
}

// The member path is initialised from folder, so folder has to stay declared first.
struct TempDir {
    kv::testing::TempFolder folder{"pixpltfm"};
    std::string path = folder.path();
};

}  // namespace

TEST(PixFile, WriteThenReadBack) {
    TempDir dir;
    // The name holds é and à in UTF-8, so the file is found again by stat below only if the UTF-16
    // name is converted back to the same bytes.
    const std::u16string name = u16(dir.path + "/d\xC3\xA9j\xC3\xA0.bin");
    EXPECT_EQ(pixFileOpen(name.c_str(), kPixFileRead), nullptr) << "reading needs an existing file";
    PixFile f = pixFileOpen(name.c_str(), kPixFileWrite);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pixFileWrite(f, "hello world", 11), 1);
    // The wait reports the bytes moved by the transfer just before it; the write itself only
    // returns success.
    EXPECT_EQ(pixFileWait(f), 11u);
    EXPECT_EQ(pixFileClose(f), 1);

    f = pixFileOpen(name.c_str(), kPixFileRead);
    ASSERT_NE(f, nullptr);
    char buf[32] = {};
    EXPECT_EQ(pixFileRead(f, buf, 5), 1);
    EXPECT_EQ(pixFileWait(f), 5u);
    // Six of the eleven bytes are left, so a request for 20 succeeds with a count of 6. The zeroed
    // buffer ends the string for the comparison below.
    EXPECT_EQ(pixFileRead(f, buf + 5, 20), 1);
    EXPECT_EQ(pixFileWait(f), 6u) << "short only at the end";
    EXPECT_EQ(std::string(buf), "hello world");
    EXPECT_EQ(pixFileWrite(f, "x", 1), 0) << "opened for reading";
    EXPECT_EQ(pixFileClose(f), 1);

    // Writing again truncates.
    f = pixFileOpen(name.c_str(), kPixFileWrite);
    pixFileWrite(f, "ab", 2);
    pixFileClose(f);
    struct stat st {};
    ASSERT_EQ(stat((dir.path + "/d\xC3\xA9j\xC3\xA0.bin").c_str(), &st), 0);
    // Two bytes and not eleven: the earlier contents are gone.
    EXPECT_EQ(st.st_size, 2);
    // The write bits of group and others are left out of the comparison because they depend on the
    // umask of the process.
    EXPECT_EQ(st.st_mode & 0777 & ~0022u, 0644u & ~0022u);

    EXPECT_EQ(pixFileDelete(name.c_str()), 1);
    EXPECT_EQ(pixFileDelete(name.c_str()), 0);
}

TEST(PixFile, OnlyRegularFilesAndKnownModes) {
    TempDir dir;
    const std::string fifo = dir.path + "/fifo";
    // Opening a FIFO for reading normally blocks until a writer appears, so the refusal below also
    // has to come without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.path + "/link";
    const std::string target = dir.path + "/target";
    PixFile t = pixFileOpen(u16(target).c_str(), kPixFileWrite);
    pixFileWrite(t, "keep", 4);
    pixFileClose(t);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    // A directory, a FIFO and a character device: each must be refused in both modes and must not
    // be deleted.
    for (const std::string& p : {dir.path, fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(pixFileOpen(u16(p).c_str(), kPixFileRead), nullptr);
        EXPECT_EQ(pixFileOpen(u16(p).c_str(), kPixFileWrite), nullptr);
        EXPECT_EQ(pixFileDelete(u16(p).c_str()), 0);
    }
    EXPECT_EQ(pixFileOpen(u16(target).c_str(), 1), nullptr) << "an unknown mode";
    EXPECT_EQ(pixFileOpen(u"", kPixFileRead), nullptr);
    EXPECT_EQ(pixFileOpen(nullptr, kPixFileRead), nullptr);
    EXPECT_EQ(pixFileDelete(u16(link).c_str()), 0) << "a link is not deleted";
    // The refused deletion must not have gone through the link to its target either.
    EXPECT_EQ(access(target.c_str(), F_OK), 0);
    EXPECT_EQ(pixFileClose(nullptr), 0);
    EXPECT_EQ(pixFileRead(nullptr, nullptr, 0), 0);
}
