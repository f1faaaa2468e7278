// The 88 numbered commands of group 48: one row each, with how the sender is answered.
#include <algorithm>
#include <cstring>

#include "capture/audio_devices.h"
#include "capture/capture_element.h"
#include "capture/capture_library.h"
#include "capture/device_control.h"
#include "capture/effects.h"
#include "capture/logo.h"
#include "capture/motion.h"
#include "capture/preview_window.h"
#include "capture/snapshots.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace capture {

using namespace platform;

namespace {

template <typename T>
T* out(PixValue p) {
    return reinterpret_cast<T*>(p);
}

// Writes a path into a host buffer of kPathChars units (always terminated).
void copyPath(PixValue buffer, const char16_t* path) {
    if (!buffer) return;
    char16_t* dst = out<char16_t>(buffer);
    size_t n = 0;
    if (path)
        while (n + 1 < static_cast<size_t>(kPathChars) && path[n]) dst[n] = path[n], ++n;
    dst[n] = 0;
}

PixValue setStatusCallback(CommandCall& c) {
    if (c.p2) c.session.statusCallback = reinterpret_cast<CaptureNotifyCallback>(c.p2);
    return 0;
}

PixValue setEventCallback(CommandCall& c) {
    if (c.p2) c.session.eventCallback = reinterpret_cast<CaptureNotifyCallback>(c.p2);
    return 0;
}

PixValue attach(CommandCall& c) {
    CaptureSession& s = c.session;
    AttachPreview(s, hostWindowOf(c.object));
    ResizePreview(s, &c.rect);
    int opened = s.currentVideo >= 0 || s.openDevice(1);
    int started = opened && s.startPreview();
    if (started && s.previewWindow) {
        user::ShowWindow(s.previewWindow, user::SW_SHOW);
        MovePreview(s, &c.rect);
    }
    if (c.p1) *out<int32_t>(c.p1) = started ? 1 : 0;
    return 0;
}

PixValue closeDevice(CommandCall& c) {
    captureLibrary().stopGraph();
    c.session.previewRunning = 0;
    return 0;
}

PixValue start(CommandCall& c) {
    int r = Start(c.session);
    if (c.p1) *out<int32_t>(c.p1) = r == 0 ? 1 : 0;
    return 0;
}

PixValue stop(CommandCall& c) {
    CaptureSession& s = c.session;
    if (s.stillMode) {
        s.stillMode = 0;
        s.targetPath.clear();
    } else {
        StopRecording(s);
        s.startPreview();
    }
    MovePreview(s, &c.rect);
    return 0;
}

PixValue captureStill(CommandCall& c) {
    if (c.p2) c.session.requestStill(static_cast<int>(c.p1), out<const char16_t>(c.p2));
    return 0;
}

PixValue recordToFile(CommandCall& c) {
    if (c.p2) c.session.requestRecording(static_cast<int>(c.p1), out<const char16_t>(c.p2));
    return 0;
}

PixValue setFullscreen(CommandCall& c) {
    if (c.p1) MovePreview(c.session, &c.rect);
    SetFullscreen(c.session, c.p1 ? 1 : 0);
    return 0;
}

PixValue showDevicePages(CommandCall& c) {
    return captureLibrary().showDevicePages(c.session.hostWindow);
}

// A reference-counted object of the open device (IKsControl on its filter); the caller releases it.
PixValue deviceInterface(CommandCall& c) {
    if (!c.p1) return 0;
    auto** object = out<com::IUnknown*>(c.p1);
    *object = nullptr;
    void* filter = nullptr;
    if (captureLibrary().deviceInterface(&filter) < 0 || !filter) return 0;
    return CreateDeviceControl(filter, object) >= 0 ? 1 : 0;
}

PixValue nothing(CommandCall&) {
    return 0;
}

// Zoom and pan: outputs are the host's storage; a missing status pointer gets a scratch cell.
template <void (*Op)(CaptureSession&, float*, int32_t*), int N>
PixValue zoomCommand(CommandCall& c) {
    int32_t scratch = 0;
    float none[N]{};
    Op(c.session, c.p1 ? out<float>(c.p1) : none, c.p2 ? out<int32_t>(c.p2) : &scratch);
    return 0;
}

// Set commands take no scratch value: a null p1 only refuses.
template <void (*Op)(CaptureSession&, float*, int32_t*)>
PixValue zoomSetCommand(CommandCall& c) {
    int32_t scratch = 0;
    Op(c.session, out<float>(c.p1), c.p2 ? out<int32_t>(c.p2) : &scratch);
    return 0;
}

PixValue showPreview(CommandCall& c) {
    ShowPreview(c.session, c.p1 ? 1 : 0);
    return 0;
}

PixValue destroyPreview(CommandCall& c) {
    DestroyPreview(c.session);
    return 0;
}

PixValue setMinFreeDisk(CommandCall& c) {
    c.session.minFreeMB = std::max<int>(0, static_cast<int>(c.p1));
    return 0;
}

PixValue isRecording(CommandCall& c) {
    if (c.p2) *out<int32_t>(c.p2) = c.session.recording;
    return 0;
}

PixValue getPreviewWindow(CommandCall& c) {
    if (c.p2) *out<HWND>(c.p2) = c.session.previewWindow;
    return 0;
}

PixValue isPreviewVisible(CommandCall& c) {
    if (c.p2 && c.session.previewWindow)
        *out<int32_t>(c.p2) = user::IsWindowVisible(c.session.previewWindow) ? 1 : 0;
    return 0;
}

PixValue setOnlySupported(CommandCall& c) {
    c.session.onlySupported = static_cast<int>(c.p1);
    return 0;
}

PixValue setPreviewDelay(CommandCall& c) {
    c.session.previewDelayMs = static_cast<int>(c.p1);
    return 0;
}

PixValue setVideoSize(CommandCall& c) {
    CaptureSession& s = c.session;
    int w = static_cast<int>(c.p1 & 0xFFFF), h = static_cast<int>((c.p1 >> 16) & 0xFFFF);
    int result =
        (w == s.captureWidth && h == s.captureHeight && s.currentVideo >= 0) ? 1 : s.setFrameSize(0, w, h);
    if (c.p2) *out<int32_t>(c.p2) = result;
    return 0;
}

PixValue setStillSize(CommandCall& c) {
    CaptureSession& s = c.session;
    int w = static_cast<int>(c.p1 & 0xFFFF), h = static_cast<int>((c.p1 >> 16) & 0xFFFF);
    int result = (w == s.clipWidth && h == s.clipHeight && !s.recording) ? 1 : s.setFrameSize(1, w, h);
    if (c.p2) *out<int32_t>(c.p2) = result;
    return 0;
}

PixValue getSizes(CommandCall& c) {
    const auto& sizes = c.session.frameSizes;
    if (c.p1) *out<int32_t>(c.p1) = static_cast<int32_t>(sizes.size());
    if (c.p2) std::copy(sizes.begin(), sizes.end(), out<FrameSizeEntry>(c.p2));
    return 0;
}

PixValue getDeviceType(CommandCall& c) {
    if (c.p1) *out<int32_t>(c.p1) = c.session.deviceType;
    return 0;
}

PixValue writeFlag(PixValue p, int value) {
    if (p) *out<int32_t>(p) = value;
    return 0;
}

PixValue hasDigitalZoom(CommandCall& c) {
    return writeFlag(c.p1, c.session.canZoom);
}

PixValue command30(CommandCall& c) {
    writeFlag(c.p1, 0);
    return writeFlag(c.p1, c.session.lookupProfileRoomSecurity());
}

PixValue setTrackMode(CommandCall& c) {
    SetTrackMode(c.session, static_cast<int>(c.p1), out<int32_t>(c.p2));
    return 0;
}

PixValue applyDigitalZoom(CommandCall& c) {
    return IsDigitalZoomActive(c.session);
}

PixValue setDigitalZoom(CommandCall& c) {
    if (c.p2)
        SetTrackMode(c.session, c.p1 ? 2 : 0, nullptr);
    else
        c.session.wantDigitalZoom = c.p1 ? 1 : 0;
    return applyDigitalZoom(c);
}

PixValue applyFaceTracking(CommandCall& c) {
    return IsFaceTrackingActive(c.session);
}

PixValue setFaceTracking(CommandCall& c) {
    if (c.p2)
        SetTrackMode(c.session, c.p1 ? 1 : 0, nullptr);
    else
        c.session.wantFaceTracking = c.p1 ? 1 : 0;
    return applyFaceTracking(c);
}

template <uint32_t Item>
PixValue setEffectCommand(CommandCall& c) {
    return SetEffect(c.session, Item, static_cast<int>(c.p1));
}

template <uint32_t Item>
PixValue getEffectCommand(CommandCall& c) {
    return GetEffect(c.session, Item);
}

PixValue logoState(CommandCall& c) {
    return IsLogoOn(c.session);
}

PixValue enableLogo(CommandCall& c) {
    return SwitchLogo(c.session, static_cast<int>(c.p1));
}

PixValue setMonitorMode(CommandCall& c) {
    return SetMonitorMode(c.session, static_cast<int>(c.p1), static_cast<int>(c.p2));
}

PixValue isRoomSecurityOn(CommandCall& c) {
    return IsRoomSecurityOn(c.session);
}

PixValue getSensitivityRange(CommandCall& c) {
    if (!c.session.canRoomSecurity) return 0;
    if (c.p1)
        out<int32_t>(c.p1)[0] = c.session.sensitivityMin, out<int32_t>(c.p1)[1] = c.session.sensitivityScale;
    return 1;
}

PixValue roomSecurityWord1(CommandCall& c) {
    return GetRoomSecurityWord1(c.session);
}

PixValue setMotionSensitivity(CommandCall& c) {
    return SetSensitivity(c.session, static_cast<int>(c.p1));
}

PixValue motionState(CommandCall& c) {
    return c.session.motionState;
}

PixValue saveMotionPicture(CommandCall& c) {
    return SaveMotionPicture(c.session, out<MotionPictureRecord>(c.p1));
}

PixValue setMotionDetail(CommandCall& c) {
    return SetMotionDetail(c.session, static_cast<int>(c.p1));
}

PixValue getMotionDetail(CommandCall& c) {
    return GetMotionDetail(c.session);
}

PixValue enumDevices(CommandCall& c) {
    return c.session.enumerateDevices(static_cast<int>(c.p1));
}

PixValue getAudioDevices(CommandCall& c) {
    CaptureSession& s = c.session;
    return CaptureSession::copyDevices(s.audio, s.audioCount, out<CaptureDeviceRecord>(c.p1),
                                       out<int32_t>(c.p2));
}

PixValue getVideoDevices(CommandCall& c) {
    CaptureSession& s = c.session;
    return CaptureSession::copyDevices(s.video, s.videoCount, out<CaptureDeviceRecord>(c.p1),
                                       out<int32_t>(c.p2));
}

PixValue getAudioDeviceName(CommandCall& c) {
    return GetAudioDeviceName(c.session, out<char16_t>(c.p1));
}

PixValue selectAudioDevice(CommandCall& c) {
    return SelectAudioDevice(c.session, out<const char16_t>(c.p1));
}

PixValue getVideoDeviceName(CommandCall& c) {
    CaptureSession& s = c.session;
    bool any = s.currentVideo >= 0 && s.currentVideo < s.videoCount;
    copyPath(c.p1, any ? s.video[s.currentVideo].devicePath : nullptr);
    return any ? 1 : 0;
}

PixValue getAudioInput(CommandCall& c) {
    return GetAudioInput(c.session, out<char16_t>(c.p1));
}

PixValue selectAudioInput(CommandCall& c) {
    return SelectAudioInput(c.session, out<const char16_t>(c.p1));
}

PixValue setLogo(CommandCall& c) {
    const auto* r = out<const LogoRequest>(c.p1);
    if (!r) return 0;
    char16_t path[kPathChars];
    std::copy_n(r->path, kPathChars, path);
    path[kPathChars - 1] = 0;
    return SetLogo(c.session, r->on, path, r->scale);
}

PixValue setLogoImage(CommandCall& c) {
    const auto* path = out<const char16_t>(c.p1);
    auto* maskOut = out<HGLOBAL>(c.p2);
    if (!path || !maskOut) return 0;
    HGLOBAL colour = nullptr;
    if (!LoadLogoPicture(path, 0, &colour, maskOut)) return 0;
    return reinterpret_cast<PixValue>(colour);
}

PixValue deviceTable(CommandCall& c) {
    return c.session.setDeviceTable(out<DeviceProfileTable>(c.p1));
}

PixValue runMotionDetect(CommandCall& c) {
    return RunSoftwareDetection(c.session, static_cast<int>(c.p1), static_cast<int>(c.p2));
}

PixValue motionOption(CommandCall& c) {
    return SetMotionOption(c.session, static_cast<int>(c.p1));
}

PixValue enableAudioEnhance(CommandCall& c) {
    return c.session.audioFilterOpen ? SetAudioEnhance(c.session, static_cast<int>(c.p1)) : 0;
}

PixValue hasAudioDenoise(CommandCall& c) {
    return HasFilterKind(c.session, kFilterNoiseSuppression);
}

PixValue setAudioEnhance(CommandCall& c) {
    return SelectAudioEnhance(c.session, static_cast<int>(c.p1));
}

PixValue hasAudioDeEcho(CommandCall& c) {
    return HasFilterKind(c.session, kFilterEchoCancellation);
}

PixValue hasFaceTracking(CommandCall& c) {
    writeFlag(c.p1, c.session.canTrackFace);
    return 1;
}

PixValue setFrameRate(CommandCall& c) {
    if (!c.p1) return 0;
    c.session.frameRate = *out<double>(c.p1);
    return 1;
}

PixValue selectVideoDevice(CommandCall& c) {
    return c.session.selectVideoDevice(out<const char16_t>(c.p1));
}

PixValue reopenDevice(CommandCall& c) {
    return c.session.reopenDevice();
}

PixValue setMotionThreshold(CommandCall& c) {
    return SetThreshold(c.session, static_cast<int>(c.p1));
}

PixValue hasEnhance(CommandCall& c) {
    return writeFlag(c.p1, c.session.canEnhance);
}
PixValue hasBackground(CommandCall& c) {
    return writeFlag(c.p1, c.session.canBackground);
}
PixValue hasEffects(CommandCall& c) {
    return writeFlag(c.p1, c.session.canEffects);
}
PixValue hasAttributes(CommandCall& c) {
    return writeFlag(c.p1, c.session.canAttributes);
}
PixValue hasAddLogo(CommandCall& c) {
    return writeFlag(c.p1, c.session.canAddLogo);
}
PixValue isSecondModel(CommandCall& c) {
    return writeFlag(c.p1, IsAudioFilterModelPath(c.session) ? 1 : 0);
}
PixValue hasLogo(CommandCall& c) {
    return c.session.canLogo;
}

constexpr CommandRoute O = CommandRoute::Own, P = CommandRoute::ThenParent, X = CommandRoute::ParentOnly;

}  // namespace

