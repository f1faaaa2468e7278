// A small close button floating over a full-screen window: a child window painted from bitmaps of the
// resource library (hover and normal looks) and cut to shape by a mask. A click destroys the button and
// calls the click handler with CLOSE_BUTTON_CLICKED. The handler, hover flag and bitmaps are shared by the
// class, so one button exists at a time.
#pragma once

#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace hubvane {

constexpr int CLOSE_BUTTON_CLICKED = 400;
using CloseButtonClickHandler = int (*)(int code, int arg);

class CFloatingCloseButton {
  public:
    CFloatingCloseButton() = default;
    ~CFloatingCloseButton();
    CFloatingCloseButton(const CFloatingCloseButton&) = delete;
    CFloatingCloseButton& operator=(const CFloatingCloseButton&) = delete;

    // 1; a null handler keeps the one set before.
    int SetClickHandler(CloseButtonClickHandler handler);
    // Bitmap resources of the resource library by number (0 or less: none), then SetBitmaps.
    int LoadBitmaps(int hoverId, int normalId, int maskId);
    // A null hover look empties every slot (1). The hover look's size becomes the button's; 0 and every
    // slot emptied when a bitmap cannot be measured.
    int SetBitmaps(HBITMAP hover, HBITMAP normal, HBITMAP mask);
    void FreeBitmaps(bool deleteThem);
    // The button window inside parent, cut to the mask's corners; null when it cannot be made.
    HWND Create(HWND parent);

    HWND GetHwnd() const { return hwnd_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

  private:
    HWND hwnd_ = nullptr;
    int width_ = 22, height_ = 22;
};

}  // namespace hubvane
