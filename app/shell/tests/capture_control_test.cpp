// The application's commands to the capture element, the still-button arming and the status messages,
// against a recording stand-in of the `vcap` class.
#include "app/shell/camera/capture_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/camera/device_table.h"
#include "app/shell/camera/notify_thread.h"
#include "app/shell/program/app_settings.h"
#include "platform/ks/ks_types.h"
#include "platform/ks/ksmedia.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "settings_fixture.h"

namespace {

using namespace platform::pixcore;
using hubvane::CCaptureControl;

// One recorded message. The selection texts are copied at the time of the call, because p1 is only
// a pointer and its buffer may be gone when the test looks.
struct Call {
    uint32_t group, command;
    PixValue p1, p2;
    std::u16string text;  // p1 as a wide text for the device selections
};

// A camera interface that refuses still-button ids below `acceptFrom`.
struct FakeControl final : platform::ksproxy::IKsControl {
    // Answers for IKsControl alone; even IUnknown is refused. A successful query adds a reference
    // that the caller has to release.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (std::memcmp(&iid, &platform::ksproxy::IID_IKsControl, sizeof(IID)) != 0) return E_NOINTERFACE;
        *object = static_cast<platform::ksproxy::IKsControl*>(this);
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // The object is a fixture member and never deletes itself. The count starts at 0, so it shows
    // how many references the code under test still holds.
    ULONG Release() override { return --refs; }
    HRESULT KsProperty(KSPROPERTY*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT KsMethod(KSMETHOD*, ULONG, void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // Notes each id before judging it, so `ids` holds the refused tries as well. With acceptFrom
    // 18, ids 16 and 17 get a failure code and 18 gets S_OK. The handle kept is that of the last
    // try, accepted or not.
    HRESULT KsEvent(KSEVENT* event, ULONG, void* data, ULONG, ULONG*) override {
        ids.push_back(event->Id);
        EXPECT_EQ(std::memcmp(&event->Set, &KSEVENTSETID_StillButton, sizeof(GUID)), 0);
        EXPECT_EQ(event->Flags, KSEVENT_TYPE_ENABLE);
        auto* d = static_cast<KSEVENTDATA*>(data);
        EXPECT_EQ(d->NotificationType, KSEVENTF_EVENT_HANDLE);
        handle = d->EventHandle.Event;
        return event->Id >= acceptFrom ? S_OK : static_cast<HRESULT>(0x80070490);
    }
    ULONG refs = 0;
    ULONG acceptFrom = 18;
    std::vector<ULONG> ids;
    HANDLE handle = nullptr;
};

// fakeProc is a plain function without access to the fixture, so its state is global. SetUp
// empties the calls and points g_device at the fixture's camera; g_deviceName is not reset, so a
// test that changes it has to restore it.
std::vector<Call> g_calls;
FakeControl* g_device = nullptr;
std::u16string g_deviceName = u"Kovrid Camera";

// Records every message, then answers a few of group 48: command 2 reports 1 through p1, 61 writes
// the camera's name and 67 hands out the device interface. For 61 and 67 a return value of 1 means
// that p1 was filled; everything else returns 0.
PixValue fakeProc(PixObj, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    Call c{group, command, p1, p2, {}};
    // These three carry a wide text in p1; for other commands p1 may be a number or another kind
    // of pointer and must not be read as text. A zero p1 leaves the text empty.
    if (group == 48 && (command == 62 || command == 47 || command == 49) && p1)
        c.text = reinterpret_cast<const char16_t*>(p1);
    g_calls.push_back(c);
    if (group != 48) return 0;
    switch (command) {
        case 2:
            *reinterpret_cast<int32_t*>(p1) = 1;
            return 0;
        case 61:
            // The terminator is copied too: 13 characters and one zero make 28 bytes, which the
            // caller's buffer has to hold.
            std::memcpy(reinterpret_cast<char16_t*>(p1), g_deviceName.c_str(),
                        (g_deviceName.size() + 1) * sizeof(char16_t));
            return 1;
        case 67:
            if (!g_device) return 0;
            // The reference added here belongs to the caller. Without a device p1 stays untouched
            // and the result is 0.
            g_device->AddRef();
            *reinterpret_cast<platform::com::IUnknown**>(p1) = g_device;
            return 1;
        default:
            return 0;
    }
}

// Registered under the class code `vcap`, so that the elements the control creates send their
// messages to fakeProc.
PixClassDescriptor g_fakeClass{
    kPixClassDescriptorSize, 0, 0, PixFourCC("vcap"), 0, nullptr, nullptr, nullptr, fakeProc, {}};

class AppShellCaptureControl : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Pix0RegisterClass(&g_fakeClass, 0), 1);
        g_calls.clear();
        g_device = &device;
        // The sink captures this fixture, so TearDown has to reset it before the fixture is
        // destroyed.
        CCaptureControl::SetMessageSinkForTest([this](unsigned id) { messages.push_back(id); });
        // Written before Load() reads it; it gives the table a single entry, TLX600, at Record(0).
        box.write(box.profile(), "[Device Info]\nDevice Count=1\n0=TLX600\nVID0=vid_0c45\nPID0=pid_6001\n");
        table.Load();
    }
    void TearDown() override {
        CCaptureControl::SetMessageSinkForTest(nullptr);
        g_device = nullptr;
        Pix0UnregisterClass(PixFourCC("vcap"));
    }
    std::vector<uint32_t> commands() const {
        std::vector<uint32_t> out;
        for (const Call& c : g_calls)
            if (c.group == 48) out.push_back(c.command);
        return out;
    }
    // Gives the first matching call, or null if there is none. The pointer goes into g_calls, so
    // it is no longer valid once another message is recorded or the list is cleared.
    const Call* find(uint32_t command) const {
        for (const Call& c : g_calls)
            if (c.group == 48 && c.command == command) return &c;
        return nullptr;
    }
    SettingsSandbox box;
    hubvane::CDeviceTable table;
    hubvane::CNotifyThread thread;
    FakeControl device;
    std::vector<unsigned> messages;
};

