// Audio capture device and input selection, and the audio filter driver's enhancement entries.
#pragma once

#include <cstdint>

#include "capture/capture_session.h"

namespace capture {

// Device-control requests of the audio filter driver.
constexpr DWORD kFilterGetCount = 0x234004, kFilterGetEntry = 0x234008, kFilterSetEntry = 0x23000C;
inline constexpr char16_t kAudioFilterDevice[] = u"\\\\.\\AudioLowerFilter";
constexpr uint16_t kFilterNoiseSuppression = 1, kFilterEchoCancellation = 2;

// 1 when audio device `index` (limited to the list) is selected; 0 records without sound.
int SelectAudioByIndex(CaptureSession& s, int index);
// Command 47: null records without sound; 0 when no device has the path or it is already selected.
int SelectAudioDevice(CaptureSession& s, const char16_t* path);
// Command 46: the selected device's path (empty and 0 when none).
int GetAudioDeviceName(CaptureSession& s, char16_t* out);
// Commands 48 and 49: the selected input's name; an input chosen by name (case ignored).
int GetAudioInput(CaptureSession& s, char16_t* out);
int SelectAudioInput(CaptureSession& s, const char16_t* name);

// Whether the open video device is served by the audio filter driver (path or friendly name).
bool IsAudioFilterModel(const CaptureSession& s);
// Opens the filter driver for the open video device and reads its entries (a missing driver leaves it
// closed); closing forgets the entries.
void OpenAudioFilter(CaptureSession& s);
void CloseAudioFilter(CaptureSession& s);
// Commands 85 (kind 1) and 87 (kind 2).
int HasFilterKind(CaptureSession& s, uint16_t kind);
// Command 79; command 86 (1 noise suppression, 2 echo cancellation, anything else off).
int SetAudioEnhance(CaptureSession& s, int on);
int SelectAudioEnhance(CaptureSession& s, int mode);

}  // namespace capture
