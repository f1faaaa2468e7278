// Source options, the picture sources and bringing up the driver with the simulated camera.
#include "tools/rig/camera_rig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/base/program_folder.h"
#include "platform/camera/camera_descriptors.h"
#include "platform/camera/still_image.h"
#include "platform/camera/y4m_reader.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/user_api.h"

namespace tools::capture {

// Source options become a picture source, and CameraRig puts a simulated camera filming it on a
// simulated bus and starts the driver on that bus. open works in a fixed order: kernel and clock,
// source, bus and camera, driver module, the caller's hook, then the device. The camera owns the
// source, while the bus holds a plain pointer to the camera, which sets the order of teardown.
int ParseSourceOption(int argc, char** argv, int* i, SourceOptions* o, std::string* error) {
    const std::string arg = argv[*i];
    if (arg == "--realtime") {
        o->realtime = true;
        return 1;
    }
    if (arg != "--source") return 0;
    if (*i + 1 >= argc) {
        *error = "missing value: " + arg;
        return -1;
    }
    // The caller's index is left on the value itself, so its next step leads beyond it.
    const std::string value = argv[++*i];
    // Both fields are written each time, so the last --source wins: "still" followed by "a.y4m"
    // leaves still false and the clip as source.
    o->still = value == "still";
    o->source = value == "pattern" || value == "still" ? std::string() : value;
    return 1;
}

const char* SourceOptionsHelp() {
    return "  --source FILE|pattern|still\n"
           "                       what the camera films: a .y4m clip or a PNG/JPEG picture of at most\n"
           "                       256 MB, the moving test pattern (pattern, the default) or the test\n"
           "                       pattern standing still (still); ./pattern names a file\n"
           "  --realtime           pace at the camera's rate (default: as fast as the pipeline allows)\n";
}

std::string DriverModulePath() {
    if (const char* overridePath = std::getenv("KV_DRIVER_MODULE")) {
        return overridePath;
    }
    return platform::base::programFolder() + "/kovrid.so";
}

std::unique_ptr<platform::camera::PictureSource> MakeSource(const std::string& path, std::string* error,
                                                            const CheckedClipSource** clip) {
    if (path.empty()) {
        return std::make_unique<platform::camera::PatternSource>();
    }
    // The name must be longer than the ending, so a file called just ".y4m" is opened as a
    // picture, as is "A.Y4M", since case counts.
    const bool y4m = path.size() > 4 && path.compare(path.size() - 4, 4, ".y4m") == 0;
    if (y4m) {
        auto checked = CheckedClipSource::Open(path, error);
        // Noted before ownership moves to the caller, and null if opening failed. For a pattern or
        // a picture *clip is not written, so it should start as null.
        if (clip != nullptr) {
            *clip = checked.get();
        }
        return checked;
    }
    return OpenPicture(path, error);
}

// On failure the parts built so far stay in the members, and the destructor takes them down.
bool CameraRig::open(const SourceOptions& o, std::string* error, const BeforeStart& beforeStart) {
    platform::kernel::reset();
    platform::kernel::setClockMode(o.realtime ? platform::kernel::ClockMode::Real
                                              : platform::kernel::ClockMode::Automatic);
    std::unique_ptr<platform::camera::PictureSource> source;
    // still counts only without a named source; speed 0 keeps the pattern from moving.
    if (o.source.empty() && o.still)
        source = std::make_unique<platform::camera::PatternSource>(
            platform::camera::TestPattern::Options{.brightness = 100, .speed = 0});
    else
        source = MakeSource(o.source, error, &clip);
    if (source == nullptr) {
        return false;
    }
    bus = std::make_unique<platform::usb::HostController>();
    camera = std::make_unique<platform::camera::SimulatedCamera>();
    // Ownership moves but the object stays where it is, so clip remains valid as long as the
    // camera keeps this source.
    camera->setSource(std::move(source));
    bus->attach(camera.get());
    char text[256];
    const std::string module = DriverModulePath();
    NTSTATUS status = pnp.loadDriverModule(module, u"kovrid");
    if (!NT_SUCCESS(status)) {
        std::snprintf(text, sizeof(text), "cannot load the driver module %s (status 0x%08X)", module.c_str(),
                      static_cast<unsigned>(status));
        *error = text;
        return false;
    }
    // An empty hook is skipped. One that returns false has to set *error itself, as nothing is
    // added here.
    if (beforeStart && !beforeStart(module, error)) {
        return false;
    }
    status = pnp.addDevice(bus->physicalDeviceObject(), u"Kovrid Camera", &device);
    // The start is tried only after a successful add, so status holds the first failure and one
    // message serves both.
    if (NT_SUCCESS(status)) status = pnp.startDevice(device);
    if (!NT_SUCCESS(status)) {
        std::snprintf(text, sizeof(text), "the driver did not start (status 0x%08X)",
                      static_cast<unsigned>(status));
        *error = text;
        return false;
    }
    // The camera's still button reaches the filters of its device.
    bus->setInterruptListener([device = device](uint8_t endpoint, std::span<const uint8_t> data) {
        // Other reports are ignored. The listener holds its own copy of the device pointer, not
        // the rig.
        if (platform::camera::IsStillButtonReport(endpoint, data.data(), data.size()))
            platform::ks::KsRaiseStillButton(device);
    });
    return true;
}

// The driver is unloaded while its bus and camera still exist. The bus goes next because it points
// to the camera; left to member order, the camera would be destroyed before the bus.
CameraRig::~CameraRig() {
    pnp.unloadDriver();
    bus.reset();
    camera.reset();
}

}  // namespace tools::capture
