// Snapshot-button registration in the device keys of the installed cameras.
#include "app/shell/camera/snapshot_registration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/shell/program/app_context.h"
#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "settings_fixture.h"

namespace {

using namespace platform::win32;

const char16_t kModel600[] = u"SOFTWARE\\Orvane\\PCVIEW\\TLX600";
const char16_t kModel700[] = u"SOFTWARE\\Orvane\\PCVIEW\\TLX700";

class SnapshotSandbox : public SettingsSandbox {
  public:
    SnapshotSandbox() {
        hubvane::AppContext::ResetForTest();
        hubvane::AppContext::SetMainHwndForTest(reinterpret_cast<HWND>(uintptr_t{0x10024}));
    }
    ~SnapshotSandbox() { hubvane::AppContext::ResetForTest(); }
    static void setText(const char16_t* keyPath, const std::u16string& name, const std::u16string& value) {
        HKEY k = nullptr;
        // A failed ASSERT leaves this helper only, not the test that called it; it also requires
        // the helper to return void.
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
        // The byte count includes the terminating null, as REG_SZ expects: a 6-character value is
        // stored as (6 + 1) * 2 = 14 bytes.
        RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
        RegCloseKey(k);
    }
    static void makeKey(const char16_t* keyPath) {
        HKEY k = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The DWORD value, or -1 when it is missing.
    static int64_t dword(const char16_t* keyPath, const char16_t* name) {
        // A missing key, a missing value and a value of another type all give -1. The 64-bit
        // result keeps a stored 0xFFFFFFFF apart from that -1.
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
        DWORD v = 0, size = sizeof(v), type = 0;
        LSTATUS r = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return r == ERROR_SUCCESS && type == REG_DWORD ? int64_t{v} : -1;
    }
};

const char16_t kDevice1[] = u"System\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0001";
const char16_t kDevice2[] = u"System\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0002";

TEST(AppShellSnapshotRegistration, FirstExistingValueOfEachModelIsRegistered) {
    SnapshotSandbox box;
    box.makeKey(kDevice1);
    box.makeKey(kDevice2);
    // ii0000 .. ii0002 missing; the part before "System\" is dropped.
    box.setText(kModel600, u"ii0003", std::u16string(u"\\Registry\\Machine\\") + kDevice1);
    box.setText(kModel600, u"ii0004", std::u16string(u"\\Registry\\Machine\\") + kDevice2);
    // ii0098 is the last of the 99 names, ii0000 to ii0098, so this covers the upper end of the
    // search. The path already begins with "System\", so there is no prefix to drop.
    box.setText(kModel700, u"ii0098", kDevice2);
    hubvane::RegisterSnapshotWindowForModels();
    for (const char16_t* device : {kDevice1, kDevice2}) {
        EXPECT_EQ(box.dword(device, u"SnapshotNotifyMsg"), 0x52C);
        // The handle is stored as a DWORD, which 0x10024 fits without loss.
        EXPECT_EQ(box.dword(device, u"SnapshotNotifyWnd"), 0x10024);
    }
}

TEST(AppShellSnapshotRegistration, NothingIsWrittenWithoutAUsableDevicePath) {
    SnapshotSandbox box;
    box.makeKey(kDevice1);
    box.setText(kModel600, u"ii0000",
                u"Registry\\Machine\\system\\lower\\case");  // "System\" is case-sensitive
    box.setText(kModel700, u"ii0099", kDevice1);             // past the 99 names
    hubvane::RegisterSnapshotWindowForModels();
    // A null and an empty model key must both be accepted and write nothing.
    hubvane::RegisterSnapshotWindow(nullptr);
    hubvane::RegisterSnapshotWindow(u"");
    // The key itself was made above, so -1 here means that the value was not written.
    EXPECT_EQ(box.dword(kDevice1, u"SnapshotNotifyMsg"), -1);
    // A device key that does not exist is not created.
    box.setText(kModel600, u"ii0000", u"System\\Missing\\0000");
    hubvane::RegisterSnapshotWindow(kModel600);
    EXPECT_EQ(box.dword(u"System\\Missing\\0000", u"SnapshotNotifyMsg"), -1);
    HKEY k = nullptr;
    // The -1 above would also come from a key created without the value; opening the key tells the
    // two apart.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\Missing\\0000", 0, KEY_READ, &k), ERROR_SUCCESS);
}

TEST(AppShellSnapshotRegistration, ModelKeysAreSettings) {
    SnapshotSandbox box;
    // Model1 moves to another key and Model2 is present but empty. An empty entry switches that
    // model off rather than bringing back its default key.
    box.write(box.set(), "[Snapshot]\nModel1=SOFTWARE\\Other\\Cam\nModel2=\n");
    box.makeKey(kDevice1);
    box.makeKey(kDevice2);
    box.setText(u"SOFTWARE\\Other\\Cam", u"ii0000", kDevice1);
    // This is a usable path under the default second key, so kDevice2 staying untouched shows that
    // the default was not used.
    box.setText(kModel700, u"ii0000", kDevice2);
    hubvane::RegisterSnapshotWindowForModels();
    EXPECT_EQ(box.dword(kDevice1, u"SnapshotNotifyMsg"), 0x52C);
    EXPECT_EQ(box.dword(kDevice2, u"SnapshotNotifyMsg"), -1);
}

}  // namespace
