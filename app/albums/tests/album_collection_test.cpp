// The album collection and the two managers: list order, the current album, names, the built-in albums of
// a fresh installation, the user album lists in the settings file and the start counts.
#include "app/albums/album_collection.h"

#include <memory>

#include "album_fixture.h"
#include "app/albums/capture_album_manager.h"
#include "app/albums/monitor_album_manager.h"
#include "app/albums/user_album_list.h"
#include "app/shell/program/settings_keys.h"

namespace hubvane::test {
namespace {

namespace folivo = platform::folivo;

std::string Narrow(const std::u16string& s) {
    return platform::base::toUtf8(s);
}
// The buffer starts zeroed, so a call that writes nothing reads as an empty name and not as stray
// memory.
std::string NameOf(CAlbumStore* store) {
    char16_t text[260]{};
    store->GetName(text, 260);
    return Narrow(text);
}
std::string PathOf(CAlbumStore* store) {
    char16_t text[260]{};
    store->GetPath(text, 260);
    return Narrow(text);
}

// Adds to the shared set-up a way to put album files on disk before a manager starts, and a way to
// read the stored user album list back.
class AlbumCollectionTest : public AlbumTest {
  protected:
    // An album file of n pictures.
    void MakeAlbum(const std::u16string& path, int n) {
        // The scratch collection supplies the workspace the store works in. It is declared first,
        // so the store is destroyed before it. The store is never inserted in the list, which
        // leaves it to the unique_ptr.
        CAlbumCollection scratch(u"C:\\Albums\\", u"C:\\Media\\", u"ABM");
        std::unique_ptr<CAlbumStore> store(scratch.CreateStore(path.c_str(), nullptr));
        ASSERT_TRUE(store->Load(1));
        // Index -1 appends. The pictures are named a0.png, a1.png and so on in every call, so
        // albums made one after another share the same media files.
        for (int i = 0; i < n; ++i)
            ASSERT_GE(store->InsertFile(-1, Picture("a" + std::to_string(i) + ".png", 6, 6).c_str(), nullptr),
                      0);
        ASSERT_TRUE(store->Save());
    }
    // The fallback text tells an entry that was never written ("<missing>") from one written as an
    // empty list ("").
    std::string Ini(const char16_t* section) {
        char16_t text[26000]{};
        CAppSettings::ReadIniString(section, u"Album", u"<missing>", text, 26000);
        return Narrow(text);
    }
};

// Follows one list of three albums, A, B and C, through insertion, switching and removal. The
// steps build on each other, so changing one shifts the indexes and counts expected later.
TEST_F(AlbumCollectionTest, InsertRemoveAndTheCurrentAlbum) {
    CAlbumCollection albums(u"C:\\Albums\\", u"C:\\Media\\", u"ABM");
    ASSERT_GE(albums.GetWorkspace(), 0);
    const char16_t* names[] = {u"C:\\Albums\\A.abm", u"C:\\Albums\\B.abm", u"C:\\Albums\\C.abm"};
    CAlbumStore* stores[3];
    for (int i = 0; i < 3; ++i) {
        stores[i] = albums.CreateStore(names[i], nullptr);
        ASSERT_NE(stores[i], nullptr);
        EXPECT_EQ(stores[i]->GetHandle(), albums.GetWorkspace());
    }
    EXPECT_EQ(albums.GetCount(), 0);  // made, not listed
    EXPECT_EQ(albums.InsertAt(-1, stores[0]), 0);
    // With only A listed, index 5 is past the end and C lands at 1. Inserting B at 1 then pushes C
    // to 2, giving A, B, C.
    EXPECT_EQ(albums.InsertAt(5, stores[2]), 1);  // beyond the end: appended
    EXPECT_EQ(albums.InsertAt(1, stores[1]), 1);
    // The 0 returned for a null store looks like a valid index, so the count on the next line is
    // what shows that nothing was inserted.
    EXPECT_EQ(albums.InsertAt(0, nullptr), 0);
    EXPECT_EQ(albums.GetCount(), 3);
    EXPECT_EQ(albums.IndexOf(stores[1]), 1);
    EXPECT_EQ(albums.IndexOf(nullptr), -1);
    EXPECT_EQ(albums.GetAt(3), nullptr);
    EXPECT_EQ(albums.GetAt(-1), nullptr);
    EXPECT_EQ(albums.GetCurrent(), nullptr);

    // Making C current loads it; making it current again does not reload (unsaved items stay).
    MakeAlbum(u"C:\\Albums\\C.abm", 2);
    // SetCurrent returns the index that was current before, with -1 for none. An index outside the
    // list, such as 7 below, also returns -1 but leaves the current album as it is.
    EXPECT_EQ(albums.SetCurrent(2), -1);
    EXPECT_EQ(albums.GetCurrent(), stores[2]);
    EXPECT_EQ(stores[2]->GetItemCount(), 2);
    ASSERT_GE(stores[2]->InsertFile(-1, Picture("extra.png", 5, 5).c_str(), nullptr), 0);
    EXPECT_EQ(albums.SetCurrent(2), 2);
    EXPECT_EQ(stores[2]->GetItemCount(), 3);
    EXPECT_EQ(albums.SetCurrent(7), -1);
    EXPECT_EQ(albums.GetCurrent(), stores[2]);
    // Switching albums discards what was not saved.
    EXPECT_EQ(albums.SetCurrent(0), 2);
    // No file was ever made for A, so it loads as an empty album.
    EXPECT_EQ(stores[0]->GetItemCount(), 0);
    EXPECT_EQ(albums.SetCurrent(2), 0);
    // Back to the two saved pictures: C was read from its file again, and extra.png, inserted but
    // not saved, is gone.
    EXPECT_EQ(stores[2]->GetItemCount(), 2);

    // Removing an album before the current one leaves the index where it was: on the album that moved
    // into its place.
    EXPECT_EQ(albums.SetCurrent(1), 2);
    // B is current at index 1. Taking out A leaves B, C, and index 1 now means C. The removed
    // store belongs to the caller, who frees it through DeleteStore or with delete.
    CAlbumStore* removed = albums.RemoveAt(0);
    EXPECT_EQ(removed, stores[0]);
    EXPECT_EQ(albums.GetCurrent(), stores[2]);
    EXPECT_EQ(albums.DeleteStore(removed), 1);
    EXPECT_EQ(albums.DeleteStore(nullptr), 0);
    // Removing the current album leaves none current.
    delete albums.RemoveAt(1);
    EXPECT_EQ(albums.GetCurrent(), nullptr);
    // Returns -1 because the removal left no album current, not because the index is bad.
    EXPECT_EQ(albums.SetCurrent(0), -1);
    EXPECT_EQ(albums.RemoveAt(4), nullptr);
    EXPECT_EQ(albums.LoadAlbums(), 0);
}

TEST_F(AlbumCollectionTest, OpenAlbumsTakesReadableFilesOnly) {
    MakeAlbum(u"C:\\Albums\\Trip.abm", 1);
    CAlbumCollection albums(u"C:\\Albums\\", u"C:\\Media\\", u"ABM");
    EXPECT_EQ(albums.OpenAlbums({}), 0);
    // The result is the number of albums opened. The missing file and the folder are passed over
    // without stopping the call, so only Trip.abm enters the list.
    EXPECT_EQ(albums.OpenAlbums({u"C:\\Albums\\Trip.abm", u"C:\\Albums\\Missing.abm", u"C:\\Albums"}), 1);
    ASSERT_EQ(albums.GetCount(), 1);
    EXPECT_EQ(NameOf(albums.GetAt(0)), "Trip");
}

TEST_F(AlbumCollectionTest, FindNameLooksAtDisplayNamesAndFileNames) {
    CAlbumCollection albums(u"C:\\Albums\\", u"C:\\Media\\", u"ABM");
    albums.InsertAt(-1, albums.CreateStore(u"C:\\Albums\\Party.abm", u"Summer"));
    albums.InsertAt(-1, albums.CreateStore(u"C:\\Albums\\Other.abm", u"party"));
    albums.InsertAt(-1, albums.CreateStore(u"C:\\Albums\\Beach.abm", u"Winter"));
    // The result is a set of flags, not an index: 1 for a matching display name, 2 for a matching
    // file name. "PARTY" gives 1 + 2 = 3 although the two matches lie in different albums, while
    // "beach" gives 2 for the third album.
    EXPECT_EQ(albums.FindName(u"PARTY"), 3);
    EXPECT_EQ(albums.FindName(u"summer"), 1);
    EXPECT_EQ(albums.FindName(u"beach"), 2);
    EXPECT_EQ(albums.FindName(u"Autumn"), 0);
    EXPECT_EQ(albums.FindName(nullptr), 0);
}

TEST_F(AlbumCollectionTest, UserAlbumListText) {
    const struct {
        const char16_t* text;
        // Each pair is path and display name. A semicolon closes an entry and a slash parts file
        // from name. In "a/b/c;" the last two parts win: b becomes the file and c the name. A lone
        // ";" still yields an entry, whose path is the bare folder.
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {u"A.abm/First;B.abm;", {{"F\\A.abm", "First"}, {"F\\B.abm", ""}}},
        {u"Holiday.abm/Holiday 2006;Party.abm/Party;",
         {{"F\\Holiday.abm", "Holiday 2006"}, {"F\\Party.abm", "Party"}}},
        {u"A.abm/First;B.abm/Lost", {{"F\\A.abm", "First"}}},  // not closed: lost
        {u"A.abm/;", {{"F\\A.abm", ""}}},
        {u"", {}},
        {u";", {{"F\\", ""}}},
        {u"a/b/c;", {{"F\\b", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        std::vector<std::pair<std::string, std::string>> got;
        // The folder is put in front of the file name as it stands, so it has to end in a
        // backslash.
        for (const auto& e : ParseUserAlbumList(c.text, u"F\\"))
            got.emplace_back(Narrow(e.first), Narrow(e.second));
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(AlbumCollectionTest, AFreshInstallationHasTheBuiltInAlbums) {
    {
        // The folder is passed without its closing backslash; the manager adds it, as the paths
        // and GetAlbumFolder below show. The block matters too, because the destructor writes the
        // user album list that is checked after it.
        CMonitorAlbumManager monitor(u"C:\\Albums", u"C:\\Media\\");
        ASSERT_EQ(monitor.GetCount(), 2);
        EXPECT_EQ(NameOf(monitor.GetAt(0)), "AllLogs");
        EXPECT_EQ(PathOf(monitor.GetAt(0)), "C:\\Albums\\AllLogs.abm");
        EXPECT_EQ(NameOf(monitor.GetAt(1)), "By date");
        EXPECT_EQ(monitor.GetAt(0)->IsBuiltIn(), 1);
        EXPECT_EQ(monitor.GetAt(1)->IsBuiltIn(), 1);
        EXPECT_EQ(monitor.GetCurrent(), monitor.GetAt(0));
        EXPECT_EQ(monitor.GetAllLogsCount(), 0);
        EXPECT_EQ(monitor.GetAlbumFolder(), u"C:\\Albums\\");
    }
    // AllLogs.abm now exists as an empty album the database loads.
    ASSERT_TRUE(std::filesystem::is_regular_file(sandbox_.c("Albums/AllLogs.abm")));
    // Loads the file through the album database directly, in a workspace of its own, so the check
    // does not depend on the store or manager classes.
    const int ws = folivo::ABM_OpenWorkspace(nullptr, AlbumKeyTable(), kKeyCount);
    EXPECT_TRUE(folivo::ABM_LoadAlbum(ws, "C:\\Albums\\AllLogs.abm"));
    EXPECT_EQ(folivo::ABM_GetObjectCount(ws), 0);
    folivo::ABM_CloseWorkspace(ws);
    EXPECT_EQ(Ini(u"Monitor"), "");  // closing with only the built-in albums writes an empty list

    {
        CCaptureAlbumManager capture(u"C:\\Albums\\", u"C:\\Media\\");
        ASSERT_EQ(capture.GetCount(), 4);
        const char* names[] = {"AllCaptions", "Images", "Videos", "Folders"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(NameOf(capture.GetAt(i)), names[i]);
            EXPECT_EQ(capture.GetAt(i)->IsBuiltIn(), 1);
        }
        EXPECT_EQ(PathOf(capture.GetAt(2)), "C:\\Albums\\Videos.abm");
        // The path is just the word, with neither folder nor extension, unlike the other built-in
        // albums.
        EXPECT_EQ(PathOf(capture.GetAt(3)), "Folders");
        EXPECT_EQ(capture.GetAt(3)->Load(1), 1);  // never a file: an empty album
        EXPECT_EQ(capture.GetAt(3)->GetItemCount(), 0);
        EXPECT_EQ(capture.GetImageCount(), 0);
    }
    EXPECT_EQ(Ini(u"Capture"), "");
    // The capture manager leaves no file behind for its first album, whereas the monitor manager
    // creates AllLogs.abm at once.
    EXPECT_FALSE(std::filesystem::exists(sandbox_.c("Albums/AllCaptions.abm")));
}

TEST_F(AlbumCollectionTest, ManagersReadTheirListsNamesAndCounts) {
    // Display names for some of the built-in albums. Videos gets none here, so it falls back to
    // its file name.
    sandbox_.write(sandbox_.set(),
                   "[Capture Album]\nAllCaptions=Everything\nImages=Photos\n[Monitor Album]\nByDate=Days\n");
    // Only two of the three entries count, since "C.abm/Lost" has no closing semicolon. With the
    // four built-in albums that makes the 6 expected below.
    ASSERT_TRUE(CAppSettings::WriteIniString(u"Capture", u"Album", u"A.abm/First;B.abm;C.abm/Lost"));
    ASSERT_TRUE(CAppSettings::WriteIniString(u"Monitor", u"Album", u"17-12-26.ABM/17-12-26;"));
    MakeAlbum(u"C:\\Albums\\AllCaptions.abm", 3);
    MakeAlbum(u"C:\\Albums\\Images.abm", 2);
    MakeAlbum(u"C:\\Albums\\Videos.abm", 1);
    MakeAlbum(u"C:\\Albums\\AllLogs.abm", 4);
    // Taken after the album is made and before a manager runs, so a rewrite of the file at start
    // would show as a changed time.
    const auto allLogs = std::filesystem::last_write_time(sandbox_.c("Albums/AllLogs.abm"));
    {
        CCaptureAlbumManager capture(u"C:\\Albums", u"C:\\Media\\");
        ASSERT_EQ(capture.GetCount(), 6);
        EXPECT_EQ(NameOf(capture.GetAt(0)), "Everything");
        EXPECT_EQ(NameOf(capture.GetAt(1)), "Photos");
        EXPECT_EQ(NameOf(capture.GetAt(2)), "Videos");  // empty in the defaults file: the file's base name
        EXPECT_EQ(NameOf(capture.GetAt(4)), "First");
        EXPECT_EQ(NameOf(capture.GetAt(5)), "B");
        EXPECT_EQ(PathOf(capture.GetAt(5)), "C:\\Albums\\B.abm");
        EXPECT_EQ(capture.GetAt(4)->IsBuiltIn(), 0);
        EXPECT_EQ(capture.GetAllCaptionsCount(), 3);
        EXPECT_EQ(capture.GetImageCount(), 2);
        EXPECT_EQ(capture.GetVideoCount(), 1);
        // AllCaptions is current and loaded.
        EXPECT_EQ(capture.GetCurrent(), capture.GetAt(0));
        EXPECT_EQ(capture.GetCurrent()->GetItemCount(), 3);
        // A user album added, and one whose name is empty.
        capture.InsertAt(-1, capture.CreateStore(u"C:\\Albums\\Party.abm", u"Party 2006"));
        // An empty name is stored as "B.abm/;" and not replaced by the file name when written; the
        // fallback to "B" happens on the next read.
        capture.GetAt(5)->SetName(u"");
        EXPECT_EQ(capture.WriteUserAlbums(), 1);
        EXPECT_EQ(Ini(u"Capture"), "A.abm/First;B.abm/;Party.abm/Party 2006;");
        // Removes A from the list in memory after the list was written, so its absence from the
        // settings below proves that the destructor writes again.
        delete capture.RemoveAt(4);
    }
    // Written again at destruction; the album without a name reads back named after its file.
    EXPECT_EQ(Ini(u"Capture"), "B.abm/;Party.abm/Party 2006;");
    {
        CCaptureAlbumManager capture(u"C:\\Albums\\", u"C:\\Media\\");
        ASSERT_EQ(capture.GetCount(), 6);
        EXPECT_EQ(NameOf(capture.GetAt(4)), "B");
        EXPECT_EQ(NameOf(capture.GetAt(5)), "Party 2006");
    }
    {
        CMonitorAlbumManager monitor(u"C:\\Albums\\", u"C:\\Media\\");
        ASSERT_EQ(monitor.GetCount(), 3);
        EXPECT_EQ(NameOf(monitor.GetAt(1)), "Days");
        EXPECT_EQ(NameOf(monitor.GetAt(2)), "17-12-26");
        EXPECT_EQ(PathOf(monitor.GetAt(2)), "C:\\Albums\\17-12-26.ABM");
        EXPECT_EQ(monitor.GetAllLogsCount(), 4);
        EXPECT_EQ(monitor.GetCurrent()->GetItemCount(), 4);
    }
    // An existing AllLogs is left alone.
    EXPECT_EQ(std::filesystem::last_write_time(sandbox_.c("Albums/AllLogs.abm")), allLogs);
    // The monitor manager was destroyed just above, so this text has gone through a full read and
    // write unchanged.
    EXPECT_EQ(Ini(u"Monitor"), "17-12-26.ABM/17-12-26;");
}

TEST_F(AlbumCollectionTest, CreateEmptyAlbumFileReplacesTheFile) {
    MakeAlbum(u"C:\\Albums\\Day.abm", 2);
    CMonitorAlbumManager monitor(u"C:\\Albums\\", u"C:\\Media\\");
    EXPECT_EQ(monitor.CreateEmptyAlbumFile(u"C:\\Albums\\Day.abm", 0), 1);
    EXPECT_EQ(monitor.CreateEmptyAlbumFile(u"", 0), 0);
    EXPECT_EQ(monitor.CreateEmptyAlbumFile(nullptr, 0), 0);
    CAlbumStore day(u"C:\\Albums\\Day.abm");
    // A store made on its own needs a workspace before Load. It borrows the one of `monitor`,
    // which is declared earlier and therefore outlives it.
    day.SetHandle(monitor.GetWorkspace());
    EXPECT_EQ(day.Load(1), 1);
    EXPECT_EQ(day.GetItemCount(), 0);
    // An empty album folder: nothing at all.
    CMonitorAlbumManager none(u"", u"");
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.CreateEmptyAlbumFile(u"C:\\Albums\\X.abm", 0), 0);
}

}  // namespace
}  // namespace hubvane::test
