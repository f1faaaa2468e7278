// The user's album list as the settings file keeps it: formatting and opening its entries.
#include "app/albums/user_album_list.h"

#include "app/albums/album_collection.h"
#include "app/albums/album_text.h"

namespace hubvane {

// One entry is written per store as file name, "/", display name and ";", so a store at
// C:\Albums\trip.abm named Holiday gives "trip.abm/Holiday;".
std::u16string FormatUserAlbumList(CAlbumCollection& albums, int builtInCount) {
    std::u16string text;
    for (int i = builtInCount; i < albums.GetCount(); ++i) {
        CAlbumStore* store = albums.GetAt(i);
        if (!store) continue;
        // The call with a null buffer is taken to give the length with its terminator, which the
        // resize below drops again; a result of 0 would make size() - 1 wrap.
        std::u16string path(static_cast<size_t>(store->GetPath(nullptr, 0)), u'\0');
        store->GetPath(path.data(), static_cast<int>(path.size()));
        path.resize(path.size() - 1);
        if (path.empty()) continue;
        std::u16string name(static_cast<size_t>(store->GetName(nullptr, 0)), u'\0');
        store->GetName(name.data(), static_cast<int>(name.size()));
        name.resize(name.size() - 1);
        text += FileNameOf(path) + u"/" + name + u";";
    }
    return text;
}

int OpenAlbumEntries(CAlbumCollection& albums, const std::vector<StringPair>& entries, int builtInCount) {
    if (albums.GetAlbumFolder().empty() || entries.empty()) return 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        CAlbumStore* store = albums.CreateStore(entries[i].first.c_str(), entries[i].second.c_str());
        if (!store) continue;
        // i counts entries, not stores, so an entry whose store could not be created still uses up
        // its built-in position.
        if (static_cast<int>(i) < builtInCount) store->SetBuiltIn(1);
        albums.InsertAt(-1, store);
    }
    return 1;
}

}  // namespace hubvane
