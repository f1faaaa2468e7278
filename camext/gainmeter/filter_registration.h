// The filter's registration data and its entry with the filter mapper: "Filter\{clsid}" (default value:
// the name) and, below the class key, "Merit" and "Pins\<name>" with direction, flags, peers and types
// ("Types\{major}\{minor}").
#pragma once

#include "platform/com/unknown.h"

namespace gainmeter {

constexpr DWORD MERIT_DO_NOT_USE = 0x00200000;

struct RegPinType {
    const GUID* major;
    const GUID* minor;  // null GUID: any subtype
};

struct RegPin {
    const char16_t* name;
    BOOL rendered;
    BOOL output;
    BOOL zero;
    BOOL many;
    const CLSID* connectsToFilter;
    const char16_t* connectsToPin;
    UINT typeCount;
    const RegPinType* types;
};

struct RegFilter {
    const CLSID* clsid;
    const char16_t* name;
    DWORD merit;
    UINT pinCount;
    const RegPin* pins;
};

// Writes the mapper entry (the class key must exist or is created).
HRESULT RegisterFilterWithMapper(const RegFilter& filter);
// Removes the mapper entry, leaving the class key.
HRESULT UnregisterFilterWithMapper(const CLSID& clsid);

// The level meter's registration data.
extern const RegFilter kLevelMeterSetup;

}  // namespace gainmeter
