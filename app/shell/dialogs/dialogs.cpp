// The runners of the shared dialogs, installed at start.
#include "app/shell/dialogs/dialogs.h"

#include "app/albums/album_mail.h"
#include "app/albums/capture_album_panel.h"
#include "app/albums/monitor_album_panel.h"
#include "app/shell/dialogs/attach_mail_dialog.h"
#include "app/shell/dialogs/broadcast_logo_dialog.h"
#include "app/shell/dialogs/media_folder_dialog.h"
#include "app/shell/dialogs/monitor_settings_dialog.h"
#include "app/shell/dialogs/print_setup_dialog.h"
#include "app/shell/dialogs/slideshow_start_dialog.h"
#include "app/shell/main_window/main_window.h"

namespace hubvane {

// Passes the address of each dialog's run function to the class or module that opens it: three go
// to CMainWindow, one to each of the two album panel classes, and one to the mail dialog's opener
// through a free function. No dialog is built here; RunMediaFolderDialog, for one, builds its
// dialog only when called.
void RegisterHubvaneDialogs() {
    CMainWindow::SetMediaFolderDialogRunner(RunMediaFolderDialog);
    CMainWindow::SetPrintSetupDialogRunner(RunPrintSetupDialog);
    CMainWindow::SetLogoDialogRunner(RunBroadcastLogoDialog);
    SetAttachMailDialogRunner(RunAttachMailDialog);
    CMonitorAlbumPanel::SetMonitorSettingsDialog(RunMonitorSettingsDialog);
    CCaptureAlbumPanel::SetSlideShowStartRunner(RunSlideShowStartDialog);
}

}  // namespace hubvane
