// The driver's effect items through the capture library's property pass-through: capabilities, zoom and
// pan, tracking modes, the on/off effects and the logo switch.
#pragma once

#include <cstdint>

#include "capture/capture_session.h"
#include "platform/base/guid.h"
#include "platform/ks/camera_properties.h"

namespace capture {

// Items of both sets.
constexpr uint32_t kItemCapabilities = KSPROPERTY_CAMEFFECTS_CAPABILITIES,
                   kItemZoomRange = KSPROPERTY_CAMEFFECTS_ZOOM_DEFAULTS,
                   kItemZoom = KSPROPERTY_CAMEFFECTS_ZOOM, kItemEnhance = KSPROPERTY_CAMEFFECTS_ENHANCEMENT,
                   kItemLogoDefaults = KSPROPERTY_CAMEFFECTS_LOGO_DEFAULTS,
                   kItemLogo = KSPROPERTY_CAMEFFECTS_LOGO, kItemBackground = KSPROPERTY_CAMEFFECTS_BACKGROUND,
                   kItemVideoEffects = KSPROPERTY_CAMEFFECTS_VIDEO_EFFECTS,
                   kItemAttributes = KSPROPERTY_CAMEFFECTS_ATTRIBUTES;

// One request buffer, in and out: set GUID, item, flags (1 get, 2 set), then the value words.
struct EffectRequest {
    static constexpr uint32_t kSize = kCamEffectsRecordSize, kHeader = CamEffectsFieldOffset(0),
                              kWords = (kSize - kHeader) / 4;
    alignas(4) uint8_t bytes[kSize]{};
    uint32_t word(int i) const;
    float real(int i) const;
    void setWord(int i, uint32_t v);
    void setReal(int i, float v);
};

// A get succeeds with a non-negative answer and a non-zero byte count; `empty` tells a zero count.
bool getEffect(const GUID& set, uint32_t item, EffectRequest& r, bool* empty = nullptr);
bool setEffect(const GUID& set, uint32_t item, EffectRequest& r);
// The set of this session's camera.
const GUID& effectSet(const CaptureSession& s);

// Whether the open device's path names one of the models served by the audio filter driver.
bool IsAudioFilterModelPath(const CaptureSession& s);
// Capabilities at device opening: second-set choice by the device path, item 0x01, the zoom range.
void readCapabilities(CaptureSession& s);

void GetZoomRange(CaptureSession& s, float* range, int32_t* ok);
void GetZoom(CaptureSession& s, float* zoom, int32_t* ok);
void SetZoom(CaptureSession& s, float* zoom, int32_t* ok);
void GetPanRange(CaptureSession& s, float* range, int32_t* ok);
void GetPan(CaptureSession& s, float* pos, int32_t* ok);
void SetPan(CaptureSession& s, float* pos, int32_t* ok);
void SetTrackMode(CaptureSession& s, int mode, int32_t* ok);
// Tracking mode of the driver, -1 when it cannot be read.
int TrackingMode(CaptureSession& s);
// Commands 33 and 57: the wish is set and the driver runs digital zoom (mode 2) or face tracking (1).
int IsDigitalZoomActive(CaptureSession& s);
int IsFaceTrackingActive(CaptureSession& s);
int SetEffect(CaptureSession& s, uint32_t item, int on);
int GetEffect(CaptureSession& s, uint32_t item);
int IsLogoOn(CaptureSession& s);
int SwitchLogo(CaptureSession& s, int on);

}  // namespace capture
