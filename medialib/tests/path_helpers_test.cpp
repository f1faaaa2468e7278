// Path helpers: splitting (drive, network and bare paths), extensions, joins and file probes.
#include "medialib/path_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/tests/sandbox.h"

namespace medialib::test {
namespace {

// In each row the four parts joined in order give the input path again, so no character may be
// lost or doubled. A drive keeps its colon, a folder its trailing backslash, an extension its dot.
// Only the last dot after the last backslash starts an extension: the dot in a.b stays in the
// folder, and x.tar.gz splits into x.tar and .gz.
TEST(MedialibPaths, SplitPathTable) {
    struct Case {
        const char16_t *path, *drive, *folder, *name, *ext;
    } cases[] = {
        {u"C:\\clips\\a.b\\movie.avi", u"C:", u"\\clips\\a.b\\", u"movie", u".avi"},
        {u"\\\\server\\share\\x.tar.gz", u"\\", u"\\server\\share\\", u"x.tar", u".gz"},
        {u"noext", u"", u"", u"noext", u""},
        {u"D:file.MPG", u"D:", u"", u"file", u".MPG"},
        {u"C:\\folder\\", u"C:", u"\\folder\\", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        WCHAR d[260], f[260], n[260], e[260];
        // SplitPath is given no buffer sizes, so each output array has to be large enough for its
        // part and the terminator.
        ASSERT_EQ(SplitPath(c.path, d, f, n, e), 1);
        EXPECT_EQ(std::u16string(d), c.drive);
        EXPECT_EQ(std::u16string(f), c.folder);
        EXPECT_EQ(std::u16string(n), c.name);
        EXPECT_EQ(std::u16string(e), c.ext);
    }
    // Without a drive asked for, a network path splits as a folder.
    WCHAR f[260];
    EXPECT_EQ(SplitPath(u"\\\\srv\\s\\a.b", nullptr, f, nullptr, nullptr), 1);
    EXPECT_EQ(std::u16string(f), u"\\\\srv\\s\\");
    EXPECT_EQ(SplitPath(nullptr, f, nullptr, nullptr, nullptr), 0);
}

// The count includes the terminator, so 3 leaves room for two characters and mpeg comes back as
// mp, still with result 1. Unlike SplitPath, this helper leaves the dot out.
TEST(MedialibPaths, ExtensionIsCutToTheCountAndAlwaysTerminated) {
    WCHAR out[8];
    EXPECT_EQ(GetPathExtension(u"C:\\a\\clip.mpeg", out, 260 > 8 ? 8 : 260), 1);
    EXPECT_EQ(std::u16string(out), u"mpeg");
    EXPECT_EQ(GetPathExtension(u"C:\\a\\clip.mpeg", out, 3), 1);
    EXPECT_EQ(std::u16string(out), u"mp");
    // A dot in a folder name is no extension: the call succeeds with an empty string.
    EXPECT_EQ(GetPathExtension(u"C:\\a.dir\\clip", out, 8), 1);
    EXPECT_EQ(std::u16string(out), u"");
    // With a count of 0 there is no room even for the terminator, so the call is refused.
    EXPECT_EQ(GetPathExtension(u"x.avi", out, 0), 0);
    EXPECT_EQ(GetPathExtension(nullptr, out, 8), 0);
    EXPECT_EQ(GetPathExtension(u"x.avi", nullptr, 8), 0);
}

TEST(MedialibPaths, JoinAddsOneSeparator) {
    EXPECT_EQ(std::u16string(JoinPath(u"C:\\tmp", u"a.wav")), u"C:\\tmp\\a.wav");
    EXPECT_EQ(std::u16string(JoinPath(u"C:\\tmp\\", u"a.wav")), u"C:\\tmp\\a.wav");
    // A folder of 300 characters is cut so that the result has 259, which with its terminator
    // fills 260.
    std::u16string longFolder(300, u'f');
    EXPECT_EQ(std::u16string(JoinPath(longFolder.c_str(), u"a")).size(), 259u);
}

TEST(MedialibPaths, FileProbes) {
    Sandbox box;
    box.write(box.c("empty.avi"), "");
    box.write(box.c("five.avi"), "12345");
    std::filesystem::create_directories(box.c("folder"));
    // The -1 is a marker: a probe of a missing file must leave the caller's value untouched.
    LONGLONG size = -1;
    EXPECT_EQ(FileSizeOfPath(u"C:\\empty.avi", &size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(FileSizeOfPath(u"C:\\five.avi", &size), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(FileSizeOfPath(u"C:\\folder", &size), 0);
    size = -1;
    EXPECT_EQ(FileSizeOfPath(u"C:\\missing.avi", &size), 0);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(FileSizeOfPath(u"C", &size), 0);
    EXPECT_EQ(FileSizeOfPath(nullptr, &size), 0);
    EXPECT_EQ(CanOpenForRead(u"C:\\five.avi"), 1);
    EXPECT_EQ(CanOpenForRead(u"C:\\missing.avi"), 0);
    WCHAR temp[260];
    TempFilePath(u"x.wav", temp);
    const std::u16string t(temp);
    // Only the last six characters are compared, because the temporary folder in front depends on
    // the platform.
    EXPECT_EQ(t.substr(t.size() - 6), u"\\x.wav");
}

}  // namespace
}  // namespace medialib::test
