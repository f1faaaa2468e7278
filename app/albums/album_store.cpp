// The album store: one album file's items through the album database's workspace.
#include "app/albums/album_store.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>

#include "app/albums/album_text.h"
#include "app/albums/item_thumbnails.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture.h"
#include "platform/base/utf16.h"
#include "platform/win32/files.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace folivo = platform::folivo;
using namespace platform::win32;

namespace {

constexpr DWORD kDescriptionBytes = 260;
// Two bytes less than the field, so a zero-filled field still ends in at least two zero bytes
// after the longest text.
constexpr size_t kDescriptionKept = 258;
constexpr COLORREF kWhite = 0xFFFFFF;

// The rows stand in the same order as the names in AlbumKeyName, so that one key index means the
// same value in both. A change to one order has to be made in the other too.
const folivo::AlbumKeyEntry* BuildKeyTable() {
    static folivo::AlbumKeyEntry table[kKeyCount]{};
    const struct {
        const char* key;
        DWORD type, size;
    } rows[kKeyCount] = {{folivo::kKeyFileName, folivo::kKeyBytes, sizeof(CAlbumImage)},
                         {folivo::kKeyFileInfo, folivo::kKeyBytes, sizeof(ItemFileInfo)},
                         {folivo::kKeyDescription, folivo::kKeyBytes, kDescriptionBytes},
                         {folivo::kKeyThumbnail, folivo::kKeyPicture, 0}};
    for (int i = 0; i < kKeyCount; ++i) {
        table[i].dwType = rows[i].type;
        table[i].dwSize = rows[i].size;
        // The table is static and starts zeroed. Copying one byte less than the field holds keeps
        // the final zero, also for a key that fills it.
        std::strncpy(table[i].szKey, rows[i].key, sizeof table[i].szKey - 1);
        std::strncpy(table[i].szLabel, rows[i].key, sizeof table[i].szLabel - 1);
    }
    return table;
}

// The block behind a transfer block: the count in the word just before the first record.
struct TransferHeader {
    DWORD reserved;
    DWORD count;
};
// CopyItems places the records right behind the header and HeaderOf steps back by the same size.
// Eight bytes also keep the records aligned for the pointers they contain.
static_assert(sizeof(TransferHeader) == 8);

// Valid only for the pointer CopyItems returned, the first record of its block. A pointer to a
// later record would take record data for the header.
TransferHeader* HeaderOf(const ItemTransferRecord* records) {
    return reinterpret_cast<TransferHeader*>(
        const_cast<char*>(reinterpret_cast<const char*>(records) - sizeof(TransferHeader)));
}

// The modification time as local-time text, to the second.
std::string LocalTimeText(time_t t) {
    struct tm local {};
    if (!localtime_r(&t, &local)) return {};
    char text[64];
    return strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

// The 8-bit text cut to `bytes` without splitting a character.
std::string CutText(std::string text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to a byte that
    // starts one. Cutting the three bytes 61 C3 A9 to two finds A9 at the cut, steps back to C3
    // and keeps only 61.
    size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

// position counts from 1, as everywhere in the database calls, while the store's own indexes count
// from 0. Callers add the 1 themselves.
bool WriteValue(int ws, int position, int key, const void* data, DWORD bytes) {
    return folivo::ABM_SetObjectValue(ws, position, AlbumKeyName(key), data, bytes, 0) != FALSE;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the pointer stays valid for the
// workspaces opened with it.
const folivo::AlbumKeyEntry* AlbumKeyTable() {
    static const folivo::AlbumKeyEntry* table = BuildKeyTable();
    return table;
}

const char* AlbumKeyName(int keyIndex) {
    static const char* const names[kKeyCount] = {folivo::kKeyFileName, folivo::kKeyFileInfo,
                                                 folivo::kKeyDescription, folivo::kKeyThumbnail};
    return keyIndex >= 0 && keyIndex < kKeyCount ? names[keyIndex] : nullptr;
}

// Frees the value buffers and then the header, since the allocation starts there and not at the
// records. Unfilled entries are null and free ignores them, so a block that was only partly filled
// can be released too.
void FreeItemTransferBlock(ItemTransferRecord* records) {
    if (!records) return;
    TransferHeader* header = HeaderOf(records);
    for (DWORD i = 0; i < header->count; ++i) {
        for (BYTE* data : records[i].pData) std::free(data);
    }
    std::free(header);
}

DWORD ItemTransferCount(const ItemTransferRecord* records) {
    return records ? HeaderOf(records)->count : 0;
}

// A missing or empty name falls back to the base name of the album file.
CAlbumStore::CAlbumStore(const char16_t* path, const char16_t* name) : path_(path ? path : u"") {
    name_ = name && *name ? std::u16string(name) : BaseNameOf(path_);
}

// Empty when the path does not convert into the fixed buffer; Save then refuses to write.
std::string CAlbumStore::AlbumPath() const {
    char text[kAlbumTextBytes];
    return ToAlbumText(path_, text, sizeof text) ? std::string(text) : std::string();
}

// Without a workspace the item count is 0, so every index is out of range and the item methods
// that start with this test do nothing.
bool CAlbumStore::InRange(int index) {
    return index >= 0 && index < GetItemCount();
}

void CAlbumStore::SetHandle(int workspace) {
    workspace_ = workspace;
}

// Replaces whatever album the workspace holds. With reset, the first item becomes selection,
// anchor and caret; without it all three stay as they were, even if the album now has fewer items.
int CAlbumStore::Load(int reset) {
    if (workspace_ < 0 || path_.empty()) return 0;
    int result;
    if (IsReadableFile(path_.c_str())) {
        result = folivo::ABM_LoadAlbum(workspace_, AlbumPath().c_str());
        // A file that does not load must not leave the previous album in the workspace: later work and
        // saves would go to that album's items under this file's name.
        if (!result) folivo::ABM_EmptyAlbum(workspace_);
    } else {
        // A file that is missing or unreadable counts as an empty album, and the result is that of
        // emptying the workspace.
        result = folivo::ABM_EmptyAlbum(workspace_);
    }
    if (reset) {
        selection_.clear();
        anchor_ = caret_ = -1;
        if (GetItemCount() > 0) {
            selection_.push_back(0);
            anchor_ = caret_ = 0;
        }
    }
    return result;
}

int CAlbumStore::Unload() {
    return folivo::ABM_EmptyAlbum(workspace_);
}

// Writes the current content of the workspace under this store's path, so this album has to be the
// one loaded. The modified flag stays as it was.
int CAlbumStore::Save() {
    const std::string path = AlbumPath();
    if (path.empty()) return 0;
    return folivo::ABM_SaveAlbum(workspace_, path.c_str());
}

// Called with a null buffer it returns the size needed, terminator included; with a buffer it
// copies and returns 0. GetName works the same way, while GetDescription and GetFilePath return
// the given length after copying.
int CAlbumStore::GetPath(char16_t* buffer, int length) {
    if (!buffer) return static_cast<int>(path_.size()) + 1;
    CopyToBuffer(path_, buffer, length);
    return 0;
}

int CAlbumStore::GetName(char16_t* buffer, int length) {
    if (!buffer) return static_cast<int>(name_.size()) + 1;
    CopyToBuffer(name_, buffer, length);
    return 0;
}

int CAlbumStore::SetName(const char16_t* name) {
    name_ = name ? name : u"";
    return 1;
}

int CAlbumStore::SetBuiltIn(int flag) {
    builtIn_ = flag;
    return flag;
}

int CAlbumStore::IsBuiltIn() {
    return builtIn_;
}

int CAlbumStore::GetItemCount() {
    return workspace_ < 0 ? 0 : folivo::ABM_GetObjectCount(workspace_);
}

// Decodes the negative results of an insertion. -1 is a failure; anything lower says that the item
// is already in the album and carries its index: -2 is index 0, -5 is index 3. Such an item is
// refreshed from its file, and the album counts as modified only if that changed something.
int CAlbumStore::InsertedAt(int result, int* existing) {
    if (result == -1) return -1;
    if (result < -1) {
        const int index = -2 - result;
        if (existing) *existing = 1;
        if (RefreshItem(index)) modified_ = 1;
        return index;
    }
    return result - 1;
}

int CAlbumStore::InsertFile(int index, const char16_t* path, int* existing) {
    if (existing) *existing = 0;
    if (workspace_ < 0 || !path || !*path) return -1;
    // Converts to the database's positions, which start at 1. With 3 items, index 2 gives position
    // 3, while index 3 or a negative index falls outside and is passed as -1.
    int position = index + 1;
    if (position < 1 || position > GetItemCount()) position = -1;
    if (!IsReadableFile(path)) return -1;
    // A path that does not fit the database's field is refused, never cut to another file's name.
    char path8[kAlbumTextBytes];
    if (!ToAlbumText(path, path8, sizeof path8)) return -1;
    const int result = folivo::ABM_InsertObject(workspace_, path8, position, 0);
    if (result <= -1) return InsertedAt(result, existing);
    // A new item is described by its file name until the user gives it another text. The whole
    // zero-padded field is written, not just the text.
    const std::string base = CutText(ToAlbumText(BaseNameOf(path)), kDescriptionKept);
    char description[kDescriptionBytes]{};
    std::memcpy(description, base.data(), base.size());
    WriteValue(workspace_, result, kKeyIndexDescription, description, sizeof description);
    modified_ = 1;
    return result - 1;
}

// Inserts an item from a block made by CopyItems. The file name value is required; the other
// values are optional and are written only once the item exists.
int CAlbumStore::InsertTransferItem(int index, const ItemTransferRecord* record, int* existing) {
    if (existing) *existing = 0;
    if (workspace_ < 0 || !record || !record->pData[kKeyIndexFileName] || !record->cbData[kKeyIndexFileName])
        return -1;
    int position = index + 1;
    if (position < 1 || position > GetItemCount()) position = -1;
    CAlbumImage image{};
    // The copy is limited to the smaller of the two sizes. A shorter value leaves the rest of the
    // image zeroed, and the path is terminated by hand because the record's bytes need not contain
    // a zero.
    std::memcpy(&image, record->pData[kKeyIndexFileName],
                std::min<size_t>(record->cbData[kKeyIndexFileName], sizeof image));
    image.szPath[sizeof image.szPath - 1] = 0;
    const int result = folivo::ABM_InsertAirObject(workspace_, &image, position, 0);
    if (result <= -1) return InsertedAt(result, existing);
    // Starts after the file name, which went in with the image. Values that CopyItems left out
    // have a zero size or a null pointer and are skipped.
    for (int key = kKeyIndexFileInfo; key < kKeyCount; ++key) {
        if (record->cbData[key] && record->pData[key])
            WriteValue(workspace_, result, key, record->pData[key], record->cbData[key]);
    }
    modified_ = 1;
    return result - 1;
}

// The selection, anchor and caret are not adjusted, so the caller has to set them again when they
// matter. The modified flag is set even if the database then refuses the removal.
int CAlbumStore::RemoveItem(int index, int flag) {
    if (!InRange(index)) return 0;
    modified_ = 1;
    return folivo::ABM_RemoveObject(workspace_, index + 1, flag);
}

// Copies the values of the given items into one block that no longer depends on the workspace. The
// caller releases it with FreeItemTransferBlock; null means an empty index list or no memory.
ItemTransferRecord* CAlbumStore::CopyItems(const std::vector<int>& indexes) {
    if (indexes.empty()) return nullptr;
    const size_t n = indexes.size();
    // Zeroed memory matters here: a value that is skipped below reads as "not present", and the
    // block can be freed at any point while it is being filled.
    auto* header =
        static_cast<TransferHeader*>(std::calloc(1, sizeof(TransferHeader) + n * sizeof(ItemTransferRecord)));
    if (!header) return nullptr;
    header->count = static_cast<DWORD>(n);
    auto* records = reinterpret_cast<ItemTransferRecord*>(header + 1);
    for (size_t i = 0; i < n; ++i) {
        const int position = indexes[i] + 1;
        for (int key = 0; key < kKeyCount; ++key) {
            DWORD bytes = 0;
            // Called without a buffer to learn the size. A value that is absent or empty leaves
            // its entry at zero.
            if (!folivo::ABM_GetObjectValue(workspace_, position, AlbumKeyName(key), nullptr, &bytes) ||
                bytes == 0)
                continue;
            BYTE* data = nullptr;
            if (key == kKeyIndexFileInfo) {
                // The file information is fetched through its own call into a local structure, and
                // the size that call reports is limited to that structure before copying.
                ItemFileInfo info{};
                info.dwSize = sizeof info;
                if (!folivo::ABM_GetObjectFileInfo(workspace_, position, &info)) continue;
                bytes = std::min<DWORD>(info.dwSize, sizeof info);
                data = static_cast<BYTE*>(std::malloc(bytes));
                if (data) std::memcpy(data, &info, bytes);
            } else {
                data = static_cast<BYTE*>(std::malloc(bytes));
                if (data &&
                    !folivo::ABM_GetObjectValue(workspace_, position, AlbumKeyName(key), data, &bytes)) {
                    std::free(data);
                    continue;
                }
            }
            // Running out of memory gives up the whole block, whereas a value that merely cannot
            // be read is left out.
            if (!data) {
                FreeItemTransferBlock(records);
                return nullptr;
            }
            records[i].cbData[key] = bytes;
            records[i].pData[key] = data;
        }
    }
    return records;
}

// Gathers the selected items at the target in their album order and rewrites the selection with
// their new indexes. Indexes outside the album are dropped.
int CAlbumStore::MoveItems(std::vector<int>* selection, int target) {
    if (!selection) return 0;
    const int count = GetItemCount();
    // The moves below assume each item once, in ascending order: a selection made in another order would
    // otherwise move the wrong items.
    std::vector<int> sorted;
    for (int i : *selection) {
        if (i >= 0 && i < count) sorted.push_back(i);
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::deque<int> moved;
    if (target < 0 || target >= count) {
        int last = count - 1;
        // Works from the last item down, so a move shifts none of the items still waiting. With 5
        // items, selection 1 and 3 and target -1, item 3 goes to 4, then item 1 to 3, and the
        // selection becomes 3 and 4.
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
            folivo::ABM_MoveThumbnail(workspace_, *it + 1, last + 1);
            moved.push_front(last--);
        }
    } else {
        std::vector<int> before, after;
        // Items up to the target move towards the end and are taken from the highest down; later
        // ones move towards the front and are taken from the lowest up. Either way a move leaves
        // the indexes still to be used unchanged. For 0, 1 and 4 with target 2 the moves are 1 to
        // 2, 0 to 1 and 4 to 3, giving 1, 2 and 3.
        for (int i : sorted) (i <= target ? before : after).push_back(i);
        int t = target;
        for (size_t k = before.size(); k-- > 0;) {
            folivo::ABM_MoveThumbnail(workspace_, before[k] + 1, t + 1);
            moved.push_front(t);
            if (k != 0) --t;
        }
        // If items from before the target already occupy it, the later ones start one place
        // behind; otherwise the first of them takes the target itself.
        t = before.empty() ? target : target + 1;
        for (size_t k = 0; k < after.size(); ++k) {
            folivo::ABM_MoveThumbnail(workspace_, after[k] + 1, t + 1);
            moved.push_back(t);
            if (k + 1 != after.size()) ++t;
        }
    }
    selection->assign(moved.begin(), moved.end());
    modified_ = 1;
    return 1;
}

// Does not check the index; the callers do, or have it from the database. The path is terminated
// by hand in case the stored field is full.
bool CAlbumStore::ReadItemImage(int index, CAlbumImage* image) {
    std::memset(image, 0, sizeof *image);
    DWORD bytes = sizeof *image;
    if (!folivo::ABM_GetObjectValue(workspace_, index + 1, folivo::kKeyFileName, image, &bytes)) return false;
    image->szPath[sizeof image->szPath - 1] = 0;
    return true;
}

// An item without a stored description gets one made from its file name, and this read writes it
// back to the workspace without setting the modified flag.
int CAlbumStore::GetDescription(int index, char16_t* buffer, int length) {
    if (!InRange(index)) return 0;
    char stored[kDescriptionBytes]{};
    DWORD bytes = sizeof stored;
    std::u16string description;
    if (folivo::ABM_GetObjectValue(workspace_, index + 1, folivo::kKeyDescription, stored, &bytes) &&
        bytes > 0) {
        description = FromAlbumText(stored, bytes);
    } else {
        CAlbumImage image;
        if (!ReadItemImage(index, &image)) return 0;
        description = BaseNameOf(FromAlbumText(image.szPath, sizeof image.szPath));
        const std::string text = CutText(ToAlbumText(description), kDescriptionKept);
        char field[kDescriptionBytes]{};
        std::memcpy(field, text.data(), text.size());
        WriteValue(workspace_, index + 1, kKeyIndexDescription, field, sizeof field);
    }
    // An empty description reports 0 and not 1 for the terminator, so a caller asking for the size
    // cannot tell it from an invalid index.
    if (!buffer) return description.empty() ? 0 : static_cast<int>(description.size()) + 1;
    CopyToBuffer(description, buffer, length);
    return length;
}

int CAlbumStore::GetFilePath(int index, char16_t* buffer, int length) {
    if (!InRange(index)) return 0;
    CAlbumImage image;
    if (!ReadItemImage(index, &image)) return 0;
    const std::u16string path = FromAlbumText(image.szPath, sizeof image.szPath);
    if (!buffer) return static_cast<int>(path.size()) + 1;
    CopyToBuffer(path, buffer, length);
    return length;
}

// Null stores an empty description. Text beyond 258 bytes is cut at a character boundary.
int CAlbumStore::SetDescription(int index, const char16_t* text) {
    if (!InRange(index)) return 0;
    modified_ = 1;
    const std::string description = CutText(ToAlbumText(text ? text : u""), kDescriptionKept);
    char field[kDescriptionBytes]{};
    std::memcpy(field, description.data(), description.size());
    return WriteValue(workspace_, index + 1, kKeyIndexDescription, field, sizeof field) ? 1 : 0;
}

int CAlbumStore::AcceptItems(const void*, const void*) {
    return 1;
}

// The caller owns the structure and deletes it. As with the other uses of this call, dwSize is
// filled in before the database sees it.
ItemFileInfo* CAlbumStore::GetFileInfo(int index) {
    if (!InRange(index)) return nullptr;
    auto* info = new (std::nothrow) ItemFileInfo{};
    if (!info) return nullptr;
    info->dwSize = sizeof *info;
    if (!folivo::ABM_GetObjectFileInfo(workspace_, index + 1, info)) {
        delete info;
        return nullptr;
    }
    return info;
}

HGLOBAL CAlbumStore::GetThumbnail(int index) {
    if (!InRange(index)) return nullptr;
    return folivo::ABM_GetThumbnail(workspace_, index + 1);
}

// Stores a copy of the picture scaled to the thumbnail box on white; only that copy is freed here,
// and the given picture stays with the caller.
int CAlbumStore::SetThumbnail(int index, HGLOBAL picture) {
    if (!InRange(index)) return 0;
    HGLOBAL thumb = DibFitToBox(picture, kThumbnailSize, kThumbnailSize, kWhite, 1);
    if (!thumb) return 0;
    const void* bits = GlobalLock(thumb);
    WriteValue(workspace_, index + 1, kKeyIndexThumbnail, bits, static_cast<DWORD>(GlobalSize(thumb)));
    GlobalUnlock(thumb);
    GlobalFree(thumb);
    ItemFileInfo info{};
    info.dwSize = sizeof info;
    char16_t path[260];
    struct _stat st {};
    // The file's present size and time are stored with the picture. RefreshItem compares exactly
    // these two, so an outdated pair would make it replace this thumbnail with one made from the
    // file.
    if (folivo::ABM_GetObjectFileInfo(workspace_, index + 1, &info) && GetFilePath(index, path, 260) &&
        IsReadableFile(path) && _wstat(path, &st) == 0) {
        info.dwFileSize = static_cast<DWORD>(st.st_size);
        info.dwModifiedTime = static_cast<DWORD>(st.st_modified);
        WriteValue(workspace_, index + 1, kKeyIndexFileInfo, &info, sizeof info);
    }
    modified_ = 1;
    return 1;
}

// Compares the file's size and time with the stored ones and makes a new thumbnail when either
// differs. Returns 1 if the item was updated, 0 if it is current or could not be examined.
int CAlbumStore::RefreshItem(int index) {
    ItemFileInfo stored{};
    stored.dwSize = sizeof stored;
    CAlbumImage image;
    if (!folivo::ABM_GetObjectFileInfo(workspace_, index + 1, &stored) || !ReadItemImage(index, &image))
        return 0;
    struct _stat st {};
    if (_stat(image.szPath, &st) != 0) return 0;
    const DWORD size = static_cast<DWORD>(st.st_size);
    const time_t now = static_cast<time_t>(st.st_modified);
    if (size == stored.dwFileSize &&
        LocalTimeText(now) == LocalTimeText(static_cast<time_t>(stored.dwModifiedTime)))
        return 0;
    // The thumbnail is made with a working copy, so the failure branch below can still write the
    // stored information with just size and time replaced.
    ItemFileInfo info = stored;
    HGLOBAL thumb = MakeItemThumbnail(&image, &info);
    if (thumb) {
        WriteValue(workspace_, index + 1, kKeyIndexFileName, &image, sizeof image);
        WriteValue(workspace_, index + 1, kKeyIndexFileInfo, &info, sizeof info);
        const void* bits = GlobalLock(thumb);
        WriteValue(workspace_, index + 1, kKeyIndexThumbnail, bits, static_cast<DWORD>(GlobalSize(thumb)));
        GlobalUnlock(thumb);
        GlobalFree(thumb);
    } else {
        // No thumbnail could be made, so the old one stays. Recording the new size and time keeps
        // the next check from trying again until the file changes once more.
        stored.dwFileSize = size;
        stored.dwModifiedTime = static_cast<DWORD>(now);
        WriteValue(workspace_, index + 1, kKeyIndexFileInfo, &stored, sizeof stored);
    }
    return 1;
}

// Drops items whose files can no longer be read and refreshes the changed ones. The album is saved
// here, but only if something changed.
int CAlbumStore::Validate() {
    bool changed = false;
    // Runs from the end so that a removal does not shift the items still to be checked.
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        char16_t path[260]{};
        GetFilePath(i, path, 260);
        if (!IsReadableFile(path)) {
            changed |= RemoveItem(i, 0) != 0;
        } else if (RefreshItem(i)) {
            changed = true;
        }
    }
    if (!changed) return 0;
    Save();
    // Set after the save as well, so IsModified still reports the change to the caller.
    modified_ = 1;
    return 1;
}

// Searches from the end, so the last of several matching items is found. Letter case is ignored.
int CAlbumStore::FindFile(const char16_t* path) {
    if (!path) return -1;
    const std::u16string_view wanted(path);
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        char16_t item[260]{};
        if (GetFilePath(i, item, 260) && platform::base::equalsNoCase(item, wanted)) return i;
    }
    return -1;
}

int CAlbumStore::SetModified(int flag) {
    const int previous = modified_;
    modified_ = flag;
    return previous;
}

int CAlbumStore::IsModified() const {
    return modified_;
}

int CAlbumStore::GetSelection(int* buffer, int length) {
    if (!buffer || length < 1) return static_cast<int>(selection_.size());
    // Removing items or loading without reset can leave more selected entries than items, so the
    // item count limits the copy too: 5 entries, 3 items and room for 10 give 3.
    const int n = std::min({length, static_cast<int>(selection_.size()), GetItemCount()});
    std::copy_n(selection_.begin(), n, buffer);
    return n;
}

// Keeps at most as many entries as the album has items but does not check the values themselves. A
// null pointer or a count below 1 clears the selection.
int CAlbumStore::SetSelection(const int* indexes, int count) {
    selection_.clear();
    if (indexes && count >= 1) {
        const int n = std::min(count, GetItemCount());
        selection_.assign(indexes, indexes + n);
    }
    return 1;
}

int CAlbumStore::GetAnchorIndex() const {
    return anchor_;
}

int CAlbumStore::SetAnchorIndex(int index) {
    const int count = GetItemCount();
    // As unsigned numbers negative indexes become very large, so one comparison catches both ends.
    // With 4 items, -1 and 9 both give 3; in an empty album the result is -1.
    anchor_ = static_cast<unsigned>(index) >= static_cast<unsigned>(count) ? count - 1 : index;
    return 1;
}

// Limited again when read, because items may have gone since the caret was set. GetAnchorIndex
// returns its value as stored.
int CAlbumStore::GetCaretIndex() {
    const int count = GetItemCount();
    return static_cast<unsigned>(caret_) >= static_cast<unsigned>(count) ? count - 1 : caret_;
}

int CAlbumStore::SetCaretIndex(int index) {
    const int count = GetItemCount();
    caret_ = static_cast<unsigned>(index) >= static_cast<unsigned>(count) ? count - 1 : index;
    return 1;
}

int CAlbumStore::IsSelected(int index) {
    if (!InRange(index)) return 0;
    return std::find(selection_.begin(), selection_.end(), index) != selection_.end() ? 1 : 0;
}

}  // namespace hubvane
