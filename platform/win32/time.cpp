// Time calls over the kernel substitute's clock; civil dates by the proleptic Gregorian calendar.
#include "platform/win32/time.h"

#include <ctime>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/win32/error.h"

namespace platform::win32 {

namespace {

// Clock readings come from the kernel substitute, and dates are handled as counts of 100-ns ticks
// since 1601. To split a count into fields, the whole days are shifted to a 1970 base and go
// through civilFromDays, while the remainder gives the time of day. SystemTimeToFileTime takes the
// reverse path through daysFromCivil. Local time is the system count plus the zone offset, split
// by the same code.
constexpr LONGLONG kTicksPerDay = 864'000'000'000LL;
// Days from 1601-01-01 to 1970-01-01.
constexpr LONGLONG kDays1601To1970 = 134'774;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm).
LONGLONG daysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are counted from March so that the leap day falls at the end of the year. For
    // 1970-01-01 the year becomes 1969 and the month index 10, so doy is 1532 / 5 = 306, doe is
    // 135080, and 4 * 146097 + 135080 - 719468 gives day 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

void civilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing by 365. Day 0 gives doe 135080, so
    // (135080 - 92 + 3 - 0) / 365 = 369 and y starts as 1969; month index 10 then maps to January
    // and moves y on to 1970.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<LONGLONG>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(unsigned y, unsigned m) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

void ticksToSystemTime(ULONGLONG t, SYSTEMTIME& st) {
    LONGLONG days = static_cast<LONGLONG>(t / kTicksPerDay);
    ULONGLONG rest = t % kTicksPerDay;
    LONGLONG y;
    unsigned m, d;
    civilFromDays(days - kDays1601To1970, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    // For 13:45:30.250 the rest is 495,302,500,000 ticks: 13 whole hours, 825 minutes % 60 = 45,
    // 49530 seconds % 60 = 30, and 250 milliseconds.
    st.wHour = static_cast<WORD>(rest / 36'000'000'000ULL);
    st.wMinute = static_cast<WORD>(rest / 600'000'000ULL % 60);
    st.wSecond = static_cast<WORD>(rest / 10'000'000ULL % 60);
    st.wMilliseconds = static_cast<WORD>(rest / 10'000ULL % 1000);
}

ULONGLONG systemNow() {
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return static_cast<ULONGLONG>(t.QuadPart);
}

// Offset of local time from UTC at the given system time, in 100-ns units.
LONGLONG localOffset(ULONGLONG systemTime) {
    time_t secs = static_cast<time_t>(
        (static_cast<LONGLONG>(systemTime) - static_cast<LONGLONG>(kUnixEpochFileTime)) / 10'000'000LL);
    struct tm tm {};
    // The offset is looked up for this very moment, so daylight saving is followed; if the lookup
    // fails, local time equals UTC.
    if (!localtime_r(&secs, &tm)) return 0;
    return static_cast<LONGLONG>(tm.tm_gmtoff) * 10'000'000LL;
}

// Larger counts would turn negative when cast to LONGLONG, so FileTimeToSystemTime rejects them.
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

}  // namespace

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}
ULONGLONG GetTickCount64() {
    return KeQueryInterruptTime() / platform::kernel::kTicksPerMillisecond;
}
DWORD timeGetTime() {
    return GetTickCount();
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *count = KeQueryPerformanceCounter(nullptr);
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) {
            LARGE_INTEGER forever;
            forever.QuadPart = -platform::kernel::kTicksPerSecond * 3600 * 24 * 365;
            KeDelayExecutionThread(KernelMode, FALSE, &forever);
        }
    }
    LARGE_INTEGER interval;
    // A negative interval means a delay relative to now. The cast must come before the minus,
    // since negating the unsigned DWORD would wrap to a large positive number.
    interval.QuadPart = -static_cast<LONGLONG>(milliseconds) * platform::kernel::kTicksPerMillisecond;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time) ticksToSystemTime(systemNow(), *time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (!time) return;
    ULONGLONG now = systemNow();
    ticksToSystemTime(static_cast<ULONGLONG>(static_cast<LONGLONG>(now) + localOffset(now)), *time);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime || fileTimeToTicks(*fileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ticksToSystemTime(fileTimeToTicks(*fileTime), *systemTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
    // The month is checked before daysInMonth uses it as an array index. 30827 is the last year
    // that fits entirely below 2^63 ticks. wDayOfWeek is neither checked nor used.
    if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
        st->wDay < 1 || st->wDay > daysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59 || st->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONGLONG days = daysFromCivil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
    ULONGLONG t = static_cast<ULONGLONG>(days) * kTicksPerDay + st->wHour * 36'000'000'000ULL +
                  st->wMinute * 600'000'000ULL + st->wSecond * 10'000'000ULL + st->wMilliseconds * 10'000ULL;
    *fileTime = ticksToFileTime(t);
    return TRUE;
}

}  // namespace platform::win32
