// The about window on "splash.lui": the program folder's Splash.bmp ("view_Picture") at its own size with
// the program's version line ("view_Version"); a click on the picture area ("cata_MouseDown") closes it
// with 1.
#pragma once

#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CSplashDialog : public CSkinDialog {
  public:
    explicit CSplashDialog(HWND owner);
    ~CSplashDialog() override;
    // 1 after a usable picture; 0 when Splash.bmp cannot be opened, has no size or cannot be shown as
    // 24-bit rows (the window then keeps the bare skin).
    int OnInitDialog() override;

    static PixValue OnMouseDown(PixObj control, PixValue event, PixValue data, PixValue context);
    // Tests: the picture read instead of the program folder's Splash.bmp (null: that one again).
    static void SetPicturePathForTest(const char16_t* path);

  private:
    SkinBindingHolder binding_;
};

int RunSplashDialog(HWND owner);

}  // namespace hubvane
