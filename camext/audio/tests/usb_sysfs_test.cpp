// The USB enumeration key from the kernel's device tree, over a folder shaped like it: the interface
// instances of a device's ids, their descriptions, and the search rounds over them.
#include "camext/audio/usb_sysfs.h"

#include <gtest/gtest.h>

#include <string>

#include "camext/audio/device_search.h"
#include "platform/com/runtime.h"
#include "platform/dshow/audio_capture.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/win32/tests/sandbox.h"

namespace kvtest {
namespace {

// Builds small device trees on disk and checks which interfaces UsbInterfaceInstances picks from
// them, and how the camera search takes its description from the result. Tree writes one attribute
// per file with a newline at the end, as sysfs does, and an interface is a folder beside its
// device whose name starts with the device's name. box must stay declared before root, which is
// built from it.
struct Tree {
    Sandbox& box;
    std::string root = box.root() + "/usb";
    void device(const std::string& name, const char* vendor, const char* product, const char* productName) {
        box.write(root + "/" + name + "/idVendor", std::string(vendor) + "\n");
        box.write(root + "/" + name + "/idProduct", std::string(product) + "\n");
        // A null productName leaves the file out, as for a device that reports no product string.
        if (productName) box.write(root + "/" + name + "/product", std::string(productName) + "\n");
    }
    void interface(const std::string& name, const char* number) {
        box.write(root + "/" + name + "/bInterfaceNumber", std::string(number) + "\n");
    }
};

TEST(UsbSysfs, InterfacesOfTheCamerasIds) {
    Sandbox box;
    Tree t{box};
    t.device("1-2", "fff0", "0001", "USB Audio Device");
    t.interface("1-2:1.0", "00");
    t.interface("1-2:1.1", "01");
    t.device("1-3", "fff0", "0001", nullptr);  // a second camera without a product string
    t.interface("1-3:1.1", "01");
    t.device("2-1", "fff0", "0002", "Other");
    t.interface("2-1:1.1", "01");
    t.device("3-1", "zz", "0001", "Broken");
    t.interface("3-1:1.1", "01");
    t.device("4-1", "fff0", "0001", std::string(300, 'x').c_str());
    t.interface("4-1:1.1", "1xyz");  // not a number: skipped
    // Only interface number 1 under matching ids is returned: 1-2:1.0 has number 0, 2-1 another
    // product, and 3-1 a vendor that isn't hexadecimal.
    auto found = camext::UsbInterfaceInstances(t.root, 0xFFF0, 0x0001, 1);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "1-2:1.1");
    EXPECT_EQ(found[0].description, "USB Audio Device");
    EXPECT_EQ(found[1].name, "1-3:1.1");
    EXPECT_EQ(found[1].description, "USB Audio Device");
    EXPECT_TRUE(camext::UsbInterfaceInstances(box.root() + "/none", 0xFFF0, 1, 1).empty());
}

TEST(UsbSysfs, LongDescriptionsAreCutOnACharacterBoundary) {
    Sandbox box;
    Tree t{box};
    std::string name(254, 'a');
    name += "\xC3\xA9tail";  // "é" straddles byte 255
    t.device("1-2", "fff0", "0001", name.c_str());
    t.interface("1-2:1.1", "01");
    auto found = camext::UsbInterfaceInstances(t.root, 0xFFF0, 0x0001, 1);
    ASSERT_EQ(found.size(), 1u);
    // The 255th byte is the first of the two bytes of é, so a plain cut there would leave half a
    // character. The whole character goes and 254 bytes remain.
    EXPECT_EQ(found[0].description, std::string(254, 'a'));
}

TEST(UsbSysfs, SearchUsesTheTreeWhenTheRegistryHasNoKey) {
    Sandbox box;
    Tree t{box};
    t.device("1-2", "fff0", "0001", "USB Audio Device");
    t.interface("1-2:1.1", "01");
    ASSERT_TRUE(SUCCEEDED(platform::com::CoInitializeEx(nullptr, platform::com::COINIT_MULTITHREADED)));
    camext::AudioSearchSettings s = camext::LoadAudioSearchSettings(10);
    EXPECT_EQ(s.vendorId, 0xFFF0);
    s.devicesFolder = t.root;
    namespace ds = platform::dshow;
    ds::InstallMediaClasses();
    ds::resetCatalogue();
    // The machine's own ALSA capture devices are left out, so the search has the device added
    // below to find.
    ds::setAlsaCaptureListed(false);
    ds::addCategoryDevice(ds::CLSID_AudioInputDeviceCategory,
                          {u"Orvane USB Microphone", ds::CLSID_AudioCaptureSource, "tone:441:0.5"});
    const uint32_t id = 1;
    auto result = camext::SearchCameraAudio(s, &id);
    EXPECT_EQ(result.description, "USB Audio Device");
    EXPECT_EQ(result.rounds, 1);
    EXPECT_EQ(result.errorBox, nullptr);
    ASSERT_TRUE(result.filter);
    // The search hands over a reference to the filter, so the test releases it.
    result.filter->Release();
    // Another product id of the table: no interface in the tree, so no description after 11 rounds.
    const uint32_t other = 2;
    result = camext::SearchCameraAudio(s, &other);
    EXPECT_EQ(result.description, "");
    EXPECT_EQ(result.rounds, 11);
    // The catalogue and the listing flag outlast the test, so both are put back before COM is
    // closed.
    ds::resetCatalogue();
    ds::setAlsaCaptureListed(true);
    platform::com::CoUninitialize();
}

}  // namespace
}  // namespace kvtest
