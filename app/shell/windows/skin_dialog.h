// The base of every skinned dialog: the window made from a skin file, shaped and centred, its own modal
// loop (Escape and the system Close end it with 2), the windows kept disabled while it runs, and the
// title-bar buttons Cancel, Close (2) and OK (1).
#pragma once

#include "app/shell/windows/skin_binding.h"
#include "platform/win32/windef.h"

namespace hubvane {

class CSkinDialog {
  public:
    // Owner 0: the main window. `corners`: shape the window with the dialog corner masks.
    CSkinDialog(HWND owner, int corners);
    virtual ~CSkinDialog();
    CSkinDialog(const CSkinDialog&) = delete;
    CSkinDialog& operator=(const CSkinDialog&) = delete;

    // Finds the root control and binds the title-bar buttons on it; 1. Derived dialogs call it first.
    virtual int OnInitDialog();
    // After the window is placed, titled and shaped, before the loop; 1.
    virtual int OnReady() { return 1; }

    // Runs the dialog; with `modal` 0 the window stays after the call. The result (1 when no window
    // could be made).
    int DoModal(int modal);
    // Stores the result; in a modal run the loop ends, otherwise the window goes at once.
    void EndModal(int result);
    void DestroySkinWindow();

    static PixValue OnTitleCancel(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnTitleClose(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnTitleOK(PixObj control, PixValue event, PixValue data, PixValue context);

    HWND GetHwnd() const;
    PixObj GetRoot() const { return root_; }
    int GetResult() const { return result_; }

  protected:
    SkinBindingHolder titleBinding_;
    int modal_ = 1;
    int result_ = 1;
    int end_ = 0;
    const char16_t* skinFile_ = nullptr;  // bare file name in the skin folder; set by the derived class
    int corners_;
    int width_ = 0, height_ = 0;
    HWND owner_;
    PixValue window_ = 0;
    PixObj root_ = nullptr;
    PixValue savedFocus_ = 0;
};

}  // namespace hubvane
