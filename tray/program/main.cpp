// Dockel: an icon in the notification area that opens the camera's property pages. The camera is the
// one the running device host serves, found by its friendly name.
#include <cstdio>
#include <string>

#include "platform/base/utf16.h"
#include "platform/dshow/catalogue.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/user_api.h"
#include "tray/camera_launcher.h"
#include "tray/docklet_dialog.h"

namespace {

constexpr const char* kUsage =
    "usage: Dockel [--camera NAME]\n"
    "  Shows an icon in the notification area; a double click opens the property pages of the camera\n"
    "  the device host (kvdevhost) serves. The pages are those registered with regsvr32.\n"
    "  --camera NAME   the friendly name to look for (default \"Orvane TLX 500 PC Camera\";\n"
    "                  kvdevhost publishes \"Kovrid Camera\")\n"
    "  --help          this text\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace platform;
    std::u16string camera = tray::kCameraFriendlyName;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--camera" && i + 1 < argc) {
            camera = base::toUtf16(argv[++i]);
            continue;
        }
        std::fprintf(stderr, "Dockel: unknown option or missing value: %s (see --help)\n", arg.c_str());
        return 1;
    }
    kernel::reset();
    kernel::setClockMode(kernel::ClockMode::Real);
    ks::KsSetBackend(ks::KsBackend::DeviceHost);
    dshow::InstallMediaClasses();
    tray::CameraLauncher launcher(camera);
    tray::CDockletDlg dialog(&launcher);
    if (!dialog.OnInitDialog()) return 1;
    dialog.RunModal();
    return 0;
}
