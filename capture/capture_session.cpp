// Capture session: construction, device lists, requests and the host callbacks.
#include "capture/capture_session.h"

#include <algorithm>
#include <cstring>

#include "capture/capture_library.h"
#include "capture/effects.h"
#include "capture/snapshots.h"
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
    lib.enumerateDevices(video, kMaxDevices, audio, kMaxDevices);
    // The library's counts are trusted only as far as the lists go.
    videoCount = std::clamp(lib.videoDeviceCount(), 0, kMaxDevices);
    audioCount = std::clamp(lib.audioDeviceCount(), 0, kMaxDevices);
    devicesEnumerated = 1;
    currentAudio = std::max(0, std::min(currentAudio, audioCount - 1));
    return 1;
}

int CaptureSession::openVideoDeviceAt(int index) {
    if (index < 0 || index >= videoCount || currentVideo < 0) return 0;
    const CaptureLibrary& lib = captureLibrary();
    const CaptureDeviceRecord& dev = video[index];
    int scratch = 0;
    openStatus = lib.openVideoDevice(dev.friendlyName, dev.reference, &scratch, &openExtra);
    if (openStatus != 0)
        lib.confirmDevice(openExtra);
    else
        deviceKind = lib.deviceKind(dev.reference);
    if (openStatus != 1 && deviceKind != 3 && deviceKind != 4) return 0;
    uint32_t audioRef = audioCount > 0 ? audio[currentAudio].reference : 0;
    lib.connect(dev.reference, audioRef, openStatus);
    lib.resetSource(0);
    busFlag = lib.queryBus();
    if (busFlag == 1) lib.setBusValue(lib.getBusValue());
    return 1;
}

void CaptureSession::readOpenDevice() {
    const CaptureLibrary& lib = captureLibrary();
    // Sizes by height, then width; equal keys keep the library's order.
    std::vector<uint32_t> keys;
    for (int i = 0, n = lib.formatCount(); i < n; ++i) {
        int w = 0, h = 0;
        if (lib.formatSize(i, &w, &h) && w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF)
            keys.push_back(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
    }
    std::stable_sort(keys.begin(), keys.end());
    for (uint32_t k : keys)
        frameSizes.push_back({static_cast<int32_t>(k & 0xFFFF), static_cast<int32_t>(k >> 16)});
    readCapabilities(*this);
}

int CaptureSession::openAudio() {
    int audioOk = 0;
    if (audioCount > 0) {
        audioOk = 1;
    } else {
        notifyStatus(kNotifyNoAudioDevice);
    }
    audioEnabled = audioOk;
    captureLibrary().enableAudio(audioEnabled);
    return audioOk;
}

int CaptureSession::reopenDevice() {
    if (currentVideo < 0) return 0;
    frameSizes.clear();
    if (openVideoDeviceAt(currentVideo)) readOpenDevice();
    openAudio();
    if (!startPreview()) return 0;
    if (previewWindow) user::ShowWindow(previewWindow, user::SW_SHOW);
    return 1;
}

int CaptureSession::openDevice(int forceEnumerate) {
    enumerateDevices(forceEnumerate);
    frameSizes.clear();
    deviceType = 0;
    int videoOk = 0, audioOk = 0;
    if (videoCount <= 0) {
        notifyStatus(kNotifyNoVideoDevice);
    } else {
        if (!onlySupported) {
            currentVideo = 0;
            videoOk = openVideoDeviceAt(0);
        } else if (!anyDevice) {
            videoOk = openVideoDeviceAt(currentVideo);
        }
        // Choosing by the device profile table (command 59) is not offered yet: it fails as without a table.
        if (!videoOk) {
            notifyStatus(kNotifyVideoOpenFailed);
        } else {
            readOpenDevice();
        }
    }
    audioOk = openAudio();
    return videoOk | audioOk;
}

int CaptureSession::setFrameSize(int kind, int width, int height) {
    if (kind != 0 && kind != 1) return 0;
    if (recording) {
        StopRecording(*this);
    } else if (currentVideo < 0 && !openDevice(1)) {
        return 0;
    }
    if (frameSizes.empty()) return 0;
    auto it = std::find_if(frameSizes.begin(), frameSizes.end(),
                           [&](const FrameSizeEntry& e) { return e.width == width && e.height == height; });
    if (kind == 1) {
        if (it == frameSizes.end()) return 0;
        clipWidth = width, clipHeight = height;
        return 1;
    }
    const FrameSizeEntry size = it != frameSizes.end() ? *it : frameSizes.back();
    int accepted = captureLibrary().setCaptureSize(size.width, size.height);
    if (!accepted) return 0;
    captureWidth = size.width, captureHeight = size.height;
    return accepted;
}

int CaptureSession::startPreview() {
    const CaptureLibrary& lib = captureLibrary();
    lib.setMode(libraryMode);
    lib.enableRenderer(1);
    lib.setCaptureSize(captureWidth, captureHeight);
    if (!frameRateApplied && frameRate > 0) {
        frameRateApplied = 1;
        lib.setFrameRate(frameRate);
        notifyStatus(kNotifyFrameRateApplied);
    }
    int result = 1;
    if (lib.startPreview(static_cast<int64_t>(previewDelayMs) * 10000) != 0) {
        notifyStatus(kNotifyPreviewRefused);
        result = 0;
    }
    previewRunning = result;
    if (result) recording = 0;
    return result;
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
    StopRecording(*this);
    previewRunning = 0;
    if (currentVideo >= 0) captureLibrary().releaseDevices();
    if (previewWindow) user::DestroyWindow(previewWindow);
    previewWindow = nullptr;
    currentVideo = -1;
    frameSizes.clear();
}

}  // namespace capture
