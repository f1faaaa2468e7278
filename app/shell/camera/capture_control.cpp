// Capture element control and its notifications.
#include "app/shell/camera/capture_control.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

#include "app/shell/camera/device_table.h"
#include "app/shell/camera/notify_thread.h"
#include "app/shell/camera/snapshot_registration.h"
#include "app/shell/camera/video_device_dialog.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/main_window/mode_panels.h"
#include "app/shell/monitor/monitor_mode.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/app_settings.h"
#include "app/shell/windows/skin_binding.h"
#include "app/shell/windows/skin_message.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/ksmedia.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/win32/debug.h"

using namespace platform::glimfold;

namespace hubvane {

using enum capture::VcapCommand;
using platform::com::IUnknown;
using platform::pixcore::Pix0CreateObj;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::pixcore::PixFourCC;
using platform::pixcore::PixObj;
using platform::pixcore::PixValue;

namespace {

// Size of every text buffer here that receives a settings string or a device name.
constexpr int kText = capture::kPathChars;
constexpr ULONG kStillButtonLastId = 23;

// The element's two callbacks are static functions that receive no object, so they reach the
// instance through this pointer. The last constructed object wins.
CCaptureControl* g_active = nullptr;
CCaptureControl::MessageSink g_sink;
// Borrowed, never released here. SetMonitorMode must pass null before the monitor goes away,
// because Notify and Event use it whenever it is set.
CMonitorMode* g_monitor = nullptr;

// Only ASCII goes through towlower, so the result does not depend on the locale's rules for other
// letters, which compare exactly.
char16_t fold(char16_t c) {
    return c < 0x80 ? static_cast<char16_t>(std::towlower(c)) : c;
}

// The loop stops at the end of the shorter text, and the last comparison is true only when both
// ended together: "cam" against "camera" leaves 0 against 'e' and answers false.
bool equalsIgnoringCase(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

// Reads leading blanks, one sign and then digits, and stops at the first other character. No
// digits give 0.
int atoi16(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool negative = i < s.size() && s[i] == u'-';
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    long v = 0;
    // The limit is tested before each multiplication, so v stays at or below 999999 and cannot
    // overflow: "1234567" stops at 123456.
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 100000; ++i) v = v * 10 + (s[i] - u'0');
    return static_cast<int>(negative ? -v : v);
}

PixValue arg(const void* p) {
    return reinterpret_cast<PixValue>(p);
}

}  // namespace

// For "640x480" the split gives w = 640 and h = 480, packed as 0x01E00280. The fallback serves
// only null or empty text: "640" yields height 0, and text without digits yields 0.
DWORD ParseSizeText(const char16_t* text, DWORD fallback) {
    std::u16string s = text ? text : u"";
    if (s.size() > 19) s.resize(19);
    if (s.empty()) return fallback;
    // Lower-casing first lets "640X480" split at the same search for x.
    for (char16_t& c : s) c = fold(c);
    size_t x = s.find(u'x');
    std::u16string_view v(s);
    int w = atoi16(v.substr(0, x));
    int h = x == std::u16string::npos ? 0 : atoi16(v.substr(x + 1));
    // The masks keep a negative or large number inside its own half. The height is made unsigned
    // before the shift so that 32768 and above do not shift into a sign bit.
    return static_cast<DWORD>((w & 0xFFFF) | (static_cast<DWORD>(h & 0xFFFF) << 16));
}

CCaptureControl::CCaptureControl(CDeviceTable* deviceTable, CNotifyThread* notifyThread)
    : deviceTable_(deviceTable), notifyThread_(notifyThread) {
    g_active = this;
}

// Both references held by this object are released here. g_active is cleared only if it still
// points here, so destroying an older object does not cut off a newer one.
CCaptureControl::~CCaptureControl() {
    if (deviceInterface_) deviceInterface_->Release();
    if (element_) Pix0Release(element_);
    if (g_active == this) g_active = nullptr;
}

// Without an element every command answers 0, so callers may send before creation or after it
// failed.
PixValue CCaptureControl::Send(capture::VcapCommand command, PixValue p1, PixValue p2) {
    return element_ ? capture::SendCommand(element_, command, p1, p2) : 0;
}

// Later calls return the same element. A failed creation leaves element_ null, so the next call
// tries again.
platform::pixcore::PixObj CCaptureControl::CreateCaptureObject() {
    if (element_) return element_;
    element_ = Pix0CreateObj(PixFourCC("vcap"));
    if (!element_) return nullptr;
    // The callbacks go in before the other commands, so notifications raised during the rest of
    // the setup already reach Notify and Event.
    Send(VCAP_SET_STATUS_CALLBACK, 0, reinterpret_cast<PixValue>(&CCaptureControl::OnCaptureNotify));
    Send(VCAP_SET_EVENT_CALLBACK, 0, reinterpret_cast<PixValue>(&CCaptureControl::OnCaptureEvent));
    Pix0Inter(element_, kPixGroupElement, kPixLayoutSetting28, 3, 0);
    Pix0Inter(element_, kPixGroupElement, kPixLayoutSetting30, 3, 0);
    // A minimal size until PlaceElement finds a parent and takes over its rectangle.
    int32_t oneByOne[2] = {1, 1};
    Pix0Inter(element_, kPixGroupElement, kPixSetSize, 0, arg(oneByOne));
    Pix0Inter(element_, kPixGroupElement, kPixSetName, arg("video_capture"), 0);
    Pix0Inter(element_, kPixGroupElement, kPixEnable, 1, 0);
    Pix0Inter(element_, kPixGroupElement, kPixShow, 1, 0);
    Send(VCAP_SET_ONLY_SUPPORTED, CAppSettings::ReadSetBool(u"Orvane", u"OnlySupport", 1), 0);
    Send(VCAP_SET_PREVIEW_DELAY, CAppSettings::ReadSetInt(u"Orvane", u"DelayTime", 0), 0);
    // The devices are enumerated before the remembered ones are selected by name below.
    Send(VCAP_ENUM_DEVICES, 1, 0);
    char16_t text[kText] = {};
    // The key ends in a space, and OpenPreview writes it with the same spelling. Changing only one
    // of the two would lose the remembered camera.
    CAppSettings::ReadIniString(u"Video", u"VideoDevice ", u"", text, kText);
    Send(VCAP_SELECT_VIDEO_DEVICE, arg(text), 0);
    CAppSettings::ReadIniString(u"Resolution", u"AudioDevice", u"", text, kText);
    Send(VCAP_SELECT_AUDIO_DEVICE, arg(text), 0);
    CAppSettings::ReadIniString(u"Resolution", u"AudioInputPin", u"", text, kText);
    Send(VCAP_SELECT_AUDIO_INPUT, arg(text), 0);
    SendDeviceTable();
    return element_;
}

// The element keeps the address it is given, so this must be sent again after each Load of the
// table, which replaces the entries.
void CCaptureControl::SendDeviceTable() {
    if (deviceTable_) Send(VCAP_SET_DEVICE_TABLE, arg(deviceTable_->ElementTable()), 0);
}

// When neither parent exists in the skin, the element stays uninserted at its 1 by 1 size.
void CCaptureControl::PlaceElement() {
    PixObj root = AppContext::GetRootControl();
    PixObj parent = FindSkinControl(root, "cata_PreviewCamera");
    if (!parent) parent = FindSkinControl(root, "webcam");
    if (!parent || !element_) return;
    Pix0Inter(element_, kPixGroupElement, kPixInsert, arg(parent), 0);
    // The element takes its parent's whole rectangle; the preview follows it.
    int32_t size[2] = {0, 0};
    Pix0Inter(parent, kPixGroupSize, kPixGetSize, 0, arg(size));
    Pix0Inter(element_, kPixGroupElement, kPixSetSize, 0, arg(size));
}

// Creates and places the element on the first call only, then resolves the sizes, attaches and
// arms the still button. Returns 0 when no element can be created.
int CCaptureControl::OpenPreview(int currentMode) {
    mode_ = currentMode;
    if (!element_) {
        if (!CreateCaptureObject()) return 0;
        PlaceElement();
    }
    char16_t text[21] = {};
    CAppSettings::ReadSetString(u"Image Resolution", u"Default", u"", text, 21);
    // The image size is resolved in three steps: 640x480, then the settings text, then the number
    // stored under [Resolution], which has the last word. That number is the packed form, so
    // 640x480 is stored as 31457920. The video size follows the same path from 320x240.
    DWORD image = ParseSizeText(text, 640 | (480u << 16));
    CAppSettings::ReadSetString(u"Video Resolution", u"Default", u"", text, 21);
    DWORD video = ParseSizeText(text, 320 | (240u << 16));
    image = static_cast<DWORD>(CAppSettings::ReadIniInt(u"Resolution", u"Image", static_cast<int>(image)));
    video = static_cast<DWORD>(CAppSettings::ReadIniInt(u"Resolution", u"Video", static_cast<int>(video)));
    int32_t unchanged = 0;
    Send(VCAP_SET_STREAM_SIZE, static_cast<PixValue>(image), arg(&unchanged));
    Send(VCAP_SET_RECORD_SIZE, static_cast<PixValue>(video), arg(&unchanged));
    // Writing the resolved sizes back means the next start finds them in the ini file, and they
    // then outrank the default texts.
    CAppSettings::WriteIniInt(u"Resolution", u"Image", static_cast<int>(image));
    CAppSettings::WriteIniInt(u"Resolution", u"Video", static_cast<int>(video));
    if (CMainWindow* w = window()) w->ApplyDefaultFrameRate();
    // Only the attach command receives the address of ok. In modes other than 0 and 2 nothing is
    // attached, reattachPending_ is set and the result stays 1.
    int32_t ok = 1;
    if (currentMode != 0 && currentMode != 2) {
        reattachPending_ = 1;
    } else {
        Send(VCAP_ATTACH, arg(&ok), 0);
        char16_t name[kText] = {};
        Send(VCAP_GET_VIDEO_DEVICE_NAME, arg(name), 0);
        // A camera that matches no table entry is not remembered, so the previously stored name
        // stays. The buffer starts zeroed, and an empty name is rejected by IsListedDevice.
        if (IsListedDevice(name)) CAppSettings::WriteIniString(u"Video", u"VideoDevice ", name);
    }
    // The registry registration is the fallback for any failure, including a device without
    // IKsControl or one that accepts none of the event ids.
    if (EnableStillButtonEvent() < 0) RegisterSnapshotWindowForModels();
    return ok;
}

// May be called again after a device change: it drops the old device interface and fetches the
// current one. That interface stays held until the next call or the destructor, even when arming
// fails.
HRESULT CCaptureControl::EnableStillButtonEvent() {
    if (!element_ || !notifyThread_) return E_FAIL;
    if (deviceInterface_) deviceInterface_->Release();
    // Cleared at once, because an early return below would otherwise leave a released pointer for
    // the destructor to release again.
    deviceInterface_ = nullptr;
    IUnknown* device = nullptr;
    if (!Send(VCAP_GET_DEVICE_INTERFACE, arg(&device), 0) || !device) return E_FAIL;
    deviceInterface_ = device;
    platform::ksproxy::IKsControl* control = nullptr;
    HRESULT hr =
        device->QueryInterface(platform::ksproxy::IID_IKsControl, reinterpret_cast<void**>(&control));
    // A success code with a null pointer is turned into E_FAIL, so callers need to test only the
    // sign of the result.
    if (hr < 0 || !control) return hr < 0 ? hr : E_FAIL;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    // With KSEVENTF_EVENT_HANDLE the event is signalled through this handle, so a button press
    // wakes the notification thread and does not call into this object.
    data.EventHandle.Event = notifyThread_->GetSnapshotEvent();
    // The ids are tried upwards until the device accepts one. If all are refused, hr holds the
    // answer to the last id.
    for (ULONG id = kStillButtonFirstId; id <= kStillButtonLastId; ++id) {
        KSEVENT event{};
        event.Set = KSEVENTSETID_StillButton;
        event.Id = id;
        event.Flags = KSEVENT_TYPE_ENABLE;
        ULONG returned = 0;
        hr = control->KsEvent(&event, sizeof(event), &data, sizeof(data), &returned);
        if (hr >= 0) break;
    }
    control->Release();
    char line[80];
    std::snprintf(line, sizeof line, "still button event: KsEvent answered 0x%08X\n",
                  static_cast<unsigned>(hr));
    platform::win32::OutputDebugStringA(line);
    return hr;
}

int CCaptureControl::IsListedDevice(const char16_t* name) const {
    if (!name || !name[0] || !deviceTable_) return 0;
    for (int i = 0; i < deviceTable_->Count(); ++i) {
        DeviceRecord& r = deviceTable_->Record(i);
        // matchedCount may be larger than the array, so the smaller value bounds the loop and
        // keeps it inside matchedPaths.
        int n =
            r.matchedCount < capture::kProfileMatchedPaths ? r.matchedCount : capture::kProfileMatchedPaths;
        for (int j = 0; j < n; ++j)
            if (equalsIgnoringCase(name, r.matchedPaths[j])) return 1;
    }
    return 0;
}

void CCaptureControl::SetMessageSinkForTest(MessageSink sink) {
    g_sink = std::move(sink);
}

// The text is logged in both cases. An installed sink replaces the message box, so nothing waits
// for a user.
void CCaptureControl::Message(unsigned textId) {
    const char16_t* text = LoadResString(textId);
    char line[320];
    std::snprintf(line, sizeof line, "capture message 0x%X: %s\n", textId,
                  platform::base::toUtf8(text ? text : u"").c_str());
    platform::win32::OutputDebugStringA(line);
    if (g_sink) {
        g_sink(textId);
        return;
    }
    ShowSkinMessage(nullptr, text, kMessageOk);
}

void CCaptureControl::Disconnect() {
    // The main window disconnects with its controls; without one only the preview goes.
    recording_ = 0;
    if (CMainWindow* w = window()) {
        w->ConnectCamera(0);
    } else {
        Send(VCAP_DESTROY_PREVIEW, 0, 0);
    }
    cameraConnected_ = 0;
}

// Checks that the main window really uses this object, so an instance created apart from the
// window does not drive its controls.
CMainWindow* CCaptureControl::window() const {
    CMainWindow* w = AppContext::GetMainWindow();
    return w && w->GetCaptureControl() == this ? w : nullptr;
}

void CCaptureControl::SetMonitorMode(CMonitorMode* monitor) {
    g_monitor = monitor;
}

// Without an active object the answer is 1, the same as Notify gives.
int CCaptureControl::OnCaptureNotify(int code, void* data) {
    return g_active ? g_active->Notify(code, data) : 1;
}

int CCaptureControl::OnCaptureEvent(int code, void* data) {
    return g_active ? g_active->Event(code, data) : 1;
}

// Handles the status codes that concern the application, then passes every code on to the monitor.
int CCaptureControl::Notify(int code, void* data) {
    char line[48];
    std::snprintf(line, sizeof line, "capture status %d\n", code);
    platform::win32::OutputDebugStringA(line);
    auto leaveFullScreen = [this] {
        if (CMainWindow* w = window(); w && w->IsFullScreen()) w->LeaveFullScreen();
        if (fullScreen_) Send(VCAP_SET_FULLSCREEN, 0, 0);
        fullScreen_ = 0;
    };
    switch (code) {
        case 1:
            leaveFullScreen();
            Disconnect();
            Send(VCAP_ENUM_DEVICES, 1, 0);
            if (deviceTable_) {
                // Load rebuilds the records, so the address the element held is no longer valid.
                // The new table is sent straight after it, before anything else uses the element.
                deviceTable_->Load();
                Send(VCAP_SET_DEVICE_TABLE, arg(deviceTable_->ElementTable()), 0);
            }
            // A running video device dialog lists the audio devices again.
            if (CMainWindow* w = window(); w && w->GetVideoDeviceDialog())
                w->GetVideoDeviceDialog()->FillAudioList();
            Message(0x408);
            break;
        case 4:
        case 1245:
            leaveFullScreen();
            break;
        case 1226:
            Message(0x403);
            break;
        case 1227:
            Message(0x404);
            break;
        case 1229:
        case 1231:
        case 1232:
        case 1237:
            Disconnect();
            break;
        case 1233:
            // Cleared before the window hears of the status, so IsRecording already answers 0
            // while it reacts.
            recording_ = 0;
            if (CMainWindow* w = window()) w->OnCaptureStatus(code);
            Message(0x407);
            break;
        case 1234:
            Message(0x405);
            break;
        case 1235:
        case 1236:
            Message(0x406);
            break;
        case 1240:
            // The element is stopped first; only then are the recording flag, the window and the
            // user brought up to date.
            Send(VCAP_STOP, 0, 0);
            recording_ = 0;
            if (CMainWindow* w = window()) w->OnCaptureStatus(code);
            Message(0x402);
            break;
        case 1243:
            if (CMainWindow* w = window()) w->OnCaptureStatus(code);
            // Capture mode: the finished clip goes into the capture albums.
            if (CMainWindow* w = window(); w && w->GetCurrentMode() == 0)
                if (ICapturedFiles* files = CapturedFilesOf(w->GetPanel(0))) files->AddRecordedClip();
            break;
        case 1248:
            CAppSettings::WriteIniInt(u"General", u"SetDefaultFps", 1);
            break;
        default:
            break;
    }
    // No case returns early, so the monitor also receives the codes that the switch ignores, and
    // it receives them after the application has reacted.
    if (g_monitor) g_monitor->OnCaptureStatus(code, data);
    return 1;
}

// A pan drag is consumed here and does not reach the monitor. Other events go to the monitor
// first, and its answer counts only when it reports the event as handled.
int CCaptureControl::Event(int code, void* data) {
    if (code == capture::kNotifyPanDragged && data) {
        const float* pan = static_cast<const float*>(data);
        // data holds two floats, x then y. The cast drops the fraction toward zero, so 0.256
        // becomes 25 and -0.256 becomes -25.
        panX_ = static_cast<int>(pan[0] * 100);
        panY_ = static_cast<int>(pan[1] * 100);
        return 1;
    }
    int answer = 0;
    if (g_monitor && g_monitor->OnCaptureEvent(code, data, answer)) return answer;
    // Without monitor mode the element saves the motion picture itself.
    if (code == capture::kNotifyMotionPicture) return 0;
    return 1;
}

}  // namespace hubvane
