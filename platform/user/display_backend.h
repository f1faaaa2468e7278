// The interface a display backend implements (internal).
#pragma once

#include "platform/user/window_internal.h"

namespace platform::user::detail {

// Callbacks through which the window layer tells a display about window creation, destruction,
// changes and new pixels, with poll giving the display its turn to handle events.
class DisplayBackend {
  public:
    virtual ~DisplayBackend() = default;
    virtual void created(HWND hwnd) = 0;
    virtual void destroyed(Window* w) = 0;
    virtual void changed(HWND hwnd) = 0;
    virtual void present(HWND hwnd) = 0;
    virtual void poll() = 0;
};

void setDisplayBackend(DisplayBackend* backend);
DisplayBackend* displayBackend();

}  // namespace platform::user::detail