TEST_F(AppShellCaptureControl, CreationConfiguresTheElementInOrder) {
    box.write(box.set(), "[Orvane]\nOnlySupport=0\nDelayTime=250\n");
    // The blank after VideoDevice belongs to the key as it is spelled here and where the next test
    // reads it back; keep both alike.
    box.write(box.ini(), "[Video]\nVideoDevice =Kovrid Camera\n[Resolution]\nAudioDevice=Mic\n");
    CCaptureControl control(&table, &thread);
    PixObj element = control.CreateCaptureObject();
    ASSERT_TRUE(element);
    EXPECT_EQ(control.CreateCaptureObject(), element);  // made once
    // Checked after the second CreateCaptureObject(), so it also shows that a repeated call
    // configures nothing again.
    EXPECT_EQ(commands(), (std::vector<uint32_t>{0, 1, 23, 24, 44, 62, 47, 49, 59}));
    EXPECT_EQ(find(0)->p2, reinterpret_cast<PixValue>(&CCaptureControl::OnCaptureNotify));
    EXPECT_EQ(find(1)->p2, reinterpret_cast<PixValue>(&CCaptureControl::OnCaptureEvent));
    EXPECT_EQ(find(23)->p1, 0);
    EXPECT_EQ(find(24)->p1, 250);
    EXPECT_EQ(find(44)->p1, 1);
    EXPECT_EQ(find(62)->text, u"Kovrid Camera");
    EXPECT_EQ(find(47)->text, u"Mic");
    EXPECT_EQ(find(49)->text, u"");  // sent although empty
    // Reads through the recorded pointer after the command has returned, so the table structure
    // has to outlive the call. Its entries are the device table's own records, not a copy.
    auto* t = reinterpret_cast<capture::DeviceProfileTable*>(find(59)->p1);
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(t->entries, &table.Record(0));
}

