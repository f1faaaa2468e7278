// Property requests from user mode against the started driver: any set, item, flags, lengths and
// record bytes, through the framework's checks into the driver's handler. The device is added, started,
// stopped and removed around every input, so that every pool block the input made must be gone at its
// end: the pool's own list keeps its blocks reachable, so only this count finds a leak of the driver's.
// Below 1,000 inputs a second (about 170 on the shared build machine): starting the device
// allocates the camera state and its frame pictures, which the pool fills with its pattern, and that is
// most of an input's time; the start per input is what makes the leak count exact, so it stays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/ks_device.h"
#include "driver/core/property_sets.h"
#include "driver/effects/webcam_module.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"

namespace {

using namespace platform::ks;
using platform::kernel::PoolStats;

struct Rig {
    std::unique_ptr<platform::usb::HostController> bus;
    std::unique_ptr<platform::camera::SimulatedCamera> camera;
    PnpManager pnp;
    PKSDEVICE device = nullptr;
    HANDLE filter = nullptr;
    bool loaded = false;
    Rig() {
        platform::kernel::reset();
        driver::core::SetModuleFactory([](int32_t model) -> driver::core::CVideoComponent* {
            return driver::core::CreateWebcamModule(model);
        });
        loaded = NT_SUCCESS(pnp.loadDriver(driver::core::KovridDriverEntry, u"kovrid"));
    }
    bool start() {
        std::string path;
        filter = nullptr;
        device = nullptr;
        // A fresh bus and camera too: the bus keeps a record of every pipe and control request it saw,
        // which would make each input grow the heap and send libFuzzer's leak check into re-runs.
        bus = std::make_unique<platform::usb::HostController>();
        camera = std::make_unique<platform::camera::SimulatedCamera>();
        bus->attach(camera.get());
        if (!loaded || !NT_SUCCESS(pnp.addDevice(bus->physicalDeviceObject(), u"Kovrid Camera", &device)))
            return false;
        if (!NT_SUCCESS(pnp.startDevice(device))) return false;
        if (NT_SUCCESS(KsFindFilter(KSCATEGORY_CAPTURE, u"Kovrid Camera", &path)))
            KsOpenFilter(path, &filter);
        return filter != nullptr;
    }
    void stop() {
        if (filter != nullptr) CloseHandle(filter);
        filter = nullptr;
        if (device != nullptr) {
            pnp.stopDevice(device);
            pnp.removeDevice(device);
        }
        device = nullptr;
        platform::kernel::drainWorkQueues();
        bus.reset();
        camera.reset();
    }
};

const GUID kSets[] = {PROPSETID_VIDCAP_VIDEOPROCAMP, PROPSETID_VIDCAP_VIDEOCONTROL, PROPSETID_CAMCTRL,
                      PROPSETID_CAMCTRL2, PROPSETID_CAMEFFECTS};
constexpr ULONG kFlags[] = {KSPROPERTY_TYPE_GET,
                            KSPROPERTY_TYPE_SET,
                            KSPROPERTY_TYPE_BASICSUPPORT,
                            KSPROPERTY_TYPE_DEFAULTVALUES,
                            0,
                            KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};

// One request from the front of `data`: set, item, flags, the two lengths, then the bytes both
// buffers start with. The bytes it took; 0 when fewer than five are left.
size_t Request(HANDLE filter, const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const GUID& set = kSets[data[0] % 5];
    const ULONG id = data[1] < 0xC0 ? data[1] % 40 : data[1];
    const ULONG flags = kFlags[data[2] % 6];
    const ULONG inLength = data[3] * 5u % 1200;
    const ULONG outLength = data[4] * 5u % 1200;
    std::vector<BYTE> in(std::max<ULONG>(inLength, sizeof(KSPROPERTY)), 0);
    std::vector<BYTE> out(outLength, 0);
    const size_t payload = size - 5;
    for (size_t i = 0; i < in.size() && i < payload; ++i) in[i] = data[5 + i];
    for (size_t i = 0; i < out.size() && i < payload; ++i) out[i] = data[5 + i];
    const size_t taken = 5 + std::min(payload, std::max(in.size(), out.size()));
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    std::memcpy(in.data(), &p, sizeof(p));
    if (out.size() >= sizeof(p)) std::memcpy(out.data(), &p, sizeof(p));
    // The settings command with value 1 or 2 writes the registry; keep runs independent of it.
    if (set == PROPSETID_CAMCTRL && id == KSPROPERTY_CAMCTRL_SETTINGS_COMMAND) return taken;
    ULONG returned = 0;
    KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, in.data(),
                               inLength < sizeof(KSPROPERTY) ? 0 : inLength,
                               out.empty() ? nullptr : out.data(), outLength, &returned);
    return taken;
}

}  // namespace

// Up to eight requests to one freshly started device; a leak check once it is removed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 5) return 0;
    const PoolStats::Mark mark = PoolStats::mark();
    if (rig.start()) {
        size_t at = 0;
        for (int n = 0; n < 8 && at < size; ++n) {
            const size_t taken = Request(rig.filter, data + at, size - at);
            if (taken == 0) break;
            at += taken;
        }
    }
    rig.stop();
    const auto leaks = PoolStats::leaksSince(mark);
    if (!leaks.empty()) {
        std::fprintf(stderr, "property_sets fuzz: pool blocks left after the device was removed\n%s\n",
                     PoolStats::describe(leaks).c_str());
        std::abort();
    }
    return 0;
}
