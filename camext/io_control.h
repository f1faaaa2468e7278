// IOControlInterface: the camera's private property sets as the pages and other in-process clients reach
// them, with the ids of the sets, the interface and the classes of the property-page server.
#pragma once

#include "platform/com/unknown.h"
#include "platform/ks/camera_properties.h"

namespace camext {

using platform::com::IUnknown;
using platform::com::REFIID;

// The effects set is also the interface id and the class id of the control interface.
constexpr IID IID_IOControlInterface = PROPSETID_CAMEFFECTS;
constexpr CLSID CLSID_IOControlInterface = PROPSETID_CAMEFFECTS;
constexpr CLSID CLSID_GeneralPage{
    0x5E048391, 0x5B2B, 0x4155, {0x9E, 0x60, 0x86, 0xE6, 0x1E, 0x69, 0xA0, 0xDD}};
constexpr CLSID CLSID_PicturePage{
    0x759B0FA9, 0x1425, 0x4A78, {0x9B, 0x2A, 0x4A, 0xBA, 0xF7, 0x44, 0xD5, 0x13}};
constexpr CLSID CLSID_AudioPage{0x9BC53EA6, 0x6F94, 0x4284, {0xA2, 0xF1, 0x0A, 0x54, 0x7B, 0xB9, 0x38, 0xF1}};

constexpr ULONG kPropGet = 1, kPropSet = 2, kPropBasicSupport = 0x200;
constexpr ULONG IOCTL_KS_PROPERTY_CODE = 0x2F0003;
// Request sizes: camera control, effects, range answer.
constexpr ULONG kControlRequestSize = kCamCtrlRecordSize, kEffectsRequestSize = kCamEffectsRecordSize,
                kRangeAnswerSize = 72;

struct IOControlInterface : IUnknown {
    // setSelector 0: PROPSETID_CAMCTRL, one LONG at value; any other: PROPSETID_CAMEFFECTS, the
    // item's record at value.
    virtual HRESULT AccessCameraProperty(ULONG flags, ULONG item, void* value, LONG setSelector) = 0;
    virtual HRESULT GetCameraPropertyRange(ULONG item, LONG* minimum, LONG* maximum) = 0;
    virtual HRESULT AccessCameraProperty2(ULONG flags, ULONG item, LONG* value) = 0;
    virtual HRESULT GetCameraProperty2Range(ULONG item, LONG* minimum, LONG* maximum) = 0;

  protected:
    ~IOControlInterface() = default;
};

// Bytes of an effects item's record that travel with a request (0 for items this interface cannot carry).
ULONG EffectsRecordSize(ULONG item);

// The process-wide Windows version code (0 until the first control interface is built).
LONG WindowsVersionCode();

}  // namespace camext
