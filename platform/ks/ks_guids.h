// Identifiers of the kernel-streaming platform: categories, formats, pin names and the framework's own sets.
#pragma once

#include "platform/base/guid.h"
#include "platform/ks/fourcc.h"

// Media subtype built from a four-character code.
constexpr GUID KsFourCCGuid(uint32_t fourcc) {
    // Only the first field varies; the rest is the fixed tail shared by media GUIDs made from
    // four-character codes. A code of 0x32595559, for example, gives
    // 32595559-0000-0010-8000-00AA00389B71.
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

constexpr GUID KSCATEGORY_VIDEO{0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID KSCATEGORY_CAPTURE{
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

constexpr GUID PINNAME_VIDEO_CAPTURE{
    0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// Wildcards of a data range match any value.
constexpr GUID KSDATAFORMAT_TYPE_WILDCARD = GUID_NULL;
// The three wildcards are the same GUID_NULL, so only the field being compared tells them apart. A
// matcher has to test a field for null before it tests for equality.
constexpr GUID KSDATAFORMAT_SUBTYPE_WILDCARD = GUID_NULL;
constexpr GUID KSDATAFORMAT_SPECIFIER_WILDCARD = GUID_NULL;

constexpr GUID KSDATAFORMAT_TYPE_VIDEO = KsFourCCGuid(kFourCCVids);
constexpr GUID KSDATAFORMAT_SUBTYPE_I420 = KsFourCCGuid(kFourCCI420);
// IYUV and I420 name the same planar 4:2:0 layout, but their GUIDs differ, so a plain comparison
// of subtypes treats them as two formats.
constexpr GUID KSDATAFORMAT_SUBTYPE_IYUV = KsFourCCGuid(kFourCCIYUV);
constexpr GUID KSDATAFORMAT_SUBTYPE_YUY2 = KsFourCCGuid(kFourCCYUY2);
constexpr GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO{
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Goes into MemoryType of a KS_FRAMING_ITEM. Nonpaged memory may be touched at dispatch level,
// paged memory may not.
constexpr GUID KSMEMORY_TYPE_KERNEL_NONPAGED{
    0x4A6D5FC4, 0x7895, 0x11D1, {0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02}};
constexpr GUID KSMEMORY_TYPE_KERNEL_PAGED{
    0xD833F8F8, 0x7894, 0x11D1, {0xB0, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x28, 0x02}};

// Type set of simple property values (KSPROPERTY_VALUES.PropTypeSet).
constexpr GUID KSPROPTYPESETID_General{
    0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// The framework's own property sets on filters and pins.
constexpr GUID KSPROPSETID_Pin{0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
constexpr GUID KSPROPSETID_Connection{
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// These ids travel in KSPROPERTY.Id, so the values are part of the interface. The gaps, such as 5
// and 6, must stay, or later ids would select the wrong property.
enum KSPROPERTY_PIN : ULONG {
    KSPROPERTY_PIN_CINSTANCES = 0,
    KSPROPERTY_PIN_CTYPES = 1,
    KSPROPERTY_PIN_DATAFLOW = 2,
    KSPROPERTY_PIN_DATARANGES = 3,
    KSPROPERTY_PIN_DATAINTERSECTION = 4,
    KSPROPERTY_PIN_COMMUNICATION = 7,
    KSPROPERTY_PIN_NECESSARYINSTANCES = 9,
    KSPROPERTY_PIN_CATEGORY = 11,
    KSPROPERTY_PIN_NAME = 12,
};

enum KSPROPERTY_CONNECTION : ULONG {
    KSPROPERTY_CONNECTION_STATE = 0,
    KSPROPERTY_CONNECTION_DATAFORMAT = 2,
    KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX = 6,
};
