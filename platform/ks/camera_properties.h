// The camera's private property sets, shared by the driver and its user-mode clients: set identifiers, item
// numbers and records.
#pragma once

#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/ks/ks_types.h"

inline constexpr GUID PROPSETID_CAMCTRL{
    0x1B3C6C20, 0xCCE8, 0x11D3, {0xA5, 0x9B, 0x00, 0x10, 0x4B, 0x13, 0xEA, 0xF2}};
inline constexpr GUID PROPSETID_CAMCTRL2{
    0x1B3C6C21, 0xCCE8, 0x11D3, {0xA5, 0x9B, 0x00, 0x10, 0x4B, 0x13, 0xEA, 0xF2}};
inline constexpr GUID PROPSETID_CAMEFFECTS{
    0x63B8CCB6, 0x015F, 0x4B1D, {0xAA, 0xD3, 0xD4, 0x15, 0x8A, 0xA1, 0xA9, 0xE3}};
// The effects set of the models the audio filter driver serves.
inline constexpr GUID PROPSETID_CAMEFFECTS2{
    0x99DC99BA, 0xB0A6, 0x43F4, {0x87, 0x7D, 0xFD, 0xB7, 0x9E, 0x95, 0xDA, 0x1F}};

// Items of PROPSETID_CAMCTRL; the value is CamCtrlRecord.Value unless noted.
enum KSPROPERTY_CAMCTRL : ULONG {
    KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE = 0,  // 0 indoor, 1 outdoor, 2 fluorescent, 3 manual, 4 automatic
    KSPROPERTY_CAMCTRL_COLOUR_CONTROL1 = 1,
    KSPROPERTY_CAMCTRL_COLOUR_CONTROL2 = 2,
    KSPROPERTY_CAMCTRL_RED_GAIN = 3,
    KSPROPERTY_CAMCTRL_BLUE_GAIN = 4,
    KSPROPERTY_CAMCTRL_PICTURE_CONTROL5 = 5,
    KSPROPERTY_CAMCTRL_FLICKERLESS = 6,    // 255 on, 0 off
    KSPROPERTY_CAMCTRL_EXPOSURE_MODE = 7,  // 0 automatic, 255 manual
    KSPROPERTY_CAMCTRL_SHUTTER = 8,        // 0..10, through ShutterTable
    KSPROPERTY_CAMCTRL_GAIN = 9,
    KSPROPERTY_CAMCTRL_CONSTANT = 10,  // always 22
    KSPROPERTY_CAMCTRL_RATE_INDEX = 11,
    KSPROPERTY_CAMCTRL_AVAILABLE_RATES = 12,  // bit i per available rate index
    KSPROPERTY_CAMCTRL_SIZE_INDEX = 13,
    KSPROPERTY_CAMCTRL_LIGHT_PATTERN = 14,  // 16, 17 or 18
    KSPROPERTY_CAMCTRL_MIRROR = 15,
    KSPROPERTY_CAMCTRL_RESERVED16 = 16,
    KSPROPERTY_CAMCTRL_SETTINGS_COMMAND = 17,  // 0 camera's settings, 1 save, 2 restore defaults
    KSPROPERTY_CAMCTRL_CAMERA_TYPE = 18,
    KSPROPERTY_CAMCTRL_RESERVED19 = 19,
    KSPROPERTY_CAMCTRL_CAMERA_SWITCH = 20,
    KSPROPERTY_CAMCTRL_VENDOR_ID = 21,
    KSPROPERTY_CAMCTRL_PRODUCT_ID = 22,
    KSPROPERTY_CAMCTRL_FULL_AUTOMATIC = 23,
    KSPROPERTY_CAMCTRL_RESERVED24 = 24,
    KSPROPERTY_CAMCTRL_STATUS_CONTROL25 = 25,
    KSPROPERTY_CAMCTRL_RESERVED26 = 26,          // CamCtrlShortRecord
    KSPROPERTY_CAMCTRL_USER_EVENT = 27,          // the requester's event handle
    KSPROPERTY_CAMCTRL_CAMERA_MIRROR_BYTE = 28,  // CamCtrlShortRecord
    KSPROPERTY_CAMCTRL_STORED_BYTE = 29,         // the result is the stored byte
    KSPROPERTY_CAMCTRL_MAINS_FREQUENCY = 30,     // 0 or 255; capability flag 8
    KSPROPERTY_CAMCTRL_STATUS_WORD = 31,         // capability flag 4
    KSPROPERTY_CAMCTRL_AUDIO_MODE = 32,          // capability flag 0x10
    KSPROPERTY_CAMCTRL_LEVEL_THRESHOLD = 33,
};
inline constexpr ULONG kCamCtrlItemCount = 34;

// Items of PROPSETID_CAMCTRL2: raw camera reads answer no value; writes send one byte 0.
enum KSPROPERTY_CAMCTRL2 : ULONG {
    KSPROPERTY_CAMCTRL2_CLEAR_REGISTER_ADDRESS = 0,
    KSPROPERTY_CAMCTRL2_REGISTER = 1,
    KSPROPERTY_CAMCTRL2_REGISTER_ACCESS = 2,
    KSPROPERTY_CAMCTRL2_GAIN = 3,
    KSPROPERTY_CAMCTRL2_SHUTTER = 4,
    KSPROPERTY_CAMCTRL2_STATUS_WORD = 5,
    KSPROPERTY_CAMCTRL2_REGISTER2 = 6,
    KSPROPERTY_CAMCTRL2_REGISTER_COMMAND = 7,
};

