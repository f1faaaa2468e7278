#include "app/shell/main_window.h"

#include "app/shell/app_context.h"
#include "app/shell/util/paths.h"

namespace hubvane {

CMainWindow::CMainWindow() {
    char16_t documents[260];
    GetSpecialFolder(documents, 0);
    defaultMediaFolder_ = std::u16string(documents) + u"\\Hubvane Album";
    mediaFolder_ = defaultMediaFolder_;
    // The per-user data folder holds the settings file the window reads; it is made here when missing.
    char16_t data[260];
    GetUserDataFolder(data);
}

CMainWindow::~CMainWindow() = default;

int CMainWindow::Create() {
    return AppContext::GetRootControl() ? 1 : 0;
}

}  // namespace hubvane
