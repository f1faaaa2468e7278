// The key table and typed access by row over the settings store.
#include "app/shell/program/settings_keys.h"

#include <vector>

#include "app/shell/program/app_settings.h"
#include "platform/win32/strings.h"

namespace hubvane {

namespace {

using namespace settings;

// Turns a settings row into a call on the settings store. The read and write functions build the
// key name with SettingKeyName, then the row's file picks the store function; writes go ahead only
// for Ini rows. Passwords take the text path with protection wrapped around it, and resolutions
// take the integer path with a default parsed from a second row. Nothing is kept between calls, so
// they need no order. kAll is filled by hand: a row added in the header reaches AllSettingKeys
// only when it is listed here too.
const SettingKey kAll[] = {
    kMaximize,
    kMediaFolder,
    kSystemFolder,
    kLogoChooserPath,
    kAlarmChooserPath,
    kImageCount,
    kVideoCount,
    kCaptureAudio,
    kDigitalZoom,
    kSetDefaultFps,
    kLoop,
    kSlideInterval,
    kVideoDevice,
    kAudioDevice,
    kAudioInputPin,
    kImageResolution,
    kVideoResolution,
    kSensitivity,
    kDiskSpace,
    kNotify,
    kNotifyMode,
    kMonitorSendTo,
    kMonitorHost,
    kMonitorUserId,
    kMonitorPassword,
    kMonitorAddresser,
    kMonitorAlarmFile,
    kMonitorAlbums,
    kCaptureAlbums,
    kPrinterIndex,
    kPrinterName,
    kPaperSizeIndex,
    kPaperSizeName,
    kOrientation,
    kPrintScale,
    kPrintScaleFit,
    kLogoShow,
    kLogoScale,
    kLogoFileName,
    kPeEnable,
    kFxEnable,
    kAtEnable,
    kAlEnable,
    kBgEnable,
    kDenoiseEnable,
    kDeechoEnable,
    kMailAttach,
    kMailAttachCount,
    kMailSendBackground,
    kMailRecipsCount,
    kMailRecipsAddr,
    kMailRecipsType,
    kMailSubject,
    kMailLastSend,
    kMailHost,
    kMailUserId,
    kMailPassword,
    kMailAddresser,
    kProductType,
    kOnlySupport,
    kDelayTime,
    kDefaultFpsDevice,
    kDefaultFps,
    kMotionDetailProduct,
    kCaptureMinTime,
    kImageSizeCount,
    kImageSize,
    kImageSizeDefault,
    kVideoSizeCount,
    kVideoSize,
    kVideoSizeDefault,
    kLinkAol,
    kLinkYahoo,
    kLinkMsn,
    kLinkSkype,
    kLinkQq,
    kLinkShareCamera,
    kLinkShareCamera1,
    kAolTritonArguments,
    kAolAim6Arguments,
    kSupportLink,
    kUpgradeLink,
    kAllCaptionsName,
    kImagesName,
    kVideosName,
    kFoldersName,
    kAllLogsName,
    kByDateName,
    kDeviceCount,
    kVidCount,
    kPidCount,
    kDeviceName,
    kDeviceCompare,
    kDeviceVid,
    kDevicePid,
    kDeviceDriver,
    kDevicePriority,
    kDeviceShow,
};

// Protected rows count as text because their stored form is a string; the typed password functions
// rely on this to go through the text ones.
bool isText(const SettingKey& row) {
    return row.type == SettingType::Text || row.type == SettingType::Protected;
}

// The key comes separately from the row because for indexed rows it already carries the number.
int readInt(const SettingKey& row, const char16_t* key, int defaultValue) {
    switch (row.file) {
        case SettingsFile::Ini:
            return CAppSettings::ReadIniInt(row.section, key, defaultValue);
        case SettingsFile::Set:
            return CAppSettings::ReadSetInt(row.section, key, defaultValue);
        case SettingsFile::Profile:
            return CAppSettings::ReadProfileInt(row.section, key, defaultValue);
    }
    return defaultValue;
}

// The default applies only when the stored key is missing or not a number, so a stored 0 is
// returned as 0. With no stored value and a default text of "800x600" the result is 800 + 600 *
// 65536 = 39322400; a default text that does not parse gives way to the row's own defaultInt.
int resolutionOr(const SettingKey& stored, const SettingKey& setDefault) {
    std::u16string text = ReadSettingText(setDefault);
    int fallback = ParseResolutionText(text);
    return ReadSettingIntOr(stored, fallback ? fallback : stored.defaultInt);
}

// Blanks around the number are skipped, so both halves of "640 x 480" parse; a tab, a sign or
// trailing text gives 0.
int parseSide(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == u' ') ++i;
    int64_t v = 0;
    size_t digits = 0;
    // Six digits are enough to exceed 65535 and keep v small. A seventh digit stays unread, so the
    // end check below refuses the text, even for "0000640".
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && digits < 6; ++i, ++digits)
        v = v * 10 + (s[i] - u'0');
    while (i < s.size() && s[i] == u' ') ++i;
    if (!digits || i != s.size() || v < 1 || v > 0xFFFF) return 0;
    return static_cast<int>(v);
}

}  // namespace