// Items of both effects sets; fields are CamEffectsRecord.F[n].
enum KSPROPERTY_CAMEFFECTS : ULONG {
    KSPROPERTY_CAMEFFECTS_SUMMARY = 0x00,
    KSPROPERTY_CAMEFFECTS_CAPABILITIES = 0x01,
    KSPROPERTY_CAMEFFECTS_ZOOM_DEFAULTS = 0x10,
    KSPROPERTY_CAMEFFECTS_ZOOM = 0x11,
    KSPROPERTY_CAMEFFECTS_ENHANCEMENT_DEFAULTS = 0x20,
    KSPROPERTY_CAMEFFECTS_ENHANCEMENT = 0x21,
    KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DEFAULTS = 0x40,
    KSPROPERTY_CAMEFFECTS_ROOM_SECURITY = 0x41,
    KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DATA = 0x42,
    KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_RECORD = 0x43,  // CamEffectsHeaderRecord
    KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_BLOCK = 0x44,   // CamEffectsBlockRecord
    KSPROPERTY_CAMEFFECTS_LOGO_DEFAULTS = 0x80,
    KSPROPERTY_CAMEFFECTS_LOGO = 0x81,
    KSPROPERTY_CAMEFFECTS_LOGO_DATA = 0x82,
    KSPROPERTY_CAMEFFECTS_LOGO_HEADER = 0x83,  // CamEffectsHeaderRecord
    KSPROPERTY_CAMEFFECTS_LOGO_CHUNK = 0x84,   // CamEffectsBlockRecord
    KSPROPERTY_CAMEFFECTS_BACKGROUND = 0x101,  // 0x101..0x121: read through PROPSETID_CAMEFFECTS2
    KSPROPERTY_CAMEFFECTS_VIDEO_EFFECTS = 0x111,
    KSPROPERTY_CAMEFFECTS_ATTRIBUTES = 0x121,
    // Private diagnostic item (get only): the temporal enhancer's output counts as three LONGLONG
    // (interpolated, repeated, copied) from the first field.
    KSPROPERTY_CAMEFFECTS_ENHANCER_OUTPUTS = 0xF0,
    // Private item (get and set): F0 the plane filter's strength, -1 automatic (from the camera's level)
    // or 0..100.
    KSPROPERTY_CAMEFFECTS_PLANE_FILTER_STRENGTH = 0xF1,
};
inline constexpr ULONG kCamEffectsEnhancerOutputsItem = KSPROPERTY_CAMEFFECTS_ENHANCER_OUTPUTS;
inline constexpr ULONG kCamEffectsPlaneFilterStrengthItem = KSPROPERTY_CAMEFFECTS_PLANE_FILTER_STRENGTH;

// Record of both camera-control sets.
struct CamCtrlRecord {
    KSPROPERTY Property;
    LONG Unused;  // not read by the driver
    LONG Value;
    LONG Reserved;
    LONG Tail;  // 0 in PROPSETID_CAMCTRL2 answers
};
static_assert(sizeof(CamCtrlRecord) == 40 && offsetof(CamCtrlRecord, Value) == 28);
// The 8 bytes items 26 and 28 declare; the value stays inside them.
struct CamCtrlShortRecord {
    ULONG Unused;
    LONG Value;
};
static_assert(sizeof(CamCtrlShortRecord) == 8);

// Records of the effects set: int32 fields, then the data bytes of the block items.
inline constexpr ULONG kCamEffectsChunkLimit = 1024;
struct CamEffectsRecord {
    KSPROPERTY Property;
    LONG F[64];
};
struct CamEffectsHeaderRecord {
    KSPROPERTY Property;
    LONG F[8];
};
struct CamEffectsBlockRecord {
    KSPROPERTY Property;
    LONG F[5];
    BYTE Data[kCamEffectsChunkLimit];
    BYTE Reserved[4];
};
static_assert(sizeof(CamEffectsRecord) == 280 && offsetof(CamEffectsRecord, F) == 24);
static_assert(sizeof(CamEffectsHeaderRecord) == 56);
static_assert(sizeof(CamEffectsBlockRecord) == 1072 && offsetof(CamEffectsBlockRecord, Data) == 44);

inline constexpr ULONG kCamCtrlRecordSize = sizeof(CamCtrlRecord);
inline constexpr ULONG kCamCtrlShortRecordSize = sizeof(CamCtrlShortRecord);
inline constexpr ULONG kCamEffectsRecordSize = sizeof(CamEffectsRecord);
inline constexpr ULONG kCamEffectsHeaderRecordSize = sizeof(CamEffectsHeaderRecord);
inline constexpr ULONG kCamEffectsBlockRecordSize = sizeof(CamEffectsBlockRecord);

// Byte offset of a record's value field.
inline constexpr ULONG kCamCtrlValueOffset = offsetof(CamCtrlRecord, Value);
inline constexpr ULONG kCamCtrlShortValueOffset = offsetof(CamCtrlShortRecord, Value);
constexpr ULONG CamEffectsFieldOffset(int n) {
    return static_cast<ULONG>(offsetof(CamEffectsRecord, F) + sizeof(LONG) * n);
}
