// Capture session: construction, device lists, requests and the host callbacks.
#include "capture/capture_session.h"

#include <algorithm>
#include <cstring>

#include "capture/capture_library.h"
#include "platform/com/runtime.h"
#include "platform/user/user.h"

namespace capture {

using namespace platform;

int CaptureSession::construct() {
    com::CoInitialize(nullptr);
    return captureLibrary().initialize();
}

void CaptureSession::teardown() {
    destroyPreview();
    captureLibrary().uninitialize();
    com::CoUninitialize();
}

int CaptureSession::notifyStatus(int code, void* data) const {
    return statusCallback ? statusCallback(code, data) : 0;
}

int CaptureSession::notifyEvent(int code, void* data) const {
    return eventCallback ? eventCallback(code, data) : 0;
}

int CaptureSession::enumerateDevices(int force) {
    if (!force && devicesEnumerated) return 1;
    std::memset(video, 0, sizeof video);
    std::memset(audio, 0, sizeof audio);
    const CaptureLibrary& lib = captureLibrary();
    lib.resetDeviceList();
    lib.enumerateDevices(video, audio);
    // The library's counts are trusted only as far as the lists go.
    videoCount = std::clamp(lib.videoDeviceCount(), 0, kMaxDevices);
    audioCount = std::clamp(lib.audioDeviceCount(), 0, kMaxDevices);
    devicesEnumerated = 1;
    currentAudio = std::max(0, std::min(currentAudio, audioCount - 1));
    return 1;
}

int CaptureSession::copyDevices(const CaptureDeviceRecord* list, int count, CaptureDeviceRecord* out,
                                int32_t* n) {
    if (!n) return 0;
    if (!out) {
        *n = count;
        return 1;
    }
    int copied = std::max(0, std::min(*n, count));
    std::memcpy(out, list, sizeof(CaptureDeviceRecord) * copied);
    return 1;
}

int CaptureSession::requestStill(int kind, const char16_t* path) {
    stillKind = (kind == 4 || kind == 2) ? kind : 4;
    if (!*path) {
        notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    targetPath = path;
    stillMode = 1;
    return 0;
}

int CaptureSession::requestRecording(int kind, const char16_t* path) {
    recordKind = (kind == 2 || kind == 5 || kind == 6 || kind == 7 || kind == 9) ? kind : 5;
    if (!*path) {
        notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    targetPath = path;
    stillMode = 0;
    return 0;
}

void CaptureSession::movePreview(const RECT* rect) {
    if (!rect) {
        notifyStatus(kNotifyMoveWithoutRect);
        return;
    }
    if (previewWindow)
        user::MoveWindow(previewWindow, rect->left, rect->top, rect->right - rect->left,
                         rect->bottom - rect->top, 1);
}

void CaptureSession::destroyPreview() {
    recording = 0;
    previewRunning = 0;
    if (previewWindow) user::DestroyWindow(previewWindow);
    previewWindow = nullptr;
    currentVideo = -1;
    frameSizes.clear();
}

}  // namespace capture
