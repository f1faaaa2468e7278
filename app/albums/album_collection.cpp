// The album collection: one panel's ordered album stores over one workspace, and the current album.
#include "app/albums/album_collection.h"

#include <new>

#include "app/albums/album_text.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "platform/base/utf16.h"

namespace hubvane {

namespace folivo = platform::folivo;

// Null arguments become empty strings. The workspace is opened at once, because CreateStore hands
// its handle to the stores it makes.
CAlbumCollection::CAlbumCollection(const char16_t* albumFolder, const char16_t* mediaFolder,
                                   const char16_t* extension)
    : albumFolder_(albumFolder ? albumFolder : u""),
      mediaFolder_(mediaFolder ? mediaFolder : u""),
      extension_(extension ? extension : u"") {
    OpenWorkspace();
}

CAlbumCollection::~CAlbumCollection() {
    while (!albums_.empty()) delete RemoveAt(0);
    // The stores keep the workspace's handle, so they are deleted before it is closed.
    folivo::ABM_CloseWorkspace(workspace_);
}

void CAlbumCollection::OpenWorkspace() {
    workspace_ = folivo::ABM_OpenWorkspace(AppContext::GetMainHwnd(), AlbumKeyTable(), kKeyCount);
}

int CAlbumCollection::GetCount() {
    return static_cast<int>(albums_.size());
}

CAlbumStore* CAlbumCollection::GetAt(int index) {
    return index >= 0 && index < GetCount() ? albums_[static_cast<size_t>(index)] : nullptr;
}

// Returns null when memory runs out. Until it is listed, the store belongs to the caller.
CAlbumStore* CAlbumCollection::CreateStore(const char16_t* path, const char16_t* name) {
    auto* store = new (std::nothrow) CAlbumStore(path, name);
    if (store) store->SetHandle(workspace_);
    return store;
}

int CAlbumCollection::InsertAt(int index, CAlbumStore* store) {
    if (!store) return 0;
    if (index < 0 || index > GetCount()) index = GetCount();
    albums_.insert(albums_.begin() + index, store);
    return index;
}

CAlbumStore* CAlbumCollection::RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    CAlbumStore* store = albums_[static_cast<size_t>(index)];
    albums_.erase(albums_.begin() + index);
    if (index == current_) current_ = -1;
    return store;
}

// Only deletes. A listed store has to be taken out with RemoveAt first, or the list would keep a
// dangling pointer.
int CAlbumCollection::DeleteStore(CAlbumStore* store) {
    if (!store) return 0;
    delete store;
    return 1;
}

CAlbumStore* CAlbumCollection::GetCurrent() {
    return GetAt(current_);
}

// A result of -1 can also mean success when no album was current before. Changes to the old album
// that were not saved are lost, because Load replaces the workspace's content.
int CAlbumCollection::SetCurrent(int index) {
    CAlbumStore* store = GetAt(index);
    if (!store) return -1;
    if (index == current_) return index;
    const int previous = current_;
    current_ = index;
    // The load result is not passed on. When the file cannot be loaded the album still becomes
    // current, over an emptied workspace.
    store->Load(0);
    return previous;
}

int CAlbumCollection::IndexOf(const CAlbumStore* store) {
    for (int i = 0; i < GetCount(); ++i) {
        if (albums_[static_cast<size_t>(i)] == store) return i;
    }
    return -1;
}

// Files that cannot be read are skipped silently, so 1 does not promise that an album was added.
int CAlbumCollection::OpenAlbums(const std::vector<std::u16string>& paths) {
    if (paths.empty()) return 0;
    for (const auto& path : paths) {
        if (!IsReadableFile(path.c_str())) continue;
        if (CAlbumStore* store = CreateStore(path.c_str(), nullptr)) albums_.push_back(store);
    }
    return 1;
}

int CAlbumCollection::LoadAlbums() {
    return 0;
}

// The two bits may come from different albums: a display name match in one (1) and a file name
// match in another (2) give 3, and the search stops there. A null name gives 0.
int CAlbumCollection::FindName(const char16_t* name) {
    if (!name) return 0;
    const std::u16string_view wanted(name);
    int found = 0;
    for (CAlbumStore* store : albums_) {
        char16_t text[260]{};
        store->GetName(text, 260);
        if (platform::base::equalsNoCase(text, wanted)) found |= 1;
        store->GetPath(text, 260);
        if (platform::base::equalsNoCase(BaseNameOf(text), wanted)) found |= 2;
        if (found == 3) break;
    }
    return found;
}

}  // namespace hubvane
