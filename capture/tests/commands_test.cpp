// The capture commands: host callbacks and notification codes, requests, device lists and settings.
#include <cstring>

#include "capture_fixture.h"
#include "platform/ksproxy/interfaces.h"

namespace capture::test {
namespace {

// Sends commands to a capture element backed by fake devices, then checks return values, output
// buffers, session fields and recorded notices. Tables of cases run against one element within a
// test, so the order of rows and steps matters: later expectations often rely on state left by
// earlier ones. Outputs are usually preset to a value the command would not produce, which tells a
// written result from an untouched one.
TEST_F(CaptureTest, CodesGoToTheirCallbackAndAreDroppedWithoutOne) {
    struct Case {
        bool status, event;
        std::vector<char> expected;  // kinds of the notices an empty still path gives
    } cases[] = {
        {false, false, {}},
        {false, true, {}},
        {true, false, {'S'}},
        {true, true, {'S'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + std::to_string(c.event));
        // The callbacks are cleared directly in the session, because sending a null callback
        // through the command keeps the old one.
        session().statusCallback = nullptr, session().eventCallback = nullptr;
        if (c.status) cmd(VCAP_SET_STATUS_CALLBACK, 0, addr(&statusSink));
        if (c.event) cmd(VCAP_SET_EVENT_CALLBACK, 0, addr(&eventSink));
        // Only notices caused by the still request itself are to be counted.
        notices().clear();
        char16_t empty[] = u"";
        cmd(VCAP_CAPTURE_STILL, 4, addr(empty));
        // A wrong count has to end the test here, since the loop below indexes notices() by the
        // expected size.
        ASSERT_EQ(notices().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(notices()[i].kind, c.expected[i]);
            EXPECT_EQ(notices()[i].code, kNotifyEmptyPath);
        }
    }
    // A null callback leaves the one set.
    cmd(VCAP_SET_STATUS_CALLBACK, 0, 0);
    EXPECT_EQ(session().statusCallback, &statusSink);
}

TEST_F(CaptureTest, StillAndRecordingRequests) {
    cmd(VCAP_SET_STATUS_CALLBACK, 0, addr(&statusSink));
    char16_t path[] = u"C:\\shots\\a.jpg";
    char16_t empty[] = u"";
    struct Case {
        VcapCommand command;
        PixValue kind;
        char16_t* path;
        int wantKind, wantStillMode;
        bool emptyCode;
    } cases[] = {
        {VCAP_CAPTURE_STILL, 4, path, 4, 1, false},  {VCAP_CAPTURE_STILL, 2, path, 2, 1, false},
        {VCAP_CAPTURE_STILL, 1, path, 4, 1, false},  {VCAP_RECORD_TO_FILE, 3, path, 5, 0, false},
        {VCAP_RECORD_TO_FILE, 9, path, 9, 0, false}, {VCAP_RECORD_TO_FILE, 2, path, 2, 0, false},
        {VCAP_CAPTURE_STILL, 2, empty, 2, 0, true},  // the kind is kept, the pending recording stays
    };
    // The rows also cover replaced kinds: a still of kind 1 is stored as 4, and a recording of
    // kind 3 as 5. Only the field belonging to the command is compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(c.command)) + "/" + std::to_string(c.kind));
        notices().clear();
        cmd(c.command, c.kind, addr(c.path));
        EXPECT_EQ(c.command == VCAP_CAPTURE_STILL ? session().stillKind : session().recordKind, c.wantKind);
        EXPECT_EQ(session().stillMode, c.wantStillMode);
        // This holds for the empty-path row too: the refused request leaves the path stored by the
        // row before it.
        EXPECT_EQ(session().targetPath, std::u16string(path));
        EXPECT_EQ(notices().size(), c.emptyCode ? 1u : 0u);
    }
    // No path at all changes nothing.
    cmd(VCAP_CAPTURE_STILL, 2, addr(path));
    cmd(VCAP_RECORD_TO_FILE, 7, 0);
    // The last accepted recording had kind 2, so a 7 here would show that the request without a
    // path was taken. The still requested just before must also stay pending.
    EXPECT_EQ(session().recordKind, 2);
    EXPECT_EQ(session().stillMode, 1);
    // Stop with a still pending only drops it.
    session().recording = 1;
    cmd(VCAP_STOP);
    EXPECT_EQ(session().stillMode, 0);
    EXPECT_EQ(session().recording, 1);
}

TEST_F(CaptureTest, DeviceListsRoundTrip) {
    int32_t n = 0;
    // Before the first enumeration the counts read -1.
    EXPECT_EQ(cmd(VCAP_GET_VIDEO_DEVICES, 0, addr(&n)), 1);
    // The command itself succeeds with 1 although nothing has been enumerated; only the count
    // tells the two states apart.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(cmd(VCAP_GET_AUDIO_DEVICES, 0, addr(&n)), 1);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(cmd(VCAP_ENUM_DEVICES, 0), 1);
    struct Case {
        VcapCommand command;
        int total;
        const char16_t* stem;
    } cases[] = {{VCAP_GET_VIDEO_DEVICES, 3, u"Camera "}, {VCAP_GET_AUDIO_DEVICES, 2, u"Microphone "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.command));
        EXPECT_EQ(cmd(c.command, 0, 0), 0);  // no count pointer
        n = 0;
        cmd(c.command, 0, addr(&n));
        EXPECT_EQ(n, c.total);
        // The counts cover none, one, exactly all, and more than exist. For cameras the last is 7,
        // which still fits the eight records.
        for (int want : {0, 1, c.total, c.total + 4}) {
            CaptureDeviceRecord records[8];
            // The fill pattern marks untouched records, and it also means that a name compares
            // equal only if its terminator was copied.
            std::memset(records, 0xEE, sizeof records);
            n = want;
            EXPECT_EQ(cmd(c.command, addr(records), addr(&n)), 1);
            // The expected number of copies is the smaller of the two: asking for 7 cameras gives
            // 3, so records[3] must still hold the pattern.
            int copied = std::min(want, c.total);
            for (int i = 0; i < copied; ++i) {
                EXPECT_EQ(std::u16string(records[i].friendlyName),
                          c.stem + std::u16string(1, char16_t(u'0' + i)));
                EXPECT_EQ(records[i].reference, 100u + i);
            }
            EXPECT_EQ(records[copied].reference, 0xEEEEEEEEu);  // nothing beyond what was asked
        }
    }
    // The lists stay until a forced enumeration.
    FakeDevices::video = 1;
    cmd(VCAP_ENUM_DEVICES, 0);
    cmd(VCAP_GET_VIDEO_DEVICES, 0, addr(&n));
    EXPECT_EQ(n, 3);
    cmd(VCAP_ENUM_DEVICES, 1);
    cmd(VCAP_GET_VIDEO_DEVICES, 0, addr(&n));
    EXPECT_EQ(n, 1);
}

TEST_F(CaptureTest, TheOpenDevicePathRoundTrips) {
    char16_t name[kPathChars];
    // With the buffer filled beforehand, a zero first unit proves that the command writes an empty
    // string even when it answers 0.
    std::memset(name, 0xAB, sizeof name);
    EXPECT_EQ(cmd(VCAP_GET_VIDEO_DEVICE_NAME, addr(name)), 0);
    EXPECT_EQ(name[0], 0);
    cmd(VCAP_ENUM_DEVICES, 1);
    CaptureDeviceRecord records[3];
    int32_t n = 3;
    cmd(VCAP_GET_VIDEO_DEVICES, addr(records), addr(&n));
    // Selection ignores case (with only-supported devices, so the choice is kept); the chosen device's
    // path comes back as the library gave it.
    cmd(VCAP_SET_ONLY_SUPPORTED, 1);
    std::u16string wanted(records[2].devicePath);
    for (char16_t& ch : wanted) ch = (ch >= u'a' && ch <= u'z') ? char16_t(ch - 32) : ch;
    cmd(VCAP_SELECT_VIDEO_DEVICE, addr(wanted.c_str()));
    EXPECT_EQ(cmd(VCAP_GET_VIDEO_DEVICE_NAME, addr(name)), 1);
    // The comparison is with the record, not with `wanted`, so returning the caller's upper-case
    // spelling would fail.
    EXPECT_EQ(std::u16string(name), std::u16string(records[2].devicePath));
    // The audio device in use is the first until one is chosen.
    EXPECT_EQ(cmd(VCAP_GET_AUDIO_DEVICE_NAME, addr(name)), 1);
    // This is the path the fake builds for microphone 0; no audio device has been selected in this
    // test.
    EXPECT_EQ(std::u16string(name), u"\\\\?\\usb#vid_1e4e&pid_0100#Microphone ");
    // Destroying the preview forgets the open device, the lists stay.
    cmd(VCAP_DESTROY_PREVIEW);
    EXPECT_EQ(cmd(VCAP_GET_VIDEO_DEVICE_NAME, addr(name)), 0);
    EXPECT_EQ(std::u16string(name), u"");
    cmd(VCAP_GET_VIDEO_DEVICES, 0, addr(&n));
    EXPECT_EQ(n, 3);
}

TEST_F(CaptureTest, OpeningListsTheDeviceSizesByHeightThenWidth) {
    cmd(VCAP_SET_STATUS_CALLBACK, 0, addr(&statusSink));
    cmd(VCAP_SET_ONLY_SUPPORTED, 1);
    cmd(VCAP_ENUM_DEVICES, 1);
    char16_t path[kPathChars];
    std::u16string(sessionOf(element_)->video[1].devicePath).copy(path, kPathChars - 1);
    // The string copy above does not terminate the buffer, so the end is written separately.
    path[std::u16string(sessionOf(element_)->video[1].devicePath).size()] = 0;
    EXPECT_NE(cmd(VCAP_SELECT_VIDEO_DEVICE, addr(path)), 0);
    int32_t n = 0;
    // A call without a buffer gives the number of sizes; the next one fills the array. The count
    // is asserted in between because only three slots are provided.
    cmd(VCAP_GET_SIZES, addr(&n), 0);
    ASSERT_EQ(n, 3);
    FrameSizeEntry sizes[3]{};
    cmd(VCAP_GET_SIZES, addr(&n), addr(sizes));
    // The fake lists 640x480, 160x120 and 320x240 in that order, so the expected 160, 320, 640 can
    // only come from sorting.
    EXPECT_EQ(sizes[0].width, 160);
    EXPECT_EQ(sizes[1].width, 320);
    EXPECT_EQ(sizes[2].height, 480);
    // Clip sizes are stored only when offered exactly.
    int32_t result = -1;
    // Width goes in the low 16 bits and height above it; the shift binds tighter than the OR, so
    // 320x240 is sent as 15728960.
    cmd(VCAP_SET_RECORD_SIZE, 320 | 240 << 16, addr(&result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(session().clipWidth, 320);
    cmd(VCAP_SET_RECORD_SIZE, 800 | 600 << 16, addr(&result));
    EXPECT_EQ(result, 0);
    // The refused 800x600 must leave the earlier clip size of 320x240 in place.
    EXPECT_EQ(session().clipHeight, 240);
    // Stream sizes: an offered size is taken, any other gives the largest.
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {{160, 120, 160, 120}, {800, 600, 640, 480}, {320, 240, 320, 240}, {320, 240, 320, 240}};
    // The result is 1 even when 800x600 is replaced by 640x480, so a caller learns the size in use
    // only from the session. The repeated last row checks that choosing the current size again
    // also succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        result = -1;
        cmd(VCAP_SET_STREAM_SIZE, c.w | c.h << 16, addr(&result));
        EXPECT_EQ(result, 1);
        EXPECT_EQ(session().captureWidth, c.wantW);
        EXPECT_EQ(session().captureHeight, c.wantH);
    }
    // No step above, the refused clip size included, may send a status code.
    EXPECT_TRUE(notices().empty());
}

TEST_F(CaptureTest, DevicePagesAndTheDeviceInterfaceComeFromTheLibrary) {
    // Both objects are static because the lambdas capture nothing, and because the table is
    // changed further down while it is installed.
    static CaptureLibrary lib = FakeDevices::library();
    static int marker;
    lib.showDevicePages = [](HWND) { return 7; };
    lib.deviceInterface = [](void** device) {
        *device = &marker;
        return HRESULT(0);
    };
    setCaptureLibrary(&lib);
    EXPECT_EQ(cmd(VCAP_SHOW_DEVICE_PAGES), 7);
    // A reference-counted object of the device on which IKsControl is asked for.
    platform::com::IUnknown* device = nullptr;
    EXPECT_EQ(cmd(VCAP_GET_DEVICE_INTERFACE, addr(&device)), 1);
    ASSERT_NE(device, nullptr);
    // The caller receives a wrapping object, not the library's raw pointer, which here is only the
    // address of an int and could not be called.
    EXPECT_NE(static_cast<void*>(device), &marker);
    platform::ksproxy::IKsControl* control = nullptr;
    ASSERT_EQ(device->QueryInterface(platform::ksproxy::IID_IKsControl, reinterpret_cast<void**>(&control)),
              0);
    ASSERT_NE(control, nullptr);
    // Short requests are refused before they reach the filter.
    KSEVENT event{};
    // A length of 2 is shorter than a KSEVENT, so a negative result is expected without the marker
    // being used as a filter.
    EXPECT_LT(control->KsEvent(&event, 2, nullptr, 0, nullptr), 0);
    // Both interfaces share one reference count: releasing the control leaves the reference held
    // by `device`, and releasing that brings it to zero.
    EXPECT_EQ(control->Release(), 1u);
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(cmd(VCAP_GET_DEVICE_INTERFACE, 0), 0);
    lib.deviceInterface = [](void**) { return HRESULT(-1); };
    // The pointer is preset to a non-null value, so finding null afterwards shows that the command
    // clears it when the library fails.
    device = reinterpret_cast<platform::com::IUnknown*>(&marker);
    EXPECT_EQ(cmd(VCAP_GET_DEVICE_INTERFACE, addr(&device)), 0);
    EXPECT_EQ(device, nullptr);
    // A library that reports success but supplies no object must be treated as a failure as well.
    lib.deviceInterface = [](void** d) {
        *d = nullptr;
        return HRESULT(0);
    };
    EXPECT_EQ(cmd(VCAP_GET_DEVICE_INTERFACE, addr(&device)), 0);
}

TEST_F(CaptureTest, SettingsCommands) {
    cmd(VCAP_SET_MIN_FREE_DISK_MB, -5);
    // Negative minimums are raised to 0, a value at which the free-space comparison never refuses.
    EXPECT_EQ(session().minFreeMB, 0);
    cmd(VCAP_SET_MIN_FREE_DISK_MB, 750);
    EXPECT_EQ(session().minFreeMB, 750);
    cmd(VCAP_SET_PREVIEW_DELAY, 1500);
    EXPECT_EQ(session().previewDelayMs, 1500);
    cmd(VCAP_SET_ONLY_SUPPORTED, 1);
    EXPECT_EQ(session().onlySupported, 1);
    // The rate is passed by address, so 0 here is a missing pointer and not a rate of zero.
    EXPECT_EQ(cmd(VCAP_SET_FRAME_RATE, 0), 0);
    double fps = 15.0;
    EXPECT_EQ(cmd(VCAP_SET_FRAME_RATE, addr(&fps)), 1);
    EXPECT_EQ(session().frameRate, 15.0);
    EXPECT_EQ(cmd(VCAP_SET_MOTION_SENSITIVITY, 40), 1);
    // The sensitivity arrives as a percentage and is stored as a fraction: 40 becomes 0.4.
    EXPECT_FLOAT_EQ(session().motionThreshold, 0.4f);
    // Without a driver that answers, zoom reads as unavailable and the outputs are cleared.
    float range[2] = {5, 5};
    int32_t ok = -1;
    cmd(VCAP_GET_ZOOM_RANGE, addr(range), addr(&ok));
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 0.0f);
    EXPECT_EQ(ok, 0);
    float zoom = 0;
    cmd(VCAP_GET_ZOOM, addr(&zoom), addr(&ok));
    // The variable starts at 0, so 1.0 has to be written by the command as the neutral zoom when
    // the driver gives no answer.
    EXPECT_EQ(zoom, 1.0f);
    // 32 and 56 without apply only remember the wish; the driver's mode decides 33 and 57.
    EXPECT_EQ(cmd(VCAP_SET_DIGITAL_ZOOM, 1, 0), 0);
    EXPECT_EQ(session().wantDigitalZoom, 1);
    EXPECT_EQ(cmd(VCAP_SET_FACE_TRACKING, 1, 0), 0);
    EXPECT_EQ(session().wantFaceTracking, 1);
}

}  // namespace
}  // namespace capture::test
