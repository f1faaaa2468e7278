// The X11 display backend: each top-level window becomes an X window showing its backing store.
#pragma once

#include "platform/gdi/surface.h"
#include "platform/user/user_types.h"

namespace platform::user {

// Connects to the X server (null: $DISPLAY) and shows every top-level window there from now on; events
// of the X windows arrive as the platform's input messages on the thread that opened the display.
// False when the server cannot be reached (the layer stays headless).
bool openX11Display(const char* name = nullptr);
void closeX11Display();
// What the X server shows of a top-level window (XGetImage), as 0x00RRGGBB pixels.
bool captureX11Window(HWND hwnd, gdi::Surface& out);

}  // namespace platform::user
