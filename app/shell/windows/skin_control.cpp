// The mode panels' skin control base.
#include "app/shell/windows/skin_control.h"

#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;

namespace hubvane {

int CSkinControl::Show(bool show) {
    if (control_) platform::pixcore::Pix0Inter(control_, kPixGroupElement, kPixShow, show ? 1 : 0, 0);
    return 1;
}

}  // namespace hubvane
