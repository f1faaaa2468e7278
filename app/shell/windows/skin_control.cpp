// The mode panels' skin control base.
#include "app/shell/windows/skin_control.h"

namespace hubvane {

int CSkinControl::Show(bool show) {
    if (control_) platform::pixcore::Pix0Inter(control_, 3, 8, show ? 1 : 0, 0);
    return 1;
}

}  // namespace hubvane
