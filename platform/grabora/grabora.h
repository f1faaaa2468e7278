// Capture library: one camera session per process over kernel streaming (the device host when one
// runs, in-process otherwise) or a V4L2 camera; preview into a window, stills as DIBs, recording
// through FFmpeg, software motion detection and the driver's property pass-through. Calls are made
// from the thread that owns the notification window; the library posts message 1124 to it.
#pragma once

#include <cstdint>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/win32/windef.h"

namespace platform::grabora {

constexpr int kGraboraMaxDevices = 20;  // records per list in GraboraEnumerateDevices
constexpr int kGraboraNameChars = 260;

// One capture device as the library reports it; 1044 bytes.
struct CaptureDeviceRecord {
    WCHAR friendlyName[kGraboraNameChars];
    WCHAR devicePath[kGraboraNameChars];  // holds "vid_xxxx&pid_xxxx" for a USB camera
    DWORD reference;                      // opaque to callers
};
static_assert(sizeof(CaptureDeviceRecord) == 1044);

// Device kinds of GraboraGetDeviceKind.
constexpr int GRABORA_KIND_NONE = -1;
constexpr int GRABORA_KIND_KS = 3;    // a kernel-streaming camera (the project's driver)
constexpr int GRABORA_KIND_V4L2 = 4;  // an ordinary V4L2 webcam

// Posted to the notification window when GraboraGetEvent has a code to hand out.
constexpr UINT GRABORA_WM_EVENT = 1124;
// Event codes of GraboraGetEvent; 0 means none pending. Hosts pass 1 to 4 on to their applications,
// which take 1 for a change of the video device: the start of the preview is reported outside that range.
constexpr int GRABORA_EVENT_NONE = 0;
constexpr int GRABORA_EVENT_PREVIEW_STARTED = 8;
constexpr int GRABORA_EVENT_PREVIEW_STOPPED = 2;
constexpr int GRABORA_EVENT_CAPTURE_STARTED = 3;
constexpr int GRABORA_EVENT_CAPTURE_STOPPED = 4;
constexpr int GRABORA_EVENT_MOTION = 6;
constexpr int GRABORA_EVENT_QUIET = 7;

// File kinds of GraboraSetFileKind.
constexpr int GRABORA_FILE_AVI = 2;    // MJPEG + PCM in AVI
constexpr int GRABORA_FILE_MPEG = 5;   // MPEG-1 video + MP2 in MPEG-PS (.mpg)
constexpr int GRABORA_FILE_WMV = 6;    // MPEG-4 part 2 + PCM in ASF
constexpr int GRABORA_FILE_MPEG2 = 7;  // MPEG-2 video + MP2 in MPEG-PS
constexpr int GRABORA_FILE_MP4 = 9;    // MPEG-4 part 2 + AAC in MP4
constexpr int GRABORA_FILE_DEFAULT = 10;

// Capture option bit: record without the audio stream.
constexpr DWORD GRABORA_OPTION_NO_AUDIO = 0x10000000;

// GraboraSetMotionOption's value: pictures in a row that must agree before motion or quiet is reported.
constexpr int GRABORA_MOTION_FRAMES_MAX = 100;

// Library state (104, 105). GraboraInitialize answers 1 when the library is ready, 0 when not;
// calls are counted, the last GraboraUninitialize releases everything.
int GraboraInitialize();
void GraboraUninitialize();

// Devices (199, 172, 174, 173). GraboraEnumerateDevices fills at most the given capacities (20 each)
// and answers the number of video devices; either list may be null.
void GraboraResetDeviceList();
int GraboraEnumerateDevices(CaptureDeviceRecord* video, int videoCapacity, CaptureDeviceRecord* audio,
                            int audioCapacity);
int GraboraGetVideoDeviceCount();
int GraboraGetAudioDeviceCount();

// Opening (4, 118, 3, 196, 111, 178, 162, 127, 216). GraboraOpenVideoDevice answers 0 when the device
// opened, -1 when not; `scratch` and `extra` (both optional) receive library values, `extra` is handed
// back through GraboraConfirmDevice after a non-zero status. GraboraConnect answers 1 when connected.
int GraboraOpenVideoDevice(const WCHAR* friendlyName, DWORD reference, int* scratch, int* extra);
void GraboraConfirmDevice(int extra);
int GraboraGetDeviceKind(DWORD reference);
int GraboraConnect(DWORD videoReference, DWORD audioReference, int openStatus);
void GraboraResetSource(int value);
int GraboraQueryBus();  // 1 when the camera shares its bus with another open stream, else 0
int GraboraGetBusValue();
void GraboraSetBusValue(int value);
void GraboraReleaseDevices();

// Formats (168, 169, 134, 133, 160). Sizes are listed smallest first without repeats.
// GraboraGetFormatSize answers 1 for a valid index; GraboraSetCaptureSize non-zero when accepted.
int GraboraGetFormatCount();
int GraboraGetFormatSize(int index, int* width, int* height);
int GraboraSetCaptureSize(int width, int height);
int GraboraSetFrameRate(double framesPerSecond);
double GraboraGetFrameRate();

// Audio (132, 157, 156, 155, 120, 129). `reference` is an audio device record's reference.
int GraboraEnableAudio(int on);
int GraboraGetAudioInputNames(DWORD reference, int capacity, WCHAR (*names)[kGraboraNameChars], int* current);
int GraboraGetAudioInputCount(DWORD reference);
int GraboraGetCurrentAudioInput();
int GraboraSelectAudioInput(int index, int left, int right, int flags);
int GraboraSetAudioFormat(int channels, int bytesPerSample, int sampleRate);

// Preview (136, 107, 130, 131, 201, 744, 477, 194, 195, 140, 193). GraboraSetVideoOwner answers 0
// when accepted; GraboraPlaceVideo non-zero when accepted; GraboraStartPreview 0 when started (the
// delay is in 100-ns units before the first frame is shown). GraboraGetEvent hands out the oldest
// pending event code (GRABORA_EVENT_*), 0 when none.
void GraboraSetNotifyWindow(HWND window);
int GraboraSetVideoOwner(HWND owner, HWND drain);
int GraboraPlaceVideo(const RECT* rect);
int GraboraPlaceVideoBeforeStart(const RECT* rect);
void GraboraSetMode(int mode);
void GraboraEnableRenderer(int on);
int GraboraStartPreview(int64_t delay);
int GraboraStopGraph();
int GraboraRestartGraph();
int GraboraGetEvent();
int GraboraShowDevicePages(HWND owner);

// Recording (135, 123, 114, 533, 535, 478, 197). GraboraStartCapture answers 0 when recording;
// GraboraStopCapture a negative value when the clip could not be finished.
int GraboraSetCaptureFile(const WCHAR* path);
int GraboraSetFileKind(int kind);
int GraboraSetVideoBitRate(int reserved, int bitsPerSecond);
DWORD GraboraGetCaptureOption();
int GraboraSetCaptureOption(DWORD option);
int GraboraStartCapture(int64_t delay);
int GraboraStopCapture();

// Stills (176, 200, 143). GraboraGrabDib gives a movable global block with a packed 24-bit DIB that
// the caller frees with GlobalFree (1 given, 0 not). GraboraGrabPackedDib with a null buffer writes
// the size needed; with a buffer of *size bytes it fills it; non-negative ok.
int GraboraCanGrabDib();
int GraboraGrabDib(HGLOBAL* dib);
int GraboraGrabPackedDib(DWORD* size, BYTE* buffer);

// Software motion detection (543, 541, 545, 644, 549, 551). The threshold is the share of changed
// pixels (0..1) that counts as motion; the option the number of agreeing pictures (1..100). Changes
// are reported only while detection is on and armed.
int GraboraIsMotionDetectionOn();
int GraboraSetMotionDetection(int on);
int GraboraArmMotionDetection(int armed);
void GraboraResetMotionReference(int value);
int GraboraSetMotionThreshold(float threshold);
int GraboraSetMotionOption(int value);

// Driver properties (481, 480): the buffer `in` (a KSPROPERTY header followed by the value) is sent
// as the property `item` of `set`; the answer lands in `out`. Non-negative ok; a V4L2 camera answers
// failure for every set but its proc-amp items.
HRESULT GraboraGetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out, ULONG outLength,
                           ULONG* bytesReturned);
HRESULT GraboraSetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out, ULONG outLength);

// The open device's kernel-streaming filter handle (748); non-negative ok.
HRESULT GraboraGetDeviceInterface(void** device);

}  // namespace platform::grabora
