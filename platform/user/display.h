// Display backends: headless (the default) or X11 when DISPLAY is set; internal to the window layer.
#pragma once

#include "platform/user/window_internal.h"

namespace platform::user::detail {

// A top-level window appeared, went, changed place, size, visibility, title or region, or has new pixels.
void displayWindowCreated(HWND hwnd);
void displayWindowDestroyed(Window* w);
void displayWindowChanged(HWND hwnd);
void displayPresent(HWND hwnd);
// Called by message retrieval: lets the display turn its pending events into messages.
void displayPoll();
// Waits for display events or a queue wake-up; false when no display is active.
bool displayActive();
// True while the display turns its events into messages (input made then is not pumped at once).
bool displayPolling();

}  // namespace platform::user::detail
