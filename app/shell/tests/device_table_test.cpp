// The device table from Profile.lum and camera presence from the device list fixture.
#include "app/shell/camera/device_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/sysinfo.h"
#include "settings_fixture.h"

namespace {

using hubvane::CDeviceTable;
using platform::base::toUtf16;
using platform::base::toUtf8;

// Tests how a device table is filled from profile text, how a device list or driver files mark its
// entries as present, and how camera presence is answered from it. DeviceSandbox supplies the
// inputs: files, a device list named by an environment variable, and a Windows version answer. The
// last two are process-wide, so the destructor drops the variable and resets the version. A test
// prepares its inputs before Load, because Load reads the profile and sets the presence marks in
// one go.
class DeviceSandbox : public SettingsSandbox {
  public:
    DeviceSandbox() { platform::win32::setVersionAnswer({}); }
    ~DeviceSandbox() {
        ::unsetenv("KV_SETUPAPI_DEVICES");
        platform::win32::setVersionAnswer({});
    }
    void devices(const std::string& lines) const {
        // Each line is one device, and a bar separates that device's hardware ids. A second call
        // replaces the whole list.
        write(root() + "/devices.txt", lines);
        ::setenv("KV_SETUPAPI_DEVICES", (root() + "/devices.txt").c_str(), 1);
    }
    // Version 4.10 on the 9x platform is Windows 98. With this answer, presence comes from driver
    // files instead of the device list.
    void windows98() const {
        platform::win32::VersionAnswer v;
        v.platformId = platform::win32::VER_PLATFORM_WIN32_WINDOWS;
        v.major = 4;
        v.minor = 10;
        platform::win32::setVersionAnswer(v);
    }
};

std::string text(const char16_t* s) {
    return toUtf8(std::u16string(s));
}

// The number that serves as a key is the entry's index, and the same number ends the entry's other
// keys. Entry 0 has them all; the later ones leave some out so that the defaults show.
const char kProfile[] =
    "[Device Info]\nDevice Count=4\n"
    "0=TLX600\nVID0=vid_0c45\nPID0=pid_6001\nID0=tlx600.sys\nPRI0=2\nShow0=17\nCompare0=TLX 600\n"
    "1=TLX700\nVID1=vid_abcd\nPID1=pid_9999\nID1=!!\n"
    "2=Upper\nVID2=VID_1111\nPID2=PID_2222\n"
    "3=Other\nVID3=vid_0000\nPID3=pid_1234\nID3=tlx700.sys\n";

TEST(AppShellDeviceTable, LoadsEntriesWithTheirDefaults) {
    DeviceSandbox box;
    box.devices("");
    box.write(box.profile(), kProfile);
    CDeviceTable table;
    table.Load();
    ASSERT_EQ(table.Count(), 4);
    EXPECT_EQ(text(table.Record(0).modelName), "TLX600");
    EXPECT_EQ(text(table.Record(0).vendorText), "vid_0c45");
    EXPECT_EQ(text(table.Extra(0).compare), "TLX 600");
    EXPECT_EQ(text(table.Extra(0).id), "tlx600.sys");
    EXPECT_EQ(table.Record(0).priority, 2);
    EXPECT_EQ(table.Record(0).featureFlags, 17);
    EXPECT_EQ(text(table.Extra(1).id), "0");  // "!!" stands for no driver file
    EXPECT_EQ(text(table.Extra(1).compare), "!!");
    EXPECT_EQ(text(table.Extra(2).id), "");
    // PRI2 and Show2 are absent from the profile, so both values fall back to 1.
    EXPECT_EQ(table.Record(2).priority, 1);
    EXPECT_EQ(table.Record(2).featureFlags, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.Record(i).present, 0) << i;
    auto* element = table.ElementTable();
    EXPECT_EQ(element->count, 4);
    // The element table points at the device table's own records, not at a copy, so it must not
    // outlive the table.
    EXPECT_EQ(element->entries, &table.Record(0));
}

TEST(AppShellDeviceTable, MissingProfileGivesNineteenEntriesThatMatchNothing) {
    DeviceSandbox box;
    // This device would match entry 0 of kProfile, but no profile is written here, so the filler
    // entries are shown to catch nothing.
    box.devices("USB\\VID_0C45&PID_6001\n");
    CDeviceTable table;
    table.Load();
    ASSERT_EQ(table.Count(), 19);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(text(table.Record(i).modelName), "!!");
        EXPECT_EQ(text(table.Record(i).vendorText), "!!");
        EXPECT_EQ(text(table.Record(i).productText), "!!");
        EXPECT_EQ(text(table.Extra(i).id), "");
        EXPECT_EQ(table.Record(i).present, 0);
    }
    EXPECT_EQ(table.DetectCameras(), 0);
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 0);
}

