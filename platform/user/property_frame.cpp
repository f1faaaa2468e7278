// Property pages and the property frame with one tab per page, OK, Cancel and Apply.
#include "platform/user/property_frame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/gdi/gdi_types.h"
#include "platform/user/controls.h"
#include "platform/user/user.h"

namespace platform::user {

namespace {

using platform::com::REFIID;

constexpr const char16_t* kFrameClass = u"KvPropertyFrame";
constexpr const char16_t* kPageAreaClass = u"KvPropertyPageArea";
// Layout sizes in pixels; kTabHeader is the height kept free for the tab strip above the page.
// Both the window size and the child positions in CreatePropertyFrameWindow are worked out from
// these, so they shift together.
constexpr int kMargin = 7, kButtonW = 75, kButtonH = 23, kTabHeader = 24;

struct Frame;

// The site handed to the pages. It has its own reference count and outlives the Frame if a page
// keeps a reference, so Detach clears frame_ and the methods that read it check for null first.
class PageSite final : public IPropertyPageSite {
  public:
    explicit PageSite(Frame* frame) : frame_(frame) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == platform::com::IID_IUnknown || iid == IID_IPropertyPageSite) {
            *object = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID* locale) override;
    HRESULT GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the frame made no use of the key.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    void Detach() { frame_ = nullptr; }

  private:
    Frame* frame_;
    // Starts at 1 for the Frame, which gives that reference back in closeFrame.
    ULONG refs_ = 1;
};

// State of one frame window, kept in its GWLP_USERDATA. CreatePropertyFrameWindow owns it until
// that pointer is stored; from then on WM_DESTROY deletes it.
struct Frame {
    HWND window = nullptr;
    HWND tab = nullptr;
    HWND area = nullptr;
    HWND apply = nullptr;
    LCID locale = 0;
    std::vector<IPropertyPage*> pages;
    // Index into pages and of the matching tab; -1 while no page is active.
    int current = -1;
    // Largest width and largest height among the pages, taken separately: pages of 200x300 and
    // 250x100 give 250x300.
    SIZE pageSize{0, 0};
    PageSite* site = nullptr;
};

HRESULT PageSite::OnStatusChange(DWORD flags) {
    // The button does not exist yet while the pages are being set up, so a page that reports
    // itself dirty that early changes nothing. Flags other than DIRTY have no effect here.
    if (frame_ && frame_->apply && (flags & PROPPAGESTATUS_DIRTY)) EnableWindow(frame_->apply, TRUE);
    return S_OK;
}

HRESULT PageSite::GetLocaleID(LCID* locale) {
    if (!locale) return E_POINTER;
    *locale = frame_ ? frame_->locale : 0;
    return S_OK;
}

Frame* frameOf(HWND hwnd) {
    return reinterpret_cast<Frame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The old page is deactivated before the new one takes over the same area. An index out of range,
// or that of the page already shown, does nothing, so selecting a tab again does not activate its
// page twice.
void showPage(Frame* f, int index) {
    if (index == f->current || index < 0 || index >= static_cast<int>(f->pages.size())) return;
    if (f->current >= 0) f->pages[f->current]->Deactivate();
    f->current = index;
    // Relative to the page area, which already sits below the tabs, hence the origin 0,0.
    RECT rect{0, 0, f->pageSize.cx, f->pageSize.cy};
    f->pages[index]->Activate(f->area, &rect, FALSE);
    f->pages[index]->Show(SW_SHOW);
}

void applyAll(Frame* f) {
    // An unchanged page answers S_FALSE, which is a success code too, so the test is for S_OK
    // itself and not SUCCEEDED.
    for (IPropertyPage* p : f->pages)
        if (p->IsPageDirty() == S_OK) p->Apply();
    if (f->apply) EnableWindow(f->apply, FALSE);
}

// Serves WM_DESTROY and also the failed creations, where current is still -1 and there is no page
// to deactivate. A page is told to drop its objects and its site before the frame releases it.
void closeFrame(Frame* f) {
    if (f->current >= 0) f->pages[f->current]->Deactivate();
    f->current = -1;
    for (IPropertyPage* p : f->pages) {
        p->SetObjects(0, nullptr);
        p->SetPageSite(nullptr);
        p->Release();
    }
    f->pages.clear();
    if (f->site) {
        // Detach comes before Release: a page may still hold the site, whose pointer would
        // otherwise lead to a deleted Frame.
        f->site->Detach();
        f->site->Release();
        f->site = nullptr;
    }
}

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive while the window is being created, and again once WM_DESTROY
    // has cleared it; the cases that use f check for this.
    Frame* f = frameOf(hwnd);
    switch (msg) {
        case PSM_GETTABCONTROL:
            return f ? reinterpret_cast<LRESULT>(f->tab) : 0;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (f && hdr && hdr->hwndFrom == f->tab && hdr->code == TCN_SELCHANGE)
                showPage(f, static_cast<int>(SendMessageW(f->tab, TCM_GETCURSEL, 0, 0)));
            return 0;
        }
        case WM_COMMAND:
            if (!f) break;
            switch (LOWORD(wParam)) {
                case IDOK:
                    applyAll(f);
                    // This runs WM_DESTROY, which deletes f, so f must not be used afterwards.
                    DestroyWindow(hwnd);
                    return 0;
                case IDCANCEL:
                    DestroyWindow(hwnd);
                    return 0;
                case kFrameApplyId:
                    applyAll(f);
                    return 0;
            }
            break;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // The child windows still exist during WM_DESTROY, so the active page can be
            // deactivated inside its parent. The user data is zeroed so that later messages, such
            // as WM_NCDESTROY, find no frame.
            if (f) {
                closeFrame(f);
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                delete f;
            }
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void registerFrameClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The two classes are registered together, so finding this one stands for both.
    if (GetClassInfoExW(nullptr, kFrameClass, &wc)) return;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = kFrameClass;
    // A class brush names a system colour by its index plus one, which keeps index 0 apart from
    // "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(platform::gdi::COLOR_BTNFACE + 1));
    RegisterClassExW(&wc);
    // The pages' parent: a plain window, so that input reaches the pages inside it.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kPageAreaClass;
    RegisterClassExW(&wc);
}

}  // namespace