TEST_F(AppShellCaptureControl, OpenPreviewSizesAttachesAndArmsTheStillButton) {
    // Only a default picture size is given, with a capital X, and it becomes 1280 x 960. The video
    // size has no entry and comes out as 320 x 240. Both are sent and also written to the ini
    // file, packed with the height in the high half.
    box.write(box.set(), "[Image Resolution]\nDefault=1280X960\n");
    // The element matched the camera to the table entry: the name is remembered.
    std::u16string name = u"KOVRID camera";
    // Differs in case from the name that command 61 gives, yet the camera counts as matched. The
    // name stored in the ini file is the element's spelling, not this one.
    std::memcpy(table.Record(0).matchedPaths[0], name.c_str(), (name.size() + 1) * 2);
    table.Record(0).matchedCount = 1;
    CCaptureControl control(&table, &thread);
    EXPECT_EQ(control.OpenPreview(0), 1);
    ASSERT_TRUE(find(25) && find(26));
    EXPECT_EQ(find(25)->p1, 1280 | (960 << 16));
    EXPECT_EQ(find(26)->p1, 320 | (240 << 16));
    EXPECT_EQ(hubvane::CAppSettings::ReadIniInt(u"Resolution", u"Image", 0), 1280 | (960 << 16));
    EXPECT_EQ(hubvane::CAppSettings::ReadIniInt(u"Resolution", u"Video", 0), 320 | (240 << 16));
    EXPECT_TRUE(find(2));
    char16_t stored[260] = {};
    hubvane::CAppSettings::ReadIniString(u"Video", u"VideoDevice ", u"", stored, 260);
    EXPECT_EQ(std::u16string(stored), u"Kovrid Camera");
    EXPECT_EQ(device.ids, (std::vector<ULONG>{16, 17, 18}));  // the first id the camera takes
    EXPECT_EQ(device.handle, thread.GetSnapshotEvent());
    EXPECT_EQ(device.refs, 1u);  // the device interface is kept, the control released
    // Another mode: the attach waits for the next switch.
    g_calls.clear();
    EXPECT_EQ(control.OpenPreview(1), 1);
    EXPECT_FALSE(find(2));
    EXPECT_EQ(control.ReattachPending(), 1);
}

TEST_F(AppShellCaptureControl, StillButtonFailures) {
    CCaptureControl control(&table, &thread);
    EXPECT_EQ(control.EnableStillButtonEvent(), static_cast<HRESULT>(0x80004005));  // no element yet
    control.CreateCaptureObject();
    // 99 lies above every id tried, so all eight are refused. The call before the element existed
    // added no id to the list.
    device.acceptFrom = 99;
    EXPECT_LT(control.EnableStillButtonEvent(), 0);
    EXPECT_EQ(device.ids.size(), 8u);  // 16 .. 23
    // Command 67 now returns 0, so there is no interface to send the event request to.
    g_device = nullptr;
    EXPECT_EQ(control.EnableStillButtonEvent(), static_cast<HRESULT>(0x80004005));
    // Without the thread there is no snapshot event to hand to the camera, so the call fails even
    // with an element.
    CCaptureControl noThread(&table, nullptr);
    noThread.CreateCaptureObject();
    EXPECT_EQ(noThread.EnableStillButtonEvent(), static_cast<HRESULT>(0x80004005));
}

TEST_F(AppShellCaptureControl, WithoutTheStillButtonEventTheRegistryRouteIsTaken) {
    using namespace platform::win32;
    const char16_t cam[] = u"System\\CurrentControlSet\\Enum\\USB\\Cam";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, cam, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Orvane\\PCVIEW\\TLX600", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // The value under the model's key holds the path of the camera's own key, and
    // SnapshotNotifyMsg is expected there. sizeof counts bytes including the terminator, as REG_SZ
    // data needs.
    RegSetValueExW(k, u"ii0000", 0, REG_SZ, reinterpret_cast<const BYTE*>(cam), sizeof(cam));
    RegCloseKey(k);
    // True only if the value exists and is 0x52C.
    auto registered = [&] {
        HKEY d = nullptr;
        DWORD v = 0, size = sizeof(v);
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, cam, 0, KEY_READ, &d);
        LSTATUS r =
            RegQueryValueExW(d, u"SnapshotNotifyMsg", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(d);
        return r == ERROR_SUCCESS && v == 0x52C;
    };
    {
        // This half has to run first: once the registry route has written the value, it would
        // still be there and the check would fail.
        CCaptureControl control(&table, &thread);
        control.OpenPreview(0);  // the camera takes the event: no registry route
        EXPECT_FALSE(registered());
    }
    device.acceptFrom = 99;
    CCaptureControl control(&table, &thread);
    control.OpenPreview(0);
    EXPECT_TRUE(registered());
}

