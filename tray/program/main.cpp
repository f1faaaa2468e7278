// Dockel: an icon in the notification area that opens the camera's property pages.
#include "platform/dshow/catalogue.h"
#include "tray/camera_launcher.h"
#include "tray/docklet_dialog.h"

int main() {
    platform::dshow::InstallMediaClasses();
    tray::CameraLauncher launcher;
    tray::CDockletDlg dialog(&launcher);
    if (!dialog.OnInitDialog()) return 1;
    dialog.RunModal();
    return 0;
}
