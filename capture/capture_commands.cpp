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
using enum VcapCommand;

namespace {

// Command arguments arrive as integers; this turns one back into the host's pointer. It checks
// nothing, so handlers test for null themselves or pass the null on.
template <typename T>
T* out(PixValue p) {
    return reinterpret_cast<T*>(p);
}

// Writes a path into a host buffer of kPathChars units (always terminated).
void copyPath(PixValue buffer, const char16_t* path) {
    if (!buffer) return;
    char16_t* dst = out<char16_t>(buffer);
    size_t n = 0;
    // Stops one unit short of kPathChars to leave room for the terminator. A null path writes an
    // empty string.
    if (path)
        while (n + 1 < static_cast<size_t>(kPathChars) && path[n]) dst[n] = path[n], ++n;
    dst[n] = 0;
}

// The function pointer is in p2. A null keeps the callback already set, so this command cannot
// remove one.
PixValue setStatusCallback(CommandCall& c) {
    if (c.p2) c.session.statusCallback = reinterpret_cast<CaptureNotifyCallback>(c.p2);
    return 0;
}

// Follows the same rule as the status callback: null in p2 changes nothing.
PixValue setEventCallback(CommandCall& c) {
    if (c.p2) c.session.eventCallback = reinterpret_cast<CaptureNotifyCallback>(c.p2);
    return 0;
}

// The preview is attached and sized before the device is opened, and an already selected video
// device is not opened again. The command itself answers 0; success is reported only through p1.
PixValue attach(CommandCall& c) {
    CaptureSession& s = c.session;
    AttachPreview(s, hostWindowOf(c.object));
    ResizePreview(s, &c.rect);
    int opened = s.currentVideo >= 0 || s.openDevice(1);
    int started = opened && s.startPreview();
    // The window is shown and moved only once the preview runs, so a failed start does not bring
    // it up.
    if (started && s.previewWindow) {
        user::ShowWindow(s.previewWindow, user::SW_SHOW);
        MovePreview(s, &c.rect);
    }
    if (c.p1) *out<int32_t>(c.p1) = started ? 1 : 0;
    return 0;
}

// Stops the graph and clears the running flag but leaves currentVideo alone, so a later attach
// goes straight to startPreview without openDevice.
PixValue closeDevice(CommandCall& c) {
    captureLibrary().stopGraph();
    c.session.previewRunning = 0;
    return 0;
}

PixValue start(CommandCall& c) {
    int r = Start(c.session);
    // Start answers 0 for success, while the host's cell gets 1 for success, so the result is
    // turned round here.
    if (c.p1) *out<int32_t>(c.p1) = r == 0 ? 1 : 0;
    return 0;
}

PixValue stop(CommandCall& c) {
    CaptureSession& s = c.session;
    // In still mode there is no recording to end, so only the mode and its target path are
    // dropped. Otherwise the recording is stopped first and the preview started again after it.
    if (s.stillMode) {
        s.stillMode = 0;
        s.targetPath.clear();
    } else {
        StopRecording(s);
        s.startPreview();
    }
    // Both branches finish by placing the preview in the caller's rectangle.
    MovePreview(s, &c.rect);
    return 0;
}

// p2 is the path text and p1 a number passed through to the session. Without a path the request is
// dropped, and the answer is 0 either way.
PixValue captureStill(CommandCall& c) {
    if (c.p2) c.session.requestStill(static_cast<int>(c.p1), out<const char16_t>(c.p2));
    return 0;
}

// Same argument layout as captureStill. The session takes the request, and its outcome is not
// reported here.
PixValue recordToFile(CommandCall& c) {
    if (c.p2) c.session.requestRecording(static_cast<int>(c.p1), out<const char16_t>(c.p2));
    return 0;
}

// The rectangle is applied only when entering full screen, and before the switch; leaving ignores
// it.
PixValue setFullscreen(CommandCall& c) {
    if (c.p1) MovePreview(c.session, &c.rect);
    SetFullscreen(c.session, c.p1 ? 1 : 0);
    return 0;
}

// The library's own result is the answer, and the pages get the session's host window.
PixValue showDevicePages(CommandCall& c) {
    return captureLibrary().showDevicePages(c.session.hostWindow);
}

// A reference-counted object of the open device (IKsControl on its filter); the caller releases it.
PixValue deviceInterface(CommandCall& c) {
    // Without a place to put the object nothing is asked of the device.
    if (!c.p1) return 0;
    auto** object = out<com::IUnknown*>(c.p1);
    *object = nullptr;
    void* filter = nullptr;
    // Both a negative result and a null filter count as failure. The host's pointer was cleared
    // above, so it reads null after this return.
    if (captureLibrary().deviceInterface(&filter) < 0 || !filter) return 0;
    return CreateDeviceControl(filter, object) >= 0 ? 1 : 0;
}

// Gives a command that has no work a real handler, so its table row needs no null entry.
PixValue nothing(CommandCall&) {
    return 0;
}

// Zoom and pan: outputs are the host's storage; a missing status pointer gets a scratch cell.
template <void (*Op)(CaptureSession&, float*, int32_t*), int N>
PixValue zoomCommand(CommandCall& c) {
    // N is the number of floats Op writes: 2 for the zoom range, 4 for the pan range. It must
    // match Op, because the scratch array is used when the host passes a null p1.
    int32_t scratch = 0;
    float none[N]{};
    Op(c.session, c.p1 ? out<float>(c.p1) : none, c.p2 ? out<int32_t>(c.p2) : &scratch);
    return 0;
}

// Set commands take no scratch value: a null p1 only refuses.
template <void (*Op)(CaptureSession&, float*, int32_t*)>
PixValue zoomSetCommand(CommandCall& c) {
    // Only the status cell has a substitute. Op receives a null p1 as it is and has to refuse it.
    int32_t scratch = 0;
    Op(c.session, out<float>(c.p1), c.p2 ? out<int32_t>(c.p2) : &scratch);
    return 0;
}

// Any nonzero p1 shows the preview, and zero hides it.
PixValue showPreview(CommandCall& c) {
    ShowPreview(c.session, c.p1 ? 1 : 0);
    return 0;
}

PixValue destroyPreview(CommandCall& c) {
    DestroyPreview(c.session);
    return 0;
}

// The limit is in megabytes. Negative values become 0, so -5 is stored as 0.
PixValue setMinFreeDisk(CommandCall& c) {
    c.session.minFreeMB = std::max<int>(0, static_cast<int>(c.p1));
    return 0;
}

// The answer goes through p2, not p1, and the return value is 0 whether recording or not.
PixValue isRecording(CommandCall& c) {
    if (c.p2) *out<int32_t>(c.p2) = c.session.recording;
    return 0;
}

// Writes a window handle, so p2 must point to a cell of HWND size rather than an int32_t.
PixValue getPreviewWindow(CommandCall& c) {
    if (c.p2) *out<HWND>(c.p2) = c.session.previewWindow;
    return 0;
}

// Without a preview window the host's cell is not written and keeps its old value, so the host
// should set it beforehand.
PixValue isPreviewVisible(CommandCall& c) {
    if (c.p2 && c.session.previewWindow)
        *out<int32_t>(c.p2) = user::IsWindowVisible(c.session.previewWindow) ? 1 : 0;
    return 0;
}

// Stored as given; the value is not reduced to 0 or 1.
PixValue setOnlySupported(CommandCall& c) {
    c.session.onlySupported = static_cast<int>(c.p1);
    return 0;
}

// Only stores the delay in milliseconds; a preview that is already running is not touched here.
PixValue setPreviewDelay(CommandCall& c) {
    c.session.previewDelayMs = static_cast<int>(c.p1);
    return 0;
}

// p1 packs the width in the low 16 bits and the height in the next 16: 0x02D00500 gives 0x500 =
// 1280 by 0x2D0 = 720.
PixValue setVideoSize(CommandCall& c) {
    CaptureSession& s = c.session;
    int w = static_cast<int>(c.p1 & 0xFFFF), h = static_cast<int>((c.p1 >> 16) & 0xFFFF);
    // Asking for the size already in use on a selected device answers 1 without calling
    // setFrameSize. With no device selected the call is made even for an equal size.
    int result =
        (w == s.captureWidth && h == s.captureHeight && s.currentVideo >= 0) ? 1 : s.setFrameSize(0, w, h);
    if (c.p2) *out<int32_t>(c.p2) = result;
    return 0;
}

// Uses the same packing as setVideoSize but compares with the clip size and passes 1 to
// setFrameSize to choose this second size.
PixValue setStillSize(CommandCall& c) {
    CaptureSession& s = c.session;
    int w = static_cast<int>(c.p1 & 0xFFFF), h = static_cast<int>((c.p1 >> 16) & 0xFFFF);
    // The shortcut is taken only when not recording; during a recording even an unchanged size
    // goes to setFrameSize, which decides the result.
    int result = (w == s.clipWidth && h == s.clipHeight && !s.recording) ? 1 : s.setFrameSize(1, w, h);
    if (c.p2) *out<int32_t>(c.p2) = result;
    return 0;
}

// Meant to be asked twice: first for the count through p1, then with a p2 buffer that has room for
// that many entries, since the whole list is copied.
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

// Returns 0 in every case, so handlers that end with it report only through the pointer. A null
// pointer drops the value.
PixValue writeFlag(PixValue p, int value) {
    if (p) *out<int32_t>(p) = value;
    return 0;
}

PixValue hasDigitalZoom(CommandCall& c) {
    return writeFlag(c.p1, c.session.canZoom);
}

// The cell is set to 0 before the lookup, so it already holds a definite value while the lookup
// runs.
PixValue command30(CommandCall& c) {
    writeFlag(c.p1, 0);
    return writeFlag(c.p1, c.session.lookupProfileRoomSecurity());
}

// p2 may be null here; it is passed on unchanged, just as setDigitalZoom passes nullptr for it.
PixValue setTrackMode(CommandCall& c) {
    SetTrackMode(c.session, static_cast<int>(c.p1), out<int32_t>(c.p2));
    return 0;
}

// Despite its name it changes nothing itself: it returns what IsDigitalZoomActive reports.
PixValue applyDigitalZoom(CommandCall& c) {
    return IsDigitalZoomActive(c.session);
}

// A nonzero p2 switches at once through SetTrackMode, with mode 2 for zoom and 0 for off. With p2
// zero only the wish is recorded. Either way the answer is the state afterwards, not whether the
// call succeeded.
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

// Works like setDigitalZoom but with mode 1. Both commands go through the one track mode, so
// switching either off at once sets mode 0.
PixValue setFaceTracking(CommandCall& c) {
    if (c.p2)
        SetTrackMode(c.session, c.p1 ? 1 : 0, nullptr);
    else
        c.session.wantFaceTracking = c.p1 ? 1 : 0;
    return applyFaceTracking(c);
}

// The item is fixed at compile time, so one template serves the five effect rows and p1 carries
// just the value.
template <uint32_t Item>
PixValue setEffectCommand(CommandCall& c) {
    return SetEffect(c.session, Item, static_cast<int>(c.p1));
}

// The reading side of setEffectCommand: the effect's value is the return value, and neither
// argument is used.
template <uint32_t Item>
PixValue getEffectCommand(CommandCall& c) {
    return GetEffect(c.session, Item);
}

PixValue logoState(CommandCall& c) {
    return IsLogoOn(c.session);
}

// p1 is passed on whole, not reduced to 0 or 1 as the preview and zoom switches do.
PixValue enableLogo(CommandCall& c) {
    return SwitchLogo(c.session, static_cast<int>(c.p1));
}

// Both arguments are narrowed to int, and the answer comes from SetMonitorMode.
PixValue setMonitorMode(CommandCall& c) {
    return SetMonitorMode(c.session, static_cast<int>(c.p1), static_cast<int>(c.p2));
}

PixValue isRoomSecurityOn(CommandCall& c) {
    return IsRoomSecurityOn(c.session);
}

// p1 must point to two int32_t cells: the minimum goes first and the scale second. A camera
// without room security answers 0 and leaves them untouched, while a null p1 still answers 1,
// which lets a host merely ask for support.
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

// Reads the session's stored state directly; no detection is run by asking.
PixValue motionState(CommandCall& c) {
    return c.session.motionState;
}

// A null p1 is passed on as a null record, so SaveMotionPicture has to deal with it.
PixValue saveMotionPicture(CommandCall& c) {
    return SaveMotionPicture(c.session, out<MotionPictureRecord>(c.p1));
}

PixValue setMotionDetail(CommandCall& c) {
    return SetMotionDetail(c.session, static_cast<int>(c.p1));
}

PixValue getMotionDetail(CommandCall& c) {
    return GetMotionDetail(c.session);
}

// p1 is handed to the session as a number. The device list commands below copy what the session
// holds, so this one is the way to refresh it.
PixValue enumDevices(CommandCall& c) {
    return c.session.enumerateDevices(static_cast<int>(c.p1));
}

// Hands out the session's present list without enumerating. p1 receives the records and p2 the
// count.
PixValue getAudioDevices(CommandCall& c) {
    CaptureSession& s = c.session;
    return CaptureSession::copyDevices(s.audio, s.audioCount, out<CaptureDeviceRecord>(c.p1),
                                       out<int32_t>(c.p2));
}

// The video counterpart of getAudioDevices, with the same use of p1 and p2.
PixValue getVideoDevices(CommandCall& c) {
    CaptureSession& s = c.session;
    return CaptureSession::copyDevices(s.video, s.videoCount, out<CaptureDeviceRecord>(c.p1),
                                       out<int32_t>(c.p2));
}

PixValue getAudioDeviceName(CommandCall& c) {
    return GetAudioDeviceName(c.session, out<char16_t>(c.p1));
}

// Null is a meaningful value here: it selects recording without sound, so it is not filtered out.
PixValue selectAudioDevice(CommandCall& c) {
    return SelectAudioDevice(c.session, out<const char16_t>(c.p1));
}

PixValue getVideoDeviceName(CommandCall& c) {
    CaptureSession& s = c.session;
    // The index is checked against the list as well as against -1, because it is used to read
    // s.video on the next line.
    bool any = s.currentVideo >= 0 && s.currentVideo < s.videoCount;
    // With no valid device the host's buffer still becomes an empty string, so it never keeps an
    // old path.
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
    // Copied into a local buffer because the request is read-only and its path may fill the whole
    // field; the last unit is then forced to zero. The request must hold all kPathChars units.
    std::copy_n(r->path, kPathChars, path);
    path[kPathChars - 1] = 0;
    return SetLogo(c.session, r->on, path, r->scale);
}

// Two bitmaps come back by different ways: the colour handle is the return value and the mask
// handle goes through p2. Both pointers are required, and 0 means failure.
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

// Runs detection with both arguments as numbers and returns its result directly, unlike
// motionState, which only reads the stored state.
PixValue runMotionDetect(CommandCall& c) {
    return RunSoftwareDetection(c.session, static_cast<int>(c.p1), static_cast<int>(c.p2));
}

PixValue motionOption(CommandCall& c) {
    return SetMotionOption(c.session, static_cast<int>(c.p1));
}

// Answers 0 unless the filter driver was opened earlier; this command does not try to open it.
PixValue enableAudioEnhance(CommandCall& c) {
    return c.session.audioFilterOpen ? SetAudioEnhance(c.session, static_cast<int>(c.p1)) : 0;
}

// Not a stored flag: HasFilterKind queries the driver each time, and answers 0 when the driver is
// closed or the session does not use the second set.
PixValue hasAudioDenoise(CommandCall& c) {
    return HasFilterKind(c.session, kFilterNoiseSuppression);
}

// Takes a mode rather than a switch: 1 or 2 selects and enables it, and any other value turns
// enhancement off.
PixValue setAudioEnhance(CommandCall& c) {
    return SelectAudioEnhance(c.session, static_cast<int>(c.p1));
}

PixValue hasAudioDeEcho(CommandCall& c) {
    return HasFilterKind(c.session, kFilterEchoCancellation);
}

// The capability goes through p1; the return value is always 1 and must not be read as the camera
// having face tracking.
PixValue hasFaceTracking(CommandCall& c) {
    writeFlag(c.p1, c.session.canTrackFace);
    return 1;
}

// p1 points to a double rather than holding the rate itself, because the argument is an integer.
// The rate is only stored here.
PixValue setFrameRate(CommandCall& c) {
    if (!c.p1) return 0;
    c.session.frameRate = *out<double>(c.p1);
    return 1;
}

PixValue selectVideoDevice(CommandCall& c) {
    return c.session.selectVideoDevice(out<const char16_t>(c.p1));
}

// Answers the command named VCAP_GRAB_FRAME, which reopens the device and returns the session's
// result.
PixValue reopenDevice(CommandCall& c) {
    return c.session.reopenDevice();
}

PixValue setMotionThreshold(CommandCall& c) {
    return SetThreshold(c.session, static_cast<int>(c.p1));
}

// This and the similar queries below write the flag through p1 and return 0, so the host must read
// the cell and not the return value.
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
// Differs from the queries above: the flag itself is the return value and p1 is ignored.
PixValue hasLogo(CommandCall& c) {
    return c.session.canLogo;
}

// Short names keep each table row on one line. X goes with a null handler, so the route must be
// looked at before the handler is called.
constexpr CommandRoute O = CommandRoute::Own, P = CommandRoute::ThenParent, X = CommandRoute::ParentOnly;

}  // namespace

