// Painting internals shared by the window layer's files.
#pragma once

#include "platform/user/window_internal.h"

namespace platform::user::detail {

// Default handling of WM_PAINT, WM_ERASEBKGND, WM_NCPAINT and WM_CTLCOLOR*.
LRESULT defaultPaintMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends WM_PAINT now to every window of the tree that has an invalid area (parents first).
void paintTree(HWND root);
// The dialog font a control draws with: its WM_SETFONT font, else the default GUI font.
HFONT fontOf(HWND hwnd);

}  // namespace platform::user::detail
