// Data directory of the driver: "language.dat", the default picture and five cached image slots
// in the driver's own image format, every file guarded by magic numbers and a CRC-32.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace driver::core {

inline constexpr int32_t kLanguageDataSize = 2592;
inline constexpr int32_t kVbmHeaderSize = 60;
inline constexpr int32_t kFileStoreSlots = 5;
inline constexpr int32_t kDefaultImageWidth = 128;
inline constexpr int32_t kDefaultImageHeight = 96;
inline constexpr int32_t kDefaultImageBytes = 36864;    // 128 x 96, three full planes
inline constexpr int32_t kMaxImageFileData = 33554432;  // pictures one effect may hold in all
inline constexpr int32_t kLanguageNameCount = 32;
inline constexpr int32_t kLanguageNameUnits = 16;

// Slots; the same numbers are the effect kinds of GetDefaultImage.
enum FileStoreSlot : int32_t {
    kSlotLogo = 0,
    kSlotStyles = 1,
    kSlotBackground = 2,
    kSlotBackgroundHelp = 3,
    kSlotAttribute = 4,
};

// Header of an image file; all words little-endian.
struct VbmHeader {
    char magic[8];  // "VIVR_IMG"
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t count1;
    uint32_t width1;
    uint32_t height1;
    uint32_t dataSize;
    uint32_t crc;
    uint32_t type1;
    uint32_t count2;
    uint32_t width2;
    uint32_t height2;
    uint32_t type2;
};
static_assert(sizeof(VbmHeader) == kVbmHeaderSize);

// Bits per pixel of an image-file pixel type code (0 for unknown codes).
int32_t VbmBitsPerPixel(uint32_t type);

// Results: 0 ok, 1 file missing, unreadable or invalid, 2 out of memory, 10 bad argument or no directory.
class CFileStore {
  public:
    CFileStore();
    ~CFileStore();
    CFileStore(const CFileStore&) = delete;
    CFileStore& operator=(const CFileStore&) = delete;

    // Sets the data directory (no trailing separator), then loads the language data and the default
    // picture; a missing default picture is replaced by a mid-grey one.
    int32_t SetDirectory(const WCHAR* path);
    int32_t LoadLanguageData();
    int32_t LoadDefaultImage();

    // The default picture for kinds 1 and 4, else null.
    BYTE* GetDefaultImage(int32_t kind) const;
    // Entry count of kind 1 or 4 from the language data, else -1.
    int32_t GetEntryCount(int32_t kind) const;
    // Entry table of kind 1 (512 bytes) or 4 (1024 bytes) inside the language data, else null.
    const BYTE* GetEntryTable(int32_t kind) const;

    // Reads the slot's file (slot 4: attribute picture `index` of the language data) into the slot.
    int32_t LoadImageFile(int32_t slot, int32_t index);
    // Writes slot 0 (logo, type 6) or slot 2 (background, type 1) and drops the cached copy.
    int32_t SaveImageFile(int32_t slot, const BYTE* data, int32_t width, int32_t height);
    int32_t FreeImage(int32_t slot);
    // Picture `index` of part 1 (part 0) or part 2 (non-zero) of a loaded slot, else null.
    BYTE* GetSubImage(int32_t slot, int32_t part, int32_t index) const;
    int32_t GetImageInfo(int32_t slot, int32_t part, int32_t* count, int32_t* width, int32_t* height,
                         int32_t* pixelType) const;

    BYTE* GetSlotData(int32_t slot) const;
    const BYTE* GetSlotHeader(int32_t slot) const;

    const WCHAR* Directory() const { return dataDirectory; }
    // Image files that were there but refused by LoadImageFile (foreign, short or damaged).
    int32_t RefusedFiles() const { return refusedFiles; }

  private:
    int32_t AllocSlot(int32_t slot, uint32_t size);
    // Directory + name in a fresh pool buffer (directory plus 40 characters); null when out of memory.
    WCHAR* MakePath(const char16_t* name) const;

    WCHAR* dataDirectory;
    BYTE languageData[kLanguageDataSize];
    BYTE* defaultImage;
    BYTE* slotImages[kFileStoreSlots];
    BYTE slotHeaders[kFileStoreSlots][kVbmHeaderSize];
    int32_t refusedFiles = 0;
};

}  // namespace driver::core
