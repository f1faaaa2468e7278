// The drag-and-drop sites, the main window's drop target, the drop source and the own-drag check.
#include "app/albums/drag_drop_site.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/albums/drag_data_object.h"
#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/ole/drag_image.h"
#include "platform/ole/ole.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

namespace hubvane {

using namespace platform::ole;
using platform::com::QueryInterfaceTable;
using platform::com::RefCounted;
namespace user = platform::user;
namespace win32 = platform::win32;

namespace {

// Runs drags of the program's own items between rectangular sites inside the main window. One
// shared state holds the sites, the payload and the site under the pointer. A source site stores
// its payload with SetDragData and then calls DoDragDrop, which marks the OLE data object with a
// signature text. The window's single drop target accepts drags carrying that mark and turns OLE's
// calls into numbered callbacks to the sites; the receiving site reads the payload from the shared
// state, not from the OLE object. RegisterMainDropTarget must have succeeded before a drag can
// start.
constexpr char16_t kSignature[] = u"Hubvane album items 7E1C55A2-0B94-4F31-9D6A-C2E8F0A41B3D";
static_assert(sizeof(kSignature) / sizeof(char16_t) - 1 == 56);

struct DragState {
    bool oleStarted = false;
    // Set only after the window is registered, so a non-null value tells RevokeAll that there is a
    // registration to undo.
    HWND mainWindow = nullptr;
    IDropTarget* target = nullptr;
    // Sites added or removed while a broadcast runs wait in the two pending lists, so the main
    // list stays unchanged during the callbacks.
    std::vector<CDragDropSite*> sites, pendingAdd, pendingRemove;
    bool broadcasting = false;
    // The site last told that the pointer entered it; it is owed a leave call (3) when the pointer
    // moves on.
    CDragDropSite* current = nullptr;
    CDragDropSite* source = nullptr;
    int kind = 0;
    uint32_t size = 0;
    std::vector<uint8_t> data;
    // False when SetDragData got a size but no bytes; size can then be non-zero while data is
    // empty.
    bool hasData = false;
    // The effects permitted for the running drag; an accepting site reports this value back to
    // OLE.
    uint32_t allowed = 0;
};

// Created at first use. A site's constructor comes here, so even a static site finds the state
// ready, and the state is destroyed after it.
DragState& state() {
    static DragState s;
    return s;
}

POINT clientCursor() {
    POINT p{};
    user::GetCursorPos(&p);
    user::ScreenToClient(state().mainWindow, &p);
    return p;
}

// Callbacks get points measured from the site's top left corner: a site at (200, 40) with the
// pointer at (230, 55) is given (30, 15).
POINT relative(const CDragDropSite* site, POINT p) {
    const RECT r = site->GetRect();
    return {p.x - r.left, p.y - r.top};
}

// Goes through the offered formats until a global memory block under CF_TEXT starts with the
// signature. Formats that do not fit or cannot be fetched are passed over.
bool isOwnDrag(IDataObject* data) {
    if (!data) return false;
    IEnumFORMATETC* formats = nullptr;
    if (data->EnumFormatEtc(DATADIR_GET, &formats) != S_OK || !formats) return false;
    bool own = false;
    FORMATETC f{};
    ULONG got = 0;
    while (!own && formats->Next(1, &f, &got) == S_OK && got == 1) {
        if (f.cfFormat != CF_TEXT || !(f.tymed & TYMED_HGLOBAL) || f.dwAspect != DVASPECT_CONTENT) continue;
        STGMEDIUM m{};
        if (data->GetData(&f, &m) != S_OK) continue;
        if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
            const SIZE_T bytes = win32::GlobalSize(m.hGlobal);
            if (const auto* text = static_cast<const char16_t*>(win32::GlobalLock(m.hGlobal))) {
                const size_t n = std::char_traits<char16_t>::length(kSignature);
                // The terminating null is compared too, which makes 57 characters or 114 bytes.
                // The block may be larger, since GlobalSize can report more than was asked for.
                own = bytes >= (n + 1) * 2 && std::memcmp(text, kSignature, (n + 1) * 2) == 0;
                win32::GlobalUnlock(m.hGlobal);
            }
        }
        // Needed for each medium fetched, whether or not it matched.
        ReleaseStgMedium(&m);
    }
    formats->Release();
    return own;
}

// The effect for the site under the pointer during enter and over.
DWORD track(CDragDropSite* site, POINT p) {
    // The codes sent to a site are 1 on entering, 2 while the pointer stays, 3 on leaving, 5 on a
    // drop and 4 once the whole drag is over.
    DragState& s = state();
    if (!site) {
        if (s.current) {
            // The pointer has already left the site, so this point can be negative or beyond the
            // site's size.
            const POINT rp = relative(s.current, p);
            s.current->Call(3, &rp);
        }
        s.current = nullptr;
        return DROPEFFECT_NONE;
    }
    const POINT rp = relative(site, p);
    // The site is asked again at each move, so it can refuse one spot and accept another.
    if (site == s.current) return site->Call(2, &rp) ? s.allowed : DROPEFFECT_NONE;
    if (s.current) {
        const POINT lp = relative(s.current, p);
        s.current->Call(3, &lp);
    }
    // The site becomes current even if it refuses the drag, so it still gets the later move and
    // leave calls.
    s.current = site;
    site->accept_ = site->Call(1, &rp) != 0;
    return site->accept_ ? s.allowed : DROPEFFECT_NONE;
}

// The drag image helper expects screen coordinates, while the sites work in the main window's
// client coordinates.
POINT screenCursor() {
    POINT p{};
    user::GetCursorPos(&p);
    return p;
}

class DropTarget final : public IDropTarget {
  public:
    DropTarget() {
        // Without the manager there is no drag image over the window.
        void* helper = nullptr;
        if (platform::com::CoCreateInstance(CLSID_DragDropHelper, nullptr,
                                            platform::com::CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                            &helper) == S_OK)
            helper_ = static_cast<IDropTargetHelper*>(helper);
    }
    ~DropTarget() {
        if (helper_) helper_->Release();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return QueryInterfaceTable(iid, out, {{IID_IDropTarget, this}});
    }
    // Counted, never deleted by a release: RevokeAll deletes it.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT DragEnter(IDataObject* data, DWORD, POINT, DWORD* effect) override {
        if (helper_) {
            POINT at = screenCursor();
            helper_->DragEnter(state().mainWindow, data, &at, effect ? *effect : 0);
        }
        // A foreign drag is turned down before any site hears of it.
        if (!isOwnDrag(data)) {
            if (effect) *effect = DROPEFFECT_NONE;
            return S_FALSE;
        }
        const POINT p = clientCursor();
        const DWORD e = track(FindSiteAt(p), p);
        if (effect) *effect = e;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINT, DWORD* effect) override {
        if (helper_) {
            POINT at = screenCursor();
            helper_->DragOver(&at, effect ? *effect : 0);
        }
        const POINT p = clientCursor();
        const DWORD e = track(FindSiteAt(p), p);
        if (effect) *effect = e;
        return S_OK;
    }
    HRESULT DragLeave() override {
        if (helper_) helper_->DragLeave();
        DragState& s = state();
        if (s.current) {
            const POINT rp = relative(s.current, clientCursor());
            s.current->Call(3, &rp);
        }
        s.current = nullptr;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINT, DWORD* effect) override {
        if (helper_) {
            POINT at = screenCursor();
            helper_->Drop(data, &at, effect ? *effect : 0);
        }
        DragState& s = state();
        const POINT p = clientCursor();
        CDragDropSite* site = FindSiteAt(p);
        if (effect) *effect = DROPEFFECT_NONE;
        if (!site) {
            if (s.current) {
                const POINT rp = relative(s.current, p);
                s.current->Call(3, &rp);
            }
            s.current = nullptr;
            return S_OK;
        }
        const POINT rp = relative(site, p);
        if (site == s.current) {
            site->Call(5, &rp);
        } else {
            // The pointer can reach a new site without a move call in between. The old site then
            // gets its leave and the new one its enter call, and the drop follows only if the new
            // one accepts.
            if (s.current) {
                const POINT lp = relative(s.current, p);
                s.current->Call(3, &lp);
            }
            s.current = site;
            site->accept_ = site->Call(1, &rp) != 0;
            if (site->accept_) site->Call(5, &rp);
        }
        if (effect) *effect = s.allowed;
        return S_OK;
    }

