// The folder box's drop-down frame: subclasses a combo box, paints a flat two-colour frame around it and
// its drop-down button from the slice skin "UI\butn_popup.lui", pushed while the mouse holds it.
#pragma once

#include "app/albums/slice_skin.h"
#include "platform/gdi/gdi_types.h"
#include "platform/user/user_types.h"

namespace hubvane {

class CDropDownFrame : public CLayeredSliceSkin {
  public:
    CDropDownFrame();
    ~CDropDownFrame() override;

    virtual const char16_t* SkinFileName() const { return u"UI\\butn_popup.lui"; }
    // State 0 "icon~normal", 1 "icon~push"; raw: the layer's own image and mask, else copies.
    bool GetIcon(int state, PackedPicture* image, PackedPicture* mask, bool raw) override;

    // Subclasses the window (once); false for none or when one is attached already.
    bool Attach(HWND window);
    // Loads the skin from `folder` (with or without a trailing backslash), the program folder for null.
    bool LoadSkin(const char16_t* folder = nullptr);

    // The client rectangle less the edges, its right part one scroll-bar width wide.
    RECT ButtonRect() const;
    bool IsPressed() const { return pressed_; }
    bool IsInside() const { return inside_; }

  private:
    static LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void PaintButton(HDC dc);
    void Detach();

    HWND window_ = nullptr;
    platform::user::WNDPROC previous_ = nullptr;
    bool pressed_ = false, inside_ = false;
    HBRUSH frameBrush_ = nullptr, fillBrush_ = nullptr;
};

}  // namespace hubvane
