// Supported-device table and camera presence.
#include "app/shell/camera/device_table.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/shell/program/app_settings.h"
#include "app/shell/program/settings_keys.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/setupapi.h"
#include "platform/win32/strings.h"
#include "platform/win32/sysinfo.h"

namespace hubvane {

using namespace platform::win32;
using settings::kDeviceCount;

namespace {

constexpr DWORD kText = capture::kPathChars;
// In bytes; the buffer in forEachHardwareId therefore holds 1040 characters.
constexpr DWORD kHardwareIdBytes = 2080;
constexpr char16_t kDriversFolder[] = u"C:\\Windows\\system32\\drivers\\";
// Marks absent text. Searching for an empty vid or pid would succeed in any hardware id, so Load
// stores this instead.
constexpr char16_t kNoDevice[] = u"!!";

std::u16string_view view(const char16_t* s) {
    return std::u16string_view(s);
}

// The target must have room for kText characters. Longer text is cut to kText - 1 and always
// terminated.
void copyText(char16_t* to, std::u16string_view from) {
    size_t n = from.size() < kText - 1 ? from.size() : kText - 1;
    std::memcpy(to, from.data(), n * sizeof(char16_t));
    to[n] = 0;
}

// Builds the numbered profile keys: "VID" with 3 gives "VID3".
std::u16string key(const char16_t* prefix, int i) {
    std::u16string k(prefix);
    for (char c : std::to_string(i)) k.push_back(static_cast<char16_t>(c));
    return k;
}

void readText(const std::u16string& name, char16_t* to) {
    CAppSettings::ReadProfileString(kDeviceCount.section, name.c_str(), u"", to, kText);
}

int deviceCount() {
    return CAppSettings::ReadProfileInt(kDeviceCount.section, kDeviceCount.key, kDeviceCount.defaultInt);
}

// The name is looked up directly in the drivers folder. Only a valid search handle is closed.
bool fileExists(const char16_t* name) {
    std::u16string path = std::u16string(kDriversFolder) + name;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool isWindows98() {
    int is98 = 0;
    GetWindowsKind(&is98, nullptr, nullptr);
    return is98 != 0;
}

// Calls `match` with the first hardware id of each capture device until it answers true; false when
// the list fails, a read fails or nothing matched.
template <typename Match>
bool forEachHardwareId(Match match) {
    // DIGCF_PRESENT is not requested, so devices that were installed but are unplugged now are
    // listed too.
    HDEVINFO list = SetupDiGetClassDevsW(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
    if (!list || list == INVALID_DEVINFO_HANDLE_VALUE) return false;
    bool found = false;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof(info);
        if (!SetupDiEnumDeviceInfo(list, i, &info)) break;
        // The property is a list of strings, each ended by a zero. The buffer is zeroed and one
        // character is held back from the size, so the text is always terminated, and readers stop
        // after the first id.
        char16_t buffer[kHardwareIdBytes / sizeof(char16_t)] = {};
        // A failed read ends the whole scan, not just this device. All exits from the loop lead to
        // the cleanup below.
        if (!SetupDiGetDeviceRegistryPropertyW(list, &info, SPDRP_HARDWAREID, nullptr,
                                               reinterpret_cast<BYTE*>(buffer),
                                               sizeof(buffer) - sizeof(char16_t), nullptr))
            break;
        if (match(buffer)) {
            found = true;
            break;
        }
    }
    SetupDiDestroyDeviceInfoList(list);
    return found;
}

}  // namespace

// Replaces all records, which invalidates references and the entries pointer handed out earlier.
// Both vectors get the same length, so index i means the same entry in each. A negative count is
// treated as 0.
void CDeviceTable::Load() {
    m_records.clear();
    m_extras.clear();
    int count = deviceCount();
    if (count < 0) count = 0;
    m_records.resize(static_cast<size_t>(count));
    m_extras.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DeviceRecord& r = m_records[static_cast<size_t>(i)];
        DeviceRecordExtra& x = m_extras[static_cast<size_t>(i)];
        // Also resets the presence mark and the matched names. DetectCameras only sets marks, so
        // this is where old ones disappear.
        std::memset(&r, 0, sizeof(r));
        auto textOrNone = [](const std::u16string& name, char16_t* to) {
            readText(name, to);
            if (!to[0]) copyText(to, kNoDevice);
        };
        textOrNone(key(u"", i), r.modelName);
        textOrNone(key(u"Compare", i), x.compare);
        textOrNone(key(u"VID", i), r.vendorText);
        textOrNone(key(u"PID", i), r.productText);
        readText(key(u"ID", i), x.id);
        // Unlike the texts above, an empty id stays empty, and the driver file checks skip it.
        if (view(x.id) == kNoDevice) copyText(x.id, u"0");
        r.priority = CAppSettings::ReadProfileInt(kDeviceCount.section, key(u"PRI", i).c_str(), 1);
        r.featureFlags = CAppSettings::ReadProfileInt(kDeviceCount.section, key(u"Show", i).c_str(), 1);
    }
    DetectCameras();
}

// The returned address is the same on each call, but count and entries are refreshed only here, so
// call it again after Load.
capture::DeviceProfileTable* CDeviceTable::ElementTable() {
    m_elementTable.count = Count();
    m_elementTable.entries = m_records.empty() ? nullptr : m_records.data();
    return &m_elementTable;
}

// Needs writable text. Only the id is lower-cased, so vid and pid texts in the profile must be
// lower case to match. With records (1234, 9999) and (5555, 5678), the id "usb\vid_1234&pid_5678"
// takes its vid from the first and marks the second.
int CDeviceTable::MarkHardwareId(char16_t* hardwareId) {
    CharLowerW(hardwareId);
    std::u16string_view id(hardwareId);
    size_t vidAt = id.find(u"vid");
    if (vidAt == std::u16string_view::npos) return 0;
    size_t vendorAt = std::u16string_view::npos;
    for (const DeviceRecord& r : m_records) {
        vendorAt = id.find(view(r.vendorText), vidAt);
        if (vendorAt != std::u16string_view::npos) break;
    }
    if (vendorAt == std::u16string_view::npos) return 0;
    for (DeviceRecord& r : m_records) {
        // The search starts where the vid was found, so a pid text that occurs only earlier in the
        // id does not count.
        if (id.find(view(r.productText), vendorAt) != std::u16string_view::npos) {
            r.present = 1;
            return 1;
        }
    }
    return 0;
}

// On Windows 98 each entry with a driver file name is checked against the drivers folder;
// elsewhere the hardware ids of the capture devices decide.
int CDeviceTable::DetectCameras() {
    int any = 0;
    if (isWindows98()) {
        for (size_t i = 0; i < m_records.size(); ++i)
            if (m_extras[i].id[0] && fileExists(m_extras[i].id)) m_records[i].present = any = 1;
        return any;
    }
    forEachHardwareId([&](char16_t* hardwareId) {
        if (MarkHardwareId(hardwareId)) any = 1;
        // Answering false keeps the scan going, so every connected model gets its mark and not
        // just the first.
        return false;
    });
    return any;
}

void GetWindowsKind(int* is98, int* isMe, int* isNtAbove4) {
    OSVERSIONINFOW v{};
    // GetVersionExW requires the structure size to be filled in before the call.
    v.dwOSVersionInfoSize = sizeof(v);
    GetVersionExW(&v);
    // Version 4.10 of this platform is Windows 98 and 4.90 is Windows Me. On the NT platform 4.0
    // gives 0 for the last flag, while 5.1 gives 1.
    bool nine = v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
    if (is98) *is98 = nine && v.dwMajorVersion == 4 && v.dwMinorVersion == 10;
    if (isMe) *isMe = nine && v.dwMajorVersion == 4 && v.dwMinorVersion == 90;
    if (isNtAbove4)
        *isNtAbove4 = v.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                      (v.dwMajorVersion > 4 || (v.dwMajorVersion == 4 && v.dwMinorVersion > 0));
}

int IsCameraInstalled(CDeviceTable* table) {
    return isWindows98() ? IsDriverFileInstalled() : FindCaptureDeviceByHardwareId(table);
}

// Reads the driver names straight from the profile, so it works before any table is loaded. An
// empty name is skipped because the path would be the bare folder.
int IsDriverFileInstalled() {
    int count = deviceCount();
    for (int n = 0; n < count; ++n) {
        char16_t id[kText] = {};
        readText(key(u"ID", n), id);
        if (id[0] && fileExists(id)) return 1;
    }
    return 0;
}

// Stops at the first device that matches. On the way MatchHardwareId changes the presence marks of
// the table.
int FindCaptureDeviceByHardwareId(CDeviceTable* table) {
    return forEachHardwareId([&](char16_t* hardwareId) { return MatchHardwareId(table, hardwareId) == 1; })
               ? 1
               : 0;
}

// Here vid and pid must belong to the same record, unlike in MarkHardwareId. Null or empty text
// and an empty table answer 0 before anything is changed.
int MatchHardwareId(CDeviceTable* table, char16_t* hardwareId) {
    if (!hardwareId || !hardwareId[0] || !table || table->Empty()) return 0;
    CharLowerW(hardwareId);
    std::u16string_view id(hardwareId);
    for (int i = 0; i < table->Count(); ++i) {
        DeviceRecord& r = table->Record(i);
        if (id.find(view(r.vendorText)) == std::u16string_view::npos) {
            // Only a missing vid clears the mark. A record whose vid fits but whose pid does not
            // keeps its old mark, and records after the match are not visited.
            r.present = 0;
            continue;
        }
        if (id.find(view(r.productText)) != std::u16string_view::npos) {
            r.present = 1;
            return 1;
        }
    }
    return 0;
}

}  // namespace hubvane
