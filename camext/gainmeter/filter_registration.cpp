// The level-meter filter's registration data and its entry with the filter mapper.
#include "camext/gainmeter/filter_registration.h"

#include <string>

#include "camext/gainmeter/level_meter.h"
#include "platform/base/guid.h"
#include "platform/base/utf16.h"
#include "platform/dshow/guids.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"

namespace gainmeter {

using namespace platform::win32;

namespace {

// Writes and removes the registry entries that describe a filter and its pins to the filter
// mapper. Registration walks a constant description: first the filter's name, then its merit, then
// one key per pin with its flags, peers and media types. It stops at the first error and leaves
// what was already written. Removal deletes the same entries but keeps the class key itself.
std::u16string guidText(const GUID& g) {
    return platform::base::toUtf16(platform::base::formatGuid(g));
}

LSTATUS setString(HKEY key, const char16_t* name, const std::u16string& value) {
    // The size is in bytes and includes the terminator, as REG_SZ requires: a three-character
    // string is stored as 8 bytes, an empty one as 2.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
}

LSTATUS setDword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Creates `path` under HKEY_CLASSES_ROOT; null when it cannot.
HKEY createKey(const std::u16string& path) {
    HKEY key = nullptr;
    // An existing key is opened instead, so registering again overwrites values rather than
    // failing. Missing parent keys are created on the way.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

HRESULT fromStatus(LSTATUS s) {
    // Wraps a Win32 code as a failure HRESULT: access denied, 5, becomes 0x80070005.
    return s == ERROR_SUCCESS ? S_OK : HRESULT(0x80070000u | (static_cast<DWORD>(s) & 0xFFFF));
}

constexpr GUID kNullGuid{};

constexpr RegPinType kAudioAny{&platform::dshow::MEDIATYPE_Audio, &kNullGuid};
constexpr RegPin kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &kNullGuid, u"Output", 1, &kAudioAny},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &kNullGuid, u"Input", 1, &kAudioAny},
};

}  // namespace

// The pin count must match the length of `kPins`, because the registration loop trusts it.
const RegFilter kLevelMeterSetup{&CLSID_LevelMeterFilter, kFilterName, MERIT_DO_NOT_USE, 2, kPins};

HRESULT RegisterFilterWithMapper(const RegFilter& filter) {
    std::u16string id = guidText(*filter.clsid);
    HKEY entry = createKey(u"Filter\\" + id);
    if (!entry) return E_FAIL;
    LSTATUS s = setString(entry, nullptr, filter.name);
    RegCloseKey(entry);
    if (s != ERROR_SUCCESS) return fromStatus(s);

    std::u16string classKey = u"CLSID\\" + id;
    HKEY cls = createKey(classKey);
    if (!cls) return E_FAIL;
    s = setDword(cls, u"Merit", filter.merit);
    RegCloseKey(cls);
    if (s != ERROR_SUCCESS) return fromStatus(s);

    for (UINT i = 0; i < filter.pinCount; ++i) {
        const RegPin& pin = filter.pins[i];
        std::u16string pinKey = classKey + u"\\Pins\\" + pin.name;
        HKEY k = createKey(pinKey);
        if (!k) return E_FAIL;
        s = setDword(k, u"Direction", pin.output ? 1 : 0);
        // From here on each write runs only if the one before it succeeded, so `s` keeps the first
        // error and the key is still closed once, below.
        if (s == ERROR_SUCCESS) s = setDword(k, u"IsRendered", pin.rendered ? 1 : 0);
        if (s == ERROR_SUCCESS) s = setDword(k, u"AllowedZero", pin.zero ? 1 : 0);
        if (s == ERROR_SUCCESS) s = setDword(k, u"AllowedMany", pin.many ? 1 : 0);
        if (s == ERROR_SUCCESS) s = setString(k, u"ConnectsToFilter", guidText(*pin.connectsToFilter));
        if (s == ERROR_SUCCESS)
            s = setString(k, u"ConnectsToPin", pin.connectsToPin ? pin.connectsToPin : u"");
        RegCloseKey(k);
        if (s != ERROR_SUCCESS) return fromStatus(s);
        for (UINT t = 0; t < pin.typeCount; ++t) {
            // A media type is expressed by the key path alone, with no values below it, so the key
            // is closed as soon as it exists.
            HKEY tk = createKey(pinKey + u"\\Types\\" + guidText(*pin.types[t].major) + u"\\" +
                                guidText(*pin.types[t].minor));
            if (!tk) return E_FAIL;
            RegCloseKey(tk);
        }
    }
    return S_OK;
}

HRESULT UnregisterFilterWithMapper(const CLSID& clsid) {
    std::u16string id = guidText(clsid);
    // The results of the deletions are ignored, so removing a filter that was never registered, or
    // removing it twice, still returns S_OK.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Filter\\" + id).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id + u"\\Pins").c_str());
    HKEY cls = nullptr;
    // The class key may hold entries written by others, so only the merit value is taken out of
    // it. A missing key just skips the step.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), 0, KEY_SET_VALUE, &cls) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(cls, u"Merit");
        RegCloseKey(cls);
    }
    return S_OK;
}

}  // namespace gainmeter
