// Display dispatch: headless unless a backend (X11) was started; the backend sees top-level windows only.
#include "platform/user/display.h"

#include <atomic>

#include "platform/user/display_backend.h"

namespace platform::user::detail {

namespace {
// Forwards window events to the backend held in one atomic pointer, and does nothing while that
// pointer is null. The forwarding functions load it once, so the test and the call use the same
// backend.
std::atomic<DisplayBackend*> current{nullptr};
}

// The previous backend is not deleted; null switches back to headless.
void setDisplayBackend(DisplayBackend* backend) {
    current.store(backend);
}
DisplayBackend* displayBackend() {
    return current.load();
}

void displayWindowCreated(HWND hwnd) {
    if (auto* b = current.load()) b->created(hwnd);
}
void displayWindowDestroyed(Window* w) {
    if (auto* b = current.load()) b->destroyed(w);
}
void displayWindowChanged(HWND hwnd) {
    if (auto* b = current.load()) b->changed(hwnd);
}
void displayPresent(HWND hwnd) {
    if (auto* b = current.load()) b->present(hwnd);
}
void displayPoll() {
    if (auto* b = current.load()) b->poll();
}
bool displayActive() {
    return current.load() != nullptr;
}

}  // namespace platform::user::detail
