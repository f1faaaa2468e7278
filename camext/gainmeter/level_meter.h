// The level meter's identifiers and its interface: the level since the last call and the mute switch.
#pragma once

#include "platform/com/unknown.h"

namespace gainmeter {

using platform::com::IUnknown;

// {EAC23760-057B-11D4-A127-00105A731C62}
constexpr CLSID CLSID_LevelMeterFilter{
    0xEAC23760, 0x057B, 0x11D4, {0xA1, 0x27, 0x00, 0x10, 0x5A, 0x73, 0x1C, 0x62}};
// {EAC23761-057B-11D4-A127-00105A731C62}
constexpr IID IID_ILevelMeter{0xEAC23761, 0x057B, 0x11D4, {0xA1, 0x27, 0x00, 0x10, 0x5A, 0x73, 0x1C, 0x62}};
inline constexpr char16_t kFilterName[] = u"Gain_meter";

struct ILevelMeter : IUnknown {
    // The level 0..74 of the blocks closed since the last computation (the last level with fewer than 3).
    virtual HRESULT GetLevel(LONG* level) = 0;
    // Nonzero: the passing audio is replaced by silence from the next buffer on.
    virtual HRESULT SetMute(BOOL mute) = 0;

  protected:
    ~ILevelMeter() = default;
};

}  // namespace gainmeter
