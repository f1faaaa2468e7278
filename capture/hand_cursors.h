// The plug-in's two hand cursors (open 106, grabbing 107), registered as its own resources.
#pragma once

#include "platform/win32/windef.h"

namespace capture {

// Registers the cursors' pictures under the plug-in's module (once).
void RegisterHandCursors();
// The cursor of that id, loaded once from the plug-in's module; null when it does not load.
HCURSOR HandCursor(WORD id);

}  // namespace capture
