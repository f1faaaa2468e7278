// The main window's media folder: the dialog that asks for it, and taking the answer over.
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/settings_keys.h"
#include "platform/user/user.h"

namespace hubvane {

namespace {

CMainWindow::MediaFolderDialogRunner g_mediaFolderDialog = nullptr;

}  // namespace

void CMainWindow::SetMediaFolderDialogRunner(MediaFolderDialogRunner runner) {
    g_mediaFolderDialog = runner;
}

int CMainWindow::RunMediaFolderDialog() {
    std::u16string folder;
    if (!g_mediaFolderDialog || g_mediaFolderDialog(mainWindow_, folder) != 1 || folder.empty()) return 0;
    mediaFolder_ = folder;
    WriteSettingText(settings::kMediaFolder, folder);
    if (mainWindow_) platform::user::UpdateWindow(mainWindow_);
    return 1;
}

}  // namespace hubvane
