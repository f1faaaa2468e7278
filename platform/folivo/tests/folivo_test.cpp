// The album database: items, order and values through save and load, duplicates, damaged files and a
// save cut short by the death of its process.
#include "platform/folivo/folivo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/folivo/album_db.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "testing/temp_folder.h"

namespace platform::folivo {
namespace {

using namespace platform::win32;
namespace fs = std::filesystem;

// Runs the ABM_ calls against real files in a temporary folder that stands in for drive C:. Each
// test gets a fresh workspace with a four-key table and registered callbacks; the thumbnail
// callback draws a small picture and counts its calls, so tests can tell whether it ran. The
// helpers create media files, read values back through the public calls and ask the sqlite3 tool
// about saved files. Drive map, callbacks and call counter are process-wide, so set-up puts them
// in a known state before the workspace opens.
class Folivo : public testing::Test {
  protected:
    void SetUp() override {
        root_ = folder_.path();
        setDriveRoot(u'C', root_.string());
        AlbumKeyEntry keys[4]{};
        const struct {
            const char* key;
            DWORD type, size;
        } table[] = {{kKeyFileName, kKeyBytes, 264},
                     {kKeyFileInfo, kKeyBytes, 240},
                     {kKeyDescription, kKeyBytes, 260},
                     {kKeyThumbnail, kKeyPicture, 0}};
        for (int i = 0; i < 4; ++i) {
            keys[i].dwType = table[i].type;
            keys[i].dwSize = table[i].size;
            std::strcpy(keys[i].szKey, table[i].key);
            std::strcpy(keys[i].szLabel, table[i].key);
        }
        // The counter is static and would otherwise carry over from the test before.
        calls_ = 0;
        ThumbnailCallbacks cb{MakeThumb, OpenPicture};
        ASSERT_TRUE(ABM_RegisterThumbnailCallbacks(&cb));
        ws_ = ABM_OpenWorkspace(nullptr, keys, 4);
        ASSERT_GE(ws_, 0);
    }
    void TearDown() override {
        ABM_CloseWorkspace(ws_);
        resetDriveMap();
    }

    // A media file on drive C: with some content; its Windows path.
    std::string File(const std::string& name, size_t bytes = 100) {
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before the path is handed out.
        std::ofstream(root_ / name, std::ios::binary) << std::string(bytes, 'x');
        return "C:\\" + name;
    }
    std::string Host(const std::string& name) const { return (root_ / name).string(); }

    // The thumbnail callback: a 50 x 20 picture whose colour encodes the path's length.
    static HGLOBAL MakeThumb(const CAlbumImage* item, ItemFileInfo* info) {
        ++calls_;
        std::memset(info, 0, sizeof *info);
        info->dwSize = 240;
        info->dwKind = item->dwKind;
        info->dwMediaKind = kMediaPicture;
        // The size of the picture part: three 4-byte fields, two 2-byte ones and two more of 4
        // bytes make 28.
        info->dwDetailSize = 28;
        info->picture.lWidth = 640;
        info->picture.lHeight = 480;
        info->picture.dwPlanes = 1;
        info->picture.wBitCount = 24;
        return qwikit::QkDibNew(50, 20, 24, 0, static_cast<COLORREF>(std::strlen(item->szPath)));
    }
    static HGLOBAL OpenPicture(const CAlbumImage*) { return nullptr; }

    // What the sqlite3 tool says of a file's integrity ("ok" for a sound one).
    std::string IntegrityCheck(const std::string& name) {
        // A missing tool is reported as text rather than skipped, so the comparison with "ok"
        // fails and prints the reason.
        if (std::system("test -x /usr/bin/sqlite3") != 0)
            return "sqlite3 is not installed (scripts/deps.sh installs it)";
        const std::string out = Host(name + ".check");
        if (std::system(
                ("/usr/bin/sqlite3 '" + Host(name) + "' 'PRAGMA integrity_check' > '" + out + "'").c_str()) !=
            0) {
            return "sqlite3 failed";
        }
        std::ifstream in(out);
        std::string line;
        std::getline(in, line);
        return line;
    }

