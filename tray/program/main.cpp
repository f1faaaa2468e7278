// Dockel: an icon in the notification area that opens the camera's property pages. The camera is the
// one the running device host serves.
#include "platform/dshow/catalogue.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/user_api.h"
#include "tray/camera_launcher.h"
#include "tray/docklet_dialog.h"

int main() {
    using namespace platform;
    kernel::reset();
    kernel::setClockMode(kernel::ClockMode::Real);
    ks::KsSetBackend(ks::KsBackend::DeviceHost);
    dshow::InstallMediaClasses();
    tray::CameraLauncher launcher;
    tray::CDockletDlg dialog(&launcher);
    if (!dialog.OnInitDialog()) return 1;
    dialog.RunModal();
    return 0;
}
