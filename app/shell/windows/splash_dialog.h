// The about window on "splash.lui": the program folder's Splash.bmp at its own size with the program's
// version line ("view_Version"); a click on the picture ("cata_MouseDown") closes it with 1.
#pragma once

#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CSplashDialog : public CSkinDialog {
  public:
    explicit CSplashDialog(HWND owner);
    ~CSplashDialog() override;
    // 1 after a usable picture; 0 when Splash.bmp cannot be opened, has no size, or is not a picture of
    // 1 to 24 bits (the window then keeps the bare skin).
    int OnInitDialog() override;

    static PixValue OnMouseDown(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    SkinBindingHolder binding_;
};

int RunSplashDialog(HWND owner);

}  // namespace hubvane
