// The album store: inserting files (new, duplicate, at an index), moving, selections, descriptions,
// copying items between albums, thumbnails and the file checks, through save and load.
#include "app/albums/album_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <memory>
#include <numeric>

#include "album_fixture.h"
#include "app/albums/album_text.h"

namespace hubvane::test {
namespace {

namespace folivo = platform::folivo;
using platform::win32::GlobalFree;

// Runs the album store against a real database workspace and real picture files in the sandbox.
// Each test starts with an open workspace and an album loaded into it, then inserts pictures
// through Fill or InsertFile and reads the result back by index. A workspace holds one album at a
// time, so when a second store loads on the same handle it replaces the items the first one was
// showing. Tests that count thumbnail builds take thumbnailCalls() beforehand and compare it
// afterwards.
class AlbumStoreTest : public AlbumTest {
  protected:
    void SetUp() override {
        AlbumTest::SetUp();
        ws_ = folivo::ABM_OpenWorkspace(nullptr, AlbumKeyTable(), kKeyCount);
        ASSERT_GE(ws_, 0);
        store_ = std::make_unique<CAlbumStore>(u"C:\\Albums\\Holiday.abm");
        // The handle must be set before Load: a store without a workspace answers 0 and takes no
        // items.
        store_->SetHandle(ws_);
        ASSERT_TRUE(store_->Load(1));
    }
    void TearDown() override {
        // The store goes first, while the workspace handle it was given is still open.
        store_.reset();
        folivo::ABM_CloseWorkspace(ws_);
        AlbumTest::TearDown();
    }
    // Items named p0.png .. p<n-1>.png in order.
    void Fill(int n) {
        // Expects an empty album, because each insert must return exactly i. An ASSERT that fails
        // here leaves only Fill, not the calling test.
        for (int i = 0; i < n; ++i) {
            // Starts at -1 so that reading 0 afterwards proves InsertFile wrote the flag.
            int existing = -1;
            ASSERT_EQ(
                store_->InsertFile(-1, Picture("p" + std::to_string(i) + ".png", 8, 6).c_str(), &existing),
                i);
            EXPECT_EQ(existing, 0);
        }
    }
    // The base names of the items in album order.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < store_->GetItemCount(); ++i) {
            char16_t path[260];
            store_->GetFilePath(i, path, 260);
            const std::u16string base = BaseNameOf(path);
            // Narrows each UTF-16 unit to one char, which only works for ASCII names.
            out.emplace_back(base.begin(), base.end());
        }
        return out;
    }
    std::string Description(int index) {
        char16_t text[260]{};
        // A failed read gets its own marker, so it can't be mistaken for an empty description.
        if (!store_->GetDescription(index, text, 260)) return "<none>";
        const std::u16string s(text);
        return std::string(s.begin(), s.end());
    }

    int ws_ = -1;
    std::unique_ptr<CAlbumStore> store_;
};

TEST_F(AlbumStoreTest, NamesPathsAndFlags) {
    char16_t text[260];
    EXPECT_EQ(store_->GetName(nullptr, 0), 8);  // "Holiday" + 1
    // A name that doesn't fit is cut to three characters and a terminator, and the call returns 0.
    // GetDescription and GetFilePath differ: they return the number of units written, terminator
    // included.
    EXPECT_EQ(store_->GetName(text, 4), 0);
    EXPECT_EQ(std::u16string(text), u"Hol");
    EXPECT_EQ(store_->GetPath(nullptr, 0), 22);  // C:\\Albums\\Holiday.abm + 1
    CAlbumStore named(u"C:\\Albums\\x.abm", u"Party 2006");
    named.GetName(text, 260);
    EXPECT_EQ(std::u16string(text), u"Party 2006");
    EXPECT_EQ(named.SetName(u"Other"), 1);
    EXPECT_EQ(named.SetBuiltIn(1), 1);
    EXPECT_EQ(named.IsBuiltIn(), 1);
    // SetModified returns the previous value. The 0 here also shows that SetName and SetBuiltIn
    // did not mark the album as modified.
    EXPECT_EQ(named.SetModified(1), 0);
    EXPECT_EQ(named.SetModified(0), 1);
    // No workspace: nothing works.
    EXPECT_EQ(named.Load(1), 0);
    EXPECT_EQ(named.GetItemCount(), 0);
    // Any nonzero start will do: the check below shows that a failed insert still clears the flag.
    int existing = 7;
    EXPECT_EQ(named.InsertFile(0, Picture("a.png", 4, 4).c_str(), &existing), -1);
    EXPECT_EQ(existing, 0);
    EXPECT_EQ(CAlbumStore(u"", nullptr).Load(1), 0);
}

