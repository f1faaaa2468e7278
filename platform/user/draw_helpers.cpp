// Rectangle arithmetic, 3-D edges, focus rectangles and icons.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::user {

namespace g = platform::gdi;

// Does rectangle arithmetic, draws edges and focus frames with small fills, and keeps the icons
// behind HICON handles. Rectangles are half-open: right and bottom lie just outside. Icon pictures
// are registered per module and id, and LoadIconW turns one into a shared handle on first use. The
// icon maps share one mutex that is not recursive, so addIcon, which takes it, must be called
// without it held.
BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT r) {
    return SetRect(r, 0, 0, 0, 0);
}
BOOL CopyRect(LPRECT dest, const RECT* src) {
    if (!dest || !src) return FALSE;
    *dest = *src;
    return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return TRUE;
}
// Each side moves, so the width changes by twice dx; negative values shrink the rectangle.
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return TRUE;
}
// Null counts as empty, and so does a rectangle whose edges are swapped.
BOOL IsRectEmpty(const RECT* r) {
    return !r || r->right <= r->left || r->bottom <= r->top;
}
BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // Spans 0..10 and 5..20 give 5..10, while 0..10 and 10..20 give 10..10, which is empty. The
    // result is built aside, so dest may be one of the inputs.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dest = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dest = r;
    return TRUE;
}
BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
    if (!dest || !a || !b) return FALSE;
    // An empty rectangle is left out, so its position cannot stretch the result.
    if (IsRectEmpty(a))
        *dest = *b;
    else if (IsRectEmpty(b))
        *dest = *a;
    else
        *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                     std::max(a->bottom, b->bottom)};
    return !IsRectEmpty(dest);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// A span of 0..10 contains 9 but not 10, so a point on the border of two adjoining rectangles
// belongs to just one.
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

static void hline(HDC hdc, int x0, int x1, int y, int color) {
    RECT r{x0, y, x1, y + 1};
    g::FillRect(hdc, &r, g::GetSysColorBrush(color));
}
static void vline(HDC hdc, int x, int y0, int y1, int color) {
    RECT r{x, y0, x + 1, y1};
    g::FillRect(hdc, &r, g::GetSysColorBrush(color));
}

// One ring of an edge: top-left colour and bottom-right colour.
static void ring(HDC hdc, RECT& r, int tl, int br, UINT flags) {
    // Bottom and right are drawn last, so the top-right and bottom-left corners take the second
    // colour.
    if (flags & BF_TOP) hline(hdc, r.left, r.right, r.top, tl);
    if (flags & BF_LEFT) vline(hdc, r.left, r.top, r.bottom, tl);
    if (flags & BF_BOTTOM) hline(hdc, r.left, r.right, r.bottom - 1, br);
    if (flags & BF_RIGHT) vline(hdc, r.right - 1, r.top, r.bottom, br);
    // Only the sides that were drawn move inwards, so the next ring lies directly inside this one.
    if (flags & BF_LEFT) r.left++;
    if (flags & BF_TOP) r.top++;
    if (flags & BF_RIGHT) r.right--;
    if (flags & BF_BOTTOM) r.bottom--;
}

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
    if (!rect) return FALSE;
    RECT r = *rect;
    // The outer ring goes first because it shrinks r for the inner one. Raised wins if both raised
    // and sunken bits are given.
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        if (edge & BDR_RAISEDOUTER)
            ring(hdc, r, g::COLOR_3DLIGHT, g::COLOR_3DDKSHADOW, flags);
        else
            ring(hdc, r, g::COLOR_3DSHADOW, g::COLOR_3DHIGHLIGHT, flags);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        if (edge & BDR_RAISEDINNER)
            ring(hdc, r, g::COLOR_3DHIGHLIGHT, g::COLOR_3DSHADOW, flags);
        else
            ring(hdc, r, g::COLOR_3DDKSHADOW, g::COLOR_3DLIGHT, flags);
    }
    // Fills what the rings left: with both rings on all four sides, 0..20 has become 2..18.
    // BF_ADJUST hands that inner rectangle back to the caller.
    if (flags & BF_MIDDLE) g::FillRect(hdc, &r, g::GetSysColorBrush(g::COLOR_BTNFACE));
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* r) {
    if (!r) return FALSE;
    // A dotted frame: every other pixel inverted.
    for (int x = r->left; x < r->right; ++x)
        if (((x - r->left) & 1) == 0) {
            RECT a{x, r->top, x + 1, r->top + 1}, b{x, r->bottom - 1, x + 1, r->bottom};
            g::InvertRect(hdc, &a);
            g::InvertRect(hdc, &b);
        }
    // The corner rows belong to the loop above; including them here would invert the corner pixels
    // twice and so undo them. Because the frame is made by inversion, drawing it a second time at
    // the same place removes it.
    for (int y = r->top + 1; y < r->bottom - 1; ++y)
        if (((y - r->top) & 1) == 0) {
            RECT a{r->left, y, r->left + 1, y + 1}, b{r->right - 1, y, r->right, y + 1};
            g::InvertRect(hdc, &a);
            g::InvertRect(hdc, &b);
        }
    return TRUE;
}

