// Property pages and the property frame that hosts them: a window with one tab per page, OK, Cancel and
// Apply. Pages are created by class id; the frame answers PSM_GETTABCONTROL for the pages it holds.
#pragma once

#include "platform/com/unknown.h"
#include "platform/user/user_types.h"

namespace platform::user {

using platform::com::IUnknown;

constexpr IID IID_IPropertyPage{0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IPropertyPageSite{
    0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Strings are task memory the caller frees (CoTaskMemFree).
struct PROPPAGEINFO {
    ULONG cb;
    LPWSTR pszTitle;
    SIZE size;
    LPWSTR pszDocString;
    LPWSTR pszHelpFile;
    DWORD dwHelpContext;
};

constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1, PROPPAGESTATUS_VALIDATE = 0x2, PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

  protected:
    ~IPropertyPageSite() = default;
};

struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT cmdShow) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCWSTR helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

  protected:
    ~IPropertyPage() = default;
};

// Control ids of the frame's children.
constexpr int kFrameTabId = 0x3020, kFrameApplyId = 0x3021, kFramePageAreaId = 0x3022;

// Creates the frame shown and returns at once (null when no page could be created); it is destroyed
// by OK, Cancel or closing. The pages get the objects and the frame's locale.
HWND CreatePropertyFrameWindow(HWND owner, int x, int y, LPCWSTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale);
// The modal frame: returns when the user closes it. E_INVALIDARG without pages, E_FAIL when none of
// them could be created.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCWSTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale,
                               DWORD reserved, void* reserved2);
// The page area of a frame (the parent of the page windows) and the index of the page shown.
HWND PropertyFrameTabControl(HWND frame);
int PropertyFrameCurrentPage(HWND frame);

}  // namespace platform::user