  private:
    ULONG refs_ = 0;
    IDropTargetHelper* helper_ = nullptr;
};

class DropSource final : public RefCounted<IDropSource> {
  public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return QueryInterfaceTable(iid, out, {{IID_IDropSource, this}});
    }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        // Letting go of the left button is the drop, so a drag has to be started with that button
        // held.
        if (!(keys & user::MK_LBUTTON)) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

  private:
    ~DropSource() override = default;
};

void clearPayload() {
    DragState& s = state();
    s.source = nullptr;
    s.kind = 0;
    s.size = 0;
    s.data.clear();
    s.hasData = false;
}

}  // namespace

const char16_t* DragSignature() {
    return kSignature;
}

bool RegisterMainDropTarget(const HWND* mainWindow) {
    DragState& s = state();
    if (!mainWindow) return false;
    if (!s.oleStarted) {
        OleInitialize(nullptr);
        s.oleStarted = true;
    }
    auto* target = new DropTarget;
    // Stored before registration, so that RevokeAll can delete the target if RegisterDragDrop
    // fails.
    s.target = target;
    if (RegisterDragDrop(*mainWindow, target) != S_OK) {
        RevokeAll();
        return false;
    }
    s.mainWindow = *mainWindow;
    return true;
}

void RevokeAll() {
    DragState& s = state();
    // The order matters: the window lets go of the target before it is deleted, and OLE is closed
    // last because the target's destructor still releases a COM helper. Cleared fields leave a
    // second call nothing to undo.
    if (s.mainWindow) RevokeDragDrop(s.mainWindow);
    delete static_cast<DropTarget*>(s.target);
    s.target = nullptr;
    s.mainWindow = nullptr;
    if (s.oleStarted) {
        OleUninitialize();
        s.oleStarted = false;
    }
}

