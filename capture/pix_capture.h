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
