// Every setting of the desktop application: file, section, key, type, default and text size, one row
// each, with typed access by row. Callers name a row (settings::kMaximize) instead of spelling the key.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/win32/windef.h"

namespace hubvane {

enum class SettingsFile { Ini, Set, Profile };
// WrittenOnly: integers that nothing in this system reads back.
enum class SettingType { Integer, Flag, Text, Protected, WrittenOnly };

struct SettingKey {
    SettingsFile file;
    const char16_t* section;
    const char16_t* key;  // for indexed rows the name the number follows ("" for the bare number)
    SettingType type;
    int defaultInt;
    const char16_t* defaultText;
    DWORD size;  // text buffer in units, terminator included
    bool indexed = false;
};

// The key of an indexed row for entry n ("%s%d").
std::u16string SettingKeyName(const SettingKey& row, int index = -1);

// Integer and flag rows (a flag reads 0 or 1); `index` for indexed rows. The row's default, or the given
// one where the default is worked out by the caller (image and clip counts, say).
int ReadSettingInt(const SettingKey& row, int index = -1);
int ReadSettingIntOr(const SettingKey& row, int defaultValue, int index = -1);
// Text rows: the value cut to the row's size; protected rows give the stored (protected) text.
std::u16string ReadSettingText(const SettingKey& row, int index = -1);
// OHubvane.ini rows only (0 for the read-only files); the result is the profile call's.
int WriteSettingInt(const SettingKey& row, int value, int index = -1);
int WriteSettingText(const SettingKey& row, std::u16string_view text, int index = -1);
// Protected rows: the clear password ("" when it does not unprotect) and its write as protected text.
std::u16string ReadSettingPassword(const SettingKey& row);
int WriteSettingPassword(const SettingKey& row, std::u16string_view clear);

// Packed sizes: width in the low 16 bits, height in the high 16 bits.
constexpr int PackResolution(int width, int height) {
    return (width & 0xFFFF) | (height << 16);
}
// "640 x 480" or "640x480" (case ignored): the numbers before and after the first "x"; 0 when either is
// not a size of 1..65535.
int ParseResolutionText(std::u16string_view text);
// [Resolution] Image and Video: the stored value, else the default of OHubvane.set [Image Resolution]
// (or [Video Resolution]) Default, else 640 x 480 (320 x 240).
int ReadImageResolution();
int ReadVideoResolution();

// Every row, in the order of the key table.
std::span<const SettingKey> AllSettingKeys();

namespace settings {

using F = SettingsFile;
using T = SettingType;

// OHubvane.ini
inline constexpr SettingKey kMaximize{F::Ini, u"General", u"Maximize", T::Flag, 0, nullptr, 0};
inline constexpr SettingKey kMediaFolder{F::Ini, u"General", u"Media Folder", T::Text, 0, u"", 1300};
inline constexpr SettingKey kSystemFolder{F::Ini, u"General", u"System Folder", T::Text, 0, u"", 520};
inline constexpr SettingKey kLogoChooserPath{F::Ini, u"General", u"png", T::Text, 0, u"", 520};
inline constexpr SettingKey kAlarmChooserPath{F::Ini, u"General", u"wav", T::Text, 0, u"", 520};
// The select-folder dialog's last file of one extension ([General] <extension>).
constexpr SettingKey ChooserPathKey(const char16_t* extension, DWORD size = 520) {
    return {F::Ini, u"General", extension, T::Text, 0, u"", size};
}
// Default: the item count of the built-in picture (clip) album, 0 counting as 1; callers pass it.
inline constexpr SettingKey kImageCount{F::Ini, u"General", u"Image Count", T::Integer, 1, nullptr, 0};
inline constexpr SettingKey kVideoCount{F::Ini, u"General", u"Video Count", T::Integer, 1, nullptr, 0};
// Default 1 when recording; the camera settings dialog reads it with 0.
inline constexpr SettingKey kCaptureAudio{F::Ini, u"General", u"Capture Audio", T::Flag, 1, nullptr, 0};
inline constexpr SettingKey kDigitalZoom{F::Ini, u"General", u"Digital Zoom", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kSetDefaultFps{F::Ini, u"General", u"SetDefaultFps", T::Flag, 0, nullptr, 0};
inline constexpr SettingKey kLoop{F::Ini, u"General", u"Loop", T::Flag, 0, nullptr, 0};
inline constexpr SettingKey kSlideInterval{F::Ini, u"SlideShow", u"Interval", T::Integer, 0, nullptr, 0};
// The key ends with a blank.
inline constexpr SettingKey kVideoDevice{F::Ini, u"Video", u"VideoDevice ", T::Text, 0, u"", 260};
inline constexpr SettingKey kAudioDevice{F::Ini, u"Resolution", u"AudioDevice", T::Text, 0, u"", 260};
inline constexpr SettingKey kAudioInputPin{F::Ini, u"Resolution", u"AudioInputPin", T::Text, 0, u"", 260};
// Defaults worked out by ReadImageResolution / ReadVideoResolution.
inline constexpr SettingKey kImageResolution{
    F::Ini, u"Resolution", u"Image", T::Integer, PackResolution(640, 480), nullptr, 0};
inline constexpr SettingKey kVideoResolution{
    F::Ini, u"Resolution", u"Video", T::Integer, PackResolution(320, 240), nullptr, 0};
inline constexpr SettingKey kSensitivity{F::Ini, u"Motion Detect", u"Sensitivity", T::Integer, 80, nullptr,
                                         0};
inline constexpr SettingKey kDiskSpace{F::Ini, u"Monitor", u"DiskSpace", T::Integer, 500, nullptr, 0};
inline constexpr SettingKey kNotify{F::Ini, u"Monitor", u"bNotify", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kNotifyMode{F::Ini, u"Monitor", u"NotifyMode", T::Integer, 1, nullptr, 0};
inline constexpr SettingKey kMonitorSendTo{F::Ini, u"Monitor", u"SendTo", T::Text, 0, u"", 260};
inline constexpr SettingKey kMonitorHost{F::Ini, u"Monitor", u"Host", T::Text, 0, u"", 260};
inline constexpr SettingKey kMonitorUserId{F::Ini, u"Monitor", u"UserID", T::Text, 0, u"", 260};
inline constexpr SettingKey kMonitorPassword{F::Ini, u"Monitor", u"Password", T::Protected, 0, u"", 260};
inline constexpr SettingKey kMonitorAddresser{F::Ini, u"Monitor", u"Addresser", T::Text, 0, u"", 260};
inline constexpr SettingKey kMonitorAlarmFile{F::Ini, u"Monitor", u"FileNameAudio", T::Text, 0, u"", 260};
inline constexpr SettingKey kMonitorAlbums{F::Ini, u"Monitor", u"Album", T::Text, 0, u"", 26000};
inline constexpr SettingKey kCaptureAlbums{F::Ini, u"Capture", u"Album", T::Text, 0, u"", 26000};
inline constexpr SettingKey kPrinterIndex{F::Ini, u"Printer", u"Printer Index", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kPrinterName{F::Ini, u"Printer", u"Printer Name", T::Text, 0, u"", 260};
inline constexpr SettingKey kPaperSizeIndex{F::Ini,  u"Printer", u"Paper Size Index", T::Integer, 0,
                                            nullptr, 0};
inline constexpr SettingKey kPaperSizeName{F::Ini, u"Printer", u"Paper Size Name", T::Text, 0, u"", 260};
inline constexpr SettingKey kOrientation{F::Ini, u"Printer", u"Orientation", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kPrintScale{F::Ini, u"Printer", u"Scale", T::Integer, 100, nullptr, 0};
inline constexpr SettingKey kPrintScaleFit{F::Ini, u"Printer", u"Scale Fit", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kLogoShow{F::Ini, u"Add Logo", u"Show", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kLogoScale{F::Ini, u"Add Logo", u"Scale", T::Integer, 100, nullptr, 0};
inline constexpr SettingKey kLogoFileName{
    F::Ini, u"Add Logo", u"FileName", T::Text, 0, u"SampleLogo\\happy.png", 260};
inline constexpr SettingKey kPeEnable{F::Ini, u"PE", u"PE_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kFxEnable{F::Ini, u"FX", u"FX_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kAtEnable{F::Ini, u"AT", u"AT_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kAlEnable{F::Ini, u"AL", u"AL_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kBgEnable{F::Ini, u"BG", u"BG_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kDenoiseEnable{
    F::Ini, u"Audio Enhance", u"AE_Denoice_Enable", T::WrittenOnly, 0, nullptr, 0};
inline constexpr SettingKey kDeechoEnable{
    F::Ini, u"Audio Enhance", u"AE_Deecho_Enable", T::WrittenOnly, 0, nullptr, 0};
// The mail job (section MAIL).
inline constexpr SettingKey kMailAttach{F::Ini, u"MAIL", u"Attach", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kMailAttachCount{F::Ini, u"MAIL", u"AttachCount", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kMailSendBackground{F::Ini,  u"MAIL", u"SendBackground", T::Integer, 0,
                                                nullptr, 0};
inline constexpr SettingKey kMailRecipsCount{F::Ini, u"MAIL", u"RecipsCount", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kMailRecipsAddr{F::Ini, u"MAIL", u"RecipsAddr", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kMailRecipsType{F::Ini, u"MAIL", u"RecipsType", T::Integer, 2, nullptr, 0, true};
inline constexpr SettingKey kMailSubject{F::Ini, u"MAIL", u"Subject", T::Text, 0, u"", 260};
inline constexpr SettingKey kMailLastSend{F::Ini, u"MAIL", u"LastSend", T::Text, 0, u"", 260};
inline constexpr SettingKey kMailHost{F::Ini, u"MAIL", u"Host", T::Text, 0, u"", 260};
inline constexpr SettingKey kMailUserId{F::Ini, u"MAIL", u"UserID", T::Text, 0, u"", 260};
inline constexpr SettingKey kMailPassword{F::Ini, u"MAIL", u"Password", T::Protected, 0, u"", 260};
inline constexpr SettingKey kMailAddresser{F::Ini, u"MAIL", u"Addresser", T::Text, 0, u"", 260};

// OHubvane.set (read only)
inline constexpr SettingKey kProductType{F::Set, u"General", u"Type", T::Integer, 1, nullptr, 0};
inline constexpr SettingKey kOnlySupport{F::Set, u"Orvane", u"OnlySupport", T::Flag, 1, nullptr, 0};
inline constexpr SettingKey kDelayTime{F::Set, u"Orvane", u"DelayTime", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kDefaultFpsDevice{F::Set,  u"Orvane", u"DefaultFpsDevice", T::Integer, 5,
                                              nullptr, 0};
inline constexpr SettingKey kDefaultFps{F::Set, u"Orvane", u"DefaultFps", T::Integer, 15, nullptr, 0};
// The product id text ("pid_" and four hexadecimal digits) of the camera model with a motion detail mode.
inline constexpr SettingKey kMotionDetailProduct{
    F::Set, u"Motion Detect", u"DetailProduct", T::Text, 0, u"pid_0001", 260};
inline constexpr SettingKey kCaptureMinTime{
    F::Set, u"Motion Detect", u"CaptureMinTime", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kImageSizeCount{F::Set, u"Image Resolution", u"Num", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kImageSize{F::Set, u"Image Resolution", u"", T::Text, 0, u"", 20, true};
inline constexpr SettingKey kImageSizeDefault{F::Set, u"Image Resolution", u"Default", T::Text, 0, u"", 20};
inline constexpr SettingKey kVideoSizeCount{F::Set, u"Video Resolution", u"Num", T::Integer, 0, nullptr, 0};
inline constexpr SettingKey kVideoSize{F::Set, u"Video Resolution", u"", T::Text, 0, u"", 20, true};
inline constexpr SettingKey kVideoSizeDefault{F::Set, u"Video Resolution", u"Default", T::Text, 0, u"", 20};
inline constexpr SettingKey kLinkAol{F::Set, u"Links", u"AOL", T::Text, 0, u"https://www.aol.com/", 260};
inline constexpr SettingKey kLinkYahoo{F::Set, u"Links", u"Yahoo", T::Text, 0, u"https://www.yahoo.com/",
                                       260};
inline constexpr SettingKey kLinkMsn{F::Set, u"Links", u"MSN", T::Text, 0, u"https://www.msn.com/", 260};
inline constexpr SettingKey kLinkSkype{F::Set, u"Links", u"Skype", T::Text, 0, u"https://www.skype.com/",
                                       260};
inline constexpr SettingKey kLinkQq{F::Set, u"Links", u"QQ", T::Text, 0, u"https://im.qq.com/", 260};
inline constexpr SettingKey kLinkShareCamera{
    F::Set, u"Links", u"ShareCamera", T::Text, 0, u"https://share-camera.example.com/", 260};
inline constexpr SettingKey kLinkShareCamera1{
    F::Set, u"Links", u"ShareCamera1", T::Text, 0, u"http://www.example.com/", 260};
// The arguments the two newer AOL launchers are started with.
inline constexpr SettingKey kAolTritonArguments{F::Set,     u"Links", u"AOLTritonArguments", T::Text, 0,
                                                u"/launch", 260};
inline constexpr SettingKey kAolAim6Arguments{F::Set,      u"Links", u"AOLAim6Arguments", T::Text, 0,
                                              u"/launch6", 260};
inline constexpr SettingKey kSupportLink{
    F::Set, u"Version", u"Support", T::Text, 0, u"https://support.lumora.example.com/", 260};
inline constexpr SettingKey kUpgradeLink{
    F::Set, u"Version", u"Upgrade", T::Text, 0, u"https://support.lumora.example.com/", 260};
inline constexpr SettingKey kAllCaptionsName{F::Set, u"Capture Album", u"AllCaptions", T::Text, 0, u"", 260};
inline constexpr SettingKey kImagesName{F::Set, u"Capture Album", u"Images", T::Text, 0, u"", 260};
inline constexpr SettingKey kVideosName{F::Set, u"Capture Album", u"Videos", T::Text, 0, u"", 260};
inline constexpr SettingKey kFoldersName{F::Set, u"Capture Album", u"Folders", T::Text, 0, u"", 260};
inline constexpr SettingKey kAllLogsName{F::Set, u"Monitor Album", u"AllLogs", T::Text, 0, u"", 260};
inline constexpr SettingKey kByDateName{F::Set, u"Monitor Album", u"ByDate", T::Text, 0, u"", 260};

// Profile.lum, section Device Info (read only)
inline constexpr SettingKey kDeviceCount{F::Profile, u"Device Info", u"Device Count", T::Integer, 19, nullptr,
                                         0};
inline constexpr SettingKey kVidCount{F::Profile, u"Device Info", u"VID Count", T::Integer, 2, nullptr, 0};
inline constexpr SettingKey kPidCount{F::Profile, u"Device Info", u"PID Count", T::Integer, 19, nullptr, 0};
inline constexpr SettingKey kDeviceName{F::Profile, u"Device Info", u"", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kDeviceCompare{F::Profile, u"Device Info", u"Compare", T::Text, 0, u"", 260,
                                           true};
inline constexpr SettingKey kDeviceVid{F::Profile, u"Device Info", u"VID", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kDevicePid{F::Profile, u"Device Info", u"PID", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kDeviceDriver{F::Profile, u"Device Info", u"ID", T::Text, 0, u"", 260, true};
inline constexpr SettingKey kDevicePriority{F::Profile, u"Device Info", u"PRI", T::Integer,
                                            1,          nullptr,        0,      true};
inline constexpr SettingKey kDeviceShow{F::Profile, u"Device Info", u"Show", T::Integer, 1, nullptr, 0, true};

}  // namespace settings

}  // namespace hubvane
