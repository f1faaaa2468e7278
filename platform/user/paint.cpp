// Paint cycles over the backing stores: update areas, contexts clipped to what is visible, frames, pictures.
//
// Every top-level window owns a Bgra32 surface the size of its window rectangle; children draw into
// their root's surface through contexts clipped to their visible part (inside every ancestor's client
// area and window region), so painting parents before children and lower siblings before higher ones
// composites the tree in z-order. Invalidating a window invalidates the children it covers.
#include "platform/user/paint.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gdi/gdi.h"
#include "platform/user/display.h"
#include "platform/user/paint_internal.h"

namespace platform::user {

using namespace detail;
namespace g = platform::gdi;

namespace {

// Remembers which window a context was made for, so that ReleaseDC can find the surface to
// present. The map below is shared by all threads and is used under dcLock.
struct DcRecord {
    HWND hwnd;
};
std::mutex& dcLock() {
    static std::mutex m;
    return m;
}
std::map<HDC, DcRecord>& dcs() {
    static std::map<HDC, DcRecord> m;
    return m;
}

// Right and bottom edges are exclusive, so rectangles that merely touch, such as 0 to 10 and 10 to
// 20, do not intersect.
bool intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// This is the bounding box, which can cover pixels in neither input: (0,0,10,10) with
// (90,90,100,100) gives (0,0,100,100).
RECT unite(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

}  // namespace

namespace detail {

// Top-left of the window (or of its client area) in its root's surface.
static POINT surfacePos(const Window& w, bool client) {
    Window* root = find(GetAncestor(w.hwnd, GA_ROOT));
    POINT p;
    if (client) {
        p = clientOrigin(w);
    } else {
        RECT r;
        GetWindowRect(w.hwnd, &r);
        p = POINT{r.left, r.top};
    }
    // Both branches give screen coordinates. Subtracting the root's corner makes them surface
    // coordinates: a window at (130,90) under a root at (100,50) lies at (30,40).
    p.x -= root->rect.left;
    p.y -= root->rect.top;
    return p;
}

static g::Surface* ensureBacking(HWND root) {
    std::lock_guard registry(state().lock);  // a resize must not meet another thread's present
    Window* w = find(root);
    if (!w) return nullptr;
    // A window with no width or height still gets a surface of at least one pixel each way. The
    // window owns the surface, and the returned pointer is valid until its resources are released.
    int cx = std::max<LONG>(1, w->rect.right - w->rect.left);
    int cy = std::max<LONG>(1, w->rect.bottom - w->rect.top);
    if (!w->backing)
        w->backing = std::make_unique<g::Surface>(cx, cy);
    else if (w->backing->width() != cx || w->backing->height() != cy)
        w->backing->resize(cx, cy);
    return w->backing.get();
}

// The part of a window that drawing may touch, in its root's surface coordinates.
static HRGN visibleRegion(HWND hwnd, bool client) {
    Window* w = find(hwnd);
    // The caller owns the returned region and must delete it. For a missing or hidden window it is
    // empty rather than null, so callers can combine it without a test.
    HRGN rgn = g::CreateRectRgn(0, 0, 0, 0);
    if (!w || !IsWindowVisible(hwnd)) return rgn;
    POINT p = surfacePos(*w, client);
    RECT area =
        client ? clientRectOf(*w) : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    g::SetRectRgn(rgn, p.x, p.y, p.x + area.right, p.y + area.bottom);
    HRGN tmp = g::CreateRectRgn(0, 0, 0, 0);
    // The walk from the window up to its root can only shrink the region: each level applies its
    // shape, the client area if it is an ancestor, and the siblings above it.
    for (Window* cur = w; cur; cur = cur->parent ? find(cur->parent) : nullptr) {
        if (cur->region) {
            POINT o = surfacePos(*cur, false);
            // The shape is stored relative to the window's corner. It is copied before being
            // moved, since offsetting the original would shift the window's own shape on each
            // call.
            g::CombineRgn(tmp, cur->region, nullptr, g::RGN_COPY);
            g::OffsetRgn(tmp, o.x, o.y);
            g::CombineRgn(rgn, rgn, tmp, g::RGN_AND);
        }
        // The window's own area is already the starting region. Limiting it to its client area
        // here would cut the frame out of a whole-window context.
        if (cur != w) {
            POINT o = surfacePos(*cur, true);
            RECT cr = clientRectOf(*cur);
            g::SetRectRgn(tmp, o.x, o.y, o.x + cr.right, o.y + cr.bottom);
            g::CombineRgn(rgn, rgn, tmp, g::RGN_AND);
        }
        // Siblings above a WS_CLIPSIBLINGS window are cut out.
        if (cur->parent && (cur->style & WS_CLIPSIBLINGS)) {
            Window* par = find(cur->parent);
            for (HWND s : par->children) {
                // Children are listed from top to bottom, so the ones before this window are those
                // above it and the walk can stop on reaching it.
                if (s == cur->hwnd) break;
                Window* sw = find(s);
                if (!sw || !(sw->style & WS_VISIBLE)) continue;
                POINT so = surfacePos(*sw, false);
                g::SetRectRgn(tmp, so.x, so.y, so.x + sw->rect.right - sw->rect.left,
                              so.y + sw->rect.bottom - sw->rect.top);
                g::CombineRgn(rgn, rgn, tmp, g::RGN_DIFF);
            }
        }
    }
    // Child areas are cut out for client contexts alone; a whole-window context, as used for the
    // frame, keeps them.
    if (client && (w->style & WS_CLIPCHILDREN)) {
        for (HWND c : w->children) {
            Window* cw = find(c);
            if (!cw || !(cw->style & WS_VISIBLE)) continue;
            POINT co = surfacePos(*cw, false);
            g::SetRectRgn(tmp, co.x, co.y, co.x + cw->rect.right - cw->rect.left,
                          co.y + cw->rect.bottom - cw->rect.top);
            g::CombineRgn(rgn, rgn, tmp, g::RGN_DIFF);
        }
    }
    g::DeleteObject(tmp);
    return rgn;
}

// Builds a context on the root's surface with its origin at the window and its clip set to the
// visible part. Callers hand it back through ReleaseDC, which removes the record made here. A
// screen context gets no record, so releasing it presents nothing.
static HDC makeDc(HWND hwnd, bool client, const RECT* limit) {
    // The desktop window's context is the screen's.
    if (!hwnd || hwnd == GetDesktopWindow()) return g::CreateScreenDC();
    Window* w = find(hwnd);
    if (!w) return nullptr;
    HWND root = GetAncestor(hwnd, GA_ROOT);
    g::Surface* s = ensureBacking(root);
    if (!s) return nullptr;
    HDC hdc = g::CreateSurfaceDC(s);
    POINT p = surfacePos(*w, client);
    g::SetDCOrigin(hdc, p.x, p.y);
    HRGN vis = visibleRegion(hwnd, client);
    // The region comes in surface coordinates and the clip is set relative to the context's
    // origin. With the origin at (30,40), the area (30,40,130,90) becomes (0,0,100,50).
    g::OffsetRgn(vis, -p.x, -p.y);
    // The limit is given in the context's own coordinates, so it can be applied just after the
    // shift above.
    if (limit) {
        HRGN l = g::CreateRectRgnIndirect(limit);
        g::CombineRgn(vis, vis, l, g::RGN_AND);
        g::DeleteObject(l);
    }
    g::SetDCSystemClip(hdc, vis);
    g::DeleteObject(vis);
    g::SelectObject(hdc, fontOf(hwnd));
    {
        std::lock_guard lk(dcLock());
        dcs()[hdc] = DcRecord{hwnd};
    }
    return hdc;
}

HFONT fontOf(HWND hwnd) {
    Window* w = find(hwnd);
    if (w && w->font) return w->font;
    return static_cast<HFONT>(g::GetStockObject(g::DEFAULT_GUI_FONT));
}

// Small values stand for a system colour index plus one, which keeps 0 free to mean no brush: 16
// selects colour 15. Larger values are real brush handles.
static HBRUSH classBrush(const Window& w) {
    auto v = reinterpret_cast<uintptr_t>(w.cls->background);
    if (v == 0) return nullptr;
    if (v <= 31) return g::GetSysColorBrush(static_cast<int>(v - 1));  // COLOR_xxx + 1
    return w.cls->background;
}

// The frame is drawn from the outside inwards. Each step shrinks r, so the next part lands inside
// the last; changing a thickness here has to agree with frameInsets, which sets where the client
// area begins.
static void drawFrame(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    RECT in = frameInsets(w->style, w->exStyle);
    if (in.left == 0 && in.top == 0) return;
    HDC hdc = makeDc(hwnd, false, nullptr);
    RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    if (w->style & (WS_THICKFRAME | WS_DLGFRAME) || (w->exStyle & WS_EX_DLGMODALFRAME)) {
        RECT e = r;
        DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT | BF_ADJUST);
        // The raised edge is followed by rings one pixel wide in the face colour, two for a
        // sizable frame and one for a fixed one.
        int extra = (w->style & WS_THICKFRAME) ? 2 : 1;
        for (int i = 0; i < extra; ++i) {
            g::FrameRect(hdc, &e, g::GetSysColorBrush(g::COLOR_BTNFACE));
            e.left++, e.top++, e.right--, e.bottom--;
        }
        r = e;
    } else if (w->style & WS_BORDER) {
        g::FrameRect(hdc, &r, g::GetSysColorBrush(g::COLOR_WINDOWFRAME));
        r.left++, r.top++, r.right--, r.bottom--;
    }
    // WS_CAPTION is made of two style bits, the border and the dialog frame, so both must be
    // present; testing for any bit would give plain bordered windows a caption.
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        bool active = GetActiveWindow() == hwnd;
        RECT cap{r.left, r.top, r.right, r.top + 18};
        g::FillRect(hdc, &cap,
                    g::GetSysColorBrush(active ? g::COLOR_ACTIVECAPTION : g::COLOR_INACTIVECAPTION));
        // The font is created on the first caption drawn and shared by all later ones, so it must
        // not be deleted after use. The zeroed structure supplies the terminator after the copied
        // face name.
        static HFONT bold = [] {
            g::LOGFONTW lf{};
            lf.lfHeight = -11;
            lf.lfWeight = g::FW_BOLD;
            std::u16string face = u"Tahoma";
            std::copy(face.begin(), face.end(), lf.lfFaceName);
            return g::CreateFontIndirectW(&lf);
        }();
        g::SelectObject(hdc, bold);
        g::SetBkMode(hdc, g::TRANSPARENT);
        g::SetTextColor(hdc, g::GetSysColor(active ? g::COLOR_CAPTIONTEXT : g::COLOR_INACTIVECAPTIONTEXT));
        RECT t{cap.left + 4, cap.top, cap.right - 4, cap.bottom};
        g::DrawTextW(hdc, w->text.c_str(), -1, &t,
                     g::DT_LEFT | g::DT_VCENTER | g::DT_SINGLELINE | g::DT_NOPREFIX);
        // The sunken edge below has to start under the caption.
        r.top = cap.bottom;
    }
    if (w->exStyle & WS_EX_CLIENTEDGE)
        DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    else if (w->exStyle & WS_EX_STATICEDGE)
        DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    // Releasing also presents the root, so the frame shows without a further call.
    ReleaseDC(hwnd, hdc);
}

LRESULT defaultPaintMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = find(hwnd);
    if (!w) return 0;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty pair is not idle: BeginPaint clears the update area and sends the frame
            // and background messages, and EndPaint presents the result.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH b = classBrush(*w);
            // Without a class brush the 0 tells BeginPaint that the background is still undrawn.
            if (!b) return 0;
            RECT cr = clientRectOf(*w);
            g::FillRect(reinterpret_cast<HDC>(wParam), &cr, b);
            return 1;
        }
        case WM_NCPAINT:
            drawFrame(hwnd);
            return 0;
        case WM_NCACTIVATE:
            if (IsWindowVisible(hwnd)) drawFrame(hwnd);
            return TRUE;
        case WM_CTLCOLOREDIT:
            g::SetTextColor(reinterpret_cast<HDC>(wParam), g::GetSysColor(g::COLOR_WINDOWTEXT));
            g::SetBkColor(reinterpret_cast<HDC>(wParam), g::GetSysColor(g::COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(g::GetSysColorBrush(g::COLOR_WINDOW));
        // Everything else is treated as a colour query whose wParam is a device context, so
        // callers must pass on no other kind of message.
        default:
            g::SetTextColor(reinterpret_cast<HDC>(wParam), g::GetSysColor(g::COLOR_BTNTEXT));
            g::SetBkColor(reinterpret_cast<HDC>(wParam), g::GetSysColor(g::COLOR_BTNFACE));
            (void)lParam;
            return reinterpret_cast<LRESULT>(g::GetSysColorBrush(g::COLOR_BTNFACE));
    }
}

