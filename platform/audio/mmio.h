// Multimedia file I/O: reading RIFF files chunk by chunk from a file or a memory block.
#pragma once

#include "platform/audio/mm_types.h"

struct HMMIO__;
using HMMIO = HMMIO__*;

namespace platform::audio {

// The four bytes as they stand in the file, read as a little-endian word.
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
    return static_cast<FOURCC>(static_cast<BYTE>(a)) | (static_cast<FOURCC>(static_cast<BYTE>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(d)) << 24);
}
constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');
constexpr FOURCC FOURCC_DOS = mmioFOURCC('D', 'O', 'S', ' ');

constexpr DWORD MMIO_READ = 0x0, MMIO_WRITE = 0x1, MMIO_READWRITE = 0x2, MMIO_ALLOCBUF = 0x10000,
                MMIO_DENYWRITE = 0x20, MMIO_DENYNONE = 0x40, MMIO_EXIST = 0x4000;
constexpr UINT MMIO_FINDCHUNK = 0x10, MMIO_FINDRIFF = 0x20, MMIO_FINDLIST = 0x40;
constexpr DWORD MMIO_DIRTY = 0x10000000;

constexpr MMRESULT MMIOERR_FILENOTFOUND = 257, MMIOERR_OUTOFMEMORY = 258, MMIOERR_CANNOTOPEN = 259,
                   MMIOERR_CANNOTCLOSE = 260, MMIOERR_CANNOTREAD = 261, MMIOERR_CANNOTWRITE = 262,
                   MMIOERR_CANNOTSEEK = 263, MMIOERR_CANNOTEXPAND = 264, MMIOERR_CHUNKNOTFOUND = 265,
                   MMIOERR_UNBUFFERED = 266;

struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;      // form or list type of RIFF and LIST chunks
    DWORD dwDataOffset;  // file offset of the chunk's data
    DWORD dwFlags;
};
using LPMMCKINFO = MMCKINFO*;

struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;  // FOURCC_MEM with pchBuffer/cchBuffer reads a memory block
    void* pIOProc;
    UINT wErrorRet;  // why mmioOpen failed
    void* htask;
    LONG cchBuffer;
    char* pchBuffer;
    char* pchNext;
    char* pchEndRead;
    char* pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

// Opens a file (Windows or Linux path) for reading, or with a null name and info->fccIOProc FOURCC_MEM
// the memory block info->pchBuffer of info->cchBuffer bytes (not copied; it must outlive the handle).
// Null on failure, with the reason in info->wErrorRet when info is given. Writing is not supported.
HMMIO mmioOpenW(LPCWSTR fileName, LPMMIOINFO info, DWORD flags);
HMMIO mmioOpenA(LPCSTR fileName, LPMMIOINFO info, DWORD flags);
MMRESULT mmioClose(HMMIO h, UINT flags);
// Bytes read (0 at the end), -1 on error.
LONG mmioRead(HMMIO h, char* buffer, LONG count);
// New offset, -1 on error. origin: SEEK_SET 0, SEEK_CUR 1, SEEK_END 2.
LONG mmioSeek(HMMIO h, LONG offset, int origin);
// Reads the chunk header at the current position (flags 0) or searches, from there to the end of
// `parent` (or of the file), for the chunk `ck->ckid` (MMIO_FINDCHUNK), a RIFF chunk of form
// `ck->fccType` (MMIO_FINDRIFF) or a LIST of type `ck->fccType` (MMIO_FINDLIST). Leaves the position
// at the chunk's data (after the form type for RIFF and LIST). MMIOERR_CHUNKNOTFOUND when the search
// fails or a header does not fit its parent.
MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags);
// Moves past the end of the chunk `ck` was descended into (and its pad byte).
MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT flags);

}  // namespace platform::audio
