// The album database's calls: workspaces by handle, item values checked against the key table.
#include "platform/folivo/folivo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folivo/album_db.h"
#include "platform/qwikit/dib.h"
#include "platform/qwikit/file_io.h"
#include "platform/win32/memory.h"

namespace platform::folivo {
namespace {

using namespace platform::win32;

// Album files larger than this are not albums this library wrote.
constexpr size_t kMaxAlbumBytes = size_t{256} << 20;
// Applies to each value checked by ValueAllowed, with or without a key table, and comes to
// 67,108,864 bytes.
constexpr size_t kMaxValueBytes = size_t{64} << 20;
// Counts the terminating zero, so the longest path accepted is 259 bytes, which just fits
// CAlbumImage::szPath.
constexpr size_t kMaxPath = 260;

// AlbumDb has no public default constructor, so a workspace is built around an album that already
// exists. An empty key table lifts the key check and leaves the size limit as the one rule for
// values.
struct Workspace {
    HWND owner = nullptr;
    std::vector<AlbumKeyEntry> keys;
    AlbumDb album;
};

// Process-wide state shared by the ABM_ calls. Workspaces, the handle counter and the callbacks
// are reached with the lock held.
struct Registry {
    // Recursive: the thumbnail callbacks run inside insert and may ask the database for something.
    std::recursive_mutex lock;
    std::map<int, std::unique_ptr<Workspace>> workspaces;
    int next = 0;
    ThumbnailCallbacks callbacks{};
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

// Call with the registry lock held and keep holding it while the pointer is in use:
// ABM_CloseWorkspace destroys the workspace under the same lock. Null for a handle that was never
// given out or is already closed.
Workspace* Find(int handle) {
    auto& ws = TheRegistry().workspaces;
    auto it = ws.find(handle);
    return it == ws.end() ? nullptr : it->second.get();
}

// Reads at most max bytes, so a fixed-size field without a terminator is not overrun. A result of
// exactly max bytes means that no terminator was found.
std::string BoundedText(const char* s, size_t max) {
    if (!s) return {};
    return std::string(s, strnlen(s, max));
}

// A linear search that compares letter case; when a key is listed twice, the first entry decides.
// The pointer leads into the workspace's own table.
const AlbumKeyEntry* KeyOf(const Workspace& w, const std::string& key) {
    for (const auto& k : w.keys) {
        if (BoundedText(k.szKey, sizeof k.szKey) == key) return &k;
    }
    return nullptr;
}

// A value as the key table allows it: fixed-size values no larger than their size, pictures that are
// whole packed DIBs. Without a key table every key is allowed.
bool ValueAllowed(const Workspace& w, const std::string& key, std::span<const uint8_t> data) {
    if (data.size() > kMaxValueBytes) return false;
    if (w.keys.empty()) return true;
    const AlbumKeyEntry* k = KeyOf(w, key);
    if (!k) return false;
    // Empty data passes because it stands for no picture: ABM_SetObjectValue removes a value that
    // way, and Insert offers an empty thumbnail when the callback returned none.
    if (k->dwType == kKeyPicture) return data.empty() || qwikit::DibView::Parse(data).has_value();
    // Every type other than kKeyPicture lands here. The size is an upper bound, so a shorter value
    // is accepted.
    return data.size() <= k->dwSize;
}

HGLOBAL ToGlobal(std::span<const uint8_t> bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (!h) return nullptr;
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// The used bytes of a packed DIB in a global block; empty when it holds none.
std::vector<uint8_t> DibBytes(HGLOBAL h) {
    if (!h) return {};
    // A global block may be larger than what was asked for, so its size only bounds the parse;
    // usedBytes() decides how much is kept.
    const SIZE_T size = GlobalSize(h);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    if (!p) return {};
    std::vector<uint8_t> out;
    if (auto view = qwikit::DibView::Parse(std::span<const uint8_t>(p, size))) {
        out.assign(p, p + view->usedBytes());
    }
    GlobalUnlock(h);
    return out;
}

// File information when no callbacks are registered: the file's size and time only.
void BasicFileInfo(const CAlbumImage& item, ItemFileInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof(ItemFileInfo);
    info.dwKind = item.dwKind;
    struct stat st {};
    const std::string host = qwikit::HostPathOf(item.szPath);
    // When the path has no host form or stat fails, bExamined stays 0 along with size and time,
    // and the item can still be inserted.
    if (!host.empty() && ::stat(host.c_str(), &st) == 0) {
        info.dwFileSize = static_cast<DWORD>(st.st_size);
        info.dwModifiedTime = static_cast<DWORD>(st.st_mtime);
        info.bExamined = 1;
    }
}

// Copies the object's memory as it lies, so it suits plain records such as CAlbumImage and
// ItemFileInfo, not types that own memory through pointers.
template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// The common path of both insert calls; the registry lock must be held. Cheap refusals come first,
// then the values are built and checked, and the album is touched last.
int Insert(Workspace& w, const CAlbumImage& item, int position, bool makeValues) {
    const std::string path = BoundedText(item.szPath, sizeof item.szPath);
    if (path.empty() || path.size() >= kMaxPath) return -1;
    // The offset by one keeps a duplicate apart from the failure code: a path already at position
    // 1 gives -2, one at position 2 gives -3, and -1 remains for errors. Returning here also
    // spares the thumbnail callback.
    if (const int at = w.album.find(path); at > 0) return -(at + 1);
    const int n = w.album.count();
    // With 7 items, positions 0, -1 and 99 all become 8, the place after the last item.
    if (position < 1 || position > n) position = n + 1;

    std::vector<std::pair<std::string, std::vector<uint8_t>>> values;
    values.emplace_back(kKeyFileName, BytesOf(item));
    if (makeValues) {
        ItemFileInfo info{};
        std::vector<uint8_t> thumb;
        // A copy, so registering other callbacks from inside the callback does not change the set
        // in use here.
        const ThumbnailCallbacks cb = TheRegistry().callbacks;
        if (cb.MakeItemThumbnail) {
            info.dwSize = sizeof info;
            HGLOBAL h = cb.MakeItemThumbnail(&item, &info);
            thumb = DibBytes(h);
            if (h) GlobalFree(h);
            // Set again because the callback may have cleared or overwritten the record it was
            // given.
            info.dwSize = sizeof info;
        } else {
            BasicFileInfo(item, info);
        }
        values.emplace_back(kKeyFileInfo, BytesOf(info));
        values.emplace_back(kKeyThumbnail, std::move(thumb));
    }
    // All values are checked before the insert, so one refused value leaves the album as it was. A
    // key table that lacks FILENAME therefore refuses every insert.
    for (const auto& [key, data] : values) {
        if (!ValueAllowed(w, key, data)) return -1;
    }
    return w.album.insert(position, path, item.dwKind, values) ? position : -1;
}

}  // namespace

BOOL ABM_RegisterThumbnailCallbacks(const ThumbnailCallbacks* callbacks) {
    if (!callbacks) return FALSE;
    std::lock_guard g(TheRegistry().lock);
    TheRegistry().callbacks = *callbacks;
    return TRUE;
}

int ABM_OpenWorkspace(HWND owner, const AlbumKeyEntry* keys, int keyCount) {
    // The null check applies only when a count is given; a count of 0 opens a workspace that takes
    // any key.
    if (keyCount < 0 || keyCount > 64 || (keyCount > 0 && !keys)) return -1;
    auto album = AlbumDb::CreateEmpty();
    if (!album) return -1;
    auto w = std::make_unique<Workspace>(Workspace{owner, {}, std::move(*album)});
    if (keys) w->keys.assign(keys, keys + keyCount);
    auto& r = TheRegistry();
    std::lock_guard g(r.lock);
    // Handles count up from 0 and closing does not give one back, so a stale handle does not reach
    // a workspace opened later.
    const int handle = r.next++;
    r.workspaces.emplace(handle, std::move(w));
    return handle;
}

BOOL ABM_CloseWorkspace(int workspace) {
    std::lock_guard g(TheRegistry().lock);
    return TheRegistry().workspaces.erase(workspace) ? TRUE : FALSE;
}

BOOL ABM_LoadAlbum(int workspace, LPCSTR path) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    const auto bytes = qwikit::ReadHostFile(qwikit::HostPathOf(path), kMaxAlbumBytes);
    if (!bytes) return FALSE;
    auto album = AlbumDb::FromBytes(*bytes);
    if (!album) return FALSE;
    // The new album is complete before it replaces the old one; every failure above returns with
    // the workspace untouched.
    w->album = std::move(*album);
    return TRUE;
}

BOOL ABM_EmptyAlbum(int workspace) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    auto album = AlbumDb::CreateEmpty();
    if (!album) return FALSE;
    w->album = std::move(*album);
    return TRUE;
}

BOOL ABM_SaveAlbum(int workspace, LPCSTR path) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    const auto bytes = w->album.serialize();
    // serialize() reports failure as no bytes. Writing them would replace a good file with an
    // empty one.
    if (bytes.empty()) return FALSE;
    return qwikit::WriteHostFileAtomically(qwikit::HostPathOf(path), bytes) ? TRUE : FALSE;
}

