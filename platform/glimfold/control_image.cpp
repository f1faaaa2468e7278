// Commands of image controls: the picture object shown, redraws and the click callback.
#include "platform/glimfold/control_kinds.h"

namespace platform::glimfold::detail {

using namespace pixcore;

PixValue imageCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                      bool& handled) {
    handled = g == 100;
    if (!handled) return 0;
    if (cmd == 8) {
        auto* picture = reinterpret_cast<PixObj>(p1 ? p1 : p2);
        if (picture) Pix0Retain(picture);
        Pix0Release(c->shownPicture);
        c->shownPicture = picture;
        requestRedraw(o);
        return 1;
    }
    if (cmd == 15) {
        requestRedraw(o);
        return 1;
    }
    if (cmd == 16) return Pix0Inter(o, 3, kPixSetCallback, p2 ? p2 : p1, 0);
    return 1;  // 2, 4: set-up values
}

}  // namespace platform::glimfold::detail