// Paints a window and then its children, at once and without the queue. Procedures may destroy
// windows, so the record is looked up again after each call that can run one.
static void paintOne(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || !IsWindowVisible(hwnd)) return;
    if (w->invalid) SendMessageW(hwnd, WM_PAINT, 0, 0);
    // A procedure that left the area invalid has had its turn. Clearing it keeps the same window
    // from returning as a WM_PAINT from the queue.
    if ((w = find(hwnd)) && w->invalid) ValidateRect(hwnd, nullptr);
    if (!(w = find(hwnd))) return;
    // The list is copied because a child's procedure may add or remove children during the walk.
    // It runs backwards, as the topmost child is stored first and must be painted last.
    std::vector<HWND> kids = w->children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) paintOne(*it);
}

void paintTree(HWND root) {
    paintOne(root);
}

// The window owns its shape, surface and control data. Surface pointers handed out earlier are
// invalid after this.
void releaseWindowResources(Window& w) {
    if (w.region) g::DeleteObject(w.region);
    w.region = nullptr;
    w.backing.reset();
    w.control.reset();
}

}  // namespace detail

bool regionHit(HRGN region, POINT p) {
    return g::PtInRegion(region, p.x, p.y) != 0;
}

HDC GetDC(HWND hwnd) {
    return makeDc(hwnd, true, nullptr);
}
HDC GetWindowDC(HWND hwnd) {
    return makeDc(hwnd, false, nullptr);
}