TEST_F(AlbumStoreTest, InsertAppendsPlacesAndAnswersAlreadyAt) {
    Fill(3);
    EXPECT_EQ(store_->IsModified(), 1);
    // -1 and one past the end append; an index inside places the item there.
    EXPECT_EQ(store_->InsertFile(4, Picture("end.png", 8, 6).c_str(), nullptr), 3);
    // Pushes p1, p2 and end one place back, which is why the duplicate P1.PNG below is found at
    // index 2.
    EXPECT_EQ(store_->InsertFile(1, Picture("mid.png", 8, 6).c_str(), nullptr), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"p0", "mid", "p1", "p2", "end"}));
    // The same file again (any letter case): its index, the flag set, no second item.
    int existing = 0;
    EXPECT_EQ(store_->InsertFile(-1, u"C:\\MEDIA\\P1.PNG", &existing), 2);
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(store_->GetItemCount(), 5);
    // Unreadable files and empty paths fail.
    EXPECT_EQ(store_->InsertFile(0, u"C:\\Media\\none.png", &existing), -1);
    EXPECT_EQ(existing, 0);
    EXPECT_EQ(store_->InsertFile(0, u"", &existing), -1);
    EXPECT_EQ(store_->InsertFile(0, nullptr, &existing), -1);
    // A path longer than the database's field is refused, never cut.
    const std::string e = "\xC3\xA9", folder = [&] {
        std::string f;
        for (int i = 0; i < 100; ++i) f += e;
        return f;
    }();
    std::string file;
    for (int i = 0; i < 40; ++i) file += e;
    std::filesystem::create_directories(sandbox_.c("Media/" + folder));
    // The path has 9 + 100 + 1 + 40 + 4 = 154 UTF-16 units, but each of the 140 accented letters
    // takes two bytes in UTF-8, giving 294 bytes. It therefore passes a limit counted in
    // characters and fails one counted in bytes.
    const std::u16string longPath = Picture(folder + "/" + file + ".png", 4, 4);
    ASSERT_LT(longPath.size(), 260u);
    EXPECT_EQ(store_->InsertFile(0, longPath.c_str(), &existing), -1);
    EXPECT_EQ(store_->GetItemCount(), 5);
    EXPECT_EQ(store_->FindFile(u"c:\\media\\MID.png"), 1);
    EXPECT_EQ(store_->FindFile(u"C:\\Media\\none.png"), -1);
}

TEST_F(AlbumStoreTest, ADuplicateInsertRefreshesTheItemWhenItsFileChanged) {
    const std::u16string path = Picture("photo.png", 100, 40);
    ASSERT_EQ(store_->InsertFile(-1, path.c_str(), nullptr), 0);
    // 100 x 40 is scaled by one half to 50 x 20, as thumbnails fit a 50 x 50 square.
    EXPECT_EQ(FactsOf(store_->GetThumbnail(0)).height, 20);
    // The first insert set the flag; clearing it lets the next check show that an unchanged
    // duplicate leaves it alone.
    store_->SetModified(0);
    const int builds = thumbnailCalls();
    int existing = 0;
    EXPECT_EQ(store_->InsertFile(-1, path.c_str(), &existing), 0);
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(thumbnailCalls(), builds);  // unchanged: nothing rebuilt
    EXPECT_EQ(store_->IsModified(), 0);
    // Now the file is another picture (another size): the duplicate insert rebuilds the thumbnail.
    Picture("photo.png", 40, 100);
    EXPECT_EQ(store_->InsertFile(-1, path.c_str(), &existing), 0);
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(store_->IsModified(), 1);
    HGLOBAL thumb = store_->GetThumbnail(0);
    EXPECT_EQ(FactsOf(thumb).width, 20);
    EXPECT_EQ(FactsOf(thumb).height, 50);
    GlobalFree(thumb);
    // GetFileInfo hands over an object the caller must delete, just as the thumbnail handle above
    // is the caller's to free.
    std::unique_ptr<ItemFileInfo> info(store_->GetFileInfo(0));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->picture.lWidth, 40);
    EXPECT_EQ(info->dwFileSize, std::filesystem::file_size(Host(path)));
}

