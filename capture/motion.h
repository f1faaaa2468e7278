// Motion detection: the driver's room security polled every 100 ms with its start and end hysteresis
// and its motion pictures, and the capture library's software detection.
#pragma once

#include <cstdint>

#include "capture/capture_session.h"

namespace capture {

constexpr uint32_t kItemRoomSecurity = 0x41, kItemSecurityStatus = 0x42, kItemPictureHeader = 0x43,
                   kItemPictureData = 0x44;
constexpr uint32_t kPictureChunkBytes = 32768;

// The 40-byte header template (32 bits per pixel, sizes filled per picture).
void BuildBitmapTemplate(CaptureSession& s);

// Command 35 and its driver step.
int SetMonitorMode(CaptureSession& s, int on, int saveRestore);
int SetRoomSecurity(CaptureSession& s, int on, int saveRestore);
// Saves (on) or restores (off) the effects that disturb room security.
void SwitchEffects(CaptureSession& s, int on);
// Timer 201; the hysteresis and the picture step it runs.
void MotionPollStep(CaptureSession& s);
void Hysteresis(CaptureSession& s, bool motion);
// Command 41: 1 when the driver's picture was read and saved to the record's path.
int SaveMotionPicture(CaptureSession& s, MotionPictureRecord* record);

int IsRoomSecurityOn(CaptureSession& s);           // 36
int GetRoomSecurityWord1(CaptureSession& s);       // 38
int GetMotionDetail(CaptureSession& s);            // 43
int SetMotionDetail(CaptureSession& s, int flag);  // 42

// Software detection (64, 39, 66, 65).
int RunSoftwareDetection(CaptureSession& s, int on, int restart);
int SetSensitivity(CaptureSession& s, int value);
int SetThreshold(CaptureSession& s, int value);
int SetMotionOption(CaptureSession& s, int value);

}  // namespace capture
