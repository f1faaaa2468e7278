// The General page: flickerless image and mains region, face tracking or digital zoom with its factor,
// the picture enhancer with its level and demo mode. Every change goes to the camera at once.
#pragma once

#include "camext/base_page.h"
#include "camext/io_control.h"
#include "platform/ksproxy/interfaces.h"

namespace camext {

class CGeneralPage final : public CBasePropertyPage {
  public:
    static platform::com::CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
    explicit CGeneralPage(IUnknown* outer);

    // Zoom slider position of a factor: clamped to 1.0..8.0 (NaN as 1.0), times 20, truncated.
    static int ZoomPosition(float factor);

  protected:
    HRESULT OnConnect(IUnknown* filter) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    enum Handle {
        kFlickOn,
        kFlickOff,
        kRegion,
        kZoomOn,
        kZoomOff,
        kZoomSlider,
        kFaceOn,
        kFaceOff,
        kZoomLevel,
        kMark1,
        kMark2,
        kMark3,
        kEnhOn,
        kEnhOff,
        kEnhSlider,
        kEnhLevel,
        kDemoOn,
        kDemoOff,
        kDemoLabel,
        kHandleCount
    };
    void Refresh(HWND hwnd);
    void RefreshSteps();
    void ShowZoomMode(LONG mode);
    void ShowEnhancerState(LONG enabled);
    void RemoveForeignTabs();
    INT_PTR OnCommand(int id, int code);
    INT_PTR OnSlider(int id);

    HRESULT Read(ULONG item);
    HRESULT Write(ULONG item);
    HRESULT Get(ULONG item, LONG* value);
    HRESULT Set(ULONG item, LONG value);
    void Enable(Handle h, bool on);
    void Check(Handle on, Handle off, bool first);
    bool Checked(Handle h) const;
    float Factor() const;
    void SetFactor(float f);

    HWND dialog_ = nullptr;
    HWND h_[kHandleCount] = {};
    platform::ksproxy::IAMVideoProcAmp* procAmp_ = nullptr;
    IOControlInterface* control_ = nullptr;
    LONG record_[5] = {};
    BOOL roomSecurity_ = 0;
};

}  // namespace camext
