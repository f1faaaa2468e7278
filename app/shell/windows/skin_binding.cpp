// Event binding of skin controls from a class's binding table, and finding controls by name.
#include "app/shell/windows/skin_binding.h"

#include "platform/glimfold/glimfold.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

// Bind writes the context into the table, hands the table to the control and retains that control.
// Unbind later sends the twin table with the same count and releases it. A holder serves one
// control at a time, so Bind first lets go of an earlier one.
void SkinBindingHolder::Bind(PixObj control, SkinEventBinding* table, const SkinEventBinding* unbind,
                             int count, PixValue context) {
    if (!control || !table) return;
    Unbind();
    for (int i = 0; i < count; ++i) table[i].context = context;
    Pix0Inter(control, kPixGroupContainer, kContainerBind, count, reinterpret_cast<PixValue>(table));
    control_ = control;
    unbind_ = unbind;
    count_ = count;
    Pix0Retain(control_);
}

void SkinBindingHolder::Unbind() {
    if (!control_) return;
    PixObj c = control_;
    // Cleared before the calls below, so an Unbind made during them returns at once and the
    // control is released only once.
    control_ = nullptr;
    if (unbind_)
        Pix0Inter(c, kPixGroupContainer, kContainerBind, count_, reinterpret_cast<PixValue>(unbind_));
    Pix0Release(c);
}

PixObj FindSkinControl(PixObj root, const char* name) {
    return root ? reinterpret_cast<PixObj>(Pix0Inter(root, kPixGroupContainer, kContainerFind, 1,
                                                     reinterpret_cast<PixValue>(name)))
                : nullptr;
}

}  // namespace hubvane
