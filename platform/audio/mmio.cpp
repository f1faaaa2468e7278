// RIFF reading over a file descriptor or a caller's memory block.
#include "platform/audio/mmio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"

// Reads RIFF data through a handle that holds either a file descriptor or a borrowed memory block,
// with the size fixed at open and a position of its own. Opening by name converts to a Linux path
// and ends in openPath; a null name takes the memory block from the info structure. Reads go
// through readExact, which hides the difference between the two sources. mmioDescend walks chunk
// headers and stops at a chunk's data, and mmioAscend uses the returned record to step past it. No
// lock guards the position, so threads must not share a handle without their own locking.
struct HMMIO__ {
    int fd = -1;
    const BYTE* memory = nullptr;
    int64_t size = 0;
    // May lie beyond size, since mmioSeek allows it; reads there return 0 bytes.
    int64_t position = 0;
};

namespace platform::audio {

namespace {

// The largest offset a LONG can return, so positions set by mmioSeek and mmioAscend stay within
// it.
constexpr int64_t kMaxOffset = 0x7FFFFFFF;

HMMIO fail(LPMMIOINFO info, UINT reason) {
    if (info) info->wErrorRet = reason;
    return nullptr;
}

HMMIO openPath(const std::string& linuxPath, LPMMIOINFO info, DWORD flags) {
    if (flags & (MMIO_WRITE | MMIO_READWRITE)) return fail(info, MMIOERR_CANNOTWRITE);
    int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(info, errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_CANNOTOPEN);
    // Seeking to the end yields the size. The descriptor stays there, which does not matter
    // because reads use pread with an explicit offset.
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        ::close(fd);
        return fail(info, MMIOERR_CANNOTSEEK);
    }
    if (flags & MMIO_EXIST) {
        ::close(fd);
        // Not a real handle, only a non-null "yes". mmioClose accepts it, but the other calls
        // would dereference it.
        return reinterpret_cast<HMMIO>(1);
    }
    auto* h = new HMMIO__;
    h->fd = fd;
    h->size = end;
    if (info) {
        info->wErrorRet = 0;
        info->hmmio = h;
    }
    return h;
}

// Reads exactly `n` bytes at the position; false (position unchanged) when they are not there.
bool readExact(HMMIO h, void* out, int64_t n) {
    // Comparing with the remainder also covers a position past the end: size 100 and position 120
    // leave -20, so even a zero-byte read is refused.
    if (h->position < 0 || n > h->size - h->position) return false;
    if (h->memory) {
        std::memcpy(out, h->memory + h->position, static_cast<size_t>(n));
    } else {
        ssize_t got = ::pread(h->fd, out, static_cast<size_t>(n), h->position);
        // A short read, for instance when the file shrank after opening, counts as failure and
        // leaves the position alone.
        if (got != n) return false;
    }
    h->position += n;
    return true;
}

DWORD le32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// Reads the header at the position into ck; the position is left at the chunk's data.
bool readHeader(HMMIO h, MMCKINFO& ck, int64_t limit) {
    BYTE head[12];
    int64_t start = h->position;
    if (start + 8 > limit || !readExact(h, head, 8)) return false;
    ck.ckid = le32(head);
    ck.cksize = le32(head + 4);
    // For RIFF and LIST this is the offset of the form type, which cksize includes. A RIFF header
    // at 0 gives data offset 8, while the position ends at 12.
    ck.dwDataOffset = static_cast<DWORD>(start + 8);
    ck.fccType = 0;
    ck.dwFlags = 0;
    if (ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) {
        // The type takes 4 bytes of the chunk's own data, so a smaller size is malformed. The
        // position goes back to the header, undoing the first 8-byte read.
        if (ck.cksize < 4 || start + 12 > limit || !readExact(h, head + 8, 4)) {
            h->position = start;
            return false;
        }
        ck.fccType = le32(head + 8);
    }
    return true;
}

}  // namespace