// kMailAttach with index 3 gives "Attach3", and kImageSize, whose key is empty, gives "3". A
// negative index leaves the bare key, and rows that are not indexed ignore the index.
std::u16string SettingKeyName(const SettingKey& row, int index) {
    std::u16string key = row.key;
    if (row.indexed && index >= 0) {
        std::string digits = std::to_string(index);
        key.append(digits.begin(), digits.end());
    }
    return key;
}

int ReadSettingInt(const SettingKey& row, int index) {
    return ReadSettingIntOr(row, row.defaultInt, index);
}

int ReadSettingIntOr(const SettingKey& row, int defaultValue, int index) {
    std::u16string key = SettingKeyName(row, index);
    int v = readInt(row, key.c_str(), defaultValue);
    // Any non-zero flag reads as 1, and a caller's default is reduced the same way.
    return row.type == SettingType::Flag ? v != 0 : v;
}

std::u16string ReadSettingText(const SettingKey& row, int index) {
    // Number rows have size 0 and so no buffer to read into; they leave here with an empty text.
    if (!isText(row)) return {};
    std::u16string key = SettingKeyName(row, index);
    std::vector<char16_t> buffer(row.size);
    const char16_t* def = row.defaultText ? row.defaultText : u"";
    DWORD n = 0;
    switch (row.file) {
        case SettingsFile::Ini:
            n = CAppSettings::ReadIniString(row.section, key.c_str(), def, buffer.data(), row.size);
            break;
        case SettingsFile::Set:
            n = CAppSettings::ReadSetString(row.section, key.c_str(), def, buffer.data(), row.size);
            break;
        case SettingsFile::Profile:
            n = CAppSettings::ReadProfileString(row.section, key.c_str(), def, buffer.data(), row.size);
            break;
    }
    // Built from the returned count, which leaves out the terminator: a row of size 20 yields at
    // most 19 units.
    return std::u16string(buffer.data(), n);
}

int WriteSettingInt(const SettingKey& row, int value, int index) {
    if (row.file != SettingsFile::Ini || isText(row)) return 0;
    std::u16string key = SettingKeyName(row, index);
    // The view makes this a comparison of characters; two plain pointers would compare addresses.
    if (row.type == SettingType::Flag && row.section == std::u16string_view(u"General"))
        return CAppSettings::WriteGeneralBool(key.c_str(), value);
    if (row.type == SettingType::Flag) return CAppSettings::WriteIniInt(row.section, key.c_str(), value != 0);
    return CAppSettings::WriteIniInt(row.section, key.c_str(), value);
}

int WriteSettingText(const SettingKey& row, std::u16string_view text, int index) {
    if (row.file != SettingsFile::Ini || !isText(row)) return 0;
    std::u16string key = SettingKeyName(row, index);
    // A view need not end in a null, which the store's pointer parameter relies on, hence the
    // copy.
    std::u16string value(text);
    return CAppSettings::WriteIniString(row.section, key.c_str(), value.c_str());
}

std::u16string ReadSettingPassword(const SettingKey& row) {
    if (row.type != SettingType::Protected) return {};
    return CAppSettings::UnprotectPassword(ReadSettingText(row));
}

// Only the protected form is handed on; WriteSettingText then refuses rows outside OHubvane.ini.
int WriteSettingPassword(const SettingKey& row, std::u16string_view clear) {
    if (row.type != SettingType::Protected) return 0;
    return WriteSettingText(row, CAppSettings::ProtectPassword(clear));
}

// Splits at the first x, so a second one falls into the height and fails there: "640x480x2" gives
// 0. "640 x 480" gives 640 + 480 * 65536 = 31457920.
int ParseResolutionText(std::u16string_view text) {
    size_t x = text.find_first_of(u"xX");
    if (x == std::u16string_view::npos) return 0;
    int w = parseSide(text.substr(0, x)), h = parseSide(text.substr(x + 1));
    // Both sides are at least 1 here, so a parsed size can't be mistaken for the 0 that means
    // failure.
    return w && h ? PackResolution(w, h) : 0;
}

int ReadImageResolution() {
    return resolutionOr(settings::kImageResolution, settings::kImageSizeDefault);
}

int ReadVideoResolution() {
    return resolutionOr(settings::kVideoResolution, settings::kVideoSizeDefault);
}

// The span views the static table, so it stays valid while the program runs.
std::span<const SettingKey> AllSettingKeys() {
    return kAll;
}

}  // namespace hubvane
