// The monitor album panel's albums: AllLogs, the by-date group, one album per day of logs.
#include "app/albums/monitor_album_manager.h"

#include <memory>

#include "app/albums/user_album_list.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "platform/win32/files.h"

namespace hubvane {

// Keeps the panel's list of albums in step with the settings text. Construction loads the list,
// counts the entries of album 0 once and makes that album current. Later edits reach the settings
// through WriteUserAlbums, which the destructor also calls, so the list is written back at
// shutdown.
CMonitorAlbumManager::CMonitorAlbumManager(const char16_t* albumFolder, const char16_t* mediaFolder,
                                           const char16_t* extension)
    : CAlbumCollection(albumFolder, mediaFolder, extension) {
    LoadAlbums();
    if (GetCount() >= kBuiltInCount) {
        CAlbumStore* store = GetAt(0);
        store->Load(0);
        allLogsCount_ = store->GetItemCount();
        store->Unload();
    }
    SetCurrent(0);
}

CMonitorAlbumManager::~CMonitorAlbumManager() {
    WriteUserAlbums();
}

int CMonitorAlbumManager::LoadAlbums() {
    if (albumFolder_.empty()) return 0;
    // The file name is appended directly below, so the folder has to end in a backslash by then.
    CheckTrailingBackslashStr(albumFolder_, 1);
    const std::u16string allLogs = albumFolder_ + u"AllLogs.abm";
    // Order matters: these two take indexes 0 and 1, so the parsed day albums start at 2, which is
    // kBuiltInCount.
    std::vector<StringPair> entries = {
        {allLogs, ReadSettingText(settings::kAllLogsName)},
        {u"By date", ReadSettingText(settings::kByDateName)},
    };
    for (auto& entry : ParseUserAlbumList(ReadSettingText(settings::kMonitorAlbums), albumFolder_))
        entries.push_back(std::move(entry));
    if (!IsReadableFile(allLogs.c_str())) CreateEmptyAlbumFile(allLogs.c_str(), 0);
    return OpenAlbumList(entries);
}

int CMonitorAlbumManager::OpenAlbumList(const std::vector<StringPair>& entries) {
    return OpenAlbumEntries(*this, entries, kBuiltInCount);
}

int CMonitorAlbumManager::WriteUserAlbums() {
    // With only the built-in entries left, an empty text is written, which clears days stored
    // earlier.
    const std::u16string text = GetCount() <= kBuiltInCount ? u"" : FormatUserAlbumList(*this, kBuiltInCount);
    return WriteSettingText(settings::kMonitorAlbums, text);
}

int CMonitorAlbumManager::CreateEmptyAlbumFile(const char16_t* path, int) {
    if (albumFolder_.empty() || !path || !*path) return 0;
    if (IsReadableFile(path)) platform::win32::DeleteFileW(path);
    if (workspace_ < 0) OpenWorkspace();
    if (workspace_ < 0) return 0;
    std::unique_ptr<CAlbumStore> store(CreateStore(path, nullptr));
    if (!store) return 0;
    // Load, Save and Unload on a path without a file write an album with no items.
    store->Load(0);
    store->Save();
    store->Unload();
    return 1;
}

}  // namespace hubvane
