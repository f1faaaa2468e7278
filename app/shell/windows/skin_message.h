// The application's message box: a skinned dialog on "WaringMsg.lui" with a text and OK or OK and Cancel.
#pragma once

#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

constexpr int kMessageOk = 0, kMessageOkCancel = 1;

// 1 OK, 2 Cancel / close / Escape, 6 Yes, 7 No; 0 when the dialog cannot be made, 1 when its window
// cannot. Owner 0: the innermost running dialog, else the main window.
int ShowSkinMessage(HWND owner, const char16_t* text, int buttons);

class CSkinMessageDialog : public CSkinDialog {
  public:
    CSkinMessageDialog(int buttons, const char16_t* text, HWND owner);
    ~CSkinMessageDialog() override;

    int OnInitDialog() override;
    static PixValue OnAnswer(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    SkinBindingHolder binding_;
    int buttons_;
    const char16_t* text_;
    PixObj textControl_ = nullptr, yes_ = nullptr, no_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
};

}  // namespace hubvane