const CaptureCommandRow kCaptureCommands[kCaptureCommandCount] = {
    /* 0 */ {P, setStatusCallback},
    {P, setEventCallback},
    {P, attach},
    {P, closeDevice},
    {P, start},
    {P, stop},
    {P, captureStill},
    {P, recordToFile},
    {P, setFullscreen},
    {O, showDevicePages},
    /* 10 */ {P, nothing},
    {P, zoomCommand<GetZoomRange, 2>},
    {P, zoomCommand<GetZoom, 1>},
    {P, zoomSetCommand<SetZoom>},
    {P, zoomCommand<GetPanRange, 4>},
    {P, zoomCommand<GetPan, 2>},
    {P, zoomSetCommand<SetPan>},
    {P, showPreview},
    {P, destroyPreview},
    {P, setMinFreeDisk},
    /* 20 */ {P, isRecording},
    {P, getPreviewWindow},
    {P, isPreviewVisible},
    {P, setOnlySupported},
    {P, setPreviewDelay},
    {P, setVideoSize},
    {P, setStillSize},
    {P, getSizes},
    {P, getDeviceType},
    {P, hasDigitalZoom},
    /* 30 */ {P, command30},
    {P, setTrackMode},
    {O, setDigitalZoom},
    {O, applyDigitalZoom},
    {X, nullptr},
    {O, setMonitorMode},
    {O, isRoomSecurityOn},
    {O, getSensitivityRange},
    {O, roomSecurityWord1},
    {O, setMotionSensitivity},
    /* 40 */ {O, motionState},
    {O, saveMotionPicture},
    {O, setMotionDetail},
    {O, getMotionDetail},
    {O, enumDevices},
    {O, getAudioDevices},
    {O, getAudioDeviceName},
    {O, selectAudioDevice},
    {O, getAudioInput},
    {O, selectAudioInput},
    /* 50 */ {O, hasLogo},
    {O, setLogo},
    {O, setLogoImage},
    {O, logoState},
    {O, enableLogo},
    {O, hasFaceTracking},
    {O, setFaceTracking},
    {O, applyFaceTracking},
    {O, setFrameRate},
    {O, deviceTable},
    /* 60 */ {O, getVideoDevices},
    {O, getVideoDeviceName},
    {O, selectVideoDevice},
    {O, reopenDevice},
    {O, runMotionDetect},
    {O, motionOption},
    {O, setMotionThreshold},
    {O, deviceInterface},
    {P, hasEnhance},
    {P, hasBackground},
    /* 70 */ {P, hasEffects},
    {P, hasAttributes},
    {P, hasAddLogo},
    {P, isSecondModel},
    {O, setEffectCommand<kItemEnhance>},
    {O, setEffectCommand<kItemBackground>},
    {O, setEffectCommand<kItemVideoEffects>},
    {O, setEffectCommand<kItemAttributes>},
    {O, setEffectCommand<kItemLogo>},
    {O, enableAudioEnhance},
    /* 80 */ {O, getEffectCommand<kItemEnhance>},
    {O, getEffectCommand<kItemBackground>},
    {O, getEffectCommand<kItemVideoEffects>},
    {O, getEffectCommand<kItemAttributes>},
    {O, getEffectCommand<kItemLogo>},
    {O, hasAudioDenoise},
    {O, setAudioEnhance},
    {O, hasAudioDeEcho},
};

}  // namespace capture