int ABM_GetObjectCount(int workspace) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    return w ? w->album.count() : 0;
}

int ABM_InsertObject(int workspace, LPCSTR path, int position, DWORD) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w || !path) return -1;
    CAlbumImage item{};
    const std::string p = BoundedText(path, kMaxPath);
    // 260 bytes without a terminator means the path is too long. Shorter text leaves at least one
    // zero of the cleared record behind it as the terminator.
    if (p.empty() || p.size() >= kMaxPath) return -1;
    std::memcpy(item.szPath, p.data(), p.size());
    struct stat st {};
    const std::string host = qwikit::HostPathOf(path);
    item.dwKind = !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
    return Insert(*w, item, position, true);
}

int ABM_InsertAirObject(int workspace, const CAlbumImage* item, int position, DWORD) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w || !item) return -1;
    CAlbumImage copy = *item;
    // The record comes from the caller and may lack a terminator; the copy gets one in its last
    // byte, and the caller's record stays unchanged.
    copy.szPath[sizeof copy.szPath - 1] = 0;
    return Insert(*w, copy, position, false);
}

BOOL ABM_RemoveObject(int workspace, int position, BOOL deleteFile) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    std::string path;
    // The path is fetched by the removal itself, since the item can no longer be asked for it
    // afterwards. The file is touched only once the album has let go of the item.
    if (!w->album.remove(position, &path)) return FALSE;
    if (deleteFile) {
        // Only a plain file is deleted; a folder item or a missing file leaves the disk alone.
        struct stat st {};
        const std::string host = qwikit::HostPathOf(path.c_str());
        // lstat does not follow a symbolic link, so a link is not taken for a plain file and
        // stays.
        if (!host.empty() && ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(host.c_str());
    }
    return TRUE;
}

