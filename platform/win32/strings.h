// String calls: code-page conversion (the ANSI code page is UTF-8), comparisons, case mapping,
// wsprintf formatting and MulDiv.
#pragma once

#include <cstdarg>

#include "platform/win32/windef.h"

namespace platform::win32 {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// Code pages 0, 1, 3 and 65001 are all UTF-8; others fail with ERROR_INVALID_PARAMETER. A length of
// -1 takes the text up to and including its terminator. A zero output size asks for the size needed;
// an output too small fails with ERROR_INSUFFICIENT_BUFFER. Invalid input becomes U+FFFD unless the
// ERR_INVALID_CHARS flag makes it fail with ERROR_NO_UNICODE_TRANSLATION.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount);
// For CP_UTF8, defaultChar and usedDefaultChar must be null (ERROR_INVALID_PARAMETER); for the ANSI
// code page they are accepted and *usedDefaultChar tells whether a lone surrogate was replaced.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNORENONSPACE = 0x00000002;
constexpr DWORD NORM_IGNORESYMBOLS = 0x00000004;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;
constexpr DWORD SORT_STRINGSORT = 0x00001000;
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Word order of the default locale, simplified: characters compare by their lower-case forms first;
// when the texts are equal that way, the first difference in case decides (lower before upper).
// NORM_IGNORECASE drops the second step. Lengths of -1 mean zero-terminated. 0 with
// ERROR_INVALID_PARAMETER for null texts.
int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aCount, LPCWSTR b, int bCount);
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aCount, LPCSTR b, int bCount);

// CompareStringW of the user locale minus 2: negative, 0 or positive.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
// Null counts as empty.
int lstrlenW(LPCWSTR s);
// Copies at most maxCount - 1 units and always terminates (when maxCount > 0).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxCount);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int maxCount);

// In place; a "pointer" whose high bits are zero is one character, returned mapped.
LPWSTR CharLowerW(LPWSTR s);
LPWSTR CharUpperW(LPWSTR s);
// Simple case mapping of one UTF-16 unit (surrogates unchanged).
WCHAR toLowerChar(WCHAR c);
WCHAR toUpperChar(WCHAR c);

// The platform's wsprintf: %[flags][width][.precision][h|l|ll|I64]{d,i,u,x,X,o,c,C,s,S,p,%}, no
// floating point; output cut at 1024 units including the terminator. In the W form %s is wide and %S
// narrow (UTF-8); in the A form the reverse; %hs / %ls are always narrow / wide. Returns the units
// written, terminator excluded.
int wsprintfW(LPWSTR out, LPCWSTR format, ...);
int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args);
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wvsprintfA(LPSTR out, LPCSTR format, va_list args);
// As wsprintfW with an explicit output size (units, terminator included).
int wnsprintfW(LPWSTR out, int outCount, LPCWSTR format, ...);

// number * numerator / denominator through 64 bits, rounded half away from zero; -1 when the
// denominator is 0 or the result does not fit in 32 bits.
int MulDiv(int number, int numerator, int denominator);

}  // namespace platform::win32