// A site is listed once however often it registers. During a broadcast, registering also cancels a
// waiting removal; the returned count leaves out sites still waiting.
int RegisterSite(CDragDropSite* site) {
    DragState& s = state();
    if (s.broadcasting) {
        s.pendingRemove.erase(std::remove(s.pendingRemove.begin(), s.pendingRemove.end(), site),
                              s.pendingRemove.end());
        if (std::find(s.pendingAdd.begin(), s.pendingAdd.end(), site) == s.pendingAdd.end())
            s.pendingAdd.push_back(site);
    } else if (std::find(s.sites.begin(), s.sites.end(), site) == s.sites.end()) {
        s.sites.push_back(site);
    }
    return static_cast<int>(s.sites.size());
}

void UnregisterSite(CDragDropSite* site) {
    DragState& s = state();
    // Clears the shared pointers to the site, so that no later callback or GetDragSource meets a
    // destroyed one.
    if (s.current == site) s.current = nullptr;
    if (s.source == site) s.source = nullptr;
    if (s.broadcasting) {
        s.pendingAdd.erase(std::remove(s.pendingAdd.begin(), s.pendingAdd.end(), site), s.pendingAdd.end());
        // The running broadcast checks this list before each call and so skips a site removed by
        // an earlier callback.
        s.pendingRemove.push_back(site);
    } else {
        s.sites.erase(std::remove(s.sites.begin(), s.sites.end(), site), s.sites.end());
    }
}

CDragDropSite* FindSiteAt(POINT point) {
    // Where enabled sites overlap, the one registered first wins. The right and bottom edges are
    // outside: left 10 and right 20 cover 10 to 19.
    for (CDragDropSite* site : state().sites) {
        const RECT r = site->GetRect();
        if (site->IsEnabled() && point.x >= r.left && point.x < r.right && point.y >= r.top &&
            point.y < r.bottom)
            return site;
    }
    return nullptr;
}

void BroadcastToSites(int code, const void* data) {
    DragState& s = state();
    s.broadcasting = true;
    // Callbacks may create or destroy sites, so the loop walks a copy and the pending changes are
    // applied after it.
    std::vector<CDragDropSite*> copy = s.sites;
    do {
        for (CDragDropSite* site : copy)
            if (std::find(s.pendingRemove.begin(), s.pendingRemove.end(), site) == s.pendingRemove.end() &&
                site->IsEnabled())
                site->Call(code, data);
        copy.clear();
        for (CDragDropSite* site : s.pendingAdd)
            if (std::find(s.sites.begin(), s.sites.end(), site) == s.sites.end()) s.sites.push_back(site);
        s.pendingAdd.clear();
        for (CDragDropSite* site : s.pendingRemove)
            s.sites.erase(std::remove(s.sites.begin(), s.sites.end(), site), s.sites.end());
        s.pendingRemove.clear();
    } while (!s.pendingAdd.empty());
    s.broadcasting = false;
}

CDragDropSite::CDragDropSite() {
    RegisterSite(this);
}

CDragDropSite::~CDragDropSite() {
    // The site owns the bitmap from its last DoDragDrop call.
    if (bitmap_) platform::gdi::DeleteObject(bitmap_);
    UnregisterSite(this);
}

void CDragDropSite::SetRect(const RECT& rect) {
    rect_ = rect;
}

void CDragDropSite::SetCallback(DropCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
}

CDragDropSite* CDragDropSite::GetDragSource() const {
    return state().source;
}

