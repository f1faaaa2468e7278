// The property-page base: IPropertyPage over the module's object base, a dialog from the module's
// template per activation, and six hooks for the pages.
#pragma once

#include <new>

#include "platform/com/server.h"
#include "platform/user/property_frame.h"

namespace camext {

using platform::user::IPropertyPage;
using platform::user::IPropertyPageSite;
using platform::user::PROPPAGEINFO;

class CBasePropertyPage : public platform::com::CUnknown, public IPropertyPage {
  public:
    CBasePropertyPage(const char* name, IUnknown* outer, WORD dialogId, UINT titleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(platform::com::REFIID iid, void** object) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT cmdShow) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;
    HRESULT Help(LPCWSTR helpDir) override;
    HRESULT TranslateAccelerator(platform::user::MSG* msg) override;

    HWND Window() const { return window_; }

  protected:
    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

    bool dirty_ = false;

  private:
    static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    IPropertyPageSite* site_ = nullptr;
    HWND window_ = nullptr;
    WORD dialogId_;
    UINT titleId_;
    bool objectSet_ = false;
};

// Registers the common controls the pages' dialogs use: up-down, trackbar and tab.
void RegisterPageControls();

// A page for the class factory; E_OUTOFMEMORY when it could not be made.
template <class Page>
platform::com::CUnknown* CreatePage(platform::com::IUnknown* outer, HRESULT* result) {
    auto* page = new (std::nothrow) Page(outer);
    *result = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

}  // namespace camext
