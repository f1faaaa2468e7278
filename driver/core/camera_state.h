// Camera state: the driver-wide record of the camera, the effects module and the requested format.
#pragma once

#include <cstdint>

#include "driver/core/band_decoder.h"
#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/video_component.h"
#include "platform/base/types.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/unicode_string.h"

namespace driver::core {

struct TransportState;  // driver/core/usb_transport.h
struct DeviceContext;   // the device glue's record; opaque here

// ---- Frame rates, used everywhere in the driver (requested rate, camera rate, property values).
inline constexpr int32_t kRateCount = 9;

// One row per rate index, durations in 100-ns units: the stream header's frame duration, the duration
// the VideoControl items report and take, and the longest requested frame interval the pin takes as
// this rate (index 0 takes anything longer than index 1's limit).
struct RateRow {
    int32_t framesPerSecond;
    LONGLONG streamDuration;
    LONGLONG propertyDuration;
    LONGLONG acceptLimit;
};
inline constexpr RateRow kRates[kRateCount] = {
    {5, 2000000, 2000000, INT64_MAX}, {10, 1000000, 1000000, 1010000}, {15, 666667, 666666, 670000},
    {20, 500000, 500000, 510000},     {25, 400000, 400000, 420000},    {30, 333333, 333333, 340000},
    {60, 166667, 166666, 170000},     {75, 133333, 133333, 140000},    {90, 111111, 111111, 120000},
};
inline constexpr int32_t kDefaultRateIndex = 5;  // 30 frames per second

// The highest rate index whose `limit` column the interval does not exceed; 0 when none.
constexpr int32_t RateIndexForInterval(LONGLONG interval, LONGLONG RateRow::*limit) {
    for (int32_t i = kRateCount - 1; i > 0; --i) {
        if (interval <= kRates[i].*limit) {
            return i;
        }
    }
    return 0;
}

// Frames per second of a rate index; 5 for an index outside 0..8.
constexpr int32_t RateFromIndex(int32_t index) {
    return index >= 0 && index < kRateCount ? kRates[index].framesPerSecond : 5;
}
// Rate index of 5, 10, 15, 20, 25, 30, 60, 75 or 90 frames per second; 0 for any other value.
constexpr int32_t IndexFromRate(int32_t framesPerSecond) {
    for (int32_t i = 0; i < kRateCount; ++i) {
        if (kRates[i].framesPerSecond == framesPerSecond) {
            return i;
        }
    }
    return 0;
}

// ---- Sizes. Requested size index 0..4; the camera itself delivers size indices 0, 2 and 4.
struct FrameSize {
    uint16_t width;
    uint16_t height;
};
inline constexpr int32_t kSizeCount = 5;
inline constexpr FrameSize kRequestedSizes[kSizeCount] = {
    {640, 480}, {352, 288}, {320, 240}, {176, 144}, {160, 120}};

// Camera capture size of a camera size index: 0, 2, 4 as the table, any other 0 x 0.
constexpr FrameSize CameraSizeFromIndex(int32_t index) {
    return index == 0 || index == 2 || index == 4 ? kRequestedSizes[index] : FrameSize{0, 0};
}

// Requested subtype codes.
inline constexpr int32_t kSubtypeOther = 0;  // planar 4:2:0 output (I420, IYUV)
inline constexpr int32_t kSubtypeYuy2 = 1;   // packed 4:2:2 output
inline constexpr int32_t kSubtypeYv12 = 2;

// Default level thresholds per requested size index: above them the frame rate steps down.
inline constexpr uint16_t kDefaultLevelThresholds[kSizeCount] = {112, 112, 128, 128, 144};

// CameraFrameInfo (load: header bytes 4-5 big-endian unsigned; level: bytes 2-3 big-endian signed)
// is the effect record of effect_properties.h, handed to the module with 760006.

// The camera's own mode in force; copied into the transport at every reconfiguration.
struct CameraModeBlock {
    int32_t cameraSizeIndex;  // 0 640 x 480, 2 320 x 240, 4 160 x 120
    uint16_t cameraWidth;
    uint16_t cameraHeight;
    int32_t cameraRateIndex;
    int32_t compressed;  // 0 raw frames, else compressed bands
    float ratio;         // 1.0 for raw modes
    uint16_t bandBits;   // bits of one compressed band
    uint16_t packetWord;
    uint16_t bandWord;
    uint16_t lastWord;
    uint8_t compressionType;  // 1 or 2 (decoder DC width 7 or 8 bits)
    uint8_t modeByteA;
    uint8_t modeByteB;
    uint8_t tableIndex;  // decoder table index 0..7
    uint8_t modeByteC;
    int32_t extraOutputs;  // further output frames per camera frame, 0..2
};

// One per driver. Fields in the order the camera code knows them; zero-filled at creation.
struct CameraState {
    CVideoComponent* module;   // the effects module (CWebcamModule), created with camera model index 2
    DecoderContext decoder;    // built at each reconfiguration
    FrameList inputFrames;     // 2 planar 4:2:0 images at the camera's size; image 0 gets each frame
    CImageBuffer outputImage;  // the module's output picture at the requested size
    int32_t outputPixelType;
    PUNICODE_STRING registryPath;  // the driver's registry path (not owned)
    CameraFrameInfo frameInfo;
    int32_t reconfiguring;  // 1 while the images are reallocated
    DeviceContext* device;  // owner of the transport
    TransportState* transport;
    uint16_t adaptCounter;  // frames since the last rate decision
    KSEMAPHORE cameraLock;  // (1, 1): per-frame work, reconfiguration and module property requests
    BYTE rateChangePending;
    int32_t pendingRateIndex;
    int32_t sizeIndex;  // requested output size index 0..4
    uint16_t width;
    uint16_t height;
    int32_t rateIndex;    // requested frame-rate index 0..8
    int32_t subtypeCode;  // kSubtypeOther, kSubtypeYuy2, kSubtypeYv12
    CameraModeBlock cameraMode;
    BYTE availableRates[kRateCount];  // non-zero: the rate index may be used now
    BYTE mirror;                      // flip left-right while decoding or copying
    BYTE autoRate;                    // full-automatic mode: rate adaptation on
    uint16_t levelThresholds[kSizeCount];
    int32_t alternateCount;
    int32_t alternateSetting;
};

// The highest rate index whose availableRates flag is set; -1 when none is.
inline int32_t HighestAvailableRate(const CameraState* state) {
    for (int32_t i = kRateCount - 1; i >= 0; --i) {
        if (state->availableRates[i] != 0) {
            return i;
        }
    }
    return -1;
}

// Creates and initialises the effects module; null when it cannot be made.
using ModuleFactory = CVideoComponent* (*)(int32_t modelIndex);
// Restores the saved effect settings into the module (0 or 1).
using SettingsRestorer = int32_t (*)(CameraState* state);

// The driver-wide CameraState, created zero-filled on first call; null when the pool fails (the next
// call tries again).
CameraState* GetCameraState();
// Frees the driver-wide CameraState (the module, the images, the record) and clears the pointer, so that
// a later GetCameraState makes a fresh one.
void FreeCameraState();

// Device start: defaults (640 x 480, size 0, rate 2, subtype 2, alternate 9 of 9), cameraLock, then the
// module (stops when it cannot be made), the input images, the output image, the registry path and
// the saved effect settings. Reports nothing.
void InitCameraState(CameraState* state, PUNICODE_STRING registryPath, DeviceContext* device,
                     ModuleFactory createModule, SettingsRestorer restoreSettings);
// Deletes the module and frees the input images and the output image; the record stays.
void ReleaseCameraStateResources(CameraState* state);

// cameraLock: a plain (1, 1) semaphore taken at passive level.
void AcquireCameraLock(CameraState* state);
void ReleaseCameraLock(CameraState* state);

}  // namespace driver::core
