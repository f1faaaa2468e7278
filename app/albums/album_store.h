// One album file (".abm") of the album database: its items (media files with their file reference, file
// information, description and thumbnail), the selection kept with it and the flags the managers set.
//
// Every store of a collection shares the collection's one workspace; a store's operations act on whatever
// album the workspace holds, so callers Load a store before working on it and Save it when it changed.
// Item indexes count from 0 (the database counts from 1). Index results are -1 on failure, others 0 or
// null.
#pragma once

#include <string>
#include <vector>

#include "platform/folivo/folivo.h"
#include "platform/win32/windef.h"

namespace hubvane {

using platform::folivo::CAlbumImage;
using platform::folivo::ItemFileInfo;

// The four values of an item in key-table order.
enum AlbumKeyIndex {
    kKeyIndexFileName,
    kKeyIndexFileInfo,
    kKeyIndexDescription,
    kKeyIndexThumbnail,
    kKeyCount
};

// The key table handed to the database when a workspace opens: FILENAME (264 bytes), FIELINFORMITION
// (240), THUMBDESCRIPTION (260), THUMBDIB (picture).
const platform::folivo::AlbumKeyEntry* AlbumKeyTable();
const char* AlbumKeyName(int keyIndex);

// An item's values for copying between albums: a byte count and a heap block per key (count 0: no such
// value, null data).
struct ItemTransferRecord {
    DWORD cbData[kKeyCount];
    BYTE* pData[kKeyCount];
};
// CopyItems' answer points at the first record; the record count is the 32-bit word just before it.
// Frees the data blocks of every record and the block itself; null does nothing.
void FreeItemTransferBlock(ItemTransferRecord* records);
// The record count of a block CopyItems returned.
DWORD ItemTransferCount(const ItemTransferRecord* records);

class IAlbumStore {
  public:
    virtual ~IAlbumStore() = default;
    virtual int Load(int reset) = 0;
    virtual int Unload() = 0;
    virtual int Save() = 0;
    virtual int GetPath(char16_t* buffer, int length) = 0;
    virtual int GetName(char16_t* buffer, int length) = 0;
    virtual int SetName(const char16_t* name) = 0;
    virtual int SetBuiltIn(int flag) = 0;
    virtual int IsBuiltIn() = 0;
    virtual int GetItemCount() = 0;
    virtual int InsertTransferItem(int index, const ItemTransferRecord* record, int* existing) = 0;
    virtual int InsertFile(int index, const char16_t* path, int* existing) = 0;
    virtual int RemoveItem(int index, int flag) = 0;
    virtual ItemTransferRecord* CopyItems(const std::vector<int>& indexes) = 0;
    virtual int MoveItems(std::vector<int>* selection, int target) = 0;
    virtual int GetDescription(int index, char16_t* buffer, int length) = 0;
    virtual int GetFilePath(int index, char16_t* buffer, int length) = 0;
    virtual int SetDescription(int index, const char16_t* text) = 0;
    virtual int AcceptItems(const void* first, const void* second) = 0;
    virtual ItemFileInfo* GetFileInfo(int index) = 0;
    virtual HGLOBAL GetThumbnail(int index) = 0;
    virtual int SetThumbnail(int index, HGLOBAL picture) = 0;
    virtual int Validate() = 0;
    virtual int FindFile(const char16_t* path) = 0;
};

class CAlbumStore : public IAlbumStore {
  public:
    // The path is kept as given; without a name the display name is the path's file name without its
    // folder and extension.
    explicit CAlbumStore(const char16_t* path, const char16_t* name = nullptr);
    // Frees what the store holds; saves and unloads nothing.
    ~CAlbumStore() override = default;

    // Fails without a workspace or path. Loads the file when it is readable, else starts an empty album.
    // With `reset` the selection becomes item 0 (anchor and caret 0), or empty when there are no items.
    int Load(int reset) override;
    int Unload() override;
    int Save() override;
    // Null buffer: the length + 1; else the text cut to the buffer, and 0.
    int GetPath(char16_t* buffer, int length) override;
    int GetName(char16_t* buffer, int length) override;
    int SetName(const char16_t* name) override;
    int SetBuiltIn(int flag) override;
    int IsBuiltIn() override;
    int GetItemCount() override;
    // A new item from another album's record (its FILENAME, then its other values). The index of the new
    // item, or of the item that already refers to the file (with *existing set; that item is refreshed).
    int InsertTransferItem(int index, const ItemTransferRecord* record, int* existing) override;
    // A readable file at the index (outside 0..count-1: at the end); the database makes its file
    // information and thumbnail, the store its description (the file's base name). An already present file
    // answers its index with *existing set, and is refreshed.
    int InsertFile(int index, const char16_t* path, int* existing) override;
    // The flag goes to the database as given (1 deletes the item's file of a fixed album).
    int RemoveItem(int index, int flag) override;
    // The items' values as a transfer block (see FreeItemTransferBlock); null for an empty list.
    ItemTransferRecord* CopyItems(const std::vector<int>& indexes) override;
    // Moves the selected items to the target (outside 0..count-1: the end), those before it ending at it in
    // their old order and those after it directly behind; the selection becomes their new indexes.
    int MoveItems(std::vector<int>* selection, int target) override;
    // The description (the file's base name when it has none yet, which is then stored). Null buffer: 0
    // when empty, else the length + 1; otherwise the text cut to the buffer, and `length`.
    int GetDescription(int index, char16_t* buffer, int length) override;
    int GetFilePath(int index, char16_t* buffer, int length) override;
    // At most 258 bytes of 8-bit text are kept.
    int SetDescription(int index, const char16_t* text) override;
    int AcceptItems(const void* first, const void* second) override;
    // A new record the caller deletes (delete), or null.
    ItemFileInfo* GetFileInfo(int index) override;
    // A new packed DIB the caller frees, or null.
    HGLOBAL GetThumbnail(int index) override;
    // The picture fitted into 50 x 50 becomes the thumbnail; the stored file size and time are updated.
    // The caller keeps its picture.
    int SetThumbnail(int index, HGLOBAL picture) override;
    // Removes items whose files are gone and refreshes the others, last to first; saves when anything
    // changed and answers 1 then.
    int Validate() override;
    // The highest index whose file path equals the path (letter case ignored), or -1.
    int FindFile(const char16_t* path) override;

    int SetModified(int flag);
    int IsModified() const;
    // Null buffer or length below 1: the number of selected indexes; else copies the first
    // min(length, selection, item count) and answers that number.
    int GetSelection(int* buffer, int length);
    int SetSelection(const int* indexes, int count);
    int GetAnchorIndex() const;
    int SetAnchorIndex(int index);
    int GetCaretIndex();
    int SetCaretIndex(int index);
    int IsSelected(int index);

    void SetHandle(int workspace);
    int GetHandle() const { return workspace_; }
    // Rebuilds the item's file information and thumbnail when its file's size or modification second
    // changed; 1 when it did.
    int RefreshItem(int index);

  private:
    bool InRange(int index);
    std::string AlbumPath() const;
    // The item's stored file reference; false when it cannot be read.
    bool ReadItemImage(int index, CAlbumImage* image);
    int InsertedAt(int result, int* existing);

    std::u16string name_;
    std::u16string path_;
    int workspace_ = -1;
    int builtIn_ = 0;
    int modified_ = 0;
    std::vector<int> selection_;
    int anchor_ = -1;
    int caret_ = -1;
};

}  // namespace hubvane
