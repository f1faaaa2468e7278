// Global memory blocks: fixed or movable, locked to an address, sized exactly as allocated.
//
// Blocks never move and are always zero-filled (GMEM_ZEROINIT or not); a movable block's handle is
// distinct from its address. GlobalSize answers the size asked for, not a rounded one.
#pragma once

#include "platform/win32/error.h"
#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_NOCOMPACT = 0x0010;
constexpr UINT GMEM_NODISCARD = 0x0020;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;
constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had (also for sizes above 2 GiB).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Address of the block; a movable block's lock count goes up. Null for a bad handle.
LPVOID GlobalLock(HGLOBAL mem);
// TRUE while still locked; FALSE with last error NO_ERROR once unlocked, ERROR_NOT_LOCKED if it was not.
BOOL GlobalUnlock(HGLOBAL mem);
// Null on success; the handle back (ERROR_INVALID_HANDLE) for a bad one.
HGLOBAL GlobalFree(HGLOBAL mem);
// Size asked for at allocation or the last resize; 0 for a bad handle.
SIZE_T GlobalSize(HGLOBAL mem);
// New size (growth zero-filled); GMEM_MODIFY changes only the flags. The handle may change only for a
// fixed block; null on failure with the old block intact.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
// Handle of a block from its address; null when the address is no block's.
HGLOBAL GlobalHandle(LPCVOID address);
// Lock count in the low byte; GMEM_INVALID_HANDLE for a bad handle.
UINT GlobalFlags(HGLOBAL mem);

}  // namespace platform::win32

namespace platform::win32 {

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
// Local memory: fixed blocks of the same table (what LocalAlloc'ed results such as CryptProtectData's are
// freed with).
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);

}  // namespace platform::win32
