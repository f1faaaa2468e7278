// The album panels the main window shows in its modes, made by the album library (the shell cannot depend
// on it): hand CreateAlbumPanel to CMainWindow::SetPanelFactory before the window is made.
#pragma once

#include "app/shell/skin_control.h"

namespace hubvane {

// Mode 2: the monitor album panel; other modes: the plain panel. Registers the item thumbnail callbacks of
// the album database on first use.
CSkinControl* CreateAlbumPanel(int mode);

}  // namespace hubvane
