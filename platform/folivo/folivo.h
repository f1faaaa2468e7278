// The album database: albums of media files with their values (file reference, file information,
// description, thumbnail), one album at a time in a workspace, stored in ".abm" files.
//
// Texts are 8-bit (the ANSI code page, UTF-8); item positions count from 1. An album file is a SQLite
// database written whole to a temporary file, synced and renamed over the old one, so a crash leaves
// either the old album or the new. A file that is not an album or fails the database's integrity check
// is refused and the workspace keeps what it held.
#pragma once

#include <cstddef>

#include "platform/win32/windef.h"

namespace platform::folivo {

#pragma pack(push, 4)
// "FILENAME": what the item refers to.
struct CAlbumImage {
    DWORD dwKind;      // 0 a file, 1 a folder (no thumbnail)
    CHAR szPath[260];  // 8-bit, terminated
};
static_assert(sizeof(CAlbumImage) == 264);

constexpr DWORD kMediaPicture = 0x80000000;
constexpr DWORD kMediaClip = 0x40000000;

// "FIELINFORMITION": the item's file and media information (little-endian, 240 bytes).
struct ItemFileInfo {
    DWORD dwSize;  // always 240
    DWORD dwFileSize;
    DWORD dwModifiedTime;  // seconds since 1970, UTC
    DWORD bExamined;       // 1 when the file could be examined
    DWORD dwKind;          // the CAlbumImage kind
    DWORD dwMediaKind;     // kMediaPicture or kMediaClip
    DWORD dwDetailSize;    // 28 for a picture, 216 for a clip
    union {
        struct {
            LONG lWidth;
            LONG lHeight;
            DWORD dwPlanes;  // 1
            WORD wBitCount;
            WORD wPad;
            LONG lXPelsPerMeter;
            LONG lYPelsPerMeter;
        } picture;
        struct {
            CHAR szVideoFormat[80];
            CHAR szAudioFormat[80];
            WORD wWidth;
            WORD wHeight;
            BYTE waveFormat[18];  // WAVEFORMATEX
            WORD wPad;
            DWORD dwVideoMs;
            DWORD dwAudioMs;
            DWORD dwPad;
            double dFramesPerSecond;
        } clip;
    };
    BYTE reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(ItemFileInfo) == 240);
static_assert(offsetof(ItemFileInfo, dwDetailSize) == 24 && offsetof(ItemFileInfo, picture.lWidth) == 28);
static_assert(offsetof(ItemFileInfo, picture.wBitCount) == 40 &&
              offsetof(ItemFileInfo, picture.lYPelsPerMeter) == 48);
static_assert(offsetof(ItemFileInfo, clip.szAudioFormat) == 108 &&
              offsetof(ItemFileInfo, clip.wWidth) == 188);
static_assert(offsetof(ItemFileInfo, clip.waveFormat) == 192 &&
              offsetof(ItemFileInfo, clip.dwVideoMs) == 212);
static_assert(offsetof(ItemFileInfo, clip.dwAudioMs) == 216 &&
              offsetof(ItemFileInfo, clip.dFramesPerSecond) == 224);

// One key of the workspace's key table: type 0 = fixed-size bytes of `dwSize`, 1 = a packed DIB.
struct AlbumKeyEntry {
    DWORD dwType;
    DWORD dwSize;
    CHAR szKey[127];
    CHAR szLabel[257];
};
static_assert(sizeof(AlbumKeyEntry) == 392);

constexpr DWORD kKeyBytes = 0;
constexpr DWORD kKeyPicture = 1;

inline constexpr const char* kKeyFileName = "FILENAME";
inline constexpr const char* kKeyFileInfo = "FIELINFORMITION";
inline constexpr const char* kKeyDescription = "THUMBDESCRIPTION";
inline constexpr const char* kKeyThumbnail = "THUMBDIB";

// Called inside ABM_InsertObject: MakeItemThumbnail fills the info record and returns a thumbnail
// (packed DIB in global memory, freed by the database) or 0. OpenItemPicture returns the full picture.
struct ThumbnailCallbacks {
    HGLOBAL (*MakeItemThumbnail)(const CAlbumImage* item, ItemFileInfo* info);
    HGLOBAL (*OpenItemPicture)(const CAlbumImage* item);
};

// Ordinal 98: registers the callbacks for every workspace (copied); FALSE for null.
BOOL ABM_RegisterThumbnailCallbacks(const ThumbnailCallbacks* callbacks);
// Ordinal 5: a new workspace holding an empty album; handle >= 0, -1 on failure. The key table (may be
// null: any key) says which values items may carry and how large they are.
int ABM_OpenWorkspace(HWND owner, const AlbumKeyEntry* keys, int keyCount);
// Ordinal 7.
BOOL ABM_CloseWorkspace(int workspace);
// Ordinal 12: replaces the workspace's album by the file's; FALSE (workspace unchanged) for a missing,
// foreign or damaged file.
BOOL ABM_LoadAlbum(int workspace, LPCSTR path);
// Ordinal 16: an empty album, nothing saved.
BOOL ABM_EmptyAlbum(int workspace);
// Writes the album to the file (created when missing), whole or not at all.
BOOL ABM_SaveAlbum(int workspace, LPCSTR path);
// Ordinal 37: number of items, 0 for a bad handle.
int ABM_GetObjectCount(int workspace);
// Inserts a file at the position (outside 1..count: at the end) and fills FILENAME, FIELINFORMITION and
// THUMBDIB through the thumbnail callbacks. Returns the new position; -1 on failure; when the album
// already holds the path (letter case ignored), -(its position + 1).
int ABM_InsertObject(int workspace, LPCSTR path, int position, DWORD reserved);
// The same for an item given as a record; only FILENAME is stored, the caller writes the rest.
int ABM_InsertAirObject(int workspace, const CAlbumImage* item, int position, DWORD reserved);
// Ordinal 29: removes the item; with deleteFile set the item's file is deleted from disk too.
BOOL ABM_RemoveObject(int workspace, int position, BOOL deleteFile);
// Ordinal 31: a value. *bytes is set to the value's size; a null buffer asks only that. FALSE when the
// item or value is missing or the buffer (size *bytes on entry) is too small.
BOOL ABM_GetObjectValue(int workspace, int position, LPCSTR key, void* buffer, DWORD* bytes);
// Ordinal 32: stores a value; 0 bytes removes it. A key outside the key table, a fixed-size value larger
// than its size or a picture value that is no packed DIB is refused.
BOOL ABM_SetObjectValue(int workspace, int position, LPCSTR key, const void* data, DWORD bytes,
                        DWORD reserved);
// Ordinal 97: copies the item's FIELINFORMITION into a record whose size word is at least 240.
BOOL ABM_GetObjectFileInfo(int workspace, int position, ItemFileInfo* info);
// Ordinal 17: the item's thumbnail as a new packed DIB in global memory (caller frees), or 0.
HGLOBAL ABM_GetThumbnail(int workspace, int position);
// The item at `from` ends at `to`; those between shift by one.
BOOL ABM_MoveThumbnail(int workspace, int from, int to);

}  // namespace platform::folivo