    // Asks for the size with a null buffer first, then reads into a vector of that size. A missing
    // value comes back empty, which lets tests compare absent values like present ones.
    std::vector<uint8_t> Value(int pos, const char* key) {
        DWORD n = 0;
        if (!ABM_GetObjectValue(ws_, pos, key, nullptr, &n)) return {};
        std::vector<uint8_t> v(n);
        EXPECT_TRUE(ABM_GetObjectValue(ws_, pos, key, v.data(), &n));
        return v;
    }
    std::string PathAt(int pos) {
        const auto v = Value(pos, kKeyFileName);
        // The bytes are read as a record only when they have its full size, so a missing item
        // gives an empty path instead of a read past the end.
        if (v.size() != sizeof(CAlbumImage)) return {};
        return reinterpret_cast<const CAlbumImage*>(v.data())->szPath;
    }

    // Static because MakeThumb is a plain function pointer and receives no fixture to count in.
    static inline int calls_ = 0;
    kv::testing::TempFolder folder_{"folivo"};
    fs::path root_;
    int ws_ = -1;
};

TEST_F(Folivo, InsertFillsValuesThroughTheCallbacksAndAnswersAlreadyAt) {
    const std::string a = File("a.jpg"), b = File("b.jpg");
    EXPECT_EQ(ABM_InsertObject(ws_, a.c_str(), -1, 0), 1);
    EXPECT_EQ(calls_, 1);
    EXPECT_EQ(ABM_InsertObject(ws_, b.c_str(), -1, 0), 2);
    EXPECT_EQ(ABM_GetObjectCount(ws_), 2);
    // The same file again, in other letter case: "already at 2" without a callback.
    const int again = ABM_InsertObject(ws_, "c:\\B.JPG", -1, 0);
    // The path is found at position 2, so the answer is -(2 + 1) = -3; negating it and taking one
    // off gives the position back.
    EXPECT_EQ(again, -3);
    EXPECT_EQ(-(again + 1), 2);
    EXPECT_EQ(calls_, 2);
    EXPECT_EQ(ABM_GetObjectCount(ws_), 2);

    ItemFileInfo info{};
    info.dwSize = 240;
    ASSERT_TRUE(ABM_GetObjectFileInfo(ws_, 1, &info));
    EXPECT_EQ(info.picture.lWidth, 640);
    // The size word is input: a record said to be smaller than 240 bytes is refused before
    // anything is copied.
    info.dwSize = 100;
    EXPECT_FALSE(ABM_GetObjectFileInfo(ws_, 1, &info));
    HGLOBAL thumb = ABM_GetThumbnail(ws_, 2);
    ASSERT_TRUE(thumb);
    int w = 0, h = 0;
    EXPECT_TRUE(qwikit::QkDibGetSize(thumb, &w, &h));
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 20);
    GlobalFree(thumb);
    EXPECT_EQ(PathAt(1), a);
    EXPECT_EQ(ABM_GetThumbnail(ws_, 3), nullptr);
    EXPECT_EQ(ABM_InsertObject(ws_, "", -1, 0), -1);
    EXPECT_EQ(ABM_InsertObject(ws_ + 100, a.c_str(), -1, 0), -1);
    // 300 characters exceed the 259 that fit a path with its terminator.
    EXPECT_EQ(ABM_InsertObject(ws_, std::string(300, 'p').c_str(), -1, 0), -1);
}

TEST_F(Folivo, PositionsInsertRemoveAndMove) {
    for (const char* n : {"1", "2", "3", "4", "5"})
        ASSERT_GT(ABM_InsertObject(ws_, File(n).c_str(), -1, 0), 0);
    const auto order = [&] {
        std::string s;
        // Cuts off the three characters "C:\", so the order reads as a string of one-letter file
        // names.
        for (int i = 1; i <= ABM_GetObjectCount(ws_); ++i) s += PathAt(i).substr(3);
        return s;
    };
    EXPECT_EQ(order(), "12345");
    EXPECT_EQ(ABM_InsertObject(ws_, File("a").c_str(), 1, 0), 1);
    EXPECT_EQ(ABM_InsertObject(ws_, File("b").c_str(), 3, 0), 3);
    // With 7 items, position 99 lies outside the album and the item goes to the end, at 8.
    EXPECT_EQ(ABM_InsertObject(ws_, File("c").c_str(), 99, 0), 8);
    EXPECT_EQ(order(), "a1b2345c");
    // Taking "a" from the front shifts the other seven down by one, and "a" becomes the last.
    EXPECT_TRUE(ABM_MoveThumbnail(ws_, 1, 8));
    EXPECT_EQ(order(), "1b2345ca");
    // Item 7 is "c". It goes to position 2, and those from 2 to 6 move up by one.
    EXPECT_TRUE(ABM_MoveThumbnail(ws_, 7, 2));
    EXPECT_EQ(order(), "1cb2345a");
    // Positions run from 1 to 8 here, so 0 as a source and 9 as a target are both refused.
    EXPECT_FALSE(ABM_MoveThumbnail(ws_, 0, 2));
    EXPECT_FALSE(ABM_MoveThumbnail(ws_, 2, 9));
    EXPECT_TRUE(ABM_RemoveObject(ws_, 2, FALSE));
    EXPECT_EQ(order(), "1b2345a");
    EXPECT_TRUE(fs::exists(Host("c")));
    // The removal flag deletes the item's file as well.
    EXPECT_TRUE(ABM_RemoveObject(ws_, 1, TRUE));
    EXPECT_FALSE(fs::exists(Host("1")));
    EXPECT_EQ(order(), "b2345a");
    // Two of the eight items are gone, so position 7 is just past the end.
    EXPECT_FALSE(ABM_RemoveObject(ws_, 7, FALSE));
}

TEST_F(Folivo, ValuesFollowTheKeyTable) {
    ASSERT_EQ(ABM_InsertObject(ws_, File("v.png").c_str(), -1, 0), 1);
    char text[260] = "a description";
    EXPECT_TRUE(ABM_SetObjectValue(ws_, 1, kKeyDescription, text, sizeof text, 0));
    DWORD n = 0;
    EXPECT_TRUE(ABM_GetObjectValue(ws_, 1, kKeyDescription, nullptr, &n));
    EXPECT_EQ(n, 260u);
    char small[10];
    // The buffer is too small at 10 bytes; the call fails, yet n tells the 260 bytes needed for a
    // second try.
    n = sizeof small;
    EXPECT_FALSE(ABM_GetObjectValue(ws_, 1, kKeyDescription, small, &n));
    EXPECT_EQ(n, 260u);
    char big[300] = {};
    // 300 bytes exceed the 260 the key table gives the description.
    EXPECT_FALSE(ABM_SetObjectValue(ws_, 1, kKeyDescription, big, sizeof big, 0));
    EXPECT_FALSE(ABM_SetObjectValue(ws_, 1, "OTHER", text, 4, 0));
    EXPECT_FALSE(ABM_SetObjectValue(ws_, 1, kKeyThumbnail, big, sizeof big, 0));  // no packed DIB
    // The key and size are fine, but the album has just one item.
    EXPECT_FALSE(ABM_SetObjectValue(ws_, 2, kKeyDescription, text, sizeof text, 0));
    EXPECT_TRUE(ABM_SetObjectValue(ws_, 1, kKeyThumbnail, nullptr, 0, 0));
    // Starts at a value other than 0 to show that a missing value resets the size even though the
    // call fails.
    n = 5;
    EXPECT_FALSE(ABM_GetObjectValue(ws_, 1, kKeyThumbnail, nullptr, &n));
    EXPECT_EQ(n, 0u);
}

TEST_F(Folivo, SavedAlbumsLoadWithTheSameItemsOrderAndValues) {
    for (const char* n : {"p1.jpg", "clip.avi", "p2.bmp"})
        ASSERT_GT(ABM_InsertObject(ws_, File(n).c_str(), -1, 0), 0);
    char text[260] = "second";
    ASSERT_TRUE(ABM_SetObjectValue(ws_, 2, kKeyDescription, text, sizeof text, 0));
    // An item from memory with every value written by the caller, a clip's information among them.
    CAlbumImage air{};
    std::strcpy(air.szPath, "C:\\air.avi");
    // Inserting at 1 pushes the other three down, so the description set on item 2 now belongs to
    // item 3. Only the path record is stored for this item, which is why its information and
    // thumbnail are written below.
    ASSERT_EQ(ABM_InsertAirObject(ws_, &air, 1, 0), 1);
    ItemFileInfo clip{};
    clip.dwSize = 240;
    clip.dwMediaKind = kMediaClip;
    clip.dwDetailSize = 216;
    std::strcpy(clip.clip.szVideoFormat, "MJPG");
    clip.clip.wWidth = 320;
    clip.clip.dFramesPerSecond = 29.97;
    ASSERT_TRUE(ABM_SetObjectValue(ws_, 1, kKeyFileInfo, &clip, sizeof clip, 0));
    HGLOBAL gray = qwikit::QkDibNew(7, 5, 8, 0, 77);
    const auto* gp = static_cast<const uint8_t*>(GlobalLock(gray));
    ASSERT_TRUE(ABM_SetObjectValue(ws_, 1, kKeyThumbnail, gp, static_cast<DWORD>(GlobalSize(gray)), 0));
    GlobalUnlock(gray);
    GlobalFree(gray);
    // The path is already at position 1, so the answer is -(1 + 1).
    ASSERT_EQ(ABM_InsertAirObject(ws_, &air, -1, 0), -2);

    const char* keys[] = {kKeyFileName, kKeyFileInfo, kKeyDescription, kKeyThumbnail};
    std::vector<std::vector<uint8_t>> before;
    // Four items with four keys each give 16 entries. Descriptions that were not set are recorded
    // as empty, so a value appearing from nowhere after the load would show as well.
    for (int i = 1; i <= 4; ++i) {
        for (const char* k : keys) before.push_back(Value(i, k));
    }
    ASSERT_TRUE(ABM_SaveAlbum(ws_, "C:\\album.abm"));
    // Emptied first, so that the items found after the load can only come from the file.
    ASSERT_TRUE(ABM_EmptyAlbum(ws_));
    EXPECT_EQ(ABM_GetObjectCount(ws_), 0);
    ASSERT_TRUE(ABM_LoadAlbum(ws_, "C:\\album.abm"));
    ASSERT_EQ(ABM_GetObjectCount(ws_), 4);
    std::vector<std::vector<uint8_t>> after;
    for (int i = 1; i <= 4; ++i) {
        for (const char* k : keys) after.push_back(Value(i, k));
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(PathAt(1), "C:\\air.avi");
    EXPECT_EQ(PathAt(4), "C:\\p2.bmp");
    ItemFileInfo back{};
    back.dwSize = 240;
    ASSERT_TRUE(ABM_GetObjectFileInfo(ws_, 1, &back));
    // Exact equality is right for this double: the record travels as bytes and is not converted on
    // the way.
    EXPECT_EQ(back.clip.dFramesPerSecond, 29.97);
    // The outside database tool finds the file sound, and an empty album's file too.
    EXPECT_EQ(IntegrityCheck("album.abm"), "ok");
    ASSERT_TRUE(ABM_EmptyAlbum(ws_));
    ASSERT_TRUE(ABM_SaveAlbum(ws_, "C:\\empty.abm"));
    EXPECT_EQ(IntegrityCheck("empty.abm"), "ok");
}

TEST_F(Folivo, DamagedAndForeignFilesAreRefusedAndTheWorkspaceKeepsItsAlbum) {
    for (const char* n : {"x1", "x2", "x3"}) ASSERT_GT(ABM_InsertObject(ws_, File(n).c_str(), -1, 0), 0);
    ASSERT_TRUE(ABM_SaveAlbum(ws_, "C:\\good.abm"));
    std::ifstream in(Host("good.abm"), std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Makes sure that there are bytes beyond the first 4096 for the flipping below to damage.
    ASSERT_GT(good.size(), 4096u);
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(Host(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return "C:\\" + name;
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    bad.emplace_back("truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    auto flipped = good;
    // The database header stays intact, so the bytes still look like an album at the start and the
    // damage lies further in. Steps of 97 hit each later page many times.
    for (size_t i = 4096 + 100; i < good.size(); i += 97) flipped[i] ^= 0xFF;  // every page past the first
    bad.emplace_back("flipped", flipped);
    bad.emplace_back("text", std::vector<uint8_t>(5000, 'A'));
    bad.emplace_back("empty", std::vector<uint8_t>());
    auto foreign = good;
    // The id is stored with its highest byte first, so 0x46 becomes 0x47 while the rest of the
    // database stays sound.
    foreign[68] ^= 0x01;  // the header's application id
    bad.emplace_back("foreign", foreign);

    // The workspace now holds 4 items and the good file 3, so a count of 4 after each refused load
    // shows that the old album was kept.
    ASSERT_EQ(ABM_InsertObject(ws_, File("marker").c_str(), -1, 0), 4);
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ABM_LoadAlbum(ws_, write(name + ".abm", bytes).c_str()));
        EXPECT_EQ(ABM_GetObjectCount(ws_), 4);
    }
    EXPECT_FALSE(ABM_LoadAlbum(ws_, "C:\\missing.abm"));
    // A schema with more than the album's objects (a trigger, a view) is refused too.
    if (std::system("test -x /usr/bin/sqlite3") == 0) {
        fs::copy_file(Host("good.abm"), Host("trigger.abm"));
        ASSERT_EQ(std::system(("/usr/bin/sqlite3 '" + Host("trigger.abm") +
                               "' 'CREATE TRIGGER t AFTER UPDATE ON items BEGIN DELETE FROM vals; END'")
                                  .c_str()),
                  0);
        EXPECT_FALSE(ABM_LoadAlbum(ws_, "C:\\trigger.abm"));
    }
    // The good file still loads after all the refusals, and the marker item goes with the album it
    // replaces.
    EXPECT_TRUE(ABM_LoadAlbum(ws_, "C:\\good.abm"));
    EXPECT_EQ(ABM_GetObjectCount(ws_), 3);
}

TEST_F(Folivo, ASaveCutShortByTheProcessDyingLeavesThePreviousAlbum) {
    for (const char* n : {"k1", "k2", "k3"}) ASSERT_GT(ABM_InsertObject(ws_, File(n).c_str(), -1, 0), 0);
    ASSERT_TRUE(ABM_SaveAlbum(ws_, "C:\\keep.abm"));
    const auto saved = fs::file_size(Host("keep.abm"));
    // The child grows the album and saves it with a file-size limit below the new size: the kernel kills
    // it (SIGXFSZ) in the middle of writing.
    fflush(nullptr);
    // Buffered output is flushed before this, as the child would otherwise hold a copy and could
    // print it twice. The child's inserts change its own copy of the workspace, not the parent's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HGLOBAL big = qwikit::QkDibNew(100, 100, 24, 0, 0x123456);
        const auto* p = static_cast<const uint8_t*>(GlobalLock(big));
        // Each picture has 100 x 100 x 3 = 30,000 bytes of pixels, so 40 of them add about 1.2 MB,
        // far beyond the 8192 bytes of growth allowed below.
        for (int i = 0; i < 40; ++i) {
            CAlbumImage item{};
            std::snprintf(item.szPath, sizeof item.szPath, "C:\\more%d.jpg", i);
            const int pos = ABM_InsertAirObject(ws_, &item, -1, 0);
            ABM_SetObjectValue(ws_, pos, kKeyThumbnail, p, static_cast<DWORD>(GlobalSize(big)), 0);
        }
        rlimit limit{static_cast<rlim_t>(saved + 8192), static_cast<rlim_t>(saved + 8192)};
        setrlimit(RLIMIT_FSIZE, &limit);
        ABM_SaveAlbum(ws_, "C:\\keep.abm");
        // Leaves without running the test framework's or the fixture's clean-up in the child. A
        // normal exit also makes the WIFSIGNALED check below fail, so a save that was not cut
        // short is noticed.
        _exit(0);  // not reached when the limit bites
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // The parent's three items are dropped first, so the count below comes from the file.
    ASSERT_TRUE(ABM_EmptyAlbum(ws_));
    ASSERT_TRUE(ABM_LoadAlbum(ws_, "C:\\keep.abm"));
    EXPECT_EQ(ABM_GetObjectCount(ws_), 3);
    EXPECT_EQ(fs::file_size(Host("keep.abm")), saved);
    EXPECT_EQ(IntegrityCheck("keep.abm"), "ok");
}

// Uses no fixture: the workspaces have no key table, and ABM_InsertAirObject neither calls the
// callbacks nor looks at the disk, so "C:\one" need not exist.
TEST(FolivoWorkspaces, HandlesAreIndependentAndCloseOnce) {
    const int a = ABM_OpenWorkspace(nullptr, nullptr, 0), b = ABM_OpenWorkspace(nullptr, nullptr, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    CAlbumImage item{};
    std::strcpy(item.szPath, "C:\\one");
    EXPECT_EQ(ABM_InsertAirObject(a, &item, -1, 0), 1);
    EXPECT_EQ(ABM_GetObjectCount(a), 1);
    EXPECT_EQ(ABM_GetObjectCount(b), 0);
    EXPECT_TRUE(ABM_CloseWorkspace(a));
    EXPECT_FALSE(ABM_CloseWorkspace(a));
    // A closed handle counts as an empty album here, the same answer as for one that was never
    // opened.
    EXPECT_EQ(ABM_GetObjectCount(a), 0);
    EXPECT_TRUE(ABM_CloseWorkspace(b));
    EXPECT_EQ(ABM_OpenWorkspace(nullptr, nullptr, -1), -1);
    EXPECT_FALSE(ABM_RegisterThumbnailCallbacks(nullptr));
}

}  // namespace
}  // namespace platform::folivo
