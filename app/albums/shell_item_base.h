// The shared base of the shell browsing views: item-id list operations (each id starts with its 16-bit
// byte count, a zero count ends the list) on lists in task memory, and the stand-alone file helpers the
// views and the thumbnail view share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hubvane {

// One id of an item-id list: its byte count (the count field included) and its bytes.
struct ShellItemId {
    uint16_t cb;
    uint8_t abID[1];
};
// An item-id list: ids back to back, a 2-byte zero count at the end.
struct ItemIdList {
    ShellItemId mkid;
};

class CShellItemBase {
  public:
    CShellItemBase() = default;
    virtual ~CShellItemBase() = default;
    CShellItemBase(const CShellItemBase&) = delete;
    CShellItemBase& operator=(const CShellItemBase&) = delete;

    // The id after `id` (id plus its byte count).
    static const ItemIdList* NextId(const ItemIdList* id);
    // Bytes including the terminator; null → 0, an empty list → 2.
    static uint32_t ListSize(const ItemIdList* list);
    // Number of ids; null or empty → 0.
    static int CountIds(const ItemIdList* list);
    // A list from outside (a drop, the clipboard): its size when `available` bytes hold a whole list whose
    // every id counts at least its own count field; 0 otherwise. Only lists that pass go to the rest.
    static uint32_t CheckedListSize(const void* bytes, size_t available);

    // The lists below are task memory of this base, freed with FreeList; null when allocation fails.
    ItemIdList* DuplicateList(const ItemIdList* list) const;
    // i = 0 or 1: the first id; i > 1: the i-th id counting from 1, the last id when the list is shorter.
    ItemIdList* CopyId(const ItemIdList* list, int i) const;
    // The first n ids; n = 0 or an empty list → null.
    ItemIdList* FirstIds(const ItemIdList* list, int n) const;
    // The ids of a (may be null) followed by those of b.
    ItemIdList* ConcatLists(const ItemIdList* a, const ItemIdList* b) const;
    void FreeList(ItemIdList* list) const;
    // The first ListSize(a) bytes are equal; a null list → false.
    static bool SameListBytes(const ItemIdList* a, const ItemIdList* b);
};

// The program's file path cut after its last backslash into `buffer` (size units); the pointer to the
// end of the text, null when the path is empty or has no backslash.
char16_t* GetModuleFolder(char16_t* buffer, uint32_t size);
// Size of the file opened for reading; 0 when it cannot be opened.
uint64_t GetFileSize64(const char16_t* path);
// True when the text contains any of \ / : * ? " < > |.
bool HasInvalidNameChar(const char16_t* text);

}  // namespace hubvane
