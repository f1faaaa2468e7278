// The away picture chooser on "select_awayimage.lui": its skin only; "butn_Select" closes it with 0,
// "butn_Browse" does nothing. Nothing is read or written.
#pragma once

#include "app/shell/windows/skin_dialog.h"

namespace hubvane {

class CAwayImageDialog : public CSkinDialog {
  public:
    explicit CAwayImageDialog(HWND owner);
    ~CAwayImageDialog() override;
    int OnInitDialog() override;

    static PixValue OnBrowse(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnSelect(PixObj control, PixValue event, PixValue data, PixValue context);

  private:
    SkinBindingHolder binding_;
};

int RunAwayImageDialog(HWND owner);

}  // namespace hubvane
