// Named user-mode devices and their handles.
#include "platform/win32/device_io.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win32/error.h"
#include "platform/win32/handles.h"

namespace platform::win32 {

namespace {

std::u16string fold(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return r;
}

struct Registry {
    std::mutex m;
    std::map<std::u16string, std::shared_ptr<UserDevice>> devices;
};

Registry& registry() {
    static Registry r;
    return r;
}

class DeviceObject : public detail::Object {
  public:
    explicit DeviceObject(std::shared_ptr<UserDevice> d) : device(std::move(d)) {}
    std::shared_ptr<UserDevice> device;
};

constexpr std::u16string_view kPrefix = u"\\\\.\\";

}  // namespace

bool isUserDevicePath(std::u16string_view path) {
    return path.size() > kPrefix.size() && path.substr(0, kPrefix.size()) == kPrefix;
}

void registerUserDevice(std::u16string_view name, std::shared_ptr<UserDevice> device) {
    Registry& r = registry();
    std::lock_guard<std::mutex> l(r.m);
    if (device)
        r.devices[fold(name)] = std::move(device);
    else
        r.devices.erase(fold(name));
}

HANDLE openUserDevice(std::u16string_view path) {
    std::shared_ptr<UserDevice> device;
    if (isUserDevicePath(path)) {
        Registry& r = registry();
        std::lock_guard<std::mutex> l(r.m);
        auto it = r.devices.find(fold(path.substr(kPrefix.size())));
        if (it != r.devices.end()) device = it->second;
    }
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(0);
    return detail::insertHandle(std::make_shared<DeviceObject>(std::move(device)));
}

BOOL DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                     LPDWORD returned, OVERLAPPED*) {
    auto object = detail::lookup<DeviceObject>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((inLength && !in) || (outLength && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD got = 0;
    BOOL ok = object->device->control(code, in, inLength, out, outLength, &got);
    if (returned) *returned = ok ? std::min(got, outLength) : 0;
    return ok;
}

BOOL RecordingDevice::control(DWORD code, const void* in, DWORD inLength, void* out, DWORD outLength,
                              DWORD* returned) {
    std::vector<uint8_t> input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
    {
        std::lock_guard<std::mutex> l(m_);
        requests_.push_back({code, input, outLength});
    }
    *returned = 0;
    if (!answer_ || !answer_(code, input, out, outLength, returned)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return TRUE;
}

std::vector<RecordingDevice::Request> RecordingDevice::requests() const {
    std::lock_guard<std::mutex> l(m_);
    return requests_;
}

void RecordingDevice::clear() {
    std::lock_guard<std::mutex> l(m_);
    requests_.clear();
}

}  // namespace platform::win32
