// The system device enumerator: CoCreateInstance(CLSID_SystemDeviceEnum) gives ICreateDevEnum, whose
// class enumerators list the devices of a category as monikers. Layers that own a category register
// a provider for it (the kernel-streaming proxy: video capture); the enumerator itself is built in.
#pragma once

#include <vector>

#include "platform/com/moniker.h"

namespace platform::com {

constexpr CLSID CLSID_SystemDeviceEnum{
    0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr IID IID_ICreateDevEnum{
    0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
constexpr CLSID CLSID_VideoInputDeviceCategory{
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

struct ICreateDevEnum : IUnknown {
    // S_OK with an enumerator; S_FALSE and null when the category has no device (or no provider).
    virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) = 0;

  protected:
    ~ICreateDevEnum() = default;
};

// Appends one moniker (a reference) per present device of the category.
using DeviceCategoryProvider = HRESULT (*)(std::vector<IMoniker*>* monikers);
// Makes CLSID_SystemDeviceEnum creatable and serves `category` from `provider` (a later call replaces).
void registerDeviceCategory(const CLSID& category, DeviceCategoryProvider provider);

}  // namespace platform::com