// The owner comes from the record, not from the hwnd argument. The map lock is released before
// presenting, so display code does not run under it.
int ReleaseDC(HWND hwnd, HDC hdc) {
    HWND owner = nullptr;
    {
        std::lock_guard lk(dcLock());
        auto it = dcs().find(hdc);
        if (it != dcs().end()) {
            owner = it->second.hwnd;
            dcs().erase(it);
        }
    }
    g::DeleteDC(hdc);
    if (owner && IsWindow(owner)) displayPresent(GetAncestor(owner, GA_ROOT));
    (void)hwnd;
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    Window* w = find(hwnd);
    if (!w || !ps) return nullptr;
    *ps = PAINTSTRUCT{};
    RECT cr = clientRectOf(*w);
    RECT upd = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    bool erase = w->erase;
    // The flags are cleared before any message is sent, so an invalidation made by a handler
    // survives and leads to another paint instead of being wiped here.
    w->invalid = false;
    w->erase = false;
    // The value 1 asks for the whole frame. The handler may destroy the window, hence the new
    // lookup.
    SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    if (!(w = find(hwnd))) return nullptr;
    upd.left = std::max(upd.left, cr.left);
    upd.top = std::max(upd.top, cr.top);
    upd.right = std::min(upd.right, cr.right);
    upd.bottom = std::min(upd.bottom, cr.bottom);
    // Clamping can turn the area inside out: an update from 50 to 80 in a client area 40 wide
    // gives left 50 and right 40. Such an area becomes empty, and drawing is clipped away
    // entirely.
    if (upd.right < upd.left || upd.bottom < upd.top) upd = RECT{0, 0, 0, 0};
    HDC hdc = makeDc(hwnd, true, &upd);
    ps->hdc = hdc;
    ps->rcPaint = upd;
    ps->fErase = TRUE;
    // A nonzero answer means the handler drew the background, so fErase is set to FALSE for the
    // painting code.
    if (erase)
        ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    ReleaseDC(hwnd, ps->hdc);
    return TRUE;
}

