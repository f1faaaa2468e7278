// Tick counts, sleeps, system and local time and their conversions, all on the one platform clock
// (virtual in tests: a Sleep then moves the clock instead of waiting).
#pragma once

#include "platform/win32/windef.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;
static_assert(sizeof(FILETIME) == 8);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
using PSYSTEMTIME = SYSTEMTIME*;
static_assert(sizeof(SYSTEMTIME) == 16);

namespace platform::win32 {

constexpr DWORD INFINITE = 0xFFFFFFFF;

// Milliseconds since the clock started; wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The multimedia timer's milliseconds: the same count as GetTickCount here.
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// Sleeps on the platform clock; 0 yields the rest of the time slice; INFINITE never returns.
void Sleep(DWORD milliseconds);

void GetSystemTime(LPSYSTEMTIME time);
// Local time in the process's time zone (TZ).
void GetLocalTime(LPSYSTEMTIME time);

// FALSE with ERROR_INVALID_PARAMETER for times beyond the platform's range or fields out of range.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);

// Our own helpers for the layers: FILETIME <-> 100-ns count, and the Unix epoch in that count.
constexpr ULONGLONG fileTimeToTicks(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME ticksToFileTime(ULONGLONG t) {
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}
constexpr ULONGLONG kUnixEpochFileTime = 116'444'736'000'000'000ULL;

}  // namespace platform::win32
