// The object behind one `vcap` element: device lists, requests, host settings, the preview window and the
// host callbacks. The first field must stay the frame-rate-applied flag (copies carry it over).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "capture/pix_capture.h"

namespace capture {

class CaptureSession {
  public:
    int32_t frameRateApplied = 0;
    double frameRate = -1.0;

    CaptureDeviceRecord video[kMaxDevices]{};
    CaptureDeviceRecord audio[kMaxDevices]{};
    int videoCount = -1, audioCount = -1;
    int currentVideo = -1, currentAudio = 0;
    int devicesEnumerated = 0;

    int openStatus = 0, openExtra = -1, deviceKind = -1, busFlag = 0;
    int libraryMode = 1;
    int audioEnabled = 0;

    int recording = 0, previewRunning = 0;
    int stillMode = 0;  // a still request is pending
    std::u16string targetPath;
    int stillKind = 4, recordKind = 10;
    int minFreeMB = 300;

    HWND hostWindow = nullptr, previewWindow = nullptr, fullscreenWindow = nullptr;
    int fullscreen = 0;
    RECT savedPreviewRect{};  // screen coordinates, kept while full screen
    CaptureNotifyCallback statusCallback = nullptr, eventCallback = nullptr;
    DeviceProfileTable* deviceTable = nullptr;

    // Timers: disk check and motion poll on the preview window, the preview delay on the thread.
    UINT_PTR diskTimer = 0, motionTimer = 0, previewDelayTimer = 0;
    // Dragging a zoomed picture: the start point (preview client coordinates) and the pan there.
    int dragging = 0;
    int dragStartX = 0, dragStartY = 0;
    float panOrigin[2]{};

    int onlySupported = 0, previewDelayMs = 0;
    int captureWidth = 640, captureHeight = 480, clipWidth = 320, clipHeight = 240;
    int anyDevice = 0, deviceType = 0;
    std::vector<FrameSizeEntry> frameSizes;

    int canZoom = 0, canTrackFace = 0, canEnhance = 0, canRoomSecurity = 0, canLogo = 0, canBackground = 0,
        canEffects = 0, canAttributes = 0, canAddLogo = 0;
    int useSecondSet = 1;
    float zoomValue = -1.0f, panMinX = -1.0f, panMaxX = -1.0f, panMinY = -1.0f, panMaxY = -1.0f,
          zoomMin = -1.0f, zoomMax = -1.0f;
    uint8_t logoDefaults[44]{};
    int wantDigitalZoom = 0, wantFaceTracking = 0;
    int sensitivityMin = 0, sensitivityScale = 100;
    float motionThreshold = 0.0f;
    int32_t libraryMotion = 0;  // what code 1246 on the status callback points to

    // Room security (monitor mode) and the effects it switches off meanwhile.
    int32_t motionState = 0;
    int motionOnCount = 0, motionOffCount = 0;
    int effectsSaved = 0;
    uint8_t savedZoom[20]{}, savedEnhance[20]{}, savedLogo[32]{};
    uint8_t bitmapTemplate[40]{};
    int32_t pictureKind = 0;  // of the last motion-picture header (0: 32 bits a pixel)

    // Logo pictures (global blocks owned here).
    HGLOBAL logoColour = nullptr, logoMask = nullptr;
    float logoScale = 0.0f;
    std::u16string logoPath;

    // Audio inputs of the selected audio device and the audio filter driver.
    char16_t audioInputs[kMaxDevices][kPathChars]{};
    HANDLE audioFilter = reinterpret_cast<HANDLE>(-1);
    int audioFilterOpen = 0;
    DWORD filterEntryCount = 0;
    int audioEnhanceMode = 2;
    std::u16string filterDeviceName;
    std::vector<std::array<uint8_t, 12>> filterEntries;
    std::vector<uint16_t> filterKinds;

    // Construction and teardown; construct() answers the capture library's initialisation.
    int construct();
    void teardown();

    // Codes go to the status or the event callback; a code without its callback is dropped.
    int notifyStatus(int code, void* data = nullptr) const;
    int notifyEvent(int code, void* data = nullptr) const;

    int enumerateDevices(int force);
    // Device opening as the host's settings choose; non-zero when a video or an audio device is ready.
    int openDevice(int forceEnumerate);
    int openVideoDeviceAt(int index);
    // The present profile-table entry of highest priority, or a kernel-streaming camera; 1 when opened.
    int openSupportedVideoDevice();
    // Command 59: marks the table's entries that enumerated devices match; 1 when any did.
    int setDeviceTable(DeviceProfileTable* table);
    // Command 30: the room-security flag of the open device's profile entry.
    int lookupProfileRoomSecurity();
    // Command 62: chooses the video device by path.
    int selectVideoDevice(const char16_t* path);
    // Command 63: the current device opened again and previewed; 1 when the preview shows.
    int reopenDevice();
    // Kind 0 the stream size (the largest offered when the size is not), 1 the clip size (only when offered).
    int setFrameSize(int kind, int width, int height);
    // Starts the library's preview into the preview window; 1 started.
    int startPreview();
    // Command 45/60: count or copy the records of one list.
    static int copyDevices(const CaptureDeviceRecord* list, int count, CaptureDeviceRecord* out, int32_t* n);

    // Stores a still (kind 4 or 2) or recording (2, 5, 6, 7, 9) request; -1 for an empty path.
    int requestStill(int kind, const char16_t* path);
    int requestRecording(int kind, const char16_t* path);

  private:
    // Frame sizes and capabilities of the device just opened.
    void readOpenDevice();
    // The audio step of opening: whether sound is captured.
    int openAudio();
    // The preview-delay timer's end: motion detection runs again.
    static void previewDelayElapsed(HWND, UINT, UINT_PTR id, DWORD);
};

}  // namespace capture