// Marks an area for repainting without drawing. The rectangle is in client coordinates and null
// means the whole client area; a null window applies the call to every top-level window.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        std::vector<HWND> tops;
        {
            std::lock_guard lk(state().lock);
            // The list is copied so that the registry lock is free again while the windows are
            // invalidated.
            tops = state().topLevel;
        }
        for (HWND t : tops) InvalidateRect(t, nullptr, erase);
        return TRUE;
    }
    Window* w = find(hwnd);
    if (!w) return FALSE;
    RECT cr = clientRectOf(*w);
    RECT r = rect ? *rect : cr;
    r.left = std::max(r.left, cr.left);
    r.top = std::max(r.top, cr.top);
    r.right = std::min(r.right, cr.right);
    r.bottom = std::min(r.bottom, cr.bottom);
    if (r.right > r.left && r.bottom > r.top) {
        // A single rectangle is kept per window, so separate areas grow into one box around them.
        w->invalidRect = w->invalid ? unite(w->invalidRect, r) : r;
        w->invalid = true;
        // The request to erase adds up: a later call without it does not cancel an earlier one.
        if (erase) w->erase = true;
    } else if (!rect) {
        w->invalid = true;  // a window with an empty client area still repaints its frame
        w->invalidRect = RECT{0, 0, 0, 0};
    }
    // Children under the area repaint too, unless the parent clips them out.
    if (!(w->style & WS_CLIPCHILDREN))
        for (HWND c : std::vector<HWND>(w->children)) {
            Window* cw = find(c);
            if (cw && (cw->style & WS_VISIBLE) && intersects(cw->rect, r)) {
                // The area moves from the parent's client coordinates to the child's. With
                // (10,10,60,60), a child at (20,30) and insets of 2, it becomes (-10,-20,40,30)
                // and then (-12,-22,38,28); the nested call trims the negative part.
                RECT cr2{r.left - cw->rect.left, r.top - cw->rect.top, r.right - cw->rect.left,
                         r.bottom - cw->rect.top};
                RECT in = frameInsets(cw->style, cw->exStyle);
                cr2.left -= in.left, cr2.right -= in.left, cr2.top -= in.top, cr2.bottom -= in.top;
                InvalidateRect(c, rect ? &cr2 : nullptr, erase);
            }
        }
    // The owner may be asleep in GetMessageW, and an invalid flag alone would not end its wait.
    wakeQueue(w->threadId);
    return TRUE;
}

