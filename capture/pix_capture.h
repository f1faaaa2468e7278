// The capture element plug-in: its two entry points, the records that cross its command interface, the
// host callback and the notification codes. Hosts drive a `vcap` object with Pix0Inter(object, 48, n, p1,
// p2).
#pragma once

#include <cstdint>

#include "platform/grabora/grabora.h"
#include "platform/pixcore/pixcore.h"
#include "platform/win32/windef.h"

extern "C" {
// Registers the element class `vcap` (parent `elem`); 1 whatever the registration gave.
platform::pixcore::PixValue Pix0Init(platform::pixcore::PixValue host);
// Unregisters `vcap`; the framework's answer.
platform::pixcore::PixValue Pix0Uninit();
}

namespace capture {

using platform::pixcore::PixValue;

constexpr uint32_t kCaptureGroup = 48;
constexpr uint32_t kCaptureCommandCount = 88;  // 0 .. 87
constexpr uint32_t kClassCapture = platform::pixcore::PixFourCC("vcap");
constexpr uint32_t kClassElementParent = platform::pixcore::PixFourCC("elem");

// The commands of group 48, numbered as on the wire.
enum class VcapCommand : uint32_t {
    VCAP_SET_STATUS_CALLBACK = 0,
    VCAP_SET_EVENT_CALLBACK = 1,
    VCAP_ATTACH = 2,
    VCAP_CLOSE_DEVICE = 3,
    VCAP_START = 4,
    VCAP_STOP = 5,
    VCAP_CAPTURE_STILL = 6,
    VCAP_RECORD_TO_FILE = 7,
    VCAP_SET_FULLSCREEN = 8,
    VCAP_SHOW_DEVICE_PAGES = 9,
    VCAP_NOP = 10,
    VCAP_GET_ZOOM_RANGE = 11,
    VCAP_GET_ZOOM = 12,
    VCAP_SET_ZOOM = 13,
    VCAP_GET_PAN_RANGE = 14,
    VCAP_GET_PAN = 15,
    VCAP_SET_PAN = 16,
    VCAP_SHOW_PREVIEW = 17,
    VCAP_DESTROY_PREVIEW = 18,
    VCAP_SET_MIN_FREE_DISK_MB = 19,
    VCAP_IS_RECORDING = 20,
    VCAP_GET_PREVIEW_WINDOW = 21,
    VCAP_IS_PREVIEW_VISIBLE = 22,
    VCAP_SET_ONLY_SUPPORTED = 23,
    VCAP_SET_PREVIEW_DELAY = 24,
    VCAP_SET_STREAM_SIZE = 25,
    VCAP_SET_RECORD_SIZE = 26,
    VCAP_GET_SIZES = 27,
    VCAP_GET_DEVICE_TYPE = 28,
    VCAP_HAS_DIGITAL_ZOOM = 29,
    VCAP_COMMAND_30 = 30,
    VCAP_SET_TRACK_MODE = 31,
    VCAP_SET_DIGITAL_ZOOM = 32,
    VCAP_APPLY_DIGITAL_ZOOM = 33,
    VCAP_CALL_GLOBAL_CALLBACK = 34,
    VCAP_SET_MONITOR_MODE = 35,
    VCAP_IS_ROOM_SECURITY_ON = 36,
    VCAP_GET_SENSITIVITY_RANGE = 37,
    VCAP_COMMAND_38 = 38,
    VCAP_SET_MOTION_SENSITIVITY = 39,
    VCAP_COMMAND_40 = 40,
    VCAP_SAVE_MOTION_PICTURE = 41,
    VCAP_SET_MOTION_DETAIL = 42,
    VCAP_GET_MOTION_DETAIL = 43,
    VCAP_ENUM_DEVICES = 44,
    VCAP_GET_AUDIO_DEVICES = 45,
    VCAP_GET_AUDIO_DEVICE_NAME = 46,
    VCAP_SELECT_AUDIO_DEVICE = 47,
    VCAP_GET_AUDIO_INPUT = 48,
    VCAP_SELECT_AUDIO_INPUT = 49,
    VCAP_HAS_LOGO = 50,
    VCAP_SET_LOGO = 51,
    VCAP_SET_LOGO_IMAGE = 52,
    VCAP_GET_LOGO_STATE = 53,
    VCAP_ENABLE_LOGO = 54,
    VCAP_HAS_FACE_TRACKING = 55,
    VCAP_SET_FACE_TRACKING = 56,
    VCAP_APPLY_FACE_TRACKING = 57,
    VCAP_SET_FRAME_RATE = 58,
    VCAP_SET_DEVICE_TABLE = 59,
    VCAP_GET_VIDEO_DEVICES = 60,
    VCAP_GET_VIDEO_DEVICE_NAME = 61,
    VCAP_SELECT_VIDEO_DEVICE = 62,
    VCAP_GRAB_FRAME = 63,
    VCAP_RUN_MOTION_DETECT = 64,
    VCAP_COMMAND_65 = 65,
    VCAP_SET_MOTION_THRESHOLD = 66,
    VCAP_GET_DEVICE_INTERFACE = 67,
    VCAP_HAS_PE = 68,
    VCAP_HAS_BG = 69,
    VCAP_HAS_FX = 70,
    VCAP_HAS_AT = 71,
    VCAP_HAS_AL = 72,
    VCAP_IS_SECOND_MODEL = 73,
    VCAP_SET_PE = 74,
    VCAP_SET_BG = 75,
    VCAP_SET_FX = 76,
    VCAP_SET_AT = 77,
    VCAP_SET_AL = 78,
    VCAP_ENABLE_AUDIO_ENHANCE = 79,
    VCAP_GET_PE = 80,
    VCAP_GET_BG = 81,
    VCAP_GET_FX = 82,
    VCAP_GET_AT = 83,
    VCAP_GET_AL = 84,
    VCAP_HAS_AUDIO_DENOISE = 85,
    VCAP_SET_AUDIO_ENHANCE = 86,
    VCAP_HAS_AUDIO_DEECHO = 87,
};
static_assert(static_cast<uint32_t>(VcapCommand::VCAP_HAS_AUDIO_DEECHO) + 1 == kCaptureCommandCount);

// One command to a `vcap` element (0 for a null element).
inline PixValue SendCommand(platform::pixcore::PixObj element, VcapCommand command, PixValue p1 = 0,
                            PixValue p2 = 0) {
    return platform::pixcore::Pix0Inter(element, kCaptureGroup, static_cast<uint32_t>(command), p1, p2);
}

constexpr int kMaxDevices = 20;
constexpr int kPathChars = 260;

// One device as the capture library reports it (1044 bytes; the reference is opaque to the host).
using CaptureDeviceRecord = platform::grabora::CaptureDeviceRecord;

struct FrameSizeEntry {
    int32_t width, height;
};

struct LogoRequest {
    int32_t on;
    char16_t path[kPathChars];
    float scale;  // 0.1 .. 1.0
};
static_assert(sizeof(LogoRequest) == 528);

// Lent to the host during code 1247; the host fills `path` before asking for command 41.
struct MotionPictureRecord {
    char16_t path[kPathChars];
    int32_t pictureId, chunkCount, width, height;
};
static_assert(sizeof(MotionPictureRecord) == 536);

// One entry of the host's device profile table (command 59); the element writes `present`,
// `matchedPaths`, `matchedCount` and lower-cases `modelName` and `vendorText` in place.
constexpr int kProfileMatchedPaths = 8;
struct DeviceProfileEntry {
    int32_t present;
    char16_t matchedPaths[kProfileMatchedPaths][kPathChars];
    char16_t modelName[kPathChars];
    char16_t vendorText[kPathChars];
    char16_t productText[kPathChars];
    int32_t priority;
    int32_t featureFlags;  // bit 4: the model supports room security
    int32_t matchedCount;
};
constexpr int32_t kProfileRoomSecurity = 1 << 4;

// The table command 59 hands over; the host keeps it alive while the element holds it.
struct DeviceProfileTable {
    int32_t count;
    DeviceProfileEntry* entries;
};

// Host callback of commands 0 and 1: (code, data) → answer (only the answer to 1247 is used).
using CaptureNotifyCallback = int (*)(int code, void* data);

enum CaptureNotifyCode : int {
    kNotifyNoHostWindow = 1224,
    kNotifyMoveWithoutRect = 1225,
    kNotifyEmptyPath = 1226,
    kNotifyStillNoMemory = 1227,
    kNotifyNoAudioDevice = 1228,
    kNotifyNoVideoDevice = 1229,
    kNotifyResizeWithoutRect = 1230,
    kNotifyPreviewRefused = 1232,
    kNotifyRecordRefused = 1233,
    kNotifyStopRecordFailed = 1234,
    kNotifyVideoOpenFailed = 1237,
    kNotifyAudioOpenFailed = 1238,
    kNotifyPreviewWindowFailed = 1239,
    kNotifyDiskLow = 1240,
    kNotifyPanDragged = 1242,
    kNotifyRecordStopped = 1243,
    kNotifyEscape = 1245,
    kNotifyMotion = 1246,
    kNotifyMotionPicture = 1247,
    kNotifyFrameRateApplied = 1248,
};

}  // namespace capture
