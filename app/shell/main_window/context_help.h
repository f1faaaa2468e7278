// Context help: F1 over a control of the main window opens the help file at that control's page.
#pragma once

#include <string>

#include "platform/glimfold/glimfold.h"

namespace hubvane {

// (x, y) in screen coordinates. 1 when help was opened or the point lies outside the main window; 0 when
// the window, its root control or the main window object is missing.
int ShowContextHelp(int x, int y);
// The program folder's "help.chm", built once.
const std::u16string& GetHelpFilePath();
// True when the control is visible and the point (the main window's client coordinates) lies inside it.
bool IsPointInControl(platform::glimfold::PixObj control, int x, int y);
// The help file through HTML Help with the desktop window as caller: the page, or its default page for
// null. Nothing when the viewer module cannot be loaded.
void OpenHelpTopic(const char16_t* page);

}  // namespace hubvane