// The update area is dropped whole or not at all. With (0,0,50,50) invalid, validating (0,0,50,40)
// changes nothing and the full area is still painted. Clearing it also drops a pending erase.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = find(hwnd);
    if (!w) return FALSE;
    if (!rect || (rect->left <= w->invalidRect.left && rect->top <= w->invalidRect.top &&
                  rect->right >= w->invalidRect.right && rect->bottom >= w->invalidRect.bottom)) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

// Painting happens before the call returns, and valid windows are passed over while their children
// are still visited.
BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    paintTree(hwnd);
    return TRUE;
}

// Reading the area does not validate it, so the paint message still comes.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Window* w = find(hwnd);
    if (!w) return FALSE;
    if (rect) *rect = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    return w->invalid;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    Window* w = find(hwnd);
    if (!w) return 0;
    // The window takes ownership of the region, so the caller must not delete it afterwards.
    // Setting the same handle again must not free it, and null removes the shape.
    if (w->region && w->region != region) g::DeleteObject(w->region);
    w->region = region;
    if (!(w->style & WS_CHILD)) displayWindowChanged(hwnd);
    if (redraw) {
        InvalidateRect(hwnd, nullptr, TRUE);
        // A smaller shape uncovers parts of the parent, which has to repaint them; the window's
        // rectangle is already in the parent's client coordinates.
        if (w->parent) InvalidateRect(w->parent, &w->rect, TRUE);
    }
    return 1;
}

// The shape is copied into a region the caller has already created and still owns. A window
// without a shape gives ERROR.
int GetWindowRgn(HWND hwnd, HRGN region) {
    Window* w = find(hwnd);
    if (!w || !w->region || !region) return g::ERROR;
    return g::CombineRgn(region, w->region, nullptr, g::RGN_COPY);
}

// Pending paints run first, so the surface is up to date, and window procedures may run inside
// this call. Child windows give null because they draw into their root's surface. The pointer
// still belongs to the window.
const gdi::Surface* windowSurface(HWND hwnd) {
    Window* w = find(hwnd);
    if (!w || (w->style & WS_CHILD)) return nullptr;
    paintTree(hwnd);
    return ensureBacking(hwnd);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
    Window* w = find(hwnd);
    if (!w) return false;
    HWND root = GetAncestor(hwnd, GA_ROOT);
    const g::Surface* s = windowSurface(root);
    if (!s) return false;
    // A top-level window is saved directly, with its shape if it has one. A child is cut out of
    // the root's surface below, so siblings drawn over it appear in the picture.
    if (root == hwnd) return w->region ? g::SaveSurfacePng(*s, path, w->region) : g::SaveSurfacePng(*s, path);
    RECT wr, rr;
    GetWindowRect(hwnd, &wr);
    GetWindowRect(root, &rr);
    // The difference of the screen corners is the child's place in the surface: a child at
    // (130,90) under a root at (100,50) is copied from (30,40).
    int x0 = wr.left - rr.left, y0 = wr.top - rr.top;
    int cx = wr.right - wr.left, cy = wr.bottom - wr.top;
    if (cx <= 0 || cy <= 0) return false;
    g::Surface part(cx, cy);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) part.setPixel(x, y, s->pixel(x0 + x, y0 + y));
    return g::SaveSurfacePng(part, path);
}

}  // namespace platform::user