TEST_F(AlbumStoreTest, MoveItemsKeepsOrderAndSelectsTheMovedItems) {
    // With a target inside the album, the block starts at target minus the number of selected
    // items before it, plus one if there are any. For {2, 5} to 7 that is 7 - 2 + 1 = 6, so the
    // items land at 6 and 7, behind p7. For {8, 9} to 3 nothing lies before the target, so they
    // start at 3, ahead of p3. For {1, 8} to 5 it is 5 - 1 + 1 = 5. Targets -1 and 10 put the
    // block at the end.
    const struct {
        std::vector<int> selection;
        int target;
        std::vector<int> moved;
        std::vector<std::string> order;
    } cases[] = {
        {{2, 5}, 7, {6, 7}, {"p0", "p1", "p3", "p4", "p6", "p7", "p2", "p5", "p8", "p9"}},
        {{8, 9}, 3, {3, 4}, {"p0", "p1", "p2", "p8", "p9", "p3", "p4", "p5", "p6", "p7"}},
        {{1, 8}, 5, {5, 6}, {"p0", "p2", "p3", "p4", "p5", "p1", "p8", "p6", "p7", "p9"}},
        {{1, 3}, -1, {8, 9}, {"p0", "p2", "p4", "p5", "p6", "p7", "p8", "p9", "p1", "p3"}},
        {{0}, 10, {9}, {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p0"}},
        {{4}, 4, {4}, {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}},
        // Given out of order and twice: the same as sorted.
        {{5, 2, 5}, 7, {6, 7}, {"p0", "p1", "p3", "p4", "p6", "p7", "p2", "p5", "p8", "p9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.selection) + " to " + std::to_string(c.target));
        // Empties the album left by the previous case; otherwise Fill would meet its own files as
        // duplicates at shuffled indices.
        store_->Unload();
        Fill(10);
        // MoveItems overwrites the vector with the new indices, so it gets a copy of the constant
        // case.
        std::vector<int> selection = c.selection;
        store_->SetModified(0);
        EXPECT_EQ(store_->MoveItems(&selection, c.target), 1);
        EXPECT_EQ(selection, c.moved);
        EXPECT_EQ(Names(), c.order);
        // Holds for {4} to 4 as well: a move that changes no position still marks the album as
        // modified.
        EXPECT_EQ(store_->IsModified(), 1);
    }
    EXPECT_EQ(store_->MoveItems(nullptr, 1), 0);
}

TEST_F(AlbumStoreTest, SelectionAnchorAndCaret) {
    Fill(4);
    ASSERT_TRUE(store_->Save());
    // Load(1) resets the selection to the first item, with anchor and caret on it.
    ASSERT_TRUE(store_->Load(1));
    int buffer[8];
    EXPECT_EQ(store_->GetSelection(nullptr, 0), 1);
    EXPECT_EQ(store_->GetSelection(buffer, 8), 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(store_->GetAnchorIndex(), 0);
    EXPECT_EQ(store_->GetCaretIndex(), 0);
    const int pick[] = {3, 1, 2, 0, 3, 3};
    EXPECT_EQ(store_->SetSelection(pick, 6), 1);
    // Six indices were passed for an album of four items, so the count stops at 4.
    EXPECT_EQ(store_->GetSelection(nullptr, 0), 4);  // no more than the items
    EXPECT_EQ(store_->GetSelection(buffer, 2), 2);
    EXPECT_EQ(buffer[1], 1);
    EXPECT_EQ(store_->IsSelected(2), 1);
    EXPECT_EQ(store_->IsSelected(9), 0);
    EXPECT_EQ(store_->IsSelected(-1), 0);
    store_->SetAnchorIndex(-1);
    // The stored -1 becomes the largest unsigned value, and the getter limits it to the last
    // index, 3. The caret set to 7 below is limited the same way.
    EXPECT_EQ(store_->GetAnchorIndex(), 3);  // read unsigned: beyond the end
    store_->SetCaretIndex(2);
    EXPECT_EQ(store_->GetCaretIndex(), 2);
    store_->SetCaretIndex(7);
    EXPECT_EQ(store_->GetCaretIndex(), 3);
    // A null array clears the selection, whatever count comes with it.
    EXPECT_EQ(store_->SetSelection(nullptr, 3), 1);
    EXPECT_EQ(store_->GetSelection(nullptr, 0), 0);
    // Loading without reset keeps the selection; an empty album resets to nothing.
    store_->SetSelection(pick, 2);
    store_->Load(0);
    EXPECT_EQ(store_->GetSelection(nullptr, 0), 2);
    CAlbumStore empty(u"C:\\Albums\\none.abm");
    empty.SetHandle(ws_);
    EXPECT_TRUE(empty.Load(1));
    EXPECT_EQ(empty.GetSelection(nullptr, 0), 0);
    // With no items there is no valid index, so the anchor reads -1 instead of being limited to a
    // last item.
    EXPECT_EQ(empty.GetAnchorIndex(), -1);
}

TEST_F(AlbumStoreTest, DescriptionsAndPathsInBuffers) {
    Fill(2);
    EXPECT_EQ(Description(0), "p0");
    EXPECT_EQ(store_->SetDescription(1, u"Beach at noon"), 1);
    EXPECT_EQ(Description(1), "Beach at noon");
    // A null buffer asks for the size needed: 13 characters and the terminator.
    EXPECT_EQ(store_->GetDescription(1, nullptr, 0), 14);
    char16_t small[5];
    EXPECT_EQ(store_->GetDescription(1, small, 5), 5);
    EXPECT_EQ(std::u16string(small), u"Beac");
    EXPECT_EQ(store_->GetDescription(5, small, 5), 0);
    // Long descriptions keep 258 bytes; a character is never split.
    std::u16string longText(300, u'\u00e9');
    EXPECT_EQ(store_->SetDescription(0, longText.c_str()), 1);
    char16_t text[300];
    store_->GetDescription(0, text, 300);
    // Each of these letters takes two bytes in the database, so 258 bytes hold 129 of the 300.
    EXPECT_EQ(std::u16string(text), std::u16string(129, u'\u00e9'));
    // An item without a description gets its file's base name the first time it is read, and keeps it.
    ASSERT_TRUE(folivo::ABM_SetObjectValue(ws_, 2, folivo::kKeyDescription, nullptr, 0, 0));
    // Object 2 is the item at index 1. Its stored value was just emptied behind the store's back,
    // so this text has to come from the file name.
    EXPECT_EQ(Description(1), "p1");
    DWORD bytes = 0;
    EXPECT_TRUE(folivo::ABM_GetObjectValue(ws_, 2, folivo::kKeyDescription, nullptr, &bytes));
    // The size is that of the whole field, not of the two letters, and shows that the read wrote
    // the default back to the database.
    EXPECT_EQ(bytes, 260u);
    EXPECT_EQ(store_->GetFilePath(0, nullptr, 0), 16);  // C:\Media\p0.png + 1
    EXPECT_EQ(store_->GetFilePath(0, small, 5), 5);
    EXPECT_EQ(std::u16string(small), u"C:\\M");
    EXPECT_EQ(store_->GetFilePath(2, small, 5), 0);
}

TEST_F(AlbumStoreTest, RemovedItemsAndDeletedFiles) {
    Fill(3);
    store_->SetModified(0);
    EXPECT_EQ(store_->RemoveItem(3, 0), 0);
    EXPECT_EQ(store_->RemoveItem(-1, 0), 0);
    // Indices outside the album are refused without marking it as modified.
    EXPECT_EQ(store_->IsModified(), 0);
    EXPECT_EQ(store_->RemoveItem(1, 0), 1);
    EXPECT_EQ(store_->IsModified(), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"p0", "p2"}));
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Media\\p1.png")));
    // The flag goes to the database, which deletes the file with it.
    EXPECT_EQ(store_->RemoveItem(0, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Media\\p0.png")));
}

TEST_F(AlbumStoreTest, CopiedItemsInsertIntoAnotherAlbumWithAllTheirValues) {
    Fill(3);
    store_->SetDescription(2, u"third");
    // The block has one record per requested index, in the order given. Index 9 doesn't exist but
    // still takes a record, with null data pointers, so positions in the block match the request.
    ItemTransferRecord* block = store_->CopyItems({2, 0, 9});
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(ItemTransferCount(block), 3u);
    EXPECT_EQ(block[0].cbData[kKeyIndexFileName], sizeof(CAlbumImage));
    EXPECT_EQ(block[0].cbData[kKeyIndexFileInfo], 240u);
    EXPECT_EQ(block[0].cbData[kKeyIndexDescription], 260u);
    EXPECT_GT(block[0].cbData[kKeyIndexThumbnail], 40u);
    for (int k = 0; k < kKeyCount; ++k) EXPECT_EQ(block[2].pData[k], nullptr);  // no such item
    // Must be read now: once the other album loads into the workspace, Holiday's items are no
    // longer there.
    const HGLOBAL before = store_->GetThumbnail(2);
    store_->Save();
    const int builds = thumbnailCalls();

    CAlbumStore other(u"C:\\Albums\\Other.abm");
    other.SetHandle(ws_);
    ASSERT_TRUE(other.Load(1));
    int existing = -1;
    EXPECT_EQ(other.InsertTransferItem(-1, &block[0], &existing), 0);
    EXPECT_EQ(existing, 0);
    // Inserting at 0 pushes the item from block[0] to index 1, where its description and thumbnail
    // are checked below.
    EXPECT_EQ(other.InsertTransferItem(0, &block[1], &existing), 0);
    // The duplicate check applies to copied items too: the answer is the existing index 0, not a
    // new item at the end.
    EXPECT_EQ(other.InsertTransferItem(-1, &block[1], &existing), 0);
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(other.InsertTransferItem(-1, &block[2], &existing), -1);
    EXPECT_EQ(other.InsertTransferItem(-1, nullptr, &existing), -1);
    EXPECT_EQ(thumbnailCalls(), builds);  // the thumbnails came along, none was made
    EXPECT_EQ(other.GetItemCount(), 2);
    char16_t text[260];
    other.GetDescription(1, text, 260);
    EXPECT_EQ(std::u16string(text), u"third");
    const HGLOBAL after = other.GetThumbnail(1);
    ASSERT_NE(after, nullptr);
    // The sizes are compared first because the byte comparison below reads the same length from
    // both blocks.
    EXPECT_EQ(platform::win32::GlobalSize(after), platform::win32::GlobalSize(before));
    EXPECT_EQ(std::memcmp(platform::win32::GlobalLock(after), platform::win32::GlobalLock(before),
                          platform::win32::GlobalSize(after)),
              0);
    platform::win32::GlobalUnlock(after);
    platform::win32::GlobalUnlock(before);
    GlobalFree(after);
    GlobalFree(before);
    // Freed only after the last insert, since the records point to the data being copied.
    FreeItemTransferBlock(block);
    EXPECT_EQ(store_->CopyItems({}), nullptr);
}

TEST_F(AlbumStoreTest, SetThumbnailFitsThePictureAndTakesTheFileAsItIsNow) {
    const std::u16string path = Picture("p.png", 8, 6);
    ASSERT_EQ(store_->InsertFile(-1, path.c_str(), nullptr), 0);
    sandbox_.write(Host(path) + ".x", "");
    HGLOBAL picture = platform::qwikit::QkDibNew(200, 100, 24, 0, RGB(10, 200, 30));
    // The file grew since it was inserted: the stored size follows.
    Picture("p.png", 64, 48);
    EXPECT_EQ(store_->SetThumbnail(0, picture), 1);
    EXPECT_EQ(store_->SetThumbnail(1, picture), 0);
    EXPECT_NE(FactsOf(picture).width, 0);  // the caller's picture is left alone
    // The thumbnail read next must be a bitmap of its own, because the source picture is gone by
    // then.
    GlobalFree(picture);
    HGLOBAL thumb = store_->GetThumbnail(0);
    // 200 x 100 scaled by a quarter gives 50 x 25.
    EXPECT_EQ(FactsOf(thumb).width, 50);
    EXPECT_EQ(FactsOf(thumb).height, 25);
    EXPECT_EQ(PixelOf(thumb, 0, 0), RGB(10, 200, 30));
    GlobalFree(thumb);
    std::unique_ptr<ItemFileInfo> info(store_->GetFileInfo(0));
    EXPECT_EQ(info->dwFileSize, std::filesystem::file_size(Host(path)));
    EXPECT_EQ(store_->GetFileInfo(3), nullptr);
    EXPECT_EQ(store_->GetThumbnail(3), nullptr);
}

TEST_F(AlbumStoreTest, ValidateRemovesMissingFilesAndRefreshesChangedOnes) {
    Fill(4);
    ASSERT_TRUE(store_->Save());
    const auto saved = std::filesystem::last_write_time(sandbox_.c("Albums/Holiday.abm"));
    // All present and unchanged: nothing saved, 0. Touching a file within its second, same size: unseen.
    const std::string p1 = Host(u"C:\\Media\\p1.png");
    struct stat st {};
    ASSERT_EQ(::stat(p1.c_str(), &st), 0);
    // Sets access and modification time to the last microsecond of the same second. File times are
    // compared in whole seconds, so Validate must see no change.
    struct timespec times[2] = {{st.st_mtim.tv_sec, 999999000}, {st.st_mtim.tv_sec, 999999000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p1.c_str(), times, 0), 0);
    store_->SetModified(0);
    const int builds = thumbnailCalls();
    EXPECT_EQ(store_->Validate(), 0);
    EXPECT_EQ(store_->IsModified(), 0);
    EXPECT_EQ(thumbnailCalls(), builds);
    // The album file's own timestamp shows that Validate wrote nothing when it found nothing to
    // do.
    EXPECT_EQ(std::filesystem::last_write_time(sandbox_.c("Albums/Holiday.abm")), saved);
    // Same size, another second: refreshed. A deleted file: its item goes.
    struct timespec later[2] = {{st.st_mtim.tv_sec + 5, 0}, {st.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p1.c_str(), later, 0), 0);
    std::filesystem::remove(Host(u"C:\\Media\\p2.png"));
    EXPECT_EQ(store_->Validate(), 1);
    // The flag stays set even though Validate has already saved, as the reload below confirms.
    EXPECT_EQ(store_->IsModified(), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"p0", "p1", "p3"}));
    std::unique_ptr<ItemFileInfo> info(store_->GetFileInfo(1));
    EXPECT_EQ(info->dwModifiedTime, static_cast<DWORD>(st.st_mtim.tv_sec + 5));
    // Saved by Validate: a reload has three items.
    store_->Unload();
    ASSERT_TRUE(store_->Load(1));
    EXPECT_EQ(store_->GetItemCount(), 3);
}

// Thumbnails are kept in the album file: a reopened album shows them without decoding any picture.
TEST_F(AlbumStoreTest, AReopenedAlbumReadsItsThumbnailsWithoutDecoding) {
    Fill(5);
    ASSERT_EQ(store_->InsertFile(-1, Picture("wide.jpg", 300, 120).c_str(), nullptr), 5);
    ASSERT_TRUE(store_->Save());
    folivo::ABM_CloseWorkspace(ws_);
    // A new workspace holds nothing from the old one, so the thumbnails can only come from the
    // album file. The store needs the new handle before it loads.
    ws_ = folivo::ABM_OpenWorkspace(nullptr, AlbumKeyTable(), kKeyCount);
    store_->SetHandle(ws_);
    const int builds = thumbnailCalls();
    ASSERT_TRUE(store_->Load(1));
    ASSERT_EQ(store_->GetItemCount(), 6);
    for (int i = 0; i < 6; ++i) {
        HGLOBAL thumb = store_->GetThumbnail(i);
        ASSERT_NE(thumb, nullptr);
        // Pictures of 8 x 6 already fit and are not enlarged; 300 x 120 is scaled down to 50 x 20.
        EXPECT_EQ(FactsOf(thumb).width, i < 5 ? 8 : 50);
        GlobalFree(thumb);
    }
    HGLOBAL wide = store_->GetThumbnail(5);
    EXPECT_EQ(FactsOf(wide).height, 20);
    GlobalFree(wide);
    EXPECT_EQ(thumbnailCalls(), builds);
    // Not even the picture files are needed.
    std::filesystem::remove_all(sandbox_.c("Media"));
    for (int i = 0; i < 6; ++i) {
        HGLOBAL thumb = store_->GetThumbnail(i);
        EXPECT_NE(thumb, nullptr);
        GlobalFree(thumb);
    }
}

// A damaged album file does not load, and the workspace does not keep the album loaded before it.
TEST_F(AlbumStoreTest, ADamagedFileLoadsAsNoAlbum) {
    // Leaves two items in the workspace, so a failed load that kept them would show up below as a
    // count of 2.
    Fill(2);
    sandbox_.write(sandbox_.c("Albums/Broken.abm"), std::string(4096, 'z'));
    CAlbumStore broken(u"C:\\Albums\\Broken.abm");
    broken.SetHandle(ws_);
    EXPECT_EQ(broken.Load(1), 0);
    EXPECT_EQ(broken.GetItemCount(), 0);
    EXPECT_EQ(broken.GetSelection(nullptr, 0), 0);
}

}  // namespace
}  // namespace hubvane::test
