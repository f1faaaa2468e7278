// Loading and saving of the driver's data files. Every size and count read from a file is checked
// before it is used: files in the data directory are outside input.
#include "driver/media/file_store.h"

#include <cstring>

#include "driver/media/crc32.h"
#include "driver/media/kernel_file.h"
#include "driver/media/pool_alloc.h"
#include "platform/base/utf16.h"

namespace driver::core {

namespace {

constexpr char kLanguageMagic[8] = {'V', 'I', 'V', 'R', '_', 'D', 'A', 'T'};
constexpr char kImageMagic[8] = {'V', 'I', 'V', 'R', '_', 'I', 'M', 'G'};
constexpr int32_t kPathExtra = 40;
constexpr size_t kMaxDirectoryUnits = 1024;
constexpr size_t kCrcOffset = 36;  // of the image header
constexpr size_t kLanguageCrcOffset = 28;
constexpr size_t kLanguageCount4Offset = 20;
constexpr size_t kLanguageCount1Offset = 24;
constexpr size_t kLanguageTable4Offset = 32;
// The table at 32 has the 1024 bytes up to here, and the names have the 1024 bytes up to the
// second table at 2080.
constexpr size_t kLanguageNamesOffset = 1056;
constexpr size_t kLanguageTable1Offset = 2080;

uint32_t ReadLE32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLE32(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

VbmHeader ParseHeader(const BYTE* raw) {
    VbmHeader h;
    std::memcpy(h.magic, raw, 8);
    // Fills version and the twelve fields after it in one run, so VbmHeader must keep these 13
    // 32-bit fields adjacent and in file order.
    uint32_t* words = &h.version;
    for (int i = 0; i < 13; ++i) words[i] = ReadLE32(raw + 8 + 4 * i);
    return h;
}

// CRC of the header with its checksum field taken as 0, continued over the data.
uint32_t ImageCrc(const BYTE* rawHeader, const BYTE* data, uint32_t dataSize) {
    // Works on a copy because LoadImageFile passes the slot's kept header, whose stored checksum
    // must survive.
    BYTE copy[kVbmHeaderSize];
    std::memcpy(copy, rawHeader, kVbmHeaderSize);
    WriteLE32(copy + kCrcOffset, 0);
    uint32_t crc = Crc32Update(copy, kVbmHeaderSize, 0);
    return Crc32Update(data, dataSize, crc);
}

// Bytes of pixel data the header's parts describe, or -1 when they overflow the limit.
int64_t DescribedBytes(const VbmHeader& h) {
    auto part = [](uint32_t count, uint32_t w, uint32_t hgt, uint32_t type) -> int64_t {
        if (count == 0) return 0;
        // Each factor is bounded first so that the product cannot overflow 64 bits.
        if (count > static_cast<uint32_t>(kMaxImageFileData) || w > 65535 || hgt > 65535) return -1;
        int64_t bits = static_cast<int64_t>(count) * w * hgt * VbmBitsPerPixel(type);
        // Only whole bytes are accepted: 2 x 1 pixels of type 3 are 24 bits and give 3 bytes,
        // while a single such pixel has 12 bits and is refused.
        if (bits % 8 != 0) return -1;
        return bits / 8;
    };
    int64_t a = part(h.count1, h.width1, h.height1, h.type1);
    int64_t b = part(h.count2, h.width2, h.height2, h.type2);
    if (a < 0 || b < 0 || a + b > kMaxImageFileData) return -1;
    return a + b;
}

}  // namespace

int32_t VbmBitsPerPixel(uint32_t type) {
    switch (type) {
        case 0:
        case 6:
            return 32;
        case 1:
        case 5:
        case 8:
            return 24;
        case 2:
        case 4:
            return 16;
        case 3:
            return 12;
        case 7:
            return 20;
        default:
            // An unknown type counts as 0 bits, so a part of that type adds nothing to
            // DescribedBytes.
            return 0;
    }
}

CFileStore::CFileStore() : dataDirectory(nullptr), defaultImage(nullptr) {
    // Zeroed language data makes GetEntryCount report 0 entries before any directory is set.
    std::memset(languageData, 0, sizeof languageData);
    for (int i = 0; i < kFileStoreSlots; ++i) slotImages[i] = nullptr;
    std::memset(slotHeaders, 0, sizeof slotHeaders);
}

CFileStore::~CFileStore() {
    PoolFree(dataDirectory);
    PoolFree(defaultImage);
    for (BYTE* p : slotImages) PoolFree(p);
}

// Joins directory and name into a new zeroed block, which supplies the terminator; the caller
// releases it with PoolFree. The directory must be set, as callers check beforehand. Null means
// the name exceeds kPathExtra units or memory ran out. The name brings its own leading backslash.
WCHAR* CFileStore::MakePath(const char16_t* name) const {
    size_t dirLen = platform::base::u16len(dataDirectory);
    size_t nameLen = platform::base::u16len(name);
    if (nameLen > static_cast<size_t>(kPathExtra)) return nullptr;
    auto* path = static_cast<WCHAR*>(PoolAllocZeroed((dirLen + kPathExtra + 1) * sizeof(WCHAR)));
    if (path == nullptr) return nullptr;
    std::memcpy(path, dataDirectory, dirLen * sizeof(WCHAR));
    std::memcpy(path + dirLen, name, nameLen * sizeof(WCHAR));
    return path;
}

int32_t CFileStore::SetDirectory(const WCHAR* path) {
    if (path == nullptr) return 10;
    // The old directory goes before the new one is checked, so an over-long path or a failed
    // allocation leaves the store without a directory.
    PoolFree(dataDirectory);
    dataDirectory = nullptr;
    // The scan stops one unit past the limit, which is enough to tell a path of 1024 units, still
    // accepted, from a longer one.
    size_t len = platform::base::u16len(path, kMaxDirectoryUnits + 1);
    if (len > kMaxDirectoryUnits) return 10;
    auto* copy = static_cast<WCHAR*>(PoolAllocZeroed((len + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return 2;
    std::memcpy(copy, path, len * sizeof(WCHAR));
    dataDirectory = copy;

    if (LoadLanguageData() != 0) {
        // A failed load may leave file content in languageData; zero counts keep GetEntryCount
        // from reporting its entries.
        WriteLE32(languageData + kLanguageCount4Offset, 0);
        WriteLE32(languageData + kLanguageCount1Offset, 0);
    }
    if (LoadDefaultImage() != 0) {
        PoolFree(defaultImage);
        defaultImage = static_cast<BYTE*>(PoolAllocZeroed(kDefaultImageBytes));
        if (defaultImage == nullptr) return 2;
        // Without a usable file the default picture becomes uniform mid-grey, so after a result of
        // 0 GetDefaultImage has a picture to return for its two kinds.
        std::memset(defaultImage, 128, kDefaultImageBytes);
    }
    return 0;
}

int32_t CFileStore::LoadLanguageData() {
    if (dataDirectory == nullptr) return 10;
    WCHAR* path = MakePath(u"\\language.dat");
    if (path == nullptr) return 2;
    KernelFile file;
    KernelFileInit(&file);
    int32_t result = 1;
    if (KernelFileOpenRead(&file, path) == 0) {
        bool ok = KernelFileRead(&file, languageData, kLanguageDataSize) == 0;
        KernelFileClose(&file);
        if (ok && std::memcmp(languageData, kLanguageMagic, 8) == 0 && ReadLE32(languageData + 8) == 1 &&
            ReadLE32(languageData + 12) == 0 && ReadLE32(languageData + 16) == 1) {
            uint32_t stored = ReadLE32(languageData + kLanguageCrcOffset);
            // The checksum was computed with its own field as 0, so the field is cleared for the
            // calculation and then put back, leaving the block as it was read.
            WriteLE32(languageData + kLanguageCrcOffset, 0);
            uint32_t crc = Crc32Update(languageData, kLanguageDataSize, 0);
            WriteLE32(languageData + kLanguageCrcOffset, stored);
            if (crc == stored) result = 0;
        }
    }
    KernelFileDone(&file);
    PoolFree(path);
    return result;
}

int32_t CFileStore::LoadDefaultImage() {
    if (dataDirectory == nullptr) return 10;
    WCHAR* path = MakePath(u"\\defaulti.vbm");
    if (path == nullptr) return 2;
    PoolFree(defaultImage);
    defaultImage = nullptr;

    KernelFile file;
    KernelFileInit(&file);
    int32_t result = 1;
    BYTE raw[kVbmHeaderSize];
    if (KernelFileOpenRead(&file, path) == 0) {
        bool headerOk = KernelFileRead(&file, raw, kVbmHeaderSize) == 0;
        VbmHeader h = ParseHeader(raw);
        // The header must describe exactly one picture of the fixed size and no second part,
        // because the buffer and the read below use kDefaultImageBytes rather than a size from the
        // file.
        headerOk = headerOk && std::memcmp(h.magic, kImageMagic, 8) == 0 && h.version == 1 &&
                   h.reserved0 == 0 && h.count1 == 1 && h.width1 == kDefaultImageWidth &&
                   h.height1 == kDefaultImageHeight &&
                   h.dataSize == static_cast<uint32_t>(kDefaultImageBytes) && h.type1 == 5 && h.count2 == 0 &&
                   h.width2 == 0 && h.height2 == 0 && h.type2 == 0;
        if (!headerOk) {
            KernelFileClose(&file);
        } else {
            BYTE* data = static_cast<BYTE*>(PoolAllocZeroed(kDefaultImageBytes));
            if (data == nullptr) {
                KernelFileClose(&file);
                result = 2;
            } else if (KernelFileRead(&file, data, kDefaultImageBytes) != 0) {
                PoolFree(data);
                KernelFileClose(&file);
            } else if (KernelFileClose(&file) != 0) {
                defaultImage = data;  // the picture stays, the load still counts as failed
            } else if (ImageCrc(raw, data, kDefaultImageBytes) != h.crc) {
                PoolFree(data);
            } else {
                defaultImage = data;
                result = 0;
            }
        }
    }
    KernelFileDone(&file);
    PoolFree(path);
    return result;
}

// The picture stays owned by the store, and the next SetDirectory or LoadDefaultImage frees it, so
// the pointer must not be kept across those calls.
BYTE* CFileStore::GetDefaultImage(int32_t kind) const {
    return (kind == kSlotStyles || kind == kSlotAttribute) ? defaultImage : nullptr;
}

int32_t CFileStore::GetEntryCount(int32_t kind) const {
    // Count and table must be picked alike: attributes use the count at 20 with the table at 32,
    // styles the count at 24 with the table at 2080.
    if (kind == kSlotAttribute) return static_cast<int32_t>(ReadLE32(languageData + kLanguageCount4Offset));
    if (kind == kSlotStyles) return static_cast<int32_t>(ReadLE32(languageData + kLanguageCount1Offset));
    return -1;
}

const BYTE* CFileStore::GetEntryTable(int32_t kind) const {
    if (kind == kSlotAttribute) return languageData + kLanguageTable4Offset;
    if (kind == kSlotStyles) return languageData + kLanguageTable1Offset;
    return nullptr;
}

int32_t CFileStore::AllocSlot(int32_t slot, uint32_t size) {
    if (slot < 0 || slot >= kFileStoreSlots) return 10;
    // The old picture is released before the new block is requested, so on result 2 the slot is
    // empty. The header in slotHeaders is not touched here.
    PoolFree(slotImages[slot]);
    slotImages[slot] = static_cast<BYTE*>(PoolAllocZeroed(size));
    return slotImages[slot] == nullptr ? 2 : 0;
}

int32_t CFileStore::LoadImageFile(int32_t slot, int32_t index) {
    if (dataDirectory == nullptr) return 10;
    // Name buffer: "\" + at most 16 characters of a language-data name.
    char16_t name[kLanguageNameUnits + 2] = {};
    // A trial allocation: when memory is short the call returns 2 here, before the slot's present
    // picture is dropped.
    WCHAR* path = MakePath(u"");
    if (path == nullptr) return 2;
    PoolFree(path);
    // Only the attribute slot takes an index other than 0, since it selects a name in the language
    // data. A refusal here leaves the old picture in place; after FreeImage below, every failure
    // has already cost it.
    if (index < 0 || (index != 0 && slot != kSlotAttribute) || slot < 0 || slot >= kFileStoreSlots) return 10;
    FreeImage(slot);

    switch (slot) {
        case kSlotLogo:
            // sizeof counts bytes including the terminator, here 14 units or 28 bytes, so name
            // must hold at least that many.
            std::memcpy(name, u"\\currlogo.vbm", sizeof(u"\\currlogo.vbm"));
            break;
        case kSlotStyles:
            return 1;
        case kSlotBackground:
            std::memcpy(name, u"\\currbgnd.vbm", sizeof(u"\\currbgnd.vbm"));
            break;
        case kSlotBackgroundHelp:
            std::memcpy(name, u"\\bgndhelp.vbm", sizeof(u"\\bgndhelp.vbm"));
            break;
        default: {
            if (index >= kLanguageNameCount) return 10;
            // The name comes from the language file: it must be terminated inside its entry and
            // must stay a plain file name inside the data directory.
            const BYTE* entry = languageData + kLanguageNamesOffset + 2 * kLanguageNameUnits * index;
            name[0] = u'\\';
            int32_t len = 0;
            for (; len < kLanguageNameUnits; ++len) {
                char16_t c = static_cast<char16_t>(entry[2 * len] | (entry[2 * len + 1] << 8));
                if (c == 0) break;
                if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return 1;
                name[1 + len] = c;
            }
            // A length of kLanguageNameUnits means that no terminator was found inside the entry,
            // and 0 that the entry is empty; neither names a file.
            if (len == 0 || len == kLanguageNameUnits) return 1;
            if ((len == 1 && name[1] == u'.') || (len == 2 && name[1] == u'.' && name[2] == u'.')) return 1;
            break;
        }
    }

    path = MakePath(name);
    if (path == nullptr) return 2;
    KernelFile file;
    KernelFileInit(&file);
    int32_t result = 1;
    // The header is read straight into the slot's own storage, where GetSubImage and GetImageInfo
    // parse it again. They look at slotImages first, so a header left without a picture is not
    // used by them.
    BYTE* raw = slotHeaders[slot];
    if (KernelFileOpenRead(&file, path) == 0) {
        bool ok = KernelFileRead(&file, raw, kVbmHeaderSize) == 0;
        VbmHeader h = ParseHeader(raw);
        ok = ok && std::memcmp(h.magic, kImageMagic, 8) == 0 && h.version == 1 && h.reserved0 == 0 &&
             h.dataSize != 0;
        // The parts must describe exactly the data that follows, within the per-effect limit.
        ok = ok && DescribedBytes(h) == static_cast<int64_t>(h.dataSize);
        if (!ok) {
            std::memset(raw, 0, kVbmHeaderSize);
            KernelFileClose(&file);
            // Counts files that opened but failed on header, length or checksum. A missing file, a
            // refused name, lack of memory or a failed close is not counted.
            ++refusedFiles;
        } else {
            // dataSize is within kMaxImageFileData by now, because it equals the result of
            // DescribedBytes, which gives -1 above that limit.
            int32_t a = AllocSlot(slot, h.dataSize);
            if (a != 0) {
                KernelFileClose(&file);
                result = a;
            } else if (KernelFileRead(&file, slotImages[slot], h.dataSize) != 0) {
                FreeImage(slot);
                KernelFileClose(&file);
                ++refusedFiles;
            } else if (KernelFileClose(&file) != 0) {
                result = 1;  // the data stays
            } else if (ImageCrc(raw, slotImages[slot], h.dataSize) != h.crc) {
                FreeImage(slot);
                ++refusedFiles;
            } else {
                result = 0;
            }
        }
    }
    KernelFileDone(&file);
    PoolFree(path);
    return result;
}

int32_t CFileStore::SaveImageFile(int32_t slot, const BYTE* data, int32_t width, int32_t height) {
    if (dataDirectory == nullptr || data == nullptr || width <= 0 || height <= 0) return 10;
    WCHAR* path = MakePath(u"");
    if (path == nullptr) return 2;
    PoolFree(path);
    // The slot is emptied even if the save is refused or fails later, and it is not refilled from
    // data; LoadImageFile has to run before the getters see the saved picture.
    if (FreeImage(slot) != 0) return 10;
    if (slot != kSlotLogo && slot != kSlotBackground) return 10;

    const uint32_t type = slot == kSlotLogo ? 6 : 1;
    // Logos take 32 bits per pixel and backgrounds 24, so the division is exact: a 640 x 480
    // background needs 921600 bytes, a logo of that size 1228800.
    int64_t size = static_cast<int64_t>(width) * VbmBitsPerPixel(type) * height / 8;
    if (size > kMaxImageFileData) return 10;

    BYTE raw[kVbmHeaderSize] = {};
    std::memcpy(raw, kImageMagic, 8);
    WriteLE32(raw + 8, 1);
    WriteLE32(raw + 20, 1);
    WriteLE32(raw + 24, static_cast<uint32_t>(width));
    WriteLE32(raw + 28, static_cast<uint32_t>(height));
    WriteLE32(raw + 32, static_cast<uint32_t>(size));
    WriteLE32(raw + 40, type);
    // Comes last because the checksum covers the other header fields. Those of the second part
    // stay 0, so on loading, DescribedBytes counts the first part alone.
    WriteLE32(raw + kCrcOffset, ImageCrc(raw, data, static_cast<uint32_t>(size)));

    path = MakePath(slot == kSlotLogo ? u"\\currlogo.vbm" : u"\\currbgnd.vbm");
    if (path == nullptr) return 2;
    KernelFile file;
    KernelFileInit(&file);
    int32_t result = 1;
    if (KernelFileOpenWrite(&file, path) == 0) {
        if (KernelFileWrite(&file, raw, kVbmHeaderSize) != 0 ||
            KernelFileWrite(&file, data, static_cast<uint32_t>(size)) != 0) {
            KernelFileClose(&file);
        } else {
            // The save counts as done only if the close succeeds too.
            result = KernelFileClose(&file) == 0 ? 0 : 1;
        }
    }
    KernelFileDone(&file);
    PoolFree(path);
    return result;
}

int32_t CFileStore::FreeImage(int32_t slot) {
    if (slot < 0 || slot >= kFileStoreSlots) return 10;
    PoolFree(slotImages[slot]);
    slotImages[slot] = nullptr;
    return 0;
}

// Returns a pointer into the slot's block, which the store owns; it is valid until the slot is
// loaded, saved, allocated or freed again. Any part other than 0 means the second one.
BYTE* CFileStore::GetSubImage(int32_t slot, int32_t part, int32_t index) const {
    if (dataDirectory == nullptr || index < 0 || slot == kSlotStyles || slot < 0 || slot >= kFileStoreSlots ||
        slotImages[slot] == nullptr) {
        return nullptr;
    }
    VbmHeader h = ParseHeader(slotHeaders[slot]);
    int64_t b1 = VbmBitsPerPixel(h.type1), b2 = VbmBitsPerPixel(h.type2);
    if (part == 0) {
        if (static_cast<uint32_t>(index) >= h.count1) return nullptr;
        // Pictures of a part lie back to back without padding: with 4 x 2 pixels of 24 bits, index
        // 3 starts at 24 * 4 * 2 * 3 / 8 = 72.
        return slotImages[slot] + (b1 * h.width1 * h.height1 * index) / 8;
    }
    if (static_cast<uint32_t>(index) >= h.count2) return nullptr;
    // The second part starts right after all count1 pictures of the first.
    return slotImages[slot] + (b1 * h.width1 * h.height1 * h.count1) / 8 +
           (b2 * h.width2 * h.height2 * index) / 8;
}

int32_t CFileStore::GetImageInfo(int32_t slot, int32_t part, int32_t* count, int32_t* width, int32_t* height,
                                 int32_t* pixelType) const {
    if (dataDirectory == nullptr) return 10;
    if (slot == kSlotStyles || slot < 0 || slot >= kFileStoreSlots || slotImages[slot] == nullptr) return 1;
    VbmHeader h = ParseHeader(slotHeaders[slot]);
    bool first = part == 0;
    // Each output pointer may be null when the caller does not need that value. On a result other
    // than 0 none of them is written.
    if (count) *count = static_cast<int32_t>(first ? h.count1 : h.count2);
    if (width) *width = static_cast<int32_t>(first ? h.width1 : h.width2);
    if (height) *height = static_cast<int32_t>(first ? h.height1 : h.height2);
    if (pixelType) *pixelType = static_cast<int32_t>(first ? h.type1 : h.type2);
    return 0;
}

BYTE* CFileStore::GetSlotData(int32_t slot) const {
    return (slot < 0 || slot >= kFileStoreSlots) ? nullptr : slotImages[slot];
}

const BYTE* CFileStore::GetSlotHeader(int32_t slot) const {
    // Returns the header even when the slot holds no picture, so check GetSlotData before relying
    // on it.
    return (slot < 0 || slot >= kFileStoreSlots) ? nullptr : slotHeaders[slot];
}

}  // namespace driver::core
