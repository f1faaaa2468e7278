// Setup API device lists from a fixture file or sysfs.
#include "platform/win32/setupapi.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace platform::win32 {

namespace {

// Serves setup API device lists from a snapshot taken when the list is created, so devices plugged
// in later appear only in a new list. The handle is the list's address, and a mutex-guarded set of
// live lists decides whether a handle is valid before it is dereferenced. Enumeration writes a
// one-based device number into the caller's SP_DEVINFO_DATA, and the property call uses that
// number to find the device again. Each list stays allocated until it is destroyed.
struct Device {
    std::vector<std::u16string> hardwareIds;
    // Stays empty for fixture devices and for those whose product line cannot be read.
    std::u16string description;
};

struct DeviceList {
    GUID classGuid;
    std::vector<Device> devices;
};

std::mutex gMutex;
// Owns the lists; membership is what makes a handle valid.
std::set<DeviceList*> gLists;

// A missing or unreadable file gives an empty string.
std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

std::vector<Device> enumerate() {
    std::vector<Device> out;
    // A set, non-empty variable replaces sysfs entirely: a fixture that cannot be opened yields an
    // empty list, not the real devices.
    if (const char* fixture = std::getenv("KV_SETUPAPI_DEVICES"); fixture && *fixture) {
        std::ifstream in(fixture);
        std::string line;
        while (std::getline(in, line)) {
            // Accepts files with CRLF line ends.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            Device d;
            size_t i = 0;
            // Splits at '|' and skips empty parts. For "AB|CD", i goes 0, 3, 6 and stops past the
            // length of 5, leaving two ids.
            while (i <= line.size()) {
                size_t j = line.find('|', i);
                if (j == std::string::npos) j = line.size();
                if (j > i) d.hardwareIds.push_back(platform::base::toUtf16(line.substr(i, j - i)));
                i = j + 1;
            }
            // A line holding only separators gives no device.
            if (!d.hardwareIds.empty()) out.push_back(std::move(d));
        }
        return out;
    }
    DIR* dp = ::opendir("/sys/class/video4linux");
    if (!dp) return out;
    std::set<std::string> seen;
    while (dirent* e = ::readdir(dp)) {
        if (e->d_name[0] == '.') continue;
        // The node's device link leads to the USB interface; its parent directory carries the ids.
        std::string usb = std::string("/sys/class/video4linux/") + e->d_name + "/device/..";
        std::string vid = readLine(usb + "/idVendor"), pid = readLine(usb + "/idProduct");
        // Skips nodes without four-digit USB ids, such as virtual devices.
        if (vid.size() != 4 || pid.size() != 4) continue;
        std::string id = "USB\\VID_" + vid + "&PID_" + pid;
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // One camera can expose several video nodes, so each id is listed once. Two identical
        // cameras therefore also count as one.
        if (!seen.insert(id).second) continue;
        Device d;
        d.hardwareIds.push_back(platform::base::toUtf16(id));
        d.description = platform::base::toUtf16(readLine(usb + "/product"));
        out.push_back(std::move(d));
    }
    ::closedir(dp);
    return out;
}

DeviceList* listOf(HDEVINFO h) {
    auto* l = static_cast<DeviceList*>(h);
    std::lock_guard<std::mutex> lock(gMutex);
    // Compares the pointer value only, so a bad handle is never dereferenced.
    return gLists.count(l) ? l : nullptr;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR, HWND, DWORD) {
    // The devices are read before the lock is taken, so slow file access does not hold up other
    // calls. A null class gives an all-zero GUID.
    auto* l = new DeviceList{classGuid ? *classGuid : GUID{}, enumerate()};
    std::lock_guard<std::mutex> lock(gMutex);
    gLists.insert(l);
    return l;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA data) {
    DeviceList* l = listOf(list);
    if (!l) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= l->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->ClassGuid = l->classGuid;
    // One-based, so that 0 can mean no device in the property call.
    data->DevInst = index + 1;
    data->Reserved = 0;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, PSP_DEVINFO_DATA data, DWORD property, LPDWORD type,
                                       LPBYTE buffer, DWORD size, LPDWORD requiredSize) {
    DeviceList* l = listOf(list);
    if (!l || !data || data->DevInst == 0 || data->DevInst > l->devices.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const Device& d = l->devices[data->DevInst - 1];
    std::u16string value;
    DWORD valueType;
    if (property == SPDRP_HARDWAREID) {
        // Each id is terminated and one more NUL ends the list: a single id "AB" takes 4 units, 8
        // bytes.
        for (const auto& id : d.hardwareIds) value += id + u'\0';
        value += u'\0';
        valueType = REG_MULTI_SZ;
    } else if (property == SPDRP_DEVICEDESC && !d.description.empty()) {
        value = d.description + u'\0';
        valueType = REG_SZ;
    } else {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    // Size and type are reported before the buffer check, so a first call with a null buffer
    // learns how much to allocate.
    if (requiredSize) *requiredSize = bytes;
    if (type) *type = valueType;
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.data(), bytes);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto* l = static_cast<DeviceList*>(list);
    // Erasing first proves the handle is live; an unknown pointer is refused without being freed.
    if (!gLists.erase(l)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete l;
    return TRUE;
}

}  // namespace platform::win32
