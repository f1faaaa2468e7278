// Property requests from user mode against the started driver: any set, item, flags, lengths and
// record bytes, through the framework's checks into the driver's handler.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/ks_device.h"
#include "driver/core/property_sets.h"
#include "driver/effects/webcam_module.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"

namespace {

using namespace platform::ks;

struct Rig {
    std::unique_ptr<platform::usb::HostController> bus;
    std::unique_ptr<platform::camera::SimulatedCamera> camera;
    PnpManager pnp;
    PKSDEVICE device = nullptr;
    HANDLE filter = nullptr;
    Rig() {
        platform::kernel::reset();
        bus = std::make_unique<platform::usb::HostController>();
        camera = std::make_unique<platform::camera::SimulatedCamera>();
        bus->attach(camera.get());
        driver::core::SetModuleFactory([](int32_t model) -> driver::core::CVideoComponent* {
            return driver::core::CreateWebcamModule(model);
        });
        pnp.loadDriver(driver::core::KovridDriverEntry, u"kovrid");
        pnp.addDevice(bus->physicalDeviceObject(), u"Kovrid Camera", &device);
        pnp.startDevice(device);
        std::string path;
        if (NT_SUCCESS(KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path)))
            KsOpenFilter(path, &filter);
    }
};

const GUID kSets[] = {PROPSETID_VIDCAP_VIDEOPROCAMP, PROPSETID_VIDCAP_VIDEOCONTROL,
                      driver::core::PROPSETID_CAMCTRL, driver::core::PROPSETID_CAMCTRL2,
                      driver::core::PROPSETID_CAMEFFECTS};
constexpr ULONG kFlags[] = {KSPROPERTY_TYPE_GET,
                            KSPROPERTY_TYPE_SET,
                            KSPROPERTY_TYPE_BASICSUPPORT,
                            KSPROPERTY_TYPE_DEFAULTVALUES,
                            0,
                            KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (rig.filter == nullptr || size < 5) return 0;
    const GUID& set = kSets[data[0] % 5];
    const ULONG id = data[1] < 0xC0 ? data[1] % 40 : data[1];
    // Settings command 17 with value 1 or 2 writes the registry; keep runs independent of it.
    const ULONG flags = kFlags[data[2] % 6];
    const ULONG inLength = data[3] * 5u % 1200;
    const ULONG outLength = data[4] * 5u % 1200;
    std::vector<BYTE> in(std::max<ULONG>(inLength, sizeof(KSPROPERTY)), 0);
    std::vector<BYTE> out(outLength, 0);
    const size_t payload = size - 5;
    for (size_t i = 0; i < in.size() && i < payload; ++i) in[i] = data[5 + i];
    for (size_t i = 0; i < out.size() && i < payload; ++i) out[i] = data[5 + i];
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    std::memcpy(in.data(), &p, sizeof(p));
    if (out.size() >= sizeof(p)) std::memcpy(out.data(), &p, sizeof(p));
    if (set == driver::core::PROPSETID_CAMCTRL && id == driver::core::KSPROPERTY_CAMCTRL_SETTINGS_COMMAND)
        return 0;
    ULONG returned = 0;
    KsSynchronousDeviceControl(rig.filter, IOCTL_KS_PROPERTY, in.data(),
                               inLength < sizeof(KSPROPERTY) ? 0 : inLength,
                               out.empty() ? nullptr : out.data(), outLength, &returned);
    return 0;
}
