// WindowPresenter: shows pictures delivered on DirectDraw surfaces in a window, scaled to fit and
// centred in an off-screen surface of the target rectangle, which is then copied to the screen.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win32/windef.h"

namespace medialib {

class WindowPresenter {
  public:
    WindowPresenter() = default;
    ~WindowPresenter() { Release(); }
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    HRESULT Init(HWND window, const RECT* rect);
    HRESULT Present(platform::ddraw::IDirectDrawSurface* picture);
    HRESULT Clear(COLORREF color);
    HRESULT Release();

    platform::ddraw::IDirectDrawSurface* offscreen() const { return offscreen_; }
    // Where the last picture went in the off-screen surface.
    RECT lastPlace() const { return lastPlace_; }

  private:
    HRESULT createOffscreen(const RECT* rect);
    RECT targetRect() const;

    platform::ddraw::IDirectDraw* ddraw_ = nullptr;
    platform::ddraw::IDirectDrawSurface* primary_ = nullptr;
    platform::ddraw::IDirectDrawSurface* offscreen_ = nullptr;
    HWND window_ = nullptr;
    RECT rect_{};
    int32_t windowed_ = 0;
    int16_t lastWidth_ = 0, lastHeight_ = 0;
    RECT lastPlace_{};
};

}  // namespace medialib
