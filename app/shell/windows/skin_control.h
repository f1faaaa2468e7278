// The base of the mode panels: the control subtree the main window loaded from the mode's skin.
#pragma once

#include "app/shell/windows/skin_binding.h"

namespace hubvane {

class CSkinControl {
  public:
    explicit CSkinControl(PixObj control) : control_(control) {}
    virtual ~CSkinControl() = default;
    CSkinControl(const CSkinControl&) = delete;
    CSkinControl& operator=(const CSkinControl&) = delete;

    // True when a control is attached; panels bind theirs after calling this.
    virtual bool Create() { return control_ != nullptr; }
    virtual int Activate() { return 1; }
    // Shows or hides the attached control (3/8); 1.
    virtual int Show(bool show);

    PixObj GetControl() const { return control_; }
    void SetControl(PixObj control) { control_ = control; }

  protected:
    PixObj control_;
};

}  // namespace hubvane
