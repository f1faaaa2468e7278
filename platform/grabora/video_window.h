// The preview: a child window of the video owner that paints the session's latest picture.
#pragma once

#include "platform/win32/windef.h"

namespace platform::grabora {

// Made on the caller's (the owner's) thread; null when the owner is not a window.
HWND createVideoWindow(HWND owner);
void destroyVideoWindow(HWND window);
// The rectangle's size in the owner's client area, from its top-left corner.
bool placeVideoWindow(HWND window, const RECT& rect);
// Safe from any thread: the window repaints on its own thread.
void requestRepaint(HWND window);
// Safe from any thread: posts GRABORA_WM_EVENT.
void postEventMessage(HWND window);

}  // namespace platform::grabora
