// The cached monitor mail settings and the date-and-time names of monitor logs.
#include "app/shell/monitor/monitor_mail_settings.h"

#include <cstring>
#include <string_view>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "platform/win32/locale.h"
#include "platform/win32/strings.h"
#include "platform/win32/time.h"

using namespace platform::win32;

namespace hubvane {

namespace {

constexpr int kMaxClipSuffix = 100000;

// A DiskSpace of -1 is below the limit of 1 that ReadMonitorMailSettings tests, so the first read
// goes to the stored settings even without force.
MonitorMailSettings initial() {
    MonitorMailSettings s{};
    s.DiskSpace = -1;
    s.NotifyMode = 1;
    return s;
}

MonitorMailSettings g_cache = initial();

void readText(const SettingKey& row, char16_t* field) {
    std::u16string v = ReadSettingText(row);
    // Copies at most kPathChars - 1 units, because copy adds no terminator and the next line needs
    // room for one. Longer texts are cut.
    size_t n = v.copy(field, kPathChars - 1);
    field[n] = 0;
}

// The one place that pairs the text keys with their fields. Reading, terminating and writing all
// go through it, so a field added here is covered by all three.
template <typename F>
void forEachText(MonitorMailSettings& s, F f) {
    f(settings::kMonitorSendTo, s.SendTo);
    f(settings::kMonitorHost, s.Host);
    f(settings::kMonitorUserId, s.UserID);
    f(settings::kMonitorPassword, s.Password);
    f(settings::kMonitorAddresser, s.Addresser);
    f(settings::kMonitorAlarmFile, s.FileNameAudio);
}

std::u16string formatted(bool date, const SYSTEMTIME& t, const char16_t* picture) {
    char16_t buffer[64];
    int n = date ? GetDateFormatW(LOCALE_USER_DEFAULT, 0, &t, picture, buffer, 64)
                 : GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, picture, buffer, 64);
    // The returned count includes the terminator, which is left out of the string. A failed call
    // returns 0 and gives an empty text.
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n - 1)) : std::u16string();
}

}  // namespace

void ReadMonitorMailSettings(MonitorMailSettings& out, int force) {
    if (force || g_cache.DiskSpace < 1) {
        g_cache.DiskSpace = ReadSettingInt(settings::kDiskSpace);
        g_cache.bNotify = ReadSettingInt(settings::kNotify);
        g_cache.NotifyMode = ReadSettingInt(settings::kNotifyMode);
        forEachText(g_cache, readText);
    }
    out = g_cache;
}

void WriteMonitorMailSettings(const MonitorMailSettings& record) {
    // The cache is replaced first, so later reads without force see the new values; the keys are
    // then written from the terminated copy.
    g_cache = record;
    // Fields that are not ended within their 260 units are ended at the last one.
    forEachText(g_cache, [](const SettingKey&, char16_t* field) { field[kPathChars - 1] = 0; });
    WriteSettingInt(settings::kDiskSpace, g_cache.DiskSpace);
    WriteSettingInt(settings::kNotify, g_cache.bNotify);
    WriteSettingInt(settings::kNotifyMode, g_cache.NotifyMode);
    forEachText(g_cache, [](const SettingKey& row, char16_t* field) { WriteSettingText(row, field); });
}

void MakeLogClipPath(std::u16string& path, std::u16string& title) {
    std::u16string folder = GetMediaFolder();
    if (folder.empty()) {
        char16_t documents[kPathChars] = {};
        folder = GetSpecialFolder(documents, 1) && documents[0] ? documents : u"C:";
    }
    CheckTrailingBackslashStr(folder, 1);
    // The time is taken once, so the title and the file name cannot fall on different minutes.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::u16string date = formatted(true, now, u"dd-MM-yy");
    title = date + u" " + formatted(false, now, u"hh:mm tt");
    // The hour is on the 12-hour clock, so tt is what tells morning from evening: 14:07 gives
    // "-02-07PM" where the marker is PM. Dashes replace the title's colon, which Windows does not
    // allow in file names.
    const std::u16string base = folder + date + formatted(false, now, u"-hh-mmtt");
    path = base + u".mpg";
    // Clips begun within the same minute share the base name and are told apart by number. The
    // count is bounded, so the search always ends.
    for (int n = 1; IsReadableFile(path.c_str()) && n <= kMaxClipSuffix; ++n) {
        // The longest suffix, "_100000.mpg", takes 11 units and a terminator, which fits in 16.
        char16_t suffix[16];
        wsprintfW(suffix, u"_%d.mpg", n);
        path = base + suffix;
    }
}

void ResetMonitorMailSettingsForTest() {
    g_cache = initial();
}

}  // namespace hubvane
