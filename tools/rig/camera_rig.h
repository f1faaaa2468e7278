// The simulated camera on the simulated platform with the driver module loaded, and the options that
// choose what the camera films; shared by the capture host and the device host.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/camera/picture_source.h"
#include "platform/camera/simulated_camera.h"
#include "platform/ks/pnp_manager.h"
#include "platform/usb/host_controller.h"
#include "tools/rig/input_checks.h"

namespace tools::capture {

struct SourceOptions {
    std::string source;     // a .y4m clip or a PNG/JPEG picture; empty: the test pattern
    bool still = false;     // with no source: the test pattern standing still
    bool realtime = false;  // real clock instead of the virtual one
};

// 1 when argv[*i] is a source option (*i then past its value), 0 when it is none, -1 with *error set.
// "--source pattern" and "--source still" name the test pattern, moving or standing (./NAME a file).
int ParseSourceOption(int argc, char** argv, int* i, SourceOptions* options, std::string* error);
// The --source and --realtime lines of --help.
const char* SourceOptionsHelp();

// The driver module beside the executable, or KV_DRIVER_MODULE.
std::string DriverModulePath();
// A checked source: a regular file, a picture of bounded size, a clip with complete frames (*clip set).
std::unique_ptr<platform::camera::PictureSource> MakeSource(const std::string& path, std::string* error,
                                                            const CheckedClipSource** clip = nullptr);

// Member order is teardown order in reverse: the driver goes before the bus and the camera.
struct CameraRig {
    std::unique_ptr<platform::usb::HostController> bus;
    std::unique_ptr<platform::camera::SimulatedCamera> camera;
    platform::ks::PnpManager pnp;
    PKSDEVICE device = nullptr;
    const CheckedClipSource* clip = nullptr;  // the clip being filmed (owned by the camera), if any

    // Called with the module's path once it is loaded, before the device starts; false stops the bring-up.
    using BeforeStart = std::function<bool(const std::string& module, std::string* error)>;
    // Resets the kernel, sets the clock, plugs in the camera filming the source, loads and starts the
    // driver as "Kovrid Camera". False with *error set when any step fails.
    bool open(const SourceOptions& options, std::string* error, const BeforeStart& beforeStart = {});
    ~CameraRig();
};

}  // namespace tools::capture
