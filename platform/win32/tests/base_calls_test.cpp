// Global memory, time, debug output, strings and MulDiv against what the platform documents.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/base/utf16.h"
#include "platform/kernel/clock.h"
#include "platform/win32/debug.h"
#include "platform/win32/error.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"
#include "platform/win32/time.h"

using namespace platform::win32;

// Checks memory, time, debug-output, string and MulDiv calls from the outside, by their results,
// buffers and last-error codes. The memory tests follow a handle from allocation to free, each
// step relying on the state the one before left. The time tests first put the kernel clock in
// automatic mode, so that Sleep moves the virtual clock instead of waiting. Calendar, comparison
// and MulDiv cases stand in tables, and SCOPED_TRACE names the row that fails.
TEST(GlobalMemory, MovableBlockIsZeroedSizedExactlyAndLockCounted) {
    HGLOBAL h = GlobalAlloc(GHND, 1034);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 1034u);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);
    for (int i = 0; i < 1034; ++i) ASSERT_EQ(p[i], 0);
    // A second lock gives the same pointer and raises the count to 2, so the unlocks below go 2 to
    // 1 (TRUE), 1 to 0 (FALSE with NO_ERROR) and then fail with ERROR_NOT_LOCKED.
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalHandle(p), h);
    EXPECT_TRUE(GlobalUnlock(h));
    // The 99 is a marker. FALSE alone does not tell "now unlocked" from "failed", so the call that
    // reaches zero has to clear the last error itself.
    SetLastError(99);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

    std::memset(GlobalLock(h), 0xAB, 1034);
    GlobalUnlock(h);
    HGLOBAL h2 = GlobalReAlloc(h, 2000, GMEM_MOVEABLE);
    EXPECT_EQ(h2, h);
    EXPECT_EQ(GlobalSize(h2), 2000u);
    p = static_cast<unsigned char*>(GlobalLock(h2));
    // Offset 1033 is the last byte of the old block and must survive the growth; 1034 and 1999 are
    // the first and last of the new part.
    EXPECT_EQ(p[1033], 0xAB);
    EXPECT_EQ(p[1034], 0);
    EXPECT_EQ(p[1999], 0);
    GlobalUnlock(h2);
    EXPECT_EQ(GlobalFree(h2), nullptr);
    EXPECT_EQ(GlobalSize(h2), 0u);
    // GlobalFree reports failure by returning the handle it was given, and success by returning
    // null.
    EXPECT_EQ(GlobalFree(h2), h2);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlobalMemory, FixedBlockHandleIsItsAddress) {
    // A request for zero bytes still has to give a usable, non-null handle.
    HGLOBAL h = GlobalAlloc(GPTR, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalSize(h), 0u);
    // A fixed block's handle is its address, so the returned value takes the place of h from here
    // on.
    HGLOBAL grown = GlobalReAlloc(h, 64, 0);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(GlobalLock(grown), grown);
    EXPECT_EQ(GlobalSize(grown), 64u);
    EXPECT_EQ(GlobalFree(grown), nullptr);
    // One tebibyte has to be refused with an error code.
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T{1} << 40), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(Time, FiveSecondSleepTakesNoRealTimeOnTheVirtualClock) {
    platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
    DWORD before = GetTickCount();
    SYSTEMTIME st0;
    GetSystemTime(&st0);
    auto realStart = std::chrono::steady_clock::now();
    Sleep(5000);
    auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_EQ(GetTickCount() - before, 5000u);
    // The bound of two seconds leaves room for a slow machine and is still well below the five
    // that a real sleep would take.
    EXPECT_LT(real, std::chrono::seconds(2));
    FILETIME f0, f1;
    SystemTimeToFileTime(&st0, &f0);
    SYSTEMTIME st1;
    GetSystemTime(&st1);
    SystemTimeToFileTime(&st1, &f1);
    // One millisecond is 10,000 units of 100 ns, so the difference is 50,000,000. The equality is
    // exact because nothing but the Sleep may move the clock between the two readings.
    EXPECT_EQ(fileTimeToTicks(f1) - fileTimeToTicks(f0), 5000u * 10000u);
    EXPECT_EQ(timeGetTime(), GetTickCount());
}

