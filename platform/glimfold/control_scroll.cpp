// Commands of scroll bars: position, range, page and steps, kept within the range.
#include <algorithm>

#include "platform/glimfold/control_kinds.h"

namespace platform::glimfold::detail {

namespace {

// Applies scroll bar commands to the control and clamps the position after each change. The
// highest position still shows a full page: range 0 to 99 with page 10 stops at 90. A page longer
// than the range would put that limit below scrollMin, so the outer max keeps the bounds of
// std::clamp in order.
void clampScroll(Control* c) {
    int hi = std::max(c->scrollMin, c->scrollMax - std::max(0, c->scrollPage - 1));
    c->scrollPos = std::clamp(c->scrollPos, c->scrollMin, hi);
}

}  // namespace

PixValue scrollBarCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                          bool& handled) {
    handled = g == 23;
    if (!handled) return 0;
    switch (cmd) {
        case 1:
            return c->scrollPos;
        case 2:
            c->scrollPos = static_cast<int>(p1);
            break;
        case 4:
            if (auto* rec = reinterpret_cast<const int32_t*>(p2)) {
                c->scrollMax = rec[3];
                c->scrollPage = rec[5];
            }
            break;
        case 5:
            c->scrollMin = static_cast<int>(p1);
            break;
        case 6:
            c->scrollMin = static_cast<int>(p1);
            c->scrollMax = static_cast<int>(p2);
            break;
        case 7:
            c->scrollLine = std::max<int>(1, static_cast<int>(p1));
            break;
        case 8:
            c->scrollPageStep = std::max<int>(1, static_cast<int>(p1));
            break;
        default:
            return 0;  // 9, 11: set-up values nobody relies on
    }
    // A position set before its range is cut to the old range here, so set the range first.
    clampScroll(c);
    requestRedraw(o);
    return 1;
}

}  // namespace platform::glimfold::detail