// The position of a row is its command number, so a row inserted in the middle shifts all those
// after it. Handlers on P rows return 0 and pass results through p1 or p2, while those on O rows
// give their answer as the return value; a new handler should follow the same split.
constexpr CaptureCommandRow kCaptureCommands[kCaptureCommandCount] = {
    {VCAP_SET_STATUS_CALLBACK, P, setStatusCallback},
    {VCAP_SET_EVENT_CALLBACK, P, setEventCallback},
    {VCAP_ATTACH, P, attach},
    {VCAP_CLOSE_DEVICE, P, closeDevice},
    {VCAP_START, P, start},
    {VCAP_STOP, P, stop},
    {VCAP_CAPTURE_STILL, P, captureStill},
    {VCAP_RECORD_TO_FILE, P, recordToFile},
    {VCAP_SET_FULLSCREEN, P, setFullscreen},
    {VCAP_SHOW_DEVICE_PAGES, O, showDevicePages},
    {VCAP_NOP, P, nothing},
    {VCAP_GET_ZOOM_RANGE, P, zoomCommand<GetZoomRange, 2>},
    {VCAP_GET_ZOOM, P, zoomCommand<GetZoom, 1>},
    {VCAP_SET_ZOOM, P, zoomSetCommand<SetZoom>},
    {VCAP_GET_PAN_RANGE, P, zoomCommand<GetPanRange, 4>},
    {VCAP_GET_PAN, P, zoomCommand<GetPan, 2>},
    {VCAP_SET_PAN, P, zoomSetCommand<SetPan>},
    {VCAP_SHOW_PREVIEW, P, showPreview},
    {VCAP_DESTROY_PREVIEW, P, destroyPreview},
    {VCAP_SET_MIN_FREE_DISK_MB, P, setMinFreeDisk},
    {VCAP_IS_RECORDING, P, isRecording},
    {VCAP_GET_PREVIEW_WINDOW, P, getPreviewWindow},
    {VCAP_IS_PREVIEW_VISIBLE, P, isPreviewVisible},
    {VCAP_SET_ONLY_SUPPORTED, P, setOnlySupported},
    {VCAP_SET_PREVIEW_DELAY, P, setPreviewDelay},
    {VCAP_SET_STREAM_SIZE, P, setVideoSize},
    {VCAP_SET_RECORD_SIZE, P, setStillSize},
    {VCAP_GET_SIZES, P, getSizes},
    {VCAP_GET_DEVICE_TYPE, P, getDeviceType},
    {VCAP_HAS_DIGITAL_ZOOM, P, hasDigitalZoom},
    {VCAP_COMMAND_30, P, command30},
    {VCAP_SET_TRACK_MODE, P, setTrackMode},
    {VCAP_SET_DIGITAL_ZOOM, O, setDigitalZoom},
    {VCAP_APPLY_DIGITAL_ZOOM, O, applyDigitalZoom},
    {VCAP_CALL_GLOBAL_CALLBACK, X, nullptr},
    {VCAP_SET_MONITOR_MODE, O, setMonitorMode},
    {VCAP_IS_ROOM_SECURITY_ON, O, isRoomSecurityOn},
    {VCAP_GET_SENSITIVITY_RANGE, O, getSensitivityRange},
    {VCAP_COMMAND_38, O, roomSecurityWord1},
    {VCAP_SET_MOTION_SENSITIVITY, O, setMotionSensitivity},
    {VCAP_COMMAND_40, O, motionState},
    {VCAP_SAVE_MOTION_PICTURE, O, saveMotionPicture},
    {VCAP_SET_MOTION_DETAIL, O, setMotionDetail},
    {VCAP_GET_MOTION_DETAIL, O, getMotionDetail},
    {VCAP_ENUM_DEVICES, O, enumDevices},
    {VCAP_GET_AUDIO_DEVICES, O, getAudioDevices},
    {VCAP_GET_AUDIO_DEVICE_NAME, O, getAudioDeviceName},
    {VCAP_SELECT_AUDIO_DEVICE, O, selectAudioDevice},
    {VCAP_GET_AUDIO_INPUT, O, getAudioInput},
    {VCAP_SELECT_AUDIO_INPUT, O, selectAudioInput},
    {VCAP_HAS_LOGO, O, hasLogo},
    {VCAP_SET_LOGO, O, setLogo},
    {VCAP_SET_LOGO_IMAGE, O, setLogoImage},
    {VCAP_GET_LOGO_STATE, O, logoState},
    {VCAP_ENABLE_LOGO, O, enableLogo},
    {VCAP_HAS_FACE_TRACKING, O, hasFaceTracking},
    {VCAP_SET_FACE_TRACKING, O, setFaceTracking},
    {VCAP_APPLY_FACE_TRACKING, O, applyFaceTracking},
    {VCAP_SET_FRAME_RATE, O, setFrameRate},
    {VCAP_SET_DEVICE_TABLE, O, deviceTable},
    {VCAP_GET_VIDEO_DEVICES, O, getVideoDevices},
    {VCAP_GET_VIDEO_DEVICE_NAME, O, getVideoDeviceName},
    {VCAP_SELECT_VIDEO_DEVICE, O, selectVideoDevice},
    {VCAP_GRAB_FRAME, O, reopenDevice},
    {VCAP_RUN_MOTION_DETECT, O, runMotionDetect},
    {VCAP_COMMAND_65, O, motionOption},
    {VCAP_SET_MOTION_THRESHOLD, O, setMotionThreshold},
    {VCAP_GET_DEVICE_INTERFACE, O, deviceInterface},
    {VCAP_HAS_PE, P, hasEnhance},
    {VCAP_HAS_BG, P, hasBackground},
    {VCAP_HAS_FX, P, hasEffects},
    {VCAP_HAS_AT, P, hasAttributes},
    {VCAP_HAS_AL, P, hasAddLogo},
    {VCAP_IS_SECOND_MODEL, P, isSecondModel},
    {VCAP_SET_PE, O, setEffectCommand<kItemEnhance>},
    {VCAP_SET_BG, O, setEffectCommand<kItemBackground>},
    {VCAP_SET_FX, O, setEffectCommand<kItemVideoEffects>},
    {VCAP_SET_AT, O, setEffectCommand<kItemAttributes>},
    {VCAP_SET_AL, O, setEffectCommand<kItemLogo>},
    {VCAP_ENABLE_AUDIO_ENHANCE, O, enableAudioEnhance},
    {VCAP_GET_PE, O, getEffectCommand<kItemEnhance>},
    {VCAP_GET_BG, O, getEffectCommand<kItemBackground>},
    {VCAP_GET_FX, O, getEffectCommand<kItemVideoEffects>},
    {VCAP_GET_AT, O, getEffectCommand<kItemAttributes>},
    {VCAP_GET_AL, O, getEffectCommand<kItemLogo>},
    {VCAP_HAS_AUDIO_DENOISE, O, hasAudioDenoise},
    {VCAP_SET_AUDIO_ENHANCE, O, setAudioEnhance},
    {VCAP_HAS_AUDIO_DEECHO, O, hasAudioDeEcho},
};