TEST(Time, PerformanceCounterCountsTheVirtualClockIn100nsUnits) {
    platform::kernel::setClockMode(platform::kernel::ClockMode::Automatic);
    LARGE_INTEGER before{}, after{};
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD tick = GetTickCount();
    Sleep(1500);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_EQ(after.QuadPart - before.QuadPart, 1500LL * 10000);
    EXPECT_EQ(GetTickCount() - tick, 1500u);
    SetLastError(0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Time, FileTimeConversionsFollowTheCalendar) {
    struct Case {
        ULONGLONG ticks;
        SYSTEMTIME st;
    };
    // The SYSTEMTIME fields run year, month, day of week (Sunday is 0), day, hour, minute, second,
    // millisecond. In the last row 59 days after 1 January (31 + 28) is 29 February, 86399 seconds
    // is 23:59:59, and 9,990,000 ticks are 999 ms.
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {kUnixEpochFileTime, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {133'485'408'000'000'000ULL, {2024, 1, 1, 1, 0, 0, 0, 0}},
        // 2024-02-29 23:59:59.999, a Thursday.
        {133'485'408'000'000'000ULL + (59ULL * 86400 + 86399) * 10'000'000 + 9'990'000,
         {2024, 2, 4, 29, 23, 59, 59, 999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        FILETIME ft = ticksToFileTime(c.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        // The structure is eight WORDs without padding, so memcmp compares every field, the day of
        // week included.
        EXPECT_EQ(std::memcmp(&st, &c.st, sizeof st), 0)
            << st.wYear << "-" << st.wMonth << "-" << st.wDay << " dow " << st.wDayOfWeek << " " << st.wHour
            << ":" << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds;
        FILETIME back{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &back));
        EXPECT_EQ(fileTimeToTicks(back), c.ticks);
    }
    // 2023 is no leap year, so 29 February must be refused, not carried over into March.
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    FILETIME huge{0xFFFFFFFF, 0xFFFFFFFF};
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &st));
}

TEST(DebugOutput, CaptureSeesBothForms) {
    // The capture has to exist before the output calls. It gathers both forms as UTF-16, reading
    // the narrow bytes as UTF-8.
    DebugOutputCapture capture;
    OutputDebugStringW(u"wide \u00e9\n");
    OutputDebugStringA("narrow \xc3\xa9");
    EXPECT_EQ(capture.text(), u"wide \u00e9\nnarrow \u00e9");
}

TEST(Strings, MultiByteConversionsUseUtf8AsTheAnsiCodePage) {
    const char* text = "Caf\xc3\xa9 \xf0\x9f\x93\xb7";  // "Café 📷"
    // A length of -1 takes the text up to and including its terminator, and a null buffer with
    // size 0 only asks how many units are needed.
    int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    EXPECT_EQ(need, 8);  // 4 + space + surrogate pair + terminator
    WCHAR w[16];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, w, 16), 8);
    EXPECT_EQ(std::u16string(w), u"Caf\u00e9 \U0001F4F7");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, w, 7), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The byte 0xFF never occurs in UTF-8: the strict flag makes it an error, and without the flag
    // it becomes U+FFFD. The explicit length 2 means that no terminator is counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, w, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", 2, w, 16), 2);
    EXPECT_EQ(w[1], u'\xFFFD');
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, w, 16), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    char out[16];
    // Three letters, two bytes for the accented one and a terminator make 6. With the explicit
    // length 4 below there is no terminator, so 5 bytes are needed and a buffer of 4 fails.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Caf\u00e9", -1, out, sizeof out, nullptr, nullptr), 6);
    EXPECT_STREQ(out, "Caf\xc3\xa9");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Caf\u00e9", 4, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Caf\u00e9", 4, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\xD800", 1, out, sizeof out, nullptr, &used), 3);
    EXPECT_TRUE(used);
    // CP_UTF8 refuses a pointer for the used flag, while CP_ACP accepts it although it converts to
    // UTF-8 here too.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, sizeof out, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Strings, ComparisonsAndCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int cmp;   // sign of lstrcmpW
        int cmpi;  // sign of lstrcmpiW
    };
    // With case counted, a lower-case letter sorts before its upper-case form, the reverse of
    // code-unit order. The first difference decides: in the last row the capital at the start
    // gives 1 although the next letter differs the other way.
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", -1, 0},
        {u"ABC", u"abd", -1, -1},
        {u"b", u"A", 1, 1},
        {u"ab", u"abc", -1, -1},
        {u"", u"", 0, 0},
        {u"\u00c9t\u00e9", u"\u00e9T\u00c9", 1, 0},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.a) + " vs " + platform::base::toUtf8(c.b));
        EXPECT_EQ(sign(lstrcmpW(c.a, c.b)), c.cmp);
        EXPECT_EQ(sign(lstrcmpiW(c.a, c.b)), c.cmpi);
        EXPECT_EQ(sign(lstrcmpW(c.b, c.a)), -c.cmp);
    }
    EXPECT_EQ(CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, u"Outlook", -1, u"OUTLOOK", -1),
              CSTR_EQUAL);
    // The count of 7 covers just "Printer", so the differing last letters are not compared.
    EXPECT_EQ(CompareStringA(LOCALE_USER_DEFAULT, 0, "Printer X", 7, "Printer Y", 7), CSTR_EQUAL);
    EXPECT_EQ(lstrcmpiA("usb\\vid_1234", "USB\\VID_1234"), 0);

    WCHAR id[] = u"USB\\VID_0AC8&PID_\u00C9";
    CharLowerW(id);
    EXPECT_EQ(std::u16string(id), u"usb\\vid_0ac8&pid_\u00e9");
    // CharUpperW also takes a single character in place of a pointer and returns the converted
    // character the same way.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CharUpperW(MAKEINTRESOURCEW(u'q'))), static_cast<ULONG_PTR>(u'Q'));

    WCHAR buf[4];
    // The count includes the terminator, so three characters are copied.
    lstrcpynW(buf, u"abcdef", 4);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(Strings, WsprintfFormats) {
    WCHAR w[1100];
    wsprintfW(w, u"%d-%d-%d-%d-%d-%d", 2024, 1, 2, 3, 4, 5);
    EXPECT_EQ(std::u16string(w), u"2024-1-2-3-4-5");
    // %S takes text of the other width: narrow in this wide call, wide in the wsprintfA call
    // below.
    wsprintfW(w, u"%04x|%-4d|%5s|%S|%c|%08lX|%I64u", 0x409, -7, u"ab", "n\xc3\xa9", u'z', 0xBEEFu,
              1ULL << 40);
    EXPECT_EQ(std::u16string(w), u"0409|-7  |   ab|n\u00e9|z|0000BEEF|1099511627776");
    wsprintfW(w, u"\\StringFileInfo\\%04x%04x\\%s", 0x0409, 0x04b0, u"ProductName");
    EXPECT_EQ(std::u16string(w), u"\\StringFileInfo\\040904b0\\ProductName");
    std::u16string longText(2000, u'x');
    // The call itself stops at 1023 characters plus the terminator; the array of 1100 is larger,
    // so it is not what sets the limit.
    EXPECT_EQ(wsprintfW(w, u"%s", longText.c_str()), 1023);
    char a[64];
    wsprintfA(a, "%s=%S", "k", u"v\u00e9");
    EXPECT_STREQ(a, "k=v\xc3\xa9");
    WCHAR small[5];
    EXPECT_EQ(wnsprintfW(small, 5, u"%d", 123456), 4);
    EXPECT_EQ(std::u16string(small), u"1234");
}

TEST(Strings, MulDivRoundsHalfAwayFromZero) {
    struct Case {
        int a, b, c, want;
    };
    // An exact half moves away from zero: 7 * 3 / -2 is -10.5 and gives -11. The product must be
    // held in more than 32 bits, since 0x7FFFFFFF * 2 / 2 comes back whole. A result that does not
    // fit and a zero divisor both give -1.
    const Case cases[] = {
        {1, 1, 2, 1},
        {-1, 1, 2, -1},
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {5, 1, 3, 2},
        {4, 1, 3, 1},
        {1, -1, 2, -1},
        {-1, -1, 2, 1},
        {7, 3, -2, -11},
        {640, 4800, 640, 4800},
        {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
        {0x7FFFFFFF, 2, 1, -1},
        {1, 2, 0, -1},
        {300, 72, 96, 225},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + "*" + std::to_string(c.b) + "/" + std::to_string(c.c));
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want);
    }
}
