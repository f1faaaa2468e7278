// Data file store: language data, default picture, image slots, and refusal of damaged or hostile files.
#include "driver/media/file_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/media/crc32.h"
#include "driver/media/pool_alloc.h"
#include "driver/media/tests/vbm_test_files.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pool.h"

using namespace driver::core;
using namespace driver::core::testing;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory on disk and makes it the root of the kernel file layer, so
// that the store's path C:\data leads to the folder c/data that Write and Read use directly.
class FileStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        root_ = fs::temp_directory_path() / ("kv_filestore_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_ / "c" / "data");
        platform::kernel::setFileRoot(root_.string());
    }
    void TearDown() override {
        // An injected failure that was not used up would otherwise hit an allocation of the next
        // test.
        platform::kernel::PoolStats::clearFailures();
        fs::remove_all(root_);
    }
    void Write(const std::string& name, const std::vector<BYTE>& bytes) {
        std::ofstream out(root_ / "c" / "data" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty vector, so a size check fails instead of the helper.
    std::vector<BYTE> Read(const std::string& name) {
        std::ifstream in(root_ / "c" / "data" / name, std::ios::binary);
        return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path root_;
    const WCHAR* dir_ = u"C:\\data";
};

}  // namespace

// Until a directory is set, calls with a result answer 10 and calls with a pointer answer null. A
// null directory is itself a bad argument and does not count as set.
TEST_F(FileStoreTest, WithoutDirectoryEverythingIsRefused) {
    CFileStore store;
    EXPECT_EQ(store.SetDirectory(nullptr), 10);
    EXPECT_EQ(store.LoadLanguageData(), 10);
    EXPECT_EQ(store.LoadDefaultImage(), 10);
    EXPECT_EQ(store.LoadImageFile(0, 0), 10);
    BYTE px[4] = {};
    EXPECT_EQ(store.SaveImageFile(0, px, 1, 1), 10);
    EXPECT_EQ(store.GetDefaultImage(1), nullptr);
    EXPECT_EQ(store.GetImageInfo(0, 0, nullptr, nullptr, nullptr, nullptr), 10);
    EXPECT_EQ(store.GetSubImage(0, 0, 0), nullptr);
    EXPECT_EQ(store.FreeImage(5), 10);
    // Here -1 means that there is no table at all; a damaged language file gives 0 instead.
    EXPECT_EQ(store.GetEntryCount(2), -1);
    EXPECT_EQ(store.GetEntryTable(0), nullptr);
}

TEST_F(FileStoreTest, LanguageDataAndDefaultPicture) {
    // The files must exist before SetDirectory: no load call follows, yet the getters below
    // already have their data.
    Write("language.dat", LanguageFile({u"sun.vbm"}));
    // 128 x 96 pixels of 3 bytes are 36864 bytes, the exact size of the pattern.
    Write("defaulti.vbm", ImageFile({1, 128, 96, 5}, {0, 0, 0, 0}, Pattern(36864)));
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    EXPECT_EQ(store.GetEntryCount(4), 3);
    EXPECT_EQ(store.GetEntryCount(1), 2);
    EXPECT_EQ(store.GetEntryTable(4)[8], 0x5A);
    ASSERT_NE(store.GetDefaultImage(4), nullptr);
    // Kinds 1 and 4 share one default picture, and kind 0 has none.
    EXPECT_EQ(store.GetDefaultImage(1), store.GetDefaultImage(4));
    EXPECT_EQ(store.GetDefaultImage(0), nullptr);
    EXPECT_EQ(std::memcmp(store.GetDefaultImage(1), Pattern(36864).data(), 36864), 0);
}

TEST_F(FileStoreTest, DamagedLanguageDataZeroesTheCounts) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    auto good = LanguageFile({u"a.vbm"});
    // One byte short, so that the size is wrong although the header is intact.
    cases.push_back({"short", std::vector<BYTE>(good.begin(), good.end() - 1)});
    auto flipped = good;
    // The stored checksum is not renewed, so a single changed bit must be noticed.
    flipped[28] ^= 1;
    cases.push_back({"checksum bit", flipped});
    auto version = good;
    version[8] = 2;
    cases.push_back({"version", version});
    auto magic = good;
    magic[0] = 'X';
    cases.push_back({"magic", magic});
    for (const Case& c : cases) {
        Write("language.dat", c.bytes);
        CFileStore store;
        // Without a directory the answer is 10 whatever the file holds; with one, the same damaged
        // file gives 1 further down.
        EXPECT_EQ(store.LoadLanguageData(), 10) << c.what;
        // Damaged language data does not make the directory fail; the store just has no entries.
        ASSERT_EQ(store.SetDirectory(dir_), 0) << c.what;
        EXPECT_EQ(store.GetEntryCount(4), 0) << c.what;
        EXPECT_EQ(store.GetEntryCount(1), 0) << c.what;
        EXPECT_EQ(store.LoadLanguageData(), 1) << c.what;
    }
}

