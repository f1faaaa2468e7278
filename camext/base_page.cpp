// The property-page base: IPropertyPage, a dialog from the module's template per activation, page hooks.
#include "camext/base_page.h"

#include <cstring>

#include "camext/resources.h"
#include "platform/com/runtime.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace camext {

using namespace platform::user;

// Implements the common half of a property page: it keeps the site, creates and destroys the
// dialog, and routes its messages and state changes to virtual hooks. SetObjects must supply one
// object before Activate will create the window, and Deactivate must end one activation before the
// next. The dialog finds its page through a pointer stored in the window itself at WM_INITDIALOG.
// Apply additionally needs a site, and works from the dirty flag that derived pages raise.
CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, WORD dialogId, UINT titleId)
    : CUnknown(name, outer), dialogId_(dialogId), titleId_(titleId) {
    RegisterDialogs();
}

CBasePropertyPage::~CBasePropertyPage() {
    // Covers a page released while still active. The derived part is already destroyed, so
    // messages sent during this call reach the base OnReceiveMessage, and OnDeactivate is not
    // called.
    if (window_) DestroyWindow(window_);
    platform::com::SafeRelease(site_);
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(platform::com::REFIID iid, void** object) {
    if (iid == IID_IPropertyPage)
        return platform::com::GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        // A site must be cleared with null before another can be set; the one held here owns a
        // reference, dropped by that null call or by the destructor.
        if (site_) return E_UNEXPECTED;
        site_ = site;
        site_->AddRef();
    } else {
        platform::com::SafeRelease(site_);
    }
    return S_OK;
}

INT_PTR CBasePropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage* page = nullptr;
    if (msg == WM_INITDIALOG) {
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        // Stored before the message is forwarded, so messages that the page's own WM_INITDIALOG
        // handling triggers already find the page.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    } else {
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!page) {
        // Creation itself is left to the default handling; anything else before the page is known is
        // answered as handled.
        if (msg == WM_NCCREATE || msg == WM_CREATE || msg == WM_NCCALCSIZE) return 0;
        return 1;
    }
    return page->OnReceiveMessage(hwnd, msg, wParam, lParam);
}

HRESULT CBasePropertyPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!rect) return E_POINTER;
    if (!objectSet_ || window_) return E_UNEXPECTED;
    // `window_` is assigned only when creation returns. During WM_INITDIALOG Window() is therefore
    // still null, and a page must use the `hwnd` it is handed.
    window_ = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_), parent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return E_OUTOFMEMORY;
    // Runs while Window() is valid but before the page is placed and shown, so controls can be
    // filled out of sight. Its result does not stop the activation.
    OnActivate();
    // MoveWindow takes a width and height, not corners: a rectangle of 10, 20, 350, 170 gives 340
    // by 150.
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    ShowWindow(window_, SW_SHOWNORMAL);
    return S_OK;
}

HRESULT CBasePropertyPage::Deactivate() {
    if (!window_) return E_UNEXPECTED;
    LONG ex = GetWindowLongW(window_, GWL_EXSTYLE);
    // This style lets dialog navigation descend into the page's children; it is removed before
    // teardown so that the parent's tab search no longer enters them.
    SetWindowLongW(window_, GWL_EXSTYLE, ex & ~static_cast<LONG>(WS_EX_CONTROLPARENT));
    // The hook comes before DestroyWindow because a page may still need to read its controls.
    OnDeactivate();
    DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    std::u16string title = LoadModuleStringW(titleId_);
    // The caller owns the title and frees it with CoTaskMemFree. Allocation comes before any field
    // is written, so running out of memory leaves `*info` unchanged.
    auto* text = static_cast<char16_t*>(platform::com::CoTaskMemAlloc((title.size() + 1) * sizeof(char16_t)));
    if (!text) return E_OUTOFMEMORY;
    std::memcpy(text, title.c_str(), (title.size() + 1) * sizeof(char16_t));
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = text;
    // Fallback in pixels, kept when the probe dialog cannot be created or measured.
    info->size = SIZE{340, 150};
    // Measured from a hidden instance of the dialog (no page pointer: it handles no message), inside a
    // hidden window standing for the desktop, since a child dialog needs a parent window.
    HWND desk = CreateWindowExW(0, WC_STATIC, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (HWND probe = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(dialogId_), desk, DialogProc, 0)) {
        RECT r{};
        if (GetWindowRect(probe, &r)) info->size = SIZE{r.right - r.left, r.bottom - r.top};
        DestroyWindow(probe);
    }
    if (desk) DestroyWindow(desk);
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    // One page serves exactly one object. A count of 1 opens the way for Activate and Apply, 0
    // closes it, and anything larger is refused without changing state.
    if (count == 1) {
        if (!objects || !objects[0]) return E_POINTER;
        objectSet_ = true;
        return OnConnect(objects[0]);
    }
    if (count == 0) {
        objectSet_ = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT cmdShow) {
    if (!window_) return E_UNEXPECTED;
    ShowWindow(window_, static_cast<int>(cmdShow));
    InvalidateRect(window_, nullptr, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect) {
    if (!rect) return E_POINTER;
    if (!window_) return E_UNEXPECTED;
    MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty() {
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::Apply() {
    if (!objectSet_ || !site_) return E_UNEXPECTED;
    if (!dirty_) return S_OK;
    HRESULT hr = OnApplyChanges();
    // Cleared only on success, so after a failed OnApplyChanges the page still reports itself
    // dirty and Apply can be tried again.
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
}

HRESULT CBasePropertyPage::Help(LPCWSTR) {
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::TranslateAccelerator(MSG*) {
    return E_NOTIMPL;
}

void RegisterPageControls() {
    using namespace platform::user;
    // Has to run before a dialog with such controls is created, since creation fails when a
    // control's window class is not registered.
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
}

}  // namespace camext
