#include "camext/audio/device_search.h"

#include <cstring>

#include "camext/audio_device_key.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"

namespace camext {

using namespace platform::com;

namespace {

constexpr int kRounds = 11;
constexpr size_t kNameChars = 130;

template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

std::string NarrowName(const OLECHAR* name) {
    std::string out;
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
    if (hr != S_OK || !list) {
        Release(list);
        result->errorBox =
            "Can not search for device, AudioDevice enumerator failed. No audio functions are available";
        return false;
    }
    bool ok = true;
    IMoniker* moniker = nullptr;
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
                    result->filter = filter;
                }
            }
            VariantClear(&name);
            Release(bag);
        }
        Release(moniker);
    }
    Release(list);
    return ok;
}

}  // namespace

AudioSearchResult SearchCameraAudio(const AudioSearchSettings& settings, const uint32_t* productId) {
    AudioSearchResult result;
    if (!productId) return result;
    const std::string keyName = AudioInterfaceKeyName(settings.vendorId, *productId, settings.productIds);
    const std::string root = UsbEnumRoot(settings.windowsVersionCode);
    for (int n = 0; n < kRounds && !result.filter; ++n) {
        ++result.rounds;
        std::string description;
        if (keyName.empty() || !ReadDeviceDescription(root, keyName, static_cast<DWORD>(n), &description))
            continue;
        result.description = description;
        if (!FindFilter(&result)) return result;
    }
    return result;
}

}  // namespace camext