TEST_F(FileStoreTest, BadDefaultPictureIsReplacedByGrey) {
    // The header claims 97 rows, 37248 bytes, for 36864 bytes of data.
    Write("defaulti.vbm", ImageFile({1, 128, 97, 5}, {0, 0, 0, 0}, Pattern(36864)));
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    EXPECT_EQ(store.LoadDefaultImage(), 1);
    // A failed LoadDefaultImage leaves no default picture, so the directory is set again to bring
    // in the grey one.
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    const BYTE* grey = store.GetDefaultImage(1);
    ASSERT_NE(grey, nullptr);
    for (int i = 0; i < 36864; ++i) ASSERT_EQ(grey[i], 128);
    // A damaged checksum is refused as well.
    auto bad = ImageFile({1, 128, 96, 5}, {0, 0, 0, 0}, Pattern(36864));
    // The picture files carry a 60-byte header, so byte 100 is a pixel and the header stays valid.
    bad[100] ^= 0x10;
    Write("defaulti.vbm", bad);
    EXPECT_EQ(store.LoadDefaultImage(), 1);
    // An explicit load does not fall back to grey; that replacement belongs to SetDirectory.
    EXPECT_EQ(store.GetDefaultImage(1), nullptr);
}

TEST_F(FileStoreTest, SavedPicturesReadBack) {
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    auto logo = Pattern(64 * 48 * 4);
    ASSERT_EQ(store.SaveImageFile(0, logo.data(), 64, 48), 0);
    // The header takes 60 bytes and the logo 64 x 48 x 4 = 12288.
    EXPECT_EQ(Read("currlogo.vbm").size(), 60u + 12288u);
    auto bgnd = Pattern(320 * 240 * 3);
    ASSERT_EQ(store.SaveImageFile(2, bgnd.data(), 320, 240), 0);
    // A background has 3 bytes per pixel: 320 x 240 x 3 = 230400.
    EXPECT_EQ(Read("currbgnd.vbm").size(), 60u + 230400u);

    // Saving does not fill the slot, so the file has to be loaded before it can be looked at.
    ASSERT_EQ(store.LoadImageFile(0, 0), 0);
    int32_t count, w, h, type;
    ASSERT_EQ(store.GetImageInfo(0, 0, &count, &w, &h, &type), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(std::memcmp(store.GetSubImage(0, 0, 0), logo.data(), logo.size()), 0);
    ASSERT_EQ(store.LoadImageFile(2, 0), 0);
    EXPECT_EQ(std::memcmp(store.GetSubImage(2, 0, 0), bgnd.data(), bgnd.size()), 0);

    // Only kinds 0 and 2 are saved in this test; 1 and 3 are refused, as are an empty size and
    // null pixels.
    EXPECT_EQ(store.SaveImageFile(1, logo.data(), 64, 48), 10);
    EXPECT_EQ(store.SaveImageFile(3, logo.data(), 64, 48), 10);
    EXPECT_EQ(store.SaveImageFile(0, logo.data(), 0, 48), 10);
    EXPECT_EQ(store.SaveImageFile(0, nullptr, 64, 48), 10);
    // Saving drops the cached copy.
    ASSERT_EQ(store.SaveImageFile(0, logo.data(), 64, 48), 0);
    EXPECT_EQ(store.GetSubImage(0, 0, 0), nullptr);
}

TEST_F(FileStoreTest, SubImagesOfTwoParts) {
    // The first part holds two 16 x 16 pictures of 4 bytes per pixel, the second one 8 x 8 picture
    // of 3.
    auto data = Pattern(2 * 16 * 16 * 4 + 8 * 8 * 3);
    Write("bgndhelp.vbm", ImageFile({2, 16, 16, 6}, {1, 8, 8, 1}, data));
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    ASSERT_EQ(store.LoadImageFile(3, 0), 0);
    BYTE* base = store.GetSubImage(3, 0, 0);
    ASSERT_NE(base, nullptr);
    // Pictures lie one after the other: 16 x 16 x 4 = 1024 bytes each, so the second part starts
    // at 2048.
    EXPECT_EQ(store.GetSubImage(3, 0, 1), base + 1024);
    EXPECT_EQ(store.GetSubImage(3, 1, 0), base + 2048);
    // An index past the end of the first part does not run on into the second, although data
    // follows there.
    EXPECT_EQ(store.GetSubImage(3, 0, 2), nullptr);
    EXPECT_EQ(store.GetSubImage(3, 1, 1), nullptr);
    EXPECT_EQ(store.GetSubImage(3, 0, -1), nullptr);
    int32_t count, w, h, type;
    ASSERT_EQ(store.GetImageInfo(3, 1, &count, &w, &h, &type), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(type, 1);
    // An empty slot gives 1, not 10: the arguments are valid, there is just nothing loaded.
    EXPECT_EQ(store.GetImageInfo(1, 0, &count, &w, &h, &type), 1);
    EXPECT_EQ(store.FreeImage(3), 0);
    EXPECT_EQ(store.GetImageInfo(3, 0, &count, &w, &h, &type), 1);
}

TEST_F(FileStoreTest, ArgumentsOfLoadImageFile) {
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    // Kinds 0 and 2 take no index but 0.
    EXPECT_EQ(store.LoadImageFile(2, 1), 10);
    EXPECT_EQ(store.LoadImageFile(0, -1), 10);
    EXPECT_EQ(store.LoadImageFile(5, 0), 10);
    EXPECT_EQ(store.LoadImageFile(-1, 0), 10);
    // Kind 1 is a known kind, so the answer is 1, where the unknown kinds 5 and -1 give 10.
    EXPECT_EQ(store.LoadImageFile(1, 0), 1);
    EXPECT_EQ(store.LoadImageFile(4, 32), 10);
    EXPECT_EQ(store.LoadImageFile(0, 0), 1);  // missing file
}

TEST_F(FileStoreTest, DamagedOrHostileImageFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    // The sound file that the damaged ones are made from: 8 x 8 x 4 = 256 bytes.
    auto good = ImageFile({1, 8, 8, 6}, {0, 0, 0, 0}, Pattern(256));
    // The sizes in the header and the data must agree in both directions. The overflowing case
    // multiplies to 2 to the 64th bytes, which wraps to 0 even in 64 bits, so the check cannot
    // rely on the plain product. Zero data is refused although the sizes agree.
    std::vector<Case> cases = {
        {"cut short", std::vector<BYTE>(good.begin(), good.end() - 10)},
        {"header only", std::vector<BYTE>(good.begin(), good.begin() + 60)},
        {"short header", std::vector<BYTE>(good.begin(), good.begin() + 59)},
        {"size larger than the parts", ImageFile({1, 8, 8, 6}, {0, 0, 0, 0}, Pattern(300))},
        {"parts larger than the size", ImageFile({4, 8, 8, 6}, {0, 0, 0, 0}, Pattern(256))},
        {"overflowing counts", ImageFile({0x40000000, 0x10000, 0x10000, 6}, {0, 0, 0, 0}, Pattern(256))},
        {"no data", ImageFile({0, 0, 0, 6}, {0, 0, 0, 0}, {})},
        {"claims 4 GB", ImageFile({1, 8, 8, 6}, {0, 0, 0, 0}, Pattern(256), -257)},
    };
    auto badCrc = good;
    badCrc.back() ^= 1;
    cases.push_back({"checksum", badCrc});
    auto badVersion = good;
    badVersion[8] = 3;
    cases.push_back({"version", badVersion});
    for (const Case& c : cases) {
        Write("currlogo.vbm", c.bytes);
        // A new store for each case, so that no picture from the case before can answer.
        CFileStore store;
        ASSERT_EQ(store.SetDirectory(dir_), 0);
        EXPECT_EQ(store.LoadImageFile(0, 0), 1) << c.what;
        EXPECT_EQ(store.GetSubImage(0, 0, 0), nullptr) << c.what;
        // Null output pointers are accepted, and the refused file has left the slot empty.
        EXPECT_EQ(store.GetImageInfo(0, 0, nullptr, nullptr, nullptr, nullptr), 1) << c.what;
    }
    Write("currlogo.vbm", good);
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    // The undamaged file loads, so the refusals above came from the damage and not from the setup.
    EXPECT_EQ(store.LoadImageFile(0, 0), 0);
}

TEST_F(FileStoreTest, AttributeNamesStayInsideTheDirectory) {
    // The outside file really exists and is a valid picture, so a name that got through would load
    // and fail the test.
    fs::create_directories(root_ / "c" / "secret");
    auto pic = ImageFile({1, 4, 4, 6}, {0, 0, 0, 0}, Pattern(64));
    Write("sun.vbm", pic);
    std::ofstream(root_ / "c" / "secret" / "x.vbm", std::ios::binary)
        .write(reinterpret_cast<const char*>(pic.data()), static_cast<std::streamsize>(pic.size()));
    std::u16string unterminated(16, u'a');
    // Entry 0 is a plain name and must work. The others climb up with either kind of slash, name
    // the parent, are empty, lack a terminator or carry a drive prefix.
    Write("language.dat", LanguageFile({u"sun.vbm", u"..\\secret\\x.vbm", u"../secret/x.vbm", u"..", u"",
                                        unterminated, u"C:x.vbm"}));
    CFileStore store;
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    EXPECT_EQ(store.LoadImageFile(4, 0), 0);
    // Bad names answer 1 like a missing file, since the index itself is valid.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(store.LoadImageFile(4, i), 1) << i;
}

TEST_F(FileStoreTest, OutOfMemoryIsReported) {
    CFileStore store;
    platform::kernel::PoolStats::failNth(1, kEffectsPoolTag);
    EXPECT_EQ(store.SetDirectory(dir_), 2);
    // A failed call must not leave a half-set directory behind.
    EXPECT_EQ(store.Directory(), nullptr);
    // The injected failure strikes once, so the same store can simply try again.
    ASSERT_EQ(store.SetDirectory(dir_), 0);
    Write("currlogo.vbm", ImageFile({1, 8, 8, 6}, {0, 0, 0, 0}, Pattern(256)));
    platform::kernel::PoolStats::failNth(2, kEffectsPoolTag);  // the path succeeds, the slot does not
    EXPECT_EQ(store.LoadImageFile(0, 0), 2);
    platform::kernel::PoolStats::clearFailures();
    // Running out of memory leaves the slot usable, and the next load succeeds.
    EXPECT_EQ(store.LoadImageFile(0, 0), 0);
}
