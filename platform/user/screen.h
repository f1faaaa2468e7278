// The configurable screen: size, work area, task-bar edges, double-click time; GetSystemMetrics reads it.
#pragma once

#include "platform/user/user_types.h"

namespace platform::user {

struct ScreenConfig {
    int width = 1024;
    int height = 768;
    RECT workArea{0, 0, 1024, 738};  // the task bar takes the bottom 30 pixels
    RECT taskBar{0, 738, 1024, 768};
    UINT taskBarEdge = 3;  // ABE_BOTTOM
    // Edges (ABE_LEFT..ABE_BOTTOM) with an auto-hide bar; SHAppBarMessage(ABM_GETAUTOHIDEBAR) answers a
    // non-null window for them.
    bool autoHide[4]{false, false, false, false};
    UINT doubleClickTime = 500;
};

// The current configuration; setScreen replaces it (the desktop window takes the new size).
const ScreenConfig& screenConfig();
void setScreen(const ScreenConfig& config);

}  // namespace platform::user