namespace {

// Each row sits at the number of the command it names.
constexpr bool rowNamed(uint32_t row, VcapCommand name) {
    // Checks two things: that the enumerator has this number and that the row at this position
    // names it. Either a renumbered command or a moved row makes it false.
    return static_cast<uint32_t>(name) == row && kCaptureCommands[row].command == name;
}
}  // namespace

// One assertion for each row, evaluated while compiling, so a row out of place stops the build
// instead of running the wrong handler. Swapping two rows breaks both of their assertions.
static_assert(rowNamed(0, VCAP_SET_STATUS_CALLBACK));
static_assert(rowNamed(1, VCAP_SET_EVENT_CALLBACK));
static_assert(rowNamed(2, VCAP_ATTACH));
static_assert(rowNamed(3, VCAP_CLOSE_DEVICE));
static_assert(rowNamed(4, VCAP_START));
static_assert(rowNamed(5, VCAP_STOP));
static_assert(rowNamed(6, VCAP_CAPTURE_STILL));
static_assert(rowNamed(7, VCAP_RECORD_TO_FILE));
static_assert(rowNamed(8, VCAP_SET_FULLSCREEN));
static_assert(rowNamed(9, VCAP_SHOW_DEVICE_PAGES));
static_assert(rowNamed(10, VCAP_NOP));
static_assert(rowNamed(11, VCAP_GET_ZOOM_RANGE));
static_assert(rowNamed(12, VCAP_GET_ZOOM));
static_assert(rowNamed(13, VCAP_SET_ZOOM));
static_assert(rowNamed(14, VCAP_GET_PAN_RANGE));
static_assert(rowNamed(15, VCAP_GET_PAN));
static_assert(rowNamed(16, VCAP_SET_PAN));
static_assert(rowNamed(17, VCAP_SHOW_PREVIEW));
static_assert(rowNamed(18, VCAP_DESTROY_PREVIEW));
static_assert(rowNamed(19, VCAP_SET_MIN_FREE_DISK_MB));
static_assert(rowNamed(20, VCAP_IS_RECORDING));
static_assert(rowNamed(21, VCAP_GET_PREVIEW_WINDOW));
static_assert(rowNamed(22, VCAP_IS_PREVIEW_VISIBLE));
static_assert(rowNamed(23, VCAP_SET_ONLY_SUPPORTED));
static_assert(rowNamed(24, VCAP_SET_PREVIEW_DELAY));
static_assert(rowNamed(25, VCAP_SET_STREAM_SIZE));
static_assert(rowNamed(26, VCAP_SET_RECORD_SIZE));
static_assert(rowNamed(27, VCAP_GET_SIZES));
static_assert(rowNamed(28, VCAP_GET_DEVICE_TYPE));
static_assert(rowNamed(29, VCAP_HAS_DIGITAL_ZOOM));
static_assert(rowNamed(30, VCAP_COMMAND_30));
static_assert(rowNamed(31, VCAP_SET_TRACK_MODE));
static_assert(rowNamed(32, VCAP_SET_DIGITAL_ZOOM));
static_assert(rowNamed(33, VCAP_APPLY_DIGITAL_ZOOM));
// The one row without a handler; this checks its place, not its route.
static_assert(rowNamed(34, VCAP_CALL_GLOBAL_CALLBACK));
static_assert(rowNamed(35, VCAP_SET_MONITOR_MODE));
static_assert(rowNamed(36, VCAP_IS_ROOM_SECURITY_ON));
static_assert(rowNamed(37, VCAP_GET_SENSITIVITY_RANGE));
static_assert(rowNamed(38, VCAP_COMMAND_38));
static_assert(rowNamed(39, VCAP_SET_MOTION_SENSITIVITY));
static_assert(rowNamed(40, VCAP_COMMAND_40));
static_assert(rowNamed(41, VCAP_SAVE_MOTION_PICTURE));
static_assert(rowNamed(42, VCAP_SET_MOTION_DETAIL));
static_assert(rowNamed(43, VCAP_GET_MOTION_DETAIL));
static_assert(rowNamed(44, VCAP_ENUM_DEVICES));
static_assert(rowNamed(45, VCAP_GET_AUDIO_DEVICES));
static_assert(rowNamed(46, VCAP_GET_AUDIO_DEVICE_NAME));
static_assert(rowNamed(47, VCAP_SELECT_AUDIO_DEVICE));
static_assert(rowNamed(48, VCAP_GET_AUDIO_INPUT));
static_assert(rowNamed(49, VCAP_SELECT_AUDIO_INPUT));
static_assert(rowNamed(50, VCAP_HAS_LOGO));
static_assert(rowNamed(51, VCAP_SET_LOGO));
static_assert(rowNamed(52, VCAP_SET_LOGO_IMAGE));
static_assert(rowNamed(53, VCAP_GET_LOGO_STATE));
static_assert(rowNamed(54, VCAP_ENABLE_LOGO));
static_assert(rowNamed(55, VCAP_HAS_FACE_TRACKING));
static_assert(rowNamed(56, VCAP_SET_FACE_TRACKING));
static_assert(rowNamed(57, VCAP_APPLY_FACE_TRACKING));
static_assert(rowNamed(58, VCAP_SET_FRAME_RATE));
static_assert(rowNamed(59, VCAP_SET_DEVICE_TABLE));
static_assert(rowNamed(60, VCAP_GET_VIDEO_DEVICES));
static_assert(rowNamed(61, VCAP_GET_VIDEO_DEVICE_NAME));
static_assert(rowNamed(62, VCAP_SELECT_VIDEO_DEVICE));
static_assert(rowNamed(63, VCAP_GRAB_FRAME));
static_assert(rowNamed(64, VCAP_RUN_MOTION_DETECT));
static_assert(rowNamed(65, VCAP_COMMAND_65));
static_assert(rowNamed(66, VCAP_SET_MOTION_THRESHOLD));
static_assert(rowNamed(67, VCAP_GET_DEVICE_INTERFACE));
static_assert(rowNamed(68, VCAP_HAS_PE));
static_assert(rowNamed(69, VCAP_HAS_BG));
static_assert(rowNamed(70, VCAP_HAS_FX));
static_assert(rowNamed(71, VCAP_HAS_AT));
static_assert(rowNamed(72, VCAP_HAS_AL));
static_assert(rowNamed(73, VCAP_IS_SECOND_MODEL));
static_assert(rowNamed(74, VCAP_SET_PE));
static_assert(rowNamed(75, VCAP_SET_BG));
static_assert(rowNamed(76, VCAP_SET_FX));
static_assert(rowNamed(77, VCAP_SET_AT));
static_assert(rowNamed(78, VCAP_SET_AL));
static_assert(rowNamed(79, VCAP_ENABLE_AUDIO_ENHANCE));
static_assert(rowNamed(80, VCAP_GET_PE));
static_assert(rowNamed(81, VCAP_GET_BG));
static_assert(rowNamed(82, VCAP_GET_FX));
static_assert(rowNamed(83, VCAP_GET_AT));
static_assert(rowNamed(84, VCAP_GET_AL));
static_assert(rowNamed(85, VCAP_HAS_AUDIO_DENOISE));
static_assert(rowNamed(86, VCAP_SET_AUDIO_ENHANCE));
// Number 87 completes the 88 rows. A command added after it needs a larger count, a row and an
// assertion here, because a row left out at the end would otherwise be filled with zeros without
// an error.
static_assert(rowNamed(87, VCAP_HAS_AUDIO_DEECHO));

}  // namespace capture
