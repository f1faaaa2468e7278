// Event binding of skin controls: each dialog or panel class has a static, zero-terminated table of
// {control name, handler, context} and a twin with null handlers that unbinds the same names.
#pragma once

#include "platform/glimfold/glimfold.h"

namespace hubvane {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::glimfold::SkinEventBinding;
// (control, event code, event data, context) → the member's answer; 0 for a null context.
using SkinEventHandler = platform::pixcore::PixEventProc;

// The control a table is bound on, retained; unbinds and releases it when it goes.
class SkinBindingHolder {
  public:
    SkinBindingHolder() = default;
    ~SkinBindingHolder() { Unbind(); }
    SkinBindingHolder(const SkinBindingHolder&) = delete;
    SkinBindingHolder& operator=(const SkinBindingHolder&) = delete;

    // Stores `context` in every entry of `table` (count entries), binds it on `control` (4/9) and keeps
    // the control; `unbind` is the twin used later. Nothing for a null control.
    void Bind(PixObj control, SkinEventBinding* table, const SkinEventBinding* unbind, int count,
              PixValue context);
    // Binds the twin and releases the control (once).
    void Unbind();
    PixObj control() const { return control_; }

  private:
    PixObj control_ = nullptr;
    const SkinEventBinding* unbind_ = nullptr;
    int count_ = 0;
};

// Control `name` below `root` (4/12); null for a null root or a missing control.
PixObj FindSkinControl(PixObj root, const char* name);

}  // namespace hubvane