namespace {
// The pixels are stored row by row. Entries in the registered map have no surface; addIcon creates
// one for each live handle.
struct Icon {
    int width;
    int height;
    std::vector<uint32_t> argb;  // alpha 0 = transparent
    std::unique_ptr<g::Surface> surface;
};
struct IconStore {
    std::mutex lock;
    std::map<HICON, Icon> icons;
    std::map<std::pair<HINSTANCE, WORD>, Icon> registered;
    // Icons LoadIconW handed out, one a resource: shared, they live as long as the program.
    std::map<std::pair<HINSTANCE, WORD>, HICON> shared;
    // Handles are not taken out of this set when a resource is registered anew, so the replaced
    // icon still survives DestroyIcon.
    std::set<HICON> sharedHandles;
    uintptr_t next = 0x30000;
};
IconStore& icons() {
    static IconStore* s = new IconStore;
    return *s;
}
}  // namespace

static HICON addIcon(int width, int height, std::vector<uint32_t> argb) {
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    auto h = reinterpret_cast<HICON>(s.next);
    s.next += 4;
    Icon ic{width, height, std::move(argb), std::make_unique<g::Surface>(width, height)};
    // The surface gets the colour without the alpha byte; transparency is known only from argb.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ic.surface->setPixel(x, y, ic.argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
    s.icons.emplace(h, std::move(ic));
    return h;
}

HICON CreateIconFromPixels(int width, int height, const uint32_t* argb) {
    // The limit of 256 a side bounds the copy below, which leaves the caller free to release its
    // buffer.
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !argb) return nullptr;
    return addIcon(width, height, std::vector<uint32_t>(argb, argb + static_cast<size_t>(width) * height));
}

void registerIcon(HINSTANCE instance, WORD id, int width, int height, const uint32_t* argb) {
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || !argb) return;
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    s.registered[{instance, id}] =
        Icon{width, height, std::vector<uint32_t>(argb, argb + static_cast<size_t>(width) * height), nullptr};
    s.shared.erase({instance, id});  // the next load shows the new picture; handles out keep the old one
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    if (!instance) return reinterpret_cast<HICON>(static_cast<uintptr_t>(id) << 4);  // shared system icons
    std::vector<uint32_t> px;
    int w = 32, h = 32;
    IconStore& s = icons();
    {
        // The lock covers only the lookup and the copy of the pixels, since addIcon below locks
        // the same mutex.
        std::lock_guard lk(s.lock);
        if (auto loaded = s.shared.find({instance, id}); loaded != s.shared.end()) return loaded->second;
        auto it = s.registered.find({instance, id});
        if (it != s.registered.end()) {
            w = it->second.width;
            h = it->second.height;
            px = it->second.argb;
        }
    }
    // An id that was not registered still yields a handle, to a fully transparent 32 by 32 icon.
    if (px.empty()) px.assign(static_cast<size_t>(w) * h, 0);
    HICON icon = addIcon(w, h, std::move(px));
    std::lock_guard lk(s.lock);
    // Two threads loading at once: the first one stored is the one everybody gets.
    auto [at, added] = s.shared.try_emplace({instance, id}, icon);
    // The loser's icon was never handed out, so it can be erased before the winner's handle is
    // returned.
    if (!added) {
        s.icons.erase(icon);
        return at->second;
    }
    s.sharedHandles.insert(icon);
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    if (s.sharedHandles.count(icon)) return TRUE;  // a shared icon stays for its other holders
    return s.icons.erase(icon) ? TRUE : FALSE;
}

size_t liveIconCount() {
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    return s.icons.size();
}

// The lock ends with the call, so the pointer is good only until the icon is destroyed.
const g::Surface* iconSurface(HICON icon) {
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    auto it = s.icons.find(icon);
    return it == s.icons.end() ? nullptr : it->second.surface.get();
}

std::vector<uint32_t> iconPixels(HICON icon) {
    IconStore& s = icons();
    std::lock_guard lk(s.lock);
    auto it = s.icons.find(icon);
    return it == s.icons.end() ? std::vector<uint32_t>() : it->second.argb;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH background, UINT) {
    IconStore& s = icons();
    std::vector<uint32_t> px;
    int w, h;
    {
        // The pixels are copied out so that drawing runs without the lock.
        std::lock_guard lk(s.lock);
        auto it = s.icons.find(icon);
        if (it == s.icons.end()) return FALSE;
        px = it->second.argb;
        w = it->second.width;
        h = it->second.height;
    }
    // Zero or a negative size means the icon's own size, which is what DrawIcon relies on.
    if (width <= 0) width = w;
    if (height <= 0) height = h;
    if (background) {
        RECT r{x, y, x + width, y + height};
        g::FillRect(hdc, &r, background);
    }
    for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) {
            // Picks the nearest source pixel by integer division: with a 32-pixel icon drawn 16
            // wide, column 5 takes source column 10.
            uint32_t p = px[static_cast<size_t>(yy * h / height) * w + xx * w / width];
            // Alpha is a switch here, without blending: zero skips the pixel, and any other value
            // draws it opaque.
            if (p >> 24) g::SetPixel(hdc, x + xx, y + yy, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, 0);
}

}  // namespace platform::user
