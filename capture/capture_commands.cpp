// The 88 numbered commands of group 48: one row each, with how the sender is answered.
#include <algorithm>
#include <cstring>

#include "capture/capture_element.h"
#include "capture/capture_library.h"
#include "capture/effects.h"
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

bool equalsIgnoringCase(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

const char16_t kPreviewClass[] = u"video preview";

// The library posts its event message to the preview window; codes 1 to 4 go on to the host as they
// are, motion and quiet become code 1246.
LRESULT previewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == grabora::GRABORA_WM_EVENT) {
        auto* s = reinterpret_cast<CaptureSession*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
        for (int code; s && (code = captureLibrary().getEvent()) != grabora::GRABORA_EVENT_NONE;) {
            if (code >= 1 && code <= 4) {
                s->notifyStatus(code);
            } else if (code == grabora::GRABORA_EVENT_MOTION || code == grabora::GRABORA_EVENT_QUIET) {
                int32_t motion = code == grabora::GRABORA_EVENT_MOTION ? 1 : 0;
                s->notifyStatus(kNotifyMotion, &motion);
            }
        }
        return 0;
    }
    if (msg == user::WM_KEYDOWN) {
        auto* s = reinterpret_cast<CaptureSession*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA));
        if (s && wParam == user::VK_ESCAPE) s->notifyStatus(kNotifyEscape);
        return 0;
    }
    // No system command reaches the default procedure; close answers 1.
    if (msg == user::WM_SYSCOMMAND) return (wParam & 0xFFF0) == user::SC_CLOSE ? 1 : 0;
    if (msg == user::WM_TIMER && wParam == kDiskCheckTimer) {
        if (auto* s = reinterpret_cast<CaptureSession*>(user::GetWindowLongPtrW(hwnd, user::GWLP_USERDATA)))
            CheckDisk(*s);
        return 0;
    }
    return user::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND createPreviewWindow(HWND host, CaptureSession& session) {
    static bool registered = [] {
        user::WNDCLASSW wc{};
        wc.lpfnWndProc = previewProc;
        wc.lpszClassName = kPreviewClass;
        return user::RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    RECT r{};
    user::GetWindowRect(host, &r);
    HWND w = user::CreateWindowExW(0, kPreviewClass, u"", user::WS_CHILD, 0, 0, r.right, r.bottom, host,
                                   nullptr, nullptr, nullptr);
    if (w) user::SetWindowLongPtrW(w, user::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&session));
    return w;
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
    if (!s.previewWindow) {
        s.hostWindow = hostWindowOf(c.object);
        if (!s.hostWindow)
            s.notifyStatus(kNotifyNoHostWindow);
        else if (!(s.previewWindow = createPreviewWindow(s.hostWindow, s)))
            s.notifyStatus(kNotifyPreviewWindowFailed);
    }
    if (s.previewWindow) {
        // The library renders into the window and posts its events to it; a refusal shows at the start.
        captureLibrary().setNotifyWindow(s.previewWindow);
        captureLibrary().setVideoOwner(s.previewWindow, s.previewWindow);
    }
    s.movePreview(&c.rect);
    int opened = s.currentVideo >= 0 || s.openDevice(1);
    int started = opened && s.startPreview();
    if (started && s.previewWindow) {
        user::ShowWindow(s.previewWindow, user::SW_SHOW);
        s.movePreview(&c.rect);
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
    s.movePreview(&c.rect);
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
    if (c.p1) c.session.movePreview(&c.rect);
    if (c.session.previewWindow) user::SetFocus(c.session.previewWindow);
    return 0;
}

PixValue showDevicePages(CommandCall& c) {
    return captureLibrary().showDevicePages(c.session.hostWindow);
}

PixValue deviceInterface(CommandCall& c) {
    if (!c.p1) return 0;
    return captureLibrary().deviceInterface(out<void*>(c.p1)) >= 0 ? 1 : 0;
}

PixValue nothing(CommandCall&) {
    return 0;
}

PixValue zero(CommandCall&) {
    return 0;
}

PixValue one(CommandCall&) {
    return 1;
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
    if (c.session.previewWindow)
        user::ShowWindow(c.session.previewWindow, c.p1 ? user::SW_SHOW : user::SW_HIDE);
    return 0;
}

PixValue destroyPreview(CommandCall& c) {
    c.session.destroyPreview();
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
    return writeFlag(c.p1, 0);
}

PixValue setTrackMode(CommandCall& c) {
    SetTrackMode(c.session, static_cast<int>(c.p1), out<int32_t>(c.p2));
    return 0;
}

PixValue applyDigitalZoom(CommandCall& c) {
    return c.session.wantDigitalZoom && TrackingMode(c.session) == 2 ? 1 : 0;
}

PixValue setDigitalZoom(CommandCall& c) {
    if (c.p2)
        SetTrackMode(c.session, c.p1 ? 2 : 0, nullptr);
    else
        c.session.wantDigitalZoom = c.p1 ? 1 : 0;
    return applyDigitalZoom(c);
}

PixValue applyFaceTracking(CommandCall& c) {
    return c.session.wantFaceTracking && TrackingMode(c.session) == 1 ? 1 : 0;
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

// Room security needs the driver's answer; until then the element is not capable.
PixValue setMonitorMode(CommandCall&) {
    return 0;
}

PixValue getSensitivityRange(CommandCall& c) {
    if (!c.session.canRoomSecurity) return 0;
    if (c.p1)
        out<int32_t>(c.p1)[0] = c.session.sensitivityMin, out<int32_t>(c.p1)[1] = c.session.sensitivityScale;
    return 1;
}

PixValue setMotionSensitivity(CommandCall& c) {
    int scale = c.session.sensitivityScale ? c.session.sensitivityScale : 100;
    c.session.motionThreshold = static_cast<float>(static_cast<int>(c.p1)) / static_cast<float>(scale);
    return 1;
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
    CaptureSession& s = c.session;
    bool any = s.audioCount > 0 && s.currentAudio >= 0 && s.currentAudio < s.audioCount;
    copyPath(c.p1, any ? s.audio[s.currentAudio].devicePath : nullptr);
    return any ? 1 : 0;
}

PixValue getVideoDeviceName(CommandCall& c) {
    CaptureSession& s = c.session;
    bool any = s.currentVideo >= 0 && s.currentVideo < s.videoCount;
    copyPath(c.p1, any ? s.video[s.currentVideo].devicePath : nullptr);
    return any ? 1 : 0;
}

PixValue getAudioInput(CommandCall& c) {
    copyPath(c.p1, nullptr);
    return 0;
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
    CaptureSession& s = c.session;
    const char16_t* path = out<const char16_t>(c.p1);
    if (!path || !*path) {
        s.anyDevice = 1;
        return 0;
    }
    int index = 0;
    s.anyDevice = 1;
    for (int i = 0; i < s.videoCount; ++i)
        if (equalsIgnoringCase(s.video[i].devicePath, path)) {
            index = i;
            s.anyDevice = 0;
            break;
        }
    if (index == s.currentVideo) return 0;
    if (s.anyDevice) return 1;
    s.currentVideo = index;
    return s.openDevice(0);
}

PixValue reopenDevice(CommandCall& c) {
    return c.session.reopenDevice();
}

PixValue setMotionThreshold(CommandCall& c) {
    c.session.motionThreshold = static_cast<float>(static_cast<int>(c.p1));
    return 1;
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
    {O, zero},  // room security on
    {O, getSensitivityRange},
    {O, zero},  // room-security record
    {O, setMotionSensitivity},
    /* 40 */ {O, zero},  // room-security motion state
    {O, zero},           // save motion picture
    {O, zero},           // set motion detail
    {O, zero},           // get motion detail
    {O, enumDevices},
    {O, getAudioDevices},
    {O, getAudioDeviceName},
    {O, zero},  // select audio device
    {O, getAudioInput},
    {O, zero},  // select audio input
    /* 50 */ {O, hasLogo},
    {O, zero},  // set logo
    {O, zero},  // set logo image
    {O, logoState},
    {O, enableLogo},
    {O, hasFaceTracking},
    {O, setFaceTracking},
    {O, applyFaceTracking},
    {O, setFrameRate},
    {O, zero},  // device table
    /* 60 */ {O, getVideoDevices},
    {O, getVideoDeviceName},
    {O, selectVideoDevice},
    {O, reopenDevice},
    {O, one},  // run motion detect
    {O, one},  // motion option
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
    {O, zero},  // audio enhance
    /* 80 */ {O, getEffectCommand<kItemEnhance>},
    {O, getEffectCommand<kItemBackground>},
    {O, getEffectCommand<kItemVideoEffects>},
    {O, getEffectCommand<kItemAttributes>},
    {O, getEffectCommand<kItemLogo>},
    {O, zero},  // audio denoise
    {O, zero},  // set audio enhance
    {O, zero},  // audio de-echo
};

}  // namespace capture
