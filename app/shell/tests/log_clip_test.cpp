// Monitor log clip names against what `date` prints for the same moment, and the cached mail settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/monitor/monitor_mail_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/win32/clock.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "settings_fixture.h"

using namespace hubvane;

namespace {

// Checks clip names by having the external `date` program format the same instant under the same
// zone rule, and checks the cached mail record against the settings file. The clip tests share a
// fixture that sets TZ for the process and owns a fresh settings sandbox; the platform clock is
// turned into Unix seconds and handed to `date` for the expected text. The mail test clears the
// record's cache at its start and end, because that cache is not tied to the sandbox's life.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string utf8(std::u16string_view s) {
    return platform::base::toUtf8(s);
}

// The platform clock's system time in Unix seconds.
long long nowSeconds() {
    // The clock counts 100 ns ticks from 1601, and the constant is the distance to 1970. A reading
    // of 116444736010000000 leaves 10000000 ticks, which is second 1; fractions of a second are
    // dropped.
    LARGE_INTEGER t;
    KeQuerySystemTime(&t);
    return (t.QuadPart - 116'444'736'000'000'000LL) / 10'000'000LL;
}

// The zone is passed in the command itself and LC_ALL=C keeps AM and PM in English. The format
// stands inside single quotes, so it must not contain one. The result is one line without its
// newline, or "" when the command could not be started or printed nothing.
std::string date(long long seconds, const std::string& format) {
    std::string command =
        std::string("LC_ALL=C TZ='") + kZone + "' date -d @" + std::to_string(seconds) + " '+" + format + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 128> out{};
    std::string text = pipe && std::fgets(out.data(), out.size(), pipe.get()) ? out.data() : "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class LogClipNames : public ::testing::Test {
  protected:
    // tzset makes the C library take up the new TZ value; TearDown does the same after removing
    // it, so later tests get the default zone back.
    void SetUp() override {
        ::setenv("TZ", kZone, 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
    SettingsSandbox box_;
};

// Has the signature of SHGetSpecialFolderPathW but reports failure and leaves an empty path.
BOOL noSpecialFolder(HWND, LPWSTR buffer, int, BOOL) {
    buffer[0] = 0;
    return FALSE;
}

}  // namespace

TEST_F(LogClipNames, EqualWhatDatePrintsForTheSameTime) {
    // Moments across the day: midnight, morning, noon, afternoon, late evening, and a summer-time day.
    const long long steps[] = {
        0, 1, 9 * 3600 + 7 * 60, 3 * 3600, 1 * 3600 + 5 * 60, 10 * 3600 + 54 * 60, 200LL * 86400 + 17 * 60};
    char16_t documents[260];
    ASSERT_TRUE(
        platform::win32::SHGetSpecialFolderPathW(nullptr, documents, platform::win32::CSIDL_PERSONAL, TRUE));
    std::u16string folder = std::u16string(documents) + u"\\";
    // The steps add up, because each one advances the clock from where the last left it: 9 h 7
    // min, or 32820 s, counts from the moment one second after the start.
    for (long long step : steps) {
        platform::win32::advance(step * platform::win32::kTicksPerSecond);
        long long s = nowSeconds();
        SCOPED_TRACE(date(s, "%F %T"));
        std::u16string path, title;
        MakeLogClipPath(path, title);
        // No media folder yet: My Documents.
        EXPECT_EQ(utf8(path), utf8(folder) + date(s, "%d-%m-%y-%I-%M%p") + ".mpg");
        // The title keeps the colon and the space, which the file name replaces or drops: 01:07 PM
        // in a title is 01-07PM in the path.
        EXPECT_EQ(utf8(title), date(s, "%d-%m-%y %I:%M %p"));
    }
}

TEST_F(LogClipNames, ASecondClipInTheSameMinuteGetsANumber) {
    std::u16string first, title;
    MakeLogClipPath(first, title);
    // Cuts off the four characters of ".mpg", since the number goes between the name and the
    // extension.
    std::string base = utf8(first.substr(0, first.size() - 4));
    // Each round creates the file that was offered last, so the next call finds that name taken.
    // With the plain name and _1 on disk, the third name is _2. The clock is not advanced, and the
    // title never takes a number.
    for (int n = 1; n <= 3; ++n) {
        std::string host = platform::win32::hostPathFromWindowsPath(first);
        ASSERT_FALSE(host.empty());
        box_.write(host, "clip");
        std::u16string next, nextTitle;
        MakeLogClipPath(next, nextTitle);
        EXPECT_EQ(utf8(next), base + "_" + std::to_string(n) + ".mpg");
        EXPECT_EQ(nextTitle, title);
        first = next;
    }
}

TEST_F(LogClipNames, WithoutMediaFolderAndMyDocumentsClipsGoToTheRootOfC) {
    using platform::win32::BuiltinExport;
    platform::win32::registerBuiltinModule(
        u"shell32.dll", {{"SHGetSpecialFolderPathW", 0, reinterpret_cast<void*>(&noSpecialFolder)}});
    std::u16string path, title;
    MakeLogClipPath(path, title);
    // The real functions are registered again before the results are checked, so the failing one
    // serves this single call only.
    platform::win32::registerBuiltinModule(
        u"shell32.dll",
        {{"SHGetSpecialFolderPathW", 0, reinterpret_cast<void*>(&platform::win32::SHGetSpecialFolderPathW)},
         {"SHGetFolderPathW", 0, reinterpret_cast<void*>(&platform::win32::SHGetFolderPathW)}});
    // Rebuilds the file name from the title by position. In "05-03-24 01:07 PM" the date takes 0
    // to 7, the hour starts at 9, the minute at 12 and PM at 15, giving "05-03-24-01-07PM".
    EXPECT_EQ(utf8(path), "C:\\" + utf8(title.substr(0, 8)) + "-" + utf8(title.substr(9, 2)) + "-" +
                              utf8(title.substr(12, 2)) + utf8(title.substr(15, 2)) + ".mpg");
}

TEST(AppSettingsMonitorMail, CachedRecordReadsOnceAndWritesAllNineKeys) {
    SettingsSandbox box;
    ResetMonitorMailSettingsForTest();
    box.write(box.ini(),
              "[Monitor]\nDiskSpace=750\nbNotify=1\nNotifyMode=2\nSendTo=a@example.com\nHost=smtp\n");
    MonitorMailSettings s{};
    // Nothing is cached after the reset, so even this read without force has to go to the file.
    ReadMonitorMailSettings(s, 0);
    EXPECT_EQ(s.DiskSpace, 750);
    EXPECT_EQ(s.bNotify, 1);
    EXPECT_EQ(s.NotifyMode, 2);
    EXPECT_EQ(std::u16string(s.SendTo), u"a@example.com");
    EXPECT_EQ(std::u16string(s.Password), u"");
    // The file changes; without force the cache answers, with force the file.
    box.write(box.ini(), "[Monitor]\nDiskSpace=900\n");
    ReadMonitorMailSettings(s, 0);
    EXPECT_EQ(s.DiskSpace, 750);
    ReadMonitorMailSettings(s, 1);
    EXPECT_EQ(s.DiskSpace, 900);
    EXPECT_EQ(s.NotifyMode, 1);  // defaults for missing keys
    EXPECT_EQ(std::u16string(s.Host), u"");

    // A write replaces the cache and every key; a read without force then leaves the file alone.
    MonitorMailSettings w{};
    w.DiskSpace = 321;
    w.bNotify = 1;
    w.NotifyMode = 1;
    // copy writes no terminator; the record was zeroed and at most 259 units are copied, so the
    // text still ends in a zero.
    std::u16string(u"me@example.com").copy(w.SendTo, 259);
    std::u16string(u"mail.example.com").copy(w.Host, 259);
    std::u16string(u"me").copy(w.UserID, 259);
    std::u16string protectedText = CAppSettings::ProtectPassword(u"pw");
    protectedText.copy(w.Password, 259);
    std::u16string(u"me@example.com").copy(w.Addresser, 259);
    std::u16string(u"C:\\alarm.wav").copy(w.FileNameAudio, 259);
    WriteMonitorMailSettings(w);
    for (const SettingKey* row :
         {&settings::kMonitorSendTo, &settings::kMonitorHost, &settings::kMonitorUserId,
          &settings::kMonitorAddresser, &settings::kMonitorAlarmFile}) {
        EXPECT_FALSE(ReadSettingText(*row).empty()) << utf8(row->key);
    }
    EXPECT_EQ(ReadSettingText(settings::kMonitorPassword),
              protectedText);  // stored as given, still protected
    EXPECT_EQ(ReadSettingPassword(settings::kMonitorPassword), u"pw");
    EXPECT_EQ(ReadSettingInt(settings::kDiskSpace), 321);
    // With the file gone, the values can only come from the cache. memcmp compares whole records,
    // including the array tails behind each text, so both records start out zeroed.
    std::filesystem::remove(box.ini());
    MonitorMailSettings r{};
    ReadMonitorMailSettings(r, 0);
    EXPECT_EQ(std::memcmp(&r, &w, sizeof r), 0);

    // A stored DiskSpace of 0 or less sends every read back to the file.
    box.write(box.ini(), "[Monitor]\nDiskSpace=0\nHost=first\n");
    ReadMonitorMailSettings(r, 1);
    EXPECT_EQ(r.DiskSpace, 0);
    box.write(box.ini(), "[Monitor]\nDiskSpace=0\nHost=second\n");
    ReadMonitorMailSettings(r, 0);
    EXPECT_EQ(std::u16string(r.Host), u"second");
    ResetMonitorMailSettingsForTest();
}