BOOL ABM_GetObjectValue(int workspace, int position, LPCSTR key, void* buffer, DWORD* bytes) {
    if (!key || !bytes) return FALSE;
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    const auto v = w->album.value(position, key);
    if (!v) {
        *bytes = 0;
        return FALSE;
    }
    // The same variable carries the room in and the size out, so the room is saved before it is
    // overwritten. With room 10 and a value of 260 bytes, the caller gets FALSE and reads 260.
    const DWORD room = *bytes;
    *bytes = static_cast<DWORD>(v->size());
    if (!buffer) return TRUE;
    if (room < v->size()) return FALSE;
    std::memcpy(buffer, v->data(), v->size());
    return TRUE;
}

BOOL ABM_SetObjectValue(int workspace, int position, LPCSTR key, const void* data, DWORD bytes, DWORD) {
    if (!key || (bytes > 0 && !data)) return FALSE;
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    const std::span<const uint8_t> value(static_cast<const uint8_t*>(data), bytes);
    if (!ValueAllowed(*w, key, value)) return FALSE;
    return w->album.setValue(position, key, value) ? TRUE : FALSE;
}

BOOL ABM_GetObjectFileInfo(int workspace, int position, ItemFileInfo* info) {
    if (!info || info->dwSize < sizeof(ItemFileInfo)) return FALSE;
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return FALSE;
    const auto v = w->album.value(position, kKeyFileInfo);
    // Values of a loaded album have not passed ValueAllowed, and a key table also admits shorter
    // ones, so the size is checked before the fixed-size copy.
    if (!v || v->size() != sizeof(ItemFileInfo)) return FALSE;
    std::memcpy(info, v->data(), sizeof(ItemFileInfo));
    return TRUE;
}

HGLOBAL ABM_GetThumbnail(int workspace, int position) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    if (!w) return nullptr;
    const auto v = w->album.value(position, kKeyThumbnail);
    if (!v) return nullptr;
    // Stored bytes came from a file: only a whole picture goes out.
    const auto view = qwikit::DibView::Parse(*v);
    if (!view) return nullptr;
    // Bytes stored behind the picture are left out of the block handed to the caller.
    return ToGlobal(std::span<const uint8_t>(v->data(), view->usedBytes()));
}

BOOL ABM_MoveThumbnail(int workspace, int from, int to) {
    std::lock_guard g(TheRegistry().lock);
    Workspace* w = Find(workspace);
    return w && w->album.move(from, to) ? TRUE : FALSE;
}

}  // namespace platform::folivo