HMMIO mmioOpenW(LPCWSTR fileName, LPMMIOINFO info, DWORD flags) {
    if (!fileName) {
        if (!info || info->fccIOProc != FOURCC_MEM || !info->pchBuffer || info->cchBuffer < 0)
            return fail(info, MMIOERR_CANNOTOPEN);
        if (flags & (MMIO_WRITE | MMIO_READWRITE)) return fail(info, MMIOERR_CANNOTWRITE);
        auto* h = new HMMIO__;
        h->memory = reinterpret_cast<const BYTE*>(info->pchBuffer);
        h->size = info->cchBuffer;
        info->wErrorRet = 0;
        info->hmmio = h;
        return h;
    }
    std::u16string name(fileName);
    std::string linux;
    // A leading slash marks a Linux path, which is used as it stands; other names go through the
    // Windows path mapping.
    if (!name.empty() && name[0] == u'/')
        linux = base::toUtf8(name);
    else if (win32::toLinuxPath(name, linux) != 0)
        return fail(info, MMIOERR_FILENOTFOUND);
    return openPath(linux, info, flags);
}

HMMIO mmioOpenA(LPCSTR fileName, LPMMIOINFO info, DWORD flags) {
    if (!fileName) return mmioOpenW(nullptr, info, flags);
    std::u16string wide = base::toUtf16(fileName);
    return mmioOpenW(wide.c_str(), info, flags);
}

MMRESULT mmioClose(HMMIO h, UINT) {
    if (!h) return MMSYSERR_INVALHANDLE;
    if (h == reinterpret_cast<HMMIO>(1)) return 0;
    if (h->fd >= 0) ::close(h->fd);
    delete h;
    return 0;
}

LONG mmioRead(HMMIO h, char* buffer, LONG count) {
    if (!h || count < 0 || (!buffer && count > 0)) return -1;
    // Cuts the request to what is left, so a read near the end is short rather than failed; the
    // inner max turns a position past the end into 0.
    int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, h->size - h->position));
    if (n == 0) return 0;
    if (!readExact(h, buffer, n)) return -1;
    return static_cast<LONG>(n);
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
    if (!h) return -1;
    int64_t base = origin == 0 ? 0 : origin == 1 ? h->position : origin == 2 ? h->size : -1;
    if (base < 0) return -1;
    // The 64-bit sum cannot overflow before the range check.
    int64_t target = base + offset;
    if (target < 0 || target > kMaxOffset) return -1;
    h->position = target;
    return static_cast<LONG>(target);
}

MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) {
    if (!h || !ck) return MMIOERR_CHUNKNOTFOUND;
    int64_t limit = h->size;
    if (parent) limit = std::min<int64_t>(limit, static_cast<int64_t>(parent->dwDataOffset) + parent->cksize);
    limit = std::min(limit, kMaxOffset);
    // ck is both the search key and the result, so the keys are saved first; it is overwritten
    // only on success.
    const FOURCC wantId = ck->ckid, wantType = ck->fccType;
    int64_t start = h->position;
    for (;;) {
        MMCKINFO found{};
        // Starts at the current position, so siblings already passed are not found again. Every
        // failure restores that position.
        if (!readHeader(h, found, limit)) {
            h->position = start;
            return MMIOERR_CHUNKNOTFOUND;
        }
        bool match = true;
        // With no search flag the first header matches, whatever it is.
        if (flags & MMIO_FINDCHUNK)
            match = found.ckid == wantId;
        else if (flags & MMIO_FINDRIFF)
            match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        int64_t end = static_cast<int64_t>(found.dwDataOffset) + found.cksize;
        if (match) {
            // A chunk may not claim more than its parent holds.
            if (parent && end > limit) {
                h->position = start;
                return MMIOERR_CHUNKNOTFOUND;
            }
            *ck = found;
            return 0;
        }
        // Chunks start on even offsets, so odd sizes carry a pad byte: data at 20 with size 5 ends
        // at 25, and the next header is at 26. A RIFF or LIST that does not match is skipped
        // whole, without looking inside.
        int64_t next = end + (found.cksize & 1);
        if (next >= limit) {
            h->position = start;
            return MMIOERR_CHUNKNOTFOUND;
        }
        h->position = next;
    }
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT) {
    if (!h || !ck) return MMIOERR_CANNOTSEEK;
    // Computed from the record alone, so it does not matter how much of the chunk was read. Data
    // offset 12 and size 16 lead to 28.
    int64_t end = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    if (end > kMaxOffset) return MMIOERR_CANNOTSEEK;
    h->position = end;
    return 0;
}

}  // namespace platform::audio
