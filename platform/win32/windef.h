// Windows base vocabulary shared by every user-mode layer: handle types, pointers to strings,
// messages' parameter types, rectangles and colours.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// Distinct opaque handle types (a handle of one kind does not convert to another).
#define KV_DECLARE_HANDLE(name) \
    struct name##__;            \
    using name = name##__*
// The struct behind a handle has no definition here, so a handle can be copied, compared and
// tested for null but not dereferenced. Two names declared this way stay unrelated types, while an
// alias such as HCURSOR for HICON mixes freely with its origin.
KV_DECLARE_HANDLE(HWND);
KV_DECLARE_HANDLE(HINSTANCE);
KV_DECLARE_HANDLE(HMENU);
KV_DECLARE_HANDLE(HICON);
KV_DECLARE_HANDLE(HDC);
KV_DECLARE_HANDLE(HBRUSH);
KV_DECLARE_HANDLE(HRGN);
KV_DECLARE_HANDLE(HBITMAP);
KV_DECLARE_HANDLE(HFONT);
KV_DECLARE_HANDLE(HPEN);
KV_DECLARE_HANDLE(HPALETTE);
KV_DECLARE_HANDLE(HKEY);
KV_DECLARE_HANDLE(HRSRC);
#undef KV_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGDIOBJ = void*;  // every GDI handle converts to it, as on the platform
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;

using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;
using LANGID = WORD;
using FLOAT = float;
using DWORDLONG = uint64_t;
using DWORD64 = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;

using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using LPWORD = WORD*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using LPINT = INT*;
using LPHANDLE = HANDLE*;
using LPSTR = CHAR*;
using PSTR = CHAR*;
using LPCSTR = const CHAR*;
using PCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPCH = CHAR*;
using LPWCH = WCHAR*;

// Users in this document treat right and bottom as exclusive: RECT{0, k, w, k + 1} is one row, and
// equal opposite edges mean an empty rectangle.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
    LONG cx;
    LONG cy;
};
using LPSIZE = SIZE*;
// These sizes hold only while LONG is four bytes; an eight-byte long, as on 64-bit Linux, would
// stop the build here.
static_assert(sizeof(RECT) == 16 && sizeof(POINT) == 8 && sizeof(SIZE) == 8);

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Takes bits 16 to 31 even of a 64-bit value, so the upper half of a wide WPARAM is dropped.
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr BYTE LOBYTE(DWORD_PTR v) {
    return static_cast<BYTE>(v & 0xFF);
}
constexpr BYTE HIBYTE(DWORD_PTR v) {
    return static_cast<BYTE>((v >> 8) & 0xFF);
}
// Both halves are widened to DWORD before the shift, because a WORD promotes to signed int and a
// high half of 0x8000 would reach its sign bit. MAKELONG(0x1234, 0xFFFF) has the bits 0xFFFF1234,
// a negative LONG.
constexpr LONG MAKELONG(WORD lo, WORD hi) {
    return static_cast<LONG>(static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16));
}
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
    return static_cast<WORD>(lo | (hi << 8));
}
// The step through DWORD stops sign extension: a high half of 0x8000 gives 0x80000000, not a
// 64-bit value with its upper half set. MAKELPARAM and MAKELRESULT rely on the same step.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi)));
}
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) {
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(lo, hi)));
}

// Red is the lowest byte: RGB(1, 2, 3) is 0x030201. The DIB pixels in adjust.cpp start with blue
// instead, so the two layouts are not interchangeable.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16));
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// Resource identifiers: a number below 0x10000 in place of a name.
inline LPWSTR MAKEINTRESOURCEW(WORD id) {
    // The id becomes the pointer's value, so the result must not be dereferenced; test a name with
    // IS_INTRESOURCE before reading it as text.
    return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id));
}
inline LPSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(const void* p) {
    // Null passes this test too, as id 0.
    return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}
