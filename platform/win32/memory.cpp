// Global memory: a table of calloc'ed blocks keyed by handle and by address.
#include "platform/win32/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

constexpr SIZE_T kMaxBlock = SIZE_T{1} << 31;

struct Block {
    void* address;
    SIZE_T size;
    UINT flags;
    UINT locks;
};

struct Table {
    std::mutex m;
    std::unordered_map<HGLOBAL, Block> byHandle;
    std::unordered_map<const void*, HGLOBAL> byAddress;
    uintptr_t nextMovable = 0x10000;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

Block* findLocked(Table& t, HGLOBAL mem) {
    auto it = t.byHandle.find(mem);
    return it == t.byHandle.end() ? nullptr : &it->second;
}

// calloc of at least one byte so a zero-sized block still has an address of its own; null with
// ERROR_NOT_ENOUGH_MEMORY for a size over the limit or when memory runs out.
void* allocZeroed(SIZE_T bytes) {
    void* p = bytes > kMaxBlock ? nullptr : std::calloc(bytes ? bytes : 1, 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// Runs `f(table, block)` under the table's lock; for an unknown handle sets ERROR_INVALID_HANDLE and
// answers `invalid`.
template <class R, class F>
R withBlock(HGLOBAL mem, R invalid, F f) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    Block* b = findLocked(t, mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return invalid;
    }
    return f(t, *b);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* p = allocZeroed(bytes);
    if (!p) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    HGLOBAL h;
    if (flags & GMEM_MOVEABLE) {
        // Movable handles are small odd-looking numbers, never valid addresses.
        t.nextMovable += 8;
        h = reinterpret_cast<HGLOBAL>(t.nextMovable | 4);
    } else {
        h = p;
    }
    t.byHandle[h] = Block{p, bytes, flags & ~GMEM_ZEROINIT, 0};
    t.byAddress[p] = h;
    return h;
}

LPVOID GlobalLock(HGLOBAL mem) {
    return withBlock(mem, LPVOID{nullptr}, [](Table&, Block& b) {
        if ((b.flags & GMEM_MOVEABLE) && b.locks < GMEM_LOCKCOUNT) ++b.locks;
        return b.address;
    });
}

BOOL GlobalUnlock(HGLOBAL mem) {
    return withBlock(mem, BOOL{FALSE}, [](Table&, Block& b) -> BOOL {
        if (!(b.flags & GMEM_MOVEABLE)) return TRUE;  // fixed blocks are always locked
        if (b.locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        if (--b.locks > 0) return TRUE;
        SetLastError(NO_ERROR);
        return FALSE;
    });
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.byHandle.find(mem);
    if (it == t.byHandle.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    t.byAddress.erase(it->second.address);
    std::free(it->second.address);
    t.byHandle.erase(it);
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    return withBlock(mem, SIZE_T{0}, [](Table&, Block& b) { return b.size; });
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    return withBlock(mem, HGLOBAL{nullptr}, [&](Table& t, Block& b) -> HGLOBAL {
        if (flags & GMEM_MODIFY) {
            if (flags & GMEM_MOVEABLE) b.flags |= GMEM_MOVEABLE;
            return mem;
        }
        void* p = allocZeroed(bytes);
        if (!p) return nullptr;
        std::memcpy(p, b.address, bytes < b.size ? bytes : b.size);
        t.byAddress.erase(b.address);
        std::free(b.address);
        const Block moved{p, bytes, b.flags, b.locks};
        HGLOBAL h = mem;
        if (!(moved.flags & GMEM_MOVEABLE)) {
            // A fixed block's handle is its address.
            t.byHandle.erase(mem);
            h = p;
        }
        t.byHandle[h] = moved;
        t.byAddress[p] = h;
        return h;
    });
}

HGLOBAL GlobalHandle(LPCVOID address) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.byAddress.find(address);
    if (it == t.byAddress.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

UINT GlobalFlags(HGLOBAL mem) {
    return withBlock(mem, UINT{GMEM_INVALID_HANDLE},
                     [](Table&, Block& b) -> UINT { return b.locks & GMEM_LOCKCOUNT; });
}

}  // namespace platform::win32

namespace platform::win32 {

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return GlobalAlloc(flags & ~GMEM_MOVEABLE, bytes);
}
HLOCAL LocalFree(HLOCAL mem) {
    return GlobalFree(mem);
}

}  // namespace platform::win32