TEST(AppShellDeviceTable, HardwareIdsMarkEntriesVidAndPidIndependently) {
    DeviceSandbox box;
    box.write(box.profile(), kProfile);
    // vid_abcd is entry 1's, pid_1234 is entry 3's: the entry holding the pid is marked.
    box.devices("USB\\VID_ABCD&PID_1234|USB\\VID_0C45&PID_6001\nUSB\\VID_1111&PID_2222\n");
    CDeviceTable table;
    table.Load();
    EXPECT_EQ(table.Record(0).present, 0);  // only the first hardware id of a device counts
    EXPECT_EQ(table.Record(1).present, 0);
    EXPECT_EQ(table.Record(2).present, 0);  // upper-case texts never match
    EXPECT_EQ(table.Record(3).present, 1);
    EXPECT_EQ(table.DetectCameras(), 1);
}

TEST(AppShellCameraPresence, MatchHardwareIdTable) {
    DeviceSandbox box;
    box.devices("");
    box.write(box.profile(), kProfile);
    CDeviceTable table;
    table.Load();
    struct Case {
        const char* id;
        int result;
        int present[4];  // after the call, starting from {1, 1, 1, 1}
    };
    // Entries are tried in order, and the first with both its vid and pid ends the search with 1,
    // leaving later marks alone. For VID_ABCD&PID_0000, entry 0 lacks its vid and drops to 0,
    // entry 1 has its vid and keeps 1, entries 2 and 3 drop to 0, and the result is 0.
    const Case cases[] = {
        {"USB\\VID_0C45&PID_6001&MI_00", 1, {1, 1, 1, 1}},  // first entry: nothing else touched
        {"USB\\VID_ABCD&PID_9999", 1, {0, 1, 1, 1}},        // entry 0 lacks its vid: cleared
        {"USB\\VID_ABCD&PID_0000", 0, {0, 1, 0, 0}},        // vid without pid stays
        {"USB\\VID_1111&PID_2222", 0, {0, 0, 0, 0}},        // upper-case entry never matches
        {"", 0, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // All marks start at 1, so a 0 afterwards proves that the call cleared it.
        for (int i = 0; i < 4; ++i) table.Record(i).present = 1;
        std::u16string id = toUtf16(c.id);
        // The call changes its text, so it gets a writable copy and c.id stays usable for the
        // messages.
        std::u16string buffer = id + u'\0';
        EXPECT_EQ(hubvane::MatchHardwareId(&table, buffer.data()), c.result) << c.id;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table.Record(i).present, c.present[i]) << c.id << " entry " << i;
    }
    char16_t any[] = u"USB\\VID_0C45&PID_6001";
    EXPECT_EQ(hubvane::MatchHardwareId(nullptr, any), 0);
    CDeviceTable empty;
    EXPECT_EQ(hubvane::MatchHardwareId(&empty, any), 0);
    EXPECT_EQ(text(any), "USB\\VID_0C45&PID_6001");  // refused before it is touched
    EXPECT_EQ(hubvane::MatchHardwareId(&table, any), 1);
    EXPECT_EQ(text(any), "usb\\vid_0c45&pid_6001");  // lower-cased in place
}

TEST(AppShellCameraPresence, InstalledCameraFoundOnEachSystemKind) {
    DeviceSandbox box;
    box.write(box.profile(), kProfile);
    CDeviceTable table;
    box.devices("USB\\VID_0C45&PID_6001\n");
    table.Load();
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 1);
    EXPECT_EQ(table.Record(0).present, 1);
    // The table is not loaded again: IsCameraInstalled follows the current device list. The vid
    // here is entry 0's, but no entry has pid_7777.
    box.devices("USB\\VID_0C45&PID_7777\nACPI\\PNP0A03\n");
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 0);
    box.devices("");
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 0);

    // Windows 98: a driver file answers, camera or not.
    box.windows98();
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 0);
    // The file name is entry 3's ID3 text, so it answers 1 although the device list is empty.
    box.write(box.c("Windows/system32/drivers/tlx700.sys"), "driver");
    EXPECT_EQ(hubvane::IsCameraInstalled(&table), 1);
    table.Load();
    EXPECT_EQ(table.Record(3).present, 1);
    EXPECT_EQ(table.Record(0).present, 0);

    // The 5s cannot pass for an answer, so the zeros checked below must have been written by the
    // call.
    int is98 = 0, isMe = 5, nt = 5;
    hubvane::GetWindowsKind(&is98, &isMe, &nt);
    EXPECT_EQ(is98, 1);
    EXPECT_EQ(isMe, 0);
    EXPECT_EQ(nt, 0);
    platform::win32::setVersionAnswer({});
    // Null is accepted for an answer the caller does not want.
    hubvane::GetWindowsKind(&is98, nullptr, &nt);
    EXPECT_EQ(is98, 0);
    EXPECT_EQ(nt, 1);
}

}  // namespace
