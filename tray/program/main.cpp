// Dockel: an icon in the notification area that opens the camera's property pages. The camera is the
// one the running device host serves, found by its friendly name.
#include <cstdio>
#include <string>

#include "platform/base/utf16.h"
#include "platform/dshow/catalogue.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/video_devices.h"
#include "platform/shell/notify_icon.h"
#include "platform/user/automation.h"
#include "platform/user/messages.h"
#include "platform/win32/clock.h"
#include "tray/camera_launcher.h"
#include "tray/docklet_dialog.h"

namespace {

// Reads the command line, sets up the clock, the device host backend, the media classes and the
// capture category, then runs the tray dialog until its window closes. The launcher is built
// before the dialog that points to it, so it is destroyed after the dialog. The exit status is 0
// after a normal run or the help text, 1 for a bad option, a failed dialog or a script error, and
// 2 when the automation options are refused.
constexpr const char* kUsage =
    "usage: Dockel [--camera NAME] [--double-click] [--script FILE] [--headless]\n"
    "  Shows an icon in the notification area; a double click opens the property pages of the camera\n"
    "  the device host (kvdevhost) serves. The pages are those registered with regsvr32.\n"
    "  --camera NAME   the friendly name to look for (default \"Orvane TLX 500 PC Camera\";\n"
    "                  kvdevhost publishes \"Kovrid Camera\")\n"
    "  --double-click  double-clicks the icon once at the start and exits when the frame closes\n"
    "  --script FILE   drives the property frame from a script; --headless: no X display\n"
    "  --help          this text\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace platform;
    std::u16string camera = tray::kCameraFriendlyName;
    bool doubleClick = false;
    // Must run before the loop below, which has no case for --script or --headless and would end
    // with status 1 on either.
    if (!user::handleAutomationOptions(argc, argv)) return 2;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // If --camera is the last argument, i + 1 < argc fails and control drops to the error
        // below.
        if (arg == "--camera" && i + 1 < argc) {
            camera = base::toUtf16(argv[++i]);
            continue;
        }
        if (arg == "--double-click") {
            doubleClick = true;
            continue;
        }
        std::fprintf(stderr, "Dockel: unknown option or missing value: %s (see --help)\n", arg.c_str());
        return 1;
    }
    // No kernel reset: the pages come from the shared registry regsvr32 installed them into.
    win32::setClockMode(win32::ClockMode::Real);
    ks::KsSetBackend(ks::KsBackend::DeviceHost);
    dshow::InstallMediaClasses();
    ksproxy::InstallVideoCaptureCategory();
    tray::CameraLauncher launcher(camera);
    tray::CDockletDlg dialog(&launcher);
    if (!dialog.OnInitDialog()) return 1;
    if (doubleClick) {
        // Both calls come before the message loop, so RunModal starts on a dialog already told to
        // exit.
        shell::clickNotifyIcon(1, user::WM_LBUTTONDBLCLK);
        dialog.OnExit();
    }
    dialog.RunModal();
    if (!user::scriptError().empty()) {
        std::fprintf(stderr, "Dockel: %s\n", user::scriptError().c_str());
        return 1;
    }
    return 0;
}
