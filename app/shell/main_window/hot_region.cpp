// Hot regions of the main window's client area and the process-wide list that tells them of clicks.
#include "app/shell/main_window/hot_region.h"

#include <algorithm>
#include <cstdint>

#include "platform/user/messages.h"

namespace hubvane {

// Keeps a list of rectangles and passes a mouse message to the first one that matches. A region
// lists itself when constructed and leaves when destroyed, but hears nothing until active is set
// and its rectangle has an area.
CHotRegion::CHotRegion() {
    CHotRegionList::Global().Add(this);
}

CHotRegion::~CHotRegion() {
    CHotRegionList::Global().Remove(this);
}

void CHotRegion::OnRegionMouse(UINT, WPARAM, int, int) {}

CHotRegionList& CHotRegionList::Global() {
    static CHotRegionList list;
    return list;
}

void CHotRegionList::Add(CHotRegion* region) {
    if (region && IndexOf(region) < 0) regions_.push_back(region);
}

void CHotRegionList::Remove(CHotRegion* region) {
    auto it = std::find(regions_.begin(), regions_.end(), region);
    if (it != regions_.end()) regions_.erase(it);
}

int CHotRegionList::IndexOf(const CHotRegion* region) const {
    if (!region) return -1;
    auto it = std::find(regions_.begin(), regions_.end(), region);
    return it == regions_.end() ? -1 : static_cast<int>(it - regions_.begin());
}

void CHotRegionList::OnMouseMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message < platform::user::WM_MOUSEMOVE || message > platform::user::WM_MBUTTONDBLCLK) return;
    int x = static_cast<int16_t>(lParam & 0xFFFF);
    int y = static_cast<int>(static_cast<int32_t>(lParam) >> 16);
    for (CHotRegion* r : regions_) {
        const RECT& b = r->rectangle;
        // Right and bottom are outside: left 10 and right 30 accept x from 10 to 29.
        if (r->active && x >= b.left && x < b.right && y >= b.top && y < b.bottom) {
            r->OnRegionMouse(message, wParam, x, y);
            // Returning at once lets a single region hear the message, and lets its handler change
            // the list without upsetting this loop.
            return;
        }
    }
}

}  // namespace hubvane
