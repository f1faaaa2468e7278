// The audio interface's key name, the enumeration root and the description read over a registry
// fixture shaped as the USB enumeration key.
#include "camext/audio_device_key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/error.h"
#include "platform/win32/registry.h"
#include "platform/win32/tests/sandbox.h"

namespace kvtest {
namespace {

using namespace platform::win32;

// Checks how the interface key name is built, which enumeration root goes with a version code, and
// how a description is read by instance index. The name and root tests are pure calls. The
// description test writes instance subkeys through putValue, then reads them back under the path
// made of UsbEnumRoot(10) and the device name, so the literal path there must match both.
TEST(AudioDeviceKey, NameFromTheProductIdTable) {
    const std::vector<uint32_t> table{0x0301, 0x0302, 0x0303, 0x0304, 0x030a};
    EXPECT_EQ(camext::AudioInterfaceKeyName(0x0a5c, 0x030a, table), "VID_0A5C&PID_030A&MI_01");
    EXPECT_EQ(camext::AudioInterfaceKeyName(0x1234, 0x0301, table), "VID_1234&PID_0301&MI_01");
    // 0x0305 lies between two table entries, so the product must be listed itself; otherwise the
    // name is empty.
    EXPECT_EQ(camext::AudioInterfaceKeyName(0x0a5c, 0x0305, table), "");
    EXPECT_EQ(camext::AudioInterfaceKeyName(0x0a5c, 0x0301, {}), "");
}

TEST(AudioDeviceKey, RootByVersionCode) {
    for (LONG code = 0; code <= 12; ++code)
        EXPECT_STREQ(camext::UsbEnumRoot(code),
                     code >= 2 && code <= 5 ? "Enum\\USB" : "System\\CurrentControlSet\\Enum\\USB")
            << code;
}

// A null name creates the key alone. A failed ASSERT leaves only this helper, not the calling
// test.
void putValue(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (name) {
        ASSERT_EQ(RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }
    RegCloseKey(k);
}

TEST(AudioDeviceKey, DescriptionOfEachInstance) {
    Sandbox sandbox;
    const std::string device = "System\\CurrentControlSet\\Enum\\USB\\VID_0A5C&PID_030A&MI_01";
    const char first[] = "USB Audio Device";
    putValue(device + "\\6&1a2b&0&1", "DeviceDesc", REG_SZ, first, sizeof first);
    putValue(device + "\\7&0000&0&2", nullptr, 0, nullptr, 0);  // an instance without a description
    const char unterminated[] = {'M', 'i', 'c'};
    // Three bytes are stored with no terminator, yet the read must give "Mic".
    putValue(device + "\\8&ffff&0&3", "DeviceDesc", REG_SZ, unterminated, sizeof unterminated);
    std::string full(254, 'x');
    putValue(device + "\\9&long&0&4", "DeviceDesc", REG_SZ, full.data(),
             254);  // with its end, fills the buffer
    std::string tooLong(300, 'y');
    putValue(device + "\\a&long&0&5", "DeviceDesc", REG_SZ, tooLong.c_str(), 301);

    struct Case {
        DWORD instance;
        bool found;
        std::string description;
    };
    // Indexes follow the subkeys in order, and the names ascend from 6 to a to keep it fixed.
    // Index 4 is the 301-byte value, refused rather than cut; index 5 is past the last key.
    const Case cases[] = {
        {0, true, first}, {1, false, ""}, {2, true, "Mic"}, {3, true, full}, {4, false, ""}, {5, false, ""},
    };
    const std::string root = camext::UsbEnumRoot(10);
    for (const Case& c : cases) {
        std::string description = "unchanged";
        EXPECT_EQ(camext::ReadDeviceDescription(root, "VID_0A5C&PID_030A&MI_01", c.instance, &description),
                  c.found)
            << c.instance;
        if (c.found) {
            EXPECT_EQ(description, c.description) << c.instance;
        }
    }
    std::string description;
    EXPECT_FALSE(camext::ReadDeviceDescription(root, "", 0, &description));
    // Code 3 selects Enum\USB, where the test wrote nothing.
    EXPECT_FALSE(
        camext::ReadDeviceDescription(camext::UsbEnumRoot(3), "VID_0A5C&PID_030A&MI_01", 0, &description));
}

}  // namespace
}  // namespace kvtest
