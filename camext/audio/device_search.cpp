// The Audio page's search for the camera's microphone in the USB enumeration and the audio devices.
#include "camext/audio/device_search.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "camext/audio/usb_sysfs.h"
#include "camext/audio_device_key.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace camext {

using namespace platform::com;

namespace {

// Pairs two searches to find the camera's microphone: the USB enumeration gives its description,
// and the DirectShow audio capture category gives its filter. LoadAudioSearchSettings supplies the
// ids from which SearchCameraAudio builds the device key's name. Each round then reads one
// instance, from the registry or the kernel's device tree, and a round that yields a description
// calls FindFilter. The search ends at the first matching filter, at an error text, or after
// kRounds rounds. A filter in the result carries a reference that the caller must release.
constexpr int kRounds = 11;
// The simulated camera's ids, for a machine whose settings name none.
constexpr uint16_t kDefaultVendorId = 0xFFF0;
constexpr uint32_t kDefaultProductIds[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0005};
constexpr size_t kNameChars = 130;

template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

std::string NarrowName(const OLECHAR* name) {
    std::string out;
    // Reading stops at the cut-off as well as at the terminator, and a null name gives an empty
    // string, which matches no camera name.
    for (size_t i = 0; name && name[i] && out.size() < kNameChars; ++i)
        out += name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    return out;
}

// One pass over the audio capture devices; false with `errorBox` set when the search must end.
bool FindFilter(AudioSearchResult* result) {
    ICreateDevEnum* devices = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))) ||
        !devices) {
        result->errorBox =
            "Can not search for device, system enumerator failed. No property pages can be displayed";
        return false;
    }
    IEnumMoniker* list = nullptr;
    HRESULT hr = devices->CreateClassEnumerator(platform::dshow::CLSID_AudioInputDeviceCategory, &list, 0);
    Release(devices);
    // An empty category is reported as S_FALSE with no list, which SUCCEEDED would let through, so
    // only S_OK counts. A machine without capture devices therefore ends on this error text.
    if (hr != S_OK || !list) {
        Release(list);
        result->errorBox =
            "Can not search for device, AudioDevice enumerator failed. No audio functions are available";
        return false;
    }
    bool ok = true;
    IMoniker* moniker = nullptr;
    // Running out of devices without a match leaves `ok` true and the filter null, which tells the
    // caller to go on with its next round.
    while (ok && !result->filter && list->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (FAILED(
                moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
            !bag) {
            result->errorBox = "Can not read device property record. No property pages can be displayed";
            ok = false;
        } else {
            VARIANT name;
            VariantInit(&name);
            // One device without a readable string name ends the whole search, even when it is not
            // the camera.
            if (FAILED(bag->Read(u"FriendlyName", &name, nullptr)) || name.vt != VT_BSTR) {
                result->errorBox = "Can not read device's name. No property pages can be displayed";
                ok = false;
            } else if (NarrowName(name.bstrVal).find(kCameraAudioName) != std::string::npos) {
                IUnknown* filter = nullptr;
                if (FAILED(moniker->BindToObject(nullptr, nullptr, platform::dshow::IID_IBaseFilter,
                                                 reinterpret_cast<void**>(&filter))) ||
                    !filter) {
                    result->errorBox = "Can not get pointer to device. No property pages can be displayed";
                    ok = false;
                } else {
                    // The reference from BindToObject moves into the result, so it is not released
                    // here with the bag and the moniker.
                    result->filter = filter;
                }
            }
            // Frees the name's string on each path that got as far as the bag, including a failed
            // read, for which VariantInit left the variant empty.
            VariantClear(&name);
            Release(bag);
        }
        Release(moniker);
    }
    Release(list);
    return ok;
}

bool RegistryHasKey(const std::string& path) {
    using namespace platform::win32;
    HKEY key = nullptr;
    // A key that exists but can't be opened for reading counts as missing too.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

AudioSearchSettings LoadAudioSearchSettings(LONG windowsVersionCode) {
    using namespace platform::win32;
    AudioSearchSettings s;
    s.vendorId = kDefaultVendorId;
    s.productIds.assign(std::begin(kDefaultProductIds), std::end(kDefaultProductIds));
    s.windowsVersionCode = windowsVersionCode;
    s.devicesFolder = kUsbDevicesFolder;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Oplix\\Audio", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return s;
    DWORD vendor = 0, size = sizeof vendor, type = 0;
    // A value of another type, or one above 0xFFFF, leaves the default vendor id in place.
    if (RegQueryValueExA(key, "VendorId", nullptr, &type, reinterpret_cast<BYTE*>(&vendor), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && vendor <= 0xFFFF)
        s.vendorId = static_cast<uint16_t>(vendor);
    char ids[256] = {};
    // One byte is held back so that a string stored without its terminator still ends at the
    // buffer's last zero. A longer value makes the query fail, and the default product ids stay.
    size = sizeof ids - 1;
    if (RegQueryValueExA(key, "ProductIds", nullptr, &type, reinterpret_cast<BYTE*>(ids), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        std::vector<uint32_t> table;
        // Parsing stops at the first text that is not hexadecimal or exceeds 0xFFFF and keeps the
        // ids read so far: "1A, 2B, zz" gives 0x1A and 0x2B.
        for (char* p = ids; *p;) {
            char* end = nullptr;
            unsigned long id = std::strtoul(p, &end, 16);
            if (end == p || id > 0xFFFF) break;
            table.push_back(static_cast<uint32_t>(id));
            p = end;
            while (*p == ',' || *p == ' ') ++p;
        }
        if (!table.empty()) s.productIds = table;
    }
    RegCloseKey(key);
    return s;
}

AudioSearchResult SearchCameraAudio(const AudioSearchSettings& settings, const uint32_t* productId) {
    AudioSearchResult result;
    if (!productId) return result;
    const std::string keyName = AudioInterfaceKeyName(settings.vendorId, *productId, settings.productIds);
    const std::string root = UsbEnumRoot(settings.windowsVersionCode);
    // Without the key in the registry, the kernel's device tree stands for it.
    std::vector<UsbInterfaceInstance> devices;
    // The choice of source is made once, before the rounds, so instances from the registry and the
    // tree are never mixed in one search.
    const bool fromTree =
        !keyName.empty() && !settings.devicesFolder.empty() && !RegistryHasKey(root + "\\" + keyName);
    if (fromTree)
        devices = UsbInterfaceInstances(settings.devicesFolder, settings.vendorId,
                                        static_cast<uint16_t>(*productId & 0xFFFF), 1);
    // An index without a description is skipped, not taken as the end, because instance numbers
    // may have gaps. With no instance at all, `rounds` still reaches 11.
    for (int n = 0; n < kRounds && !result.filter; ++n) {
        ++result.rounds;
        std::string description;
        if (fromTree) {
            if (static_cast<size_t>(n) >= devices.size()) continue;
            description = devices[static_cast<size_t>(n)].description;
        } else if (keyName.empty() ||
                   !ReadDeviceDescription(root, keyName, static_cast<DWORD>(n), &description)) {
            continue;
        }
        // Stored before the filter search, so the description survives when no filter is found or
        // an error ends the search.
        result.description = description;
        if (!FindFilter(&result)) return result;
    }
    return result;
}

}  // namespace camext
