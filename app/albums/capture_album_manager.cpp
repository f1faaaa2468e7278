// The capture album panel's albums: the built-in ones, then the user's from [Capture] "Album".
#include "app/albums/capture_album_manager.h"

#include "app/albums/user_album_list.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"

namespace hubvane {

// Keeps four built-in entries at indexes 0 to 3 and the user's albums after them. Construction
// loads the list, then loads and unloads the first three albums just to count their items;
// destruction writes the user part back to the settings. LoadAlbums puts the entries together and
// OpenAlbumList opens them.
CCaptureAlbumManager::CCaptureAlbumManager(const char16_t* albumFolder, const char16_t* mediaFolder,
                                           const char16_t* extension)
    : CAlbumCollection(albumFolder, mediaFolder, extension) {
    LoadAlbums();
    if (GetCount() >= kBuiltInCount) {
        for (int i = 0; i < 3; ++i) {
            CAlbumStore* store = GetAt(i);
            store->Load(0);
            counts_[i] = store->GetItemCount();
            store->Unload();
        }
    }
    SetCurrent(0);
}

CCaptureAlbumManager::~CCaptureAlbumManager() {
    WriteUserAlbums();
}

int CCaptureAlbumManager::LoadAlbums() {
    // Without a folder nothing is opened, and the constructor's count check then skips the
    // counting.
    if (albumFolder_.empty()) return 0;
    CheckTrailingBackslashStr(albumFolder_, 1);
    // The order fixes the indexes other code relies on: counts_ follows entries 0 to 2, and the
    // panel treats index 3 as the folder entry.
    std::vector<StringPair> entries = {
        {albumFolder_ + u"AllCaptions.abm", ReadSettingText(settings::kAllCaptionsName)},
        {albumFolder_ + u"Images.abm", ReadSettingText(settings::kImagesName)},
        {albumFolder_ + u"Videos.abm", ReadSettingText(settings::kVideosName)},
        {u"Folders", ReadSettingText(settings::kFoldersName)},
    };
    for (auto& entry : ParseUserAlbumList(ReadSettingText(settings::kCaptureAlbums), albumFolder_))
        entries.push_back(std::move(entry));
    return OpenAlbumList(entries);
}

int CCaptureAlbumManager::OpenAlbumList(const std::vector<StringPair>& entries) {
    return OpenAlbumEntries(*this, entries, kBuiltInCount);
}

int CCaptureAlbumManager::WriteUserAlbums() {
    // The built-in entries are left out, as LoadAlbums adds them itself.
    const std::u16string text = GetCount() <= kBuiltInCount ? u"" : FormatUserAlbumList(*this, kBuiltInCount);
    return WriteSettingText(settings::kCaptureAlbums, text);
}

}  // namespace hubvane