// Call it before DoDragDrop. The bytes are copied, so the caller's buffer may go afterwards; an
// earlier payload is dropped.
bool CDragDropSite::SetDragData(int kind, uint32_t size, const void* data) {
    DragState& s = state();
    clearPayload();
    s.source = this;
    s.kind = kind;
    s.size = size;
    if (size && data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        s.data.assign(bytes, bytes + size);
        s.hasData = true;
    }
    return true;
}

// A null buffer asks for the size alone. If the buffer is too small, *size gets the needed number:
// a 12-byte payload with *size at 8 returns false and sets 12. kind is filled in even then.
bool CDragDropSite::GetDropData(int* kind, uint32_t* size, void* buffer) const {
    const DragState& s = state();
    if (kind) *kind = s.kind;
    if (!size) return false;
    if (buffer) {
        if (*size < s.size) {
            *size = s.size;
            return false;
        }
        if (s.hasData) std::memcpy(buffer, s.data.data(), s.size);
    }
    *size = s.size;
    return true;
}

// Ends dropping for the whole window, not just for this site.
void CDragDropSite::Revoke() {
    RevokeAll();
}

bool CDragDropSite::DoDragDrop(uint32_t allowedEffects, HBITMAP bitmap, POINT hotSpot) {
    // The site takes ownership of the bitmap. Passing the same handle again must not delete it,
    // hence the comparison.
    if (bitmap_ && bitmap_ != bitmap) platform::gdi::DeleteObject(bitmap_);
    bitmap_ = bitmap;
    DragState& s = state();
    if (!s.target) return true;
    // A completed drop leaves its site current; without the reset, that site would get a move call
    // instead of an enter call at the start of the next drag.
    s.current = nullptr;
    auto* source = new DropSource;
    IDataObject* data = CreateDragDataObject();
    if (!data) {
        source->Release();
        return false;
    }
    const size_t n = std::char_traits<char16_t>::length(kSignature);
    // 56 * 2 + 20 gives 132 bytes, of which the signature and its null take 114.
    HGLOBAL block = win32::GlobalAlloc(win32::GMEM_MOVEABLE | win32::GMEM_ZEROINIT, n * 2 + 20);
    if (block) {
        if (void* p = win32::GlobalLock(block)) {
            std::memcpy(p, kSignature, (n + 1) * 2);
            win32::GlobalUnlock(block);
        }
        // The block holds UTF-16 text although the format is CF_TEXT; isOwnDrag reads it the same
        // way, so both must change together.
        FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        m.tymed = TYMED_HGLOBAL;
        m.hGlobal = block;
        // On success the data object owns the block and frees it; only a failure leaves it to be
        // freed here.
        if (data->SetData(&f, &m, TRUE) != S_OK) win32::GlobalFree(block);
    }
    // The drag image: a duplicate handed to the source-side manager, which owns it once it accepts.
    HBITMAP duplicate = nullptr;
    if (bitmap) {
        duplicate = static_cast<HBITMAP>(OleDuplicateData(bitmap, CF_BITMAP, 0));
        platform::gdi::BITMAP info{};
        void* helper = nullptr;
        if (duplicate && platform::gdi::GetObjectW(duplicate, sizeof info, &info) &&
            platform::com::CoCreateInstance(CLSID_DragDropHelper, nullptr,
                                            platform::com::CLSCTX_INPROC_SERVER, IID_IDragSourceHelper,
                                            &helper) == S_OK) {
            SHDRAGIMAGE image{{info.bmWidth, info.bmHeight},
                              hotSpot,
                              duplicate,
                              static_cast<COLORREF>(platform::gdi::GetSysColor(platform::gdi::COLOR_WINDOW))};
            auto* manager = static_cast<IDragSourceHelper*>(helper);
            // Null marks the duplicate as handed over, so the cleanup at the end deletes it only
            // if the manager did not take it.
            if (manager->InitializeFromBitmap(&image, data) == S_OK) duplicate = nullptr;
            manager->Release();
        }
    }
    for (CDragDropSite* site : s.sites) site->accept_ = true;
    // Must be set before the drag starts, because the drop target reads it during the call below.
    s.allowed = allowedEffects;
    DWORD effect = 0;
    // Returns only when the drag has ended, so the site callbacks for entering, moving and
    // dropping run inside this call.
    platform::ole::DoDragDrop(data, source, allowedEffects, &effect);
    source->Release();
    data->Release();
    // Sites hear of the end while the payload is still there, so they can read it in this
    // callback; it is cleared right after.
    BroadcastToSites(4, nullptr);
    clearPayload();
    if (duplicate) platform::gdi::DeleteObject(duplicate);
    return true;
}

}  // namespace hubvane