HWND CreatePropertyFrameWindow(HWND owner, int x, int y, LPCWSTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale) {
    auto* f = new Frame;
    f->locale = locale;
    f->site = new PageSite(f);
    std::vector<std::u16string> titles;
    for (ULONG i = 0; i < pageCount; ++i) {
        IPropertyPage* page = nullptr;
        // A page that cannot be created, or that refuses the objects, is skipped; the frame opens
        // with the others.
        if (FAILED(platform::com::CoCreateInstance(pages[i], nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                                   IID_IPropertyPage, reinterpret_cast<void**>(&page))))
            continue;
        page->SetPageSite(f->site);
        if (FAILED(page->SetObjects(objectCount, objects))) {
            page->SetPageSite(nullptr);
            page->Release();
            continue;
        }
        PROPPAGEINFO info{};
        info.cb = sizeof(info);
        std::u16string title = u"Page";
        // The title is copied because its task memory is freed below. When the call fails, the
        // zeroed info leaves null pointers, which CoTaskMemFree accepts.
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            if (info.pszTitle) title = info.pszTitle;
            f->pageSize.cx = std::max(f->pageSize.cx, info.size.cx);
            f->pageSize.cy = std::max(f->pageSize.cy, info.size.cy);
        }
        platform::com::CoTaskMemFree(info.pszTitle);
        platform::com::CoTaskMemFree(info.pszDocString);
        platform::com::CoTaskMemFree(info.pszHelpFile);
        // Pages and titles grow together, so tab i belongs to pages[i] even when some page was
        // skipped.
        f->pages.push_back(page);
        titles.push_back(title);
    }
    if (f->pages.empty()) {
        closeFrame(f);
        delete f;
        return nullptr;
    }
    registerFrameClass();
    // The page gets 4 pixels of space on each side within the tab control. A 300x200 page gives a
    // 308x232 tab control and a 322x276 client area.
    int tabW = f->pageSize.cx + 8, tabH = f->pageSize.cy + kTabHeader + 8;
    int clientW = tabW + 2 * kMargin, clientH = tabH + 3 * kMargin + kButtonH;
    RECT outer{0, 0, clientW, clientH};
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT);
    HWND hwnd =
        CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFrameClass, caption, style, x, y,
                        outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, nullptr, nullptr);
    if (!hwnd) {
        closeFrame(f);
        delete f;
        return nullptr;
    }
    f->window = hwnd;
    // From here the window owns f. A failure above had to free it by hand, since FrameProc could
    // not see it yet.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f));
    f->tab = CreateWindowExW(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP,
                             kMargin, kMargin, tabW, tabH, hwnd,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFrameTabId)), nullptr, nullptr);
    for (size_t i = 0; i < titles.size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = titles[i].data();
        SendMessageW(f->tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
    f->area =
        CreateWindowExW(WS_EX_CONTROLPARENT, kPageAreaClass, u"", WS_CHILD | WS_VISIBLE, kMargin + 4,
                        kMargin + kTabHeader + 4, f->pageSize.cx, f->pageSize.cy, hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFramePageAreaId)), nullptr, nullptr);
    // The pages lie above the tab strip.
    SetWindowPos(f->area, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    int by = clientH - kMargin - kButtonH;
    // The row of three buttons with gaps of 6 ends at the right margin: with a client width of 322
    // they start at 78, 159 and 240, and the last ends at 315.
    int bx = clientW - kMargin - 3 * kButtonW - 2 * 6;
    const struct {
        const char16_t* text;
        int id;
        DWORD style;
    } buttons[] = {{u"OK", IDOK, BS_DEFPUSHBUTTON},
                   {u"Cancel", IDCANCEL, BS_PUSHBUTTON},
                   {u"&Apply", kFrameApplyId, BS_PUSHBUTTON}};
    for (const auto& b : buttons) {
        HWND button = CreateWindowExW(0, WC_BUTTON, b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style, bx,
                                      by, kButtonW, kButtonH, hwnd,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), nullptr, nullptr);
        if (b.id == kFrameApplyId) {
            f->apply = button;
            // Disabled before the first page is shown, so that a page reporting itself dirty on
            // activation can still enable it.
            EnableWindow(button, FALSE);
        }
        bx += kButtonW + 6;
    }
    SendMessageW(f->tab, TCM_SETCURSEL, 0, 0);
    // Called directly and not left to a tab notification; if one came as well, showPage would
    // return at once for the same index.
    showPage(f, 0);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return hwnd;
}

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCWSTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID locale, DWORD,
                               void*) {
    if (pageCount == 0 || !pages) return E_INVALIDARG;
    HWND frame = CreatePropertyFrameWindow(owner, static_cast<int>(x), static_cast<int>(y), caption,
                                           objectCount, objects, pageCount, pages, locale);
    if (!frame) return E_FAIL;
    // An owner that was already disabled stays so afterwards, as whoever disabled it still counts
    // on that.
    bool reenable = owner && IsWindowEnabled(owner);
    if (reenable) EnableWindow(owner, FALSE);
    MSG msg{};
    // The loop serves the whole thread's messages and ends once OK, Cancel or closing has
    // destroyed the frame.
    while (IsWindow(frame)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // GetMessageW has taken WM_QUIT off the queue, so it is posted again with its exit
            // code for the caller's own loop to end too.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            DestroyWindow(frame);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (reenable) EnableWindow(owner, TRUE);
    return S_OK;
}

// The user data is cast without a check of the window class, so the handle must be that of a
// property frame. One that is being destroyed gives null.
HWND PropertyFrameTabControl(HWND frame) {
    Frame* f = frameOf(frame);
    return f ? f->tab : nullptr;
}

int PropertyFrameCurrentPage(HWND frame) {
    Frame* f = frameOf(frame);
    return f ? f->current : -1;
}

}  // namespace platform::user
