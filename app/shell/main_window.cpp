#include "app/shell/main_window.h"

#include "app/shell/app_context.h"
#include "app/shell/util/paths.h"

namespace hubvane {

CMainWindow::CMainWindow() {
    char16_t documents[260];
    GetSpecialFolder(documents, 0);
    defaultMediaFolder_ = std::u16string(documents) + u"\\Hubvane Album";
    mediaFolder_ = defaultMediaFolder_;
}

CMainWindow::~CMainWindow() = default;

int CMainWindow::Create() {
    return AppContext::GetRootControl() ? 1 : 0;
}

}  // namespace hubvane