TEST_F(AppShellCaptureControl, StatusCodesGiveTheirMessages) {
    // Four kinds of code: a message alone, a message with a disconnect (1), a disconnect alone
    // such as 1229, and neither, such as 77.
    struct Case {
        int code;
        std::vector<unsigned> messages;
        bool disconnects;
    } cases[] = {
        {1226, {0x403}, false}, {1227, {0x404}, false}, {1233, {0x407}, false}, {1234, {0x405}, false},
        {1235, {0x406}, false}, {1236, {0x406}, false}, {1240, {0x402}, false}, {1, {0x408}, true},
        {1229, {}, true},       {1231, {}, true},       {1232, {}, true},       {1237, {}, true},
        {4, {}, false},         {1245, {}, false},      {1243, {}, false},      {77, {}, false},
    };
    for (const Case& c : cases) {
        // Each code gets a new control, since a disconnect or an ended recording would carry over
        // to the next one.
        CCaptureControl control(&table, &thread);
        control.CreateCaptureObject();
        control.SetRecording(1);
        // Drops what creation caused, so the commands 44 and 59 found for code 1 were sent again
        // by the notification.
        messages.clear();
        g_calls.clear();
        EXPECT_EQ(CCaptureControl::OnCaptureNotify(c.code, nullptr), 1) << c.code;
        EXPECT_EQ(messages, c.messages) << c.code;
        EXPECT_EQ(control.IsCameraConnected(), c.disconnects ? 0 : 1) << c.code;
        // Command 18 has to go out exactly for the codes that disconnect the camera.
        EXPECT_EQ(find(18) != nullptr, c.disconnects) << c.code;
        // This code also sends command 5 and ends the recording that was switched on above.
        if (c.code == 1240) {
            EXPECT_TRUE(find(5));
            EXPECT_EQ(control.IsRecording(), 0);
        }
        if (c.code == 1) {
            EXPECT_TRUE(find(44) && find(59));
        }
    }
    // No element is created here; the notification sets the ini flag all the same.
    CCaptureControl control(&table, &thread);
    EXPECT_EQ(CCaptureControl::OnCaptureNotify(1248, nullptr), 1);
    EXPECT_EQ(hubvane::CAppSettings::ReadIniInt(u"General", u"SetDefaultFps", 0), 1);
}

TEST_F(AppShellCaptureControl, EventsAndListedDevices) {
    CCaptureControl control(&table, &thread);
    // Both values come back as whole numbers, times 100: -6.25 gives -625 and 0.5 gives 50.
    float pan[2] = {-6.25f, 0.5f};
    EXPECT_EQ(CCaptureControl::OnCaptureEvent(1242, pan), 1);
    EXPECT_EQ(control.PanX(), -625);
    EXPECT_EQ(control.PanY(), 50);
    capture::MotionPictureRecord picture{};
    EXPECT_EQ(CCaptureControl::OnCaptureEvent(1247, &picture), 0);  // the element saves it
    EXPECT_EQ(CCaptureControl::OnCaptureEvent(1246, nullptr), 1);

    EXPECT_EQ(control.IsListedDevice(u"Kovrid Camera"), 0);
    std::u16string name = u"Kovrid Camera";
    // The second slot is filled and the count raised to 2, so the search has to go past the first
    // slot. Case is ignored, but the whole name has to match: the one with 2 at its end is
    // refused.
    std::memcpy(table.Record(0).matchedPaths[1], name.c_str(), (name.size() + 1) * 2);
    table.Record(0).matchedCount = 2;
    EXPECT_EQ(control.IsListedDevice(u"kovrid CAMERA"), 1);
    EXPECT_EQ(control.IsListedDevice(u"Kovrid Camera 2"), 0);
    EXPECT_EQ(control.IsListedDevice(u""), 0);
    EXPECT_EQ(control.IsListedDevice(nullptr), 0);
}

// The width goes into the low half and the height into the high half: 640x480 gives 480 * 65536 +
// 640 = 31457920. Of these texts only the empty one gives the fallback; a missing side counts as
// 0, so 352 has height 0 and x240 has width 0.
TEST(AppShellCaptureSizes, SizeTextsParse) {
    const DWORD fallback = 7;
    struct Case {
        const char16_t* text;
        DWORD packed;
    } cases[] = {
        {u"640x480", 640 | (480u << 16)},
        {u"1280X1024", 1280 | (1024u << 16)},
        {u"640 x 480", 640 | (480u << 16)},
        {u"", fallback},
        {u"352", 352},
        {u"x240", 240u << 16},
    };
    for (const Case& c : cases) EXPECT_EQ(hubvane::ParseSizeText(c.text, fallback), c.packed);
}

}  // namespace
