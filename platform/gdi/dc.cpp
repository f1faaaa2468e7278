// Device contexts: creation, selection, attributes, mapping, clipping, saved states and capabilities.
#include "platform/gdi/dc.h"

#include <atomic>
#include <utility>

#include "platform/gdi/gdi.h"
#include "platform/win32/error.h"

namespace platform::gdi::detail {

namespace {

// Screen figures reported by GetDeviceCaps. They are shared by the whole process, so a change
// shows in existing contexts at their next query.
std::atomic<int> gScreenWidth{1024};
std::atomic<int> gScreenBitsPixel{32};
std::atomic<int> gScreenHeight{768};

// Keeps the handle next to its object, so a new context can be given both without a lookup.
struct DefaultBitmap {
    HBITMAP handle;
    std::shared_ptr<BitmapObject> object;
};

// The 1x1 monochrome bitmap every new memory context starts with.
const DefaultBitmap& defaultBitmap() {
    // Built once, on first use; the language guarantees this even when several threads arrive
    // together.
    static const DefaultBitmap b = [] {
        auto o = std::make_shared<BitmapObject>();
        o->surface = std::make_unique<Surface>(1, 1, PixelFormat::Indexed1);
        // The stock mark lets this one bitmap sit in many contexts at once: SelectObject skips the
        // single-owner test for it and records no owner.
        o->stock = true;
        return DefaultBitmap{static_cast<HBITMAP>(addObject(o)), o};
    }();
    return b;
}

// Each selected tool is kept twice: the handle is what callers get back, and the shared pointer
// keeps the object alive and spares a lookup. Code that changes one must change the other.
void initState(DcState& s) {
    s.brushHandle = GetStockObject(WHITE_BRUSH);
    s.brush = findBrush(static_cast<HBRUSH>(s.brushHandle));
    s.penHandle = GetStockObject(BLACK_PEN);
    s.pen = findPen(static_cast<HPEN>(s.penHandle));
    s.fontHandle = GetStockObject(SYSTEM_FONT);
    s.font = findFont(static_cast<HFONT>(s.fontHandle));
    s.paletteHandle = GetStockObject(DEFAULT_PALETTE);
    s.palette = findPalette(static_cast<HPALETTE>(s.paletteHandle));
}

// Common last step of the creation functions. The defaults are in place before the handle exists,
// so a context cannot be looked up half initialised.
HDC newDc(std::shared_ptr<DcObject> dc) {
    initState(dc->state);
    return static_cast<HDC>(addObject(std::move(dc)));
}

}  // namespace

// The bitmap may outlive the context. Clearing its back pointer avoids a dangling address and lets
// the bitmap be selected into another context.
DcObject::~DcObject() {
    if (bitmap) {
        bitmap->selectedInto = nullptr;
    }
}

// Returns the drawable area in surface coordinates: the surface rectangle cut by the system clip
// and then by the application clip. The result is cached, so whatever changes the surface, the
// origin or either clip must call invalidateClip. The reference points into the context and is
// valid only as long as that lives.
const Region& DcObject::visible() {
    if (!visibleValid_) {
        int w = surface ? surface->width() : 0;
        int h = surface ? surface->height() : 0;
        visible_.set(0, 0, w, h);
        if (systemClip) {
            // Clips are stored relative to the origin, so a copy is shifted and the stored one
            // stays as it is. With the origin at x = 10, a clip from 0 to 50 covers surface
            // columns 10 to 60.
            Region r = *systemClip;
            r.offset(origin.x, origin.y);
            visible_.intersect(r);
        }
        if (state.clip) {
            Region r = *state.clip;
            r.offset(origin.x, origin.y);
            visible_.intersect(r);
        }
        visibleValid_ = true;
    }
    return visible_;
}

// The type test makes the downcast valid: a brush or bitmap handle passed as a context gives null
// instead of a misread object.
std::shared_ptr<DcObject> findDc(HDC hdc) {
    auto o = findObject(hdc);
    if (!o || (o->type != OBJ_DC && o->type != OBJ_MEMDC)) {
        return nullptr;
    }
    return std::static_pointer_cast<DcObject>(o);
}

// For operations that need a surface to draw on. A page context is turned away with
// ERROR_NOT_SUPPORTED; functions that can serve pages call findDc instead.
std::shared_ptr<DcObject> findDrawDc(HDC hdc) {
    auto dc = findDc(hdc);
    if (dc && dc->page) {
        win32::SetLastError(win32::ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return dc;
}

bool brushIsNull(const BrushObject& brush) {
    return brush.style == BS_NULL;
}

namespace {

// Tells whether a pixel of the 8x8 hatch cell belongs to a line. Both coordinates must already be
// wrapped to 0..7. As y grows downwards, x == y falls from left to right and x == 7 - y rises.
bool hatchBit(int hatch, int x, int y) {
    switch (hatch) {
        case HS_HORIZONTAL:
            return y == 0;
        case HS_VERTICAL:
            return x == 0;
        case HS_FDIAGONAL:
            return x == y;
        case HS_BDIAGONAL:
            return x == 7 - y;
        case HS_CROSS:
            return x == 0 || y == 0;
        case HS_DIAGCROSS:
            return x == y || x == 7 - y;
        default:
            return false;
    }
}

// The C++ remainder takes the sign of the dividend, so negative positions need a correction: -3 %
// 8 is -3, which becomes 5. Patterns thus continue evenly to the left of and above their origin. n
// must be positive.
int wrap(int v, int n) {
    int m = v % n;
    return m < 0 ? m + n : m;
}

}  // namespace

// Gives the colour of a brush at one surface pixel. The position matters only for hatches and
// patterns, but the context also supplies the text, background and context-brush colours, so the
// same brush can look different in two contexts.
uint32_t brushPixel(const DcObject& dc, const BrushObject& brush, int x, int y) {
    if (brush.dcBrush) {
        return toPixel(dc.state.dcBrushColor);
    }
    // Patterns are anchored to the context's origin plus the brush origin, not to the surface.
    // With an origin of 10 and a brush origin of 2, surface column 12 shows pattern column 0.
    int px = x - dc.origin.x - dc.state.brushOrg.x;
    int py = y - dc.origin.y - dc.state.brushOrg.y;
    switch (brush.style) {
        case BS_HATCHED:
            return hatchBit(brush.hatch, wrap(px, 8), wrap(py, 8)) ? toPixel(brush.color)
                                                                   : toPixel(dc.state.bkColor);
        case BS_PATTERN: {
            const Surface& p = *brush.pattern;
            int ix = wrap(px, p.width());
            int iy = wrap(py, p.height());
            if (p.format() == PixelFormat::Indexed1) {
                // Monochrome patterns take the context's colours: 0 bits text, 1 bits background.
                return p.pixel(ix, iy) == 0 ? toPixel(dc.state.textColor) : toPixel(dc.state.bkColor);
            }
            return p.pixel(ix, iy);
        }
        default:
            return toPixel(brush.color);
    }
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

using namespace detail;

// The argument is ignored. Until another bitmap is selected, CreateCompatibleBitmap on the new
// context makes monochrome bitmaps, because it looks at the 1x1 default held here.
HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<DcObject>(true);
    const auto& def = defaultBitmap();
    dc->bitmap = def.object;
    dc->bitmapHandle = def.handle;
    dc->surface = def.object->surface.get();
    return newDc(std::move(dc));
}

// The surface is borrowed, not owned, so it has to outlive the context.
HDC CreateSurfaceDC(Surface* surface) {
    if (!surface) {
        return nullptr;
    }
    auto dc = std::make_shared<DcObject>(false);
    dc->surface = surface;
    return newDc(std::move(dc));
}

// Drawing goes to a private 1x1 surface that the context owns. The size it reports comes from the
// screen figures or an override, not from that surface.
HDC CreateScreenDC() {
    auto dc = std::make_shared<DcObject>(false);
    dc->screen = true;
    dc->ownSurface = std::make_unique<Surface>(1, 1);
    dc->surface = dc->ownSurface.get();
    return newDc(std::move(dc));
}

// The context test keeps this call from removing another kind of object. Code still holding a
// shared pointer keeps the context alive until it lets go.
BOOL DeleteDC(HDC hdc) {
    if (!findDc(hdc)) {
        return FALSE;
    }
    return removeObject(hdc) ? TRUE : FALSE;
}

// Both clips are stored relative to the origin, so moving it shifts them on the surface and the
// cached region has to be rebuilt.
BOOL SetDCOrigin(HDC hdc, int x, int y) {
    auto dc = findDc(hdc);
    if (!dc) {
        return FALSE;
    }
    dc->origin = POINT{x, y};
    dc->invalidateClip();
    return TRUE;
}

BOOL GetDCOrgEx(HDC hdc, POINT* origin) {
    auto dc = findDc(hdc);
    if (!dc || !origin) {
        return FALSE;
    }
    *origin = dc->origin;
    return TRUE;
}

// A null region lifts the system clip, while a handle that is not a region fails and leaves the
// current one in force.
BOOL SetDCSystemClip(HDC hdc, HRGN region) {
    auto dc = findDc(hdc);
    if (!dc) {
        return FALSE;
    }
    if (!region) {
        dc->systemClip.reset();
    } else {
        auto r = findRegion(region);
        if (!r) {
            return FALSE;
        }
        // The context keeps its own region value, so the caller may change or delete the handle
        // afterwards.
        dc->systemClip = r->region;
    }
    dc->invalidateClip();
    return TRUE;
}

Surface* GetDCSurface(HDC hdc) {
    auto dc = findDc(hdc);
    return dc ? dc->surface : nullptr;
}

// Pushes a copy of the state and returns the new depth, which RestoreDC accepts as a positive
// level. The origin, system clip and selected bitmap lie outside that state and are not saved.
int SaveDC(HDC hdc) {
    auto dc = findDc(hdc);
    if (!dc) {
        return 0;
    }
    dc->saved.push_back(dc->state);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    auto dc = findDc(hdc);
    if (!dc) {
        return FALSE;
    }
    int n = static_cast<int>(dc->saved.size());
    // With three saved states, -1 and 3 both give index 2, the latest, and 1 gives index 0. Zero
    // becomes -1 and is refused by the range test.
    int index = saved < 0 ? n + saved : saved - 1;  // negative: relative to the latest
    if (index < 0 || index >= n) {
        return FALSE;
    }
    dc->state = dc->saved[static_cast<size_t>(index)];
    // The restored level and those saved after it are dropped, so each can be restored only once.
    dc->saved.resize(static_cast<size_t>(index));
    // The application clip is part of the restored state, so the cached region may no longer
    // match.
    dc->invalidateClip();
    return TRUE;
}

void SetScreenSize(int width, int height) {
    gScreenWidth = width;
    gScreenHeight = height;
}

void SetScreenBitsPixel(int bits) {
    gScreenBitsPixel = bits;
}

// Keeps at most one entry per index: a second call for the same index replaces the value. Contexts
// with a page device do not consult this list.
BOOL SetDeviceCapsOverride(HDC hdc, int index, int value) {
    auto dc = findDc(hdc);
    if (!dc) {
        return FALSE;
    }
    for (auto& [i, v] : dc->capsOverrides) {
        if (i == index) {
            v = value;
            return TRUE;
        }
    }
    dc->capsOverrides.emplace_back(index, value);
    return TRUE;
}

// The context shares ownership of the device, so the device lives at least as long as the context.
// Calls that go through findDrawDc refuse such a context.
HDC CreatePageDC(std::shared_ptr<PageDevice> device) {
    if (!device) {
        return nullptr;
    }
    auto dc = std::make_shared<DcObject>(false);
    dc->page = std::move(device);
    return newDc(std::move(dc));
}

// The pointer is borrowed; the context's own reference keeps the device alive.
PageDevice* GetDCPageDevice(HDC hdc) {
    auto dc = findDc(hdc);
    return dc ? dc->page.get() : nullptr;
}

// Answers come from the page device if there is one, then from an override, and only then from the
// shared screen figures. An unknown context and an unlisted index both return 0.
int GetDeviceCaps(HDC hdc, int index) {
    auto dc = findDc(hdc);
    if (!dc) {
        return 0;
    }
    if (dc->page) {
        return dc->page->DeviceCaps(index);
    }
    for (const auto& [i, v] : dc->capsOverrides) {
        if (i == index) {
            return v;
        }
    }
    int w = gScreenWidth;
    int h = gScreenHeight;
    switch (index) {
        case DRIVERVERSION:
            return 0x4000;
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case HORZSIZE:
            // 254 / 960 is 25.4 mm per inch over 96 dots. A width of 1024 gives 270 after integer
            // division. LOGPIXELSX must keep reporting the same 96, or size and resolution would
            // disagree.
            return w * 254 / 960;  // millimetres at 96 dots per inch
        case VERTSIZE:
            return h * 254 / 960;
        case HORZRES:
        case DESKTOPHORZRES:
            return w;
        case VERTRES:
        case DESKTOPVERTRES:
            return h;
        case BITSPIXEL:
            return gScreenBitsPixel;
        case PLANES:
            return 1;
        case NUMBRUSHES:
        case NUMPENS:
        case NUMCOLORS:
            return -1;
        case NUMFONTS:
            return 0;
        case RASTERCAPS:
            return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case SIZEPALETTE:
        case NUMRESERVED:
            return 0;
        case COLORRES:
            return 24;
        case VREFRESH:
            return 60;
        case PHYSICALWIDTH:
        case PHYSICALHEIGHT:
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY:
            return 0;  // not a printer
        default:
            return 0;
    }
}

// Replaces the current object of the same kind and returns the previous handle, which callers keep
// to put it back later. Null means nothing was changed. Palettes are not accepted here; they go
// through SelectPalette.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = findDc(hdc);
    auto o = findObject(object);
    if (!dc || !o) {
        return nullptr;
    }
    DcState& s = dc->state;
    HGDIOBJ previous = nullptr;
    switch (o->type) {
        case OBJ_BRUSH:
            previous = s.brushHandle;
            s.brushHandle = object;
            s.brush = std::static_pointer_cast<BrushObject>(o);
            return previous;
        case OBJ_PEN:
            previous = s.penHandle;
            s.penHandle = object;
            s.pen = std::static_pointer_cast<PenObject>(o);
            return previous;
        case OBJ_FONT:
            previous = s.fontHandle;
            s.fontHandle = object;
            s.font = std::static_pointer_cast<FontObject>(o);
            return previous;
        case OBJ_REGION:
            // A region has no previous handle to give back, so the result is the clip's kind cast
            // to a handle. Callers must not treat it as an object.
            return reinterpret_cast<HGDIOBJ>(
                static_cast<intptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(object))));
        case OBJ_BITMAP: {
            // Only a memory context takes a bitmap; the others keep the surface they were created
            // with.
            if (o->type != OBJ_BITMAP || dc->type != OBJ_MEMDC) {
                return nullptr;
            }
            auto bm = std::static_pointer_cast<BitmapObject>(o);
            // Selecting a bitmap again into the context that already holds it is allowed, and
            // stock bitmaps are exempt.
            if (bm->selectedInto && bm->selectedInto != dc.get() && !bm->stock) {
                return nullptr;  // a bitmap is selected into one context at a time
            }
            previous = dc->bitmapHandle;
            // The old owner is cleared before the new one is recorded. In the reverse order,
            // reselecting the same bitmap would leave it marked as free.
            if (dc->bitmap) {
                dc->bitmap->selectedInto = nullptr;
            }
            dc->bitmap = bm;
            dc->bitmapHandle = object;
            if (!bm->stock) {
                bm->selectedInto = dc.get();
            }
            // The drawing surface must follow the bitmap, and the cached region depends on the
            // surface's size, so the cache is dropped below.
            dc->surface = bm->surface.get();
            dc->state.clip.reset();  // a new bitmap starts without an application clip
            dc->invalidateClip();
            return previous;
        }
        default:
            return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = findDc(hdc);
    if (!dc) {
        return nullptr;
    }
    switch (type) {
        case OBJ_BRUSH:
            return dc->state.brushHandle;
        case OBJ_PEN:
            return dc->state.penHandle;
        case OBJ_FONT:
            return dc->state.fontHandle;
        case OBJ_PAL:
            return dc->state.paletteHandle;
        case OBJ_BITMAP:
            return dc->bitmapHandle;
        default:
            return nullptr;
    }
}

// The third argument is ignored. An invalid palette handle returns null and leaves the selection
// alone; otherwise handle and object are replaced together.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
    auto dc = findDc(hdc);
    auto p = findPalette(palette);
    if (!dc || !p) {
        return nullptr;
    }
    HGDIOBJ previous = dc->state.paletteHandle;
    dc->state.paletteHandle = palette;
    dc->state.palette = p;
    return static_cast<HPALETTE>(previous);
}

// There is no hardware palette to map to, so a valid context reports 0 changed entries, and an
// unknown one gives the error value.
UINT RealizePalette(HDC hdc) {
    return findDc(hdc) ? 0 : static_cast<UINT>(-1);
}

namespace {

// Shared lookup for the attribute functions below, getters as well as setters. The accessor runs
// only on a valid context; otherwise the caller's failure value is returned, which differs because
// 0 is a legal result for some attributes.
template <typename T, typename F>
T swapAttribute(HDC hdc, T failure, F&& access) {
    auto dc = findDc(hdc);
    if (!dc) {
        return failure;
    }
    return access(*dc);
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    // The mask keeps the three colour bytes and drops the high byte, so a stored colour can never
    // equal CLR_INVALID, the failure value. std::exchange returns the old colour as it stores the
    // new one.
    return swapAttribute(hdc, CLR_INVALID,
                         [&](DcObject& dc) { return std::exchange(dc.state.textColor, color & 0xFFFFFF); });
}
COLORREF GetTextColor(HDC hdc) {
    return swapAttribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.textColor; });
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return swapAttribute(hdc, CLR_INVALID,
                         [&](DcObject& dc) { return std::exchange(dc.state.bkColor, color & 0xFFFFFF); });
}
COLORREF GetBkColor(HDC hdc) {
    return swapAttribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.bkColor; });
}
int SetBkMode(HDC hdc, int mode) {
    // An invalid mode returns 0 and changes nothing, the same answer as for an unknown context.
    if (mode != TRANSPARENT && mode != OPAQUE) {
        return 0;
    }
    return swapAttribute(hdc, 0, [&](DcObject& dc) { return std::exchange(dc.state.bkMode, mode); });
}
int GetBkMode(HDC hdc) {
    return swapAttribute(hdc, 0, [](DcObject& dc) { return dc.state.bkMode; });
}
UINT SetTextAlign(HDC hdc, UINT align) {
    // Failure is -1 here because 0 is a real alignment, left and top.
    return swapAttribute(hdc, static_cast<UINT>(-1),
                         [&](DcObject& dc) { return std::exchange(dc.state.textAlign, align); });
}
UINT GetTextAlign(HDC hdc) {
    return swapAttribute(hdc, static_cast<UINT>(-1), [](DcObject& dc) { return dc.state.textAlign; });
}
int SetStretchBltMode(HDC hdc, int mode) {
    // The valid modes are consecutive numbers, so testing the two ends is enough.
    if (mode < BLACKONWHITE || mode > HALFTONE) {
        return 0;
    }
    return swapAttribute(hdc, 0, [&](DcObject& dc) { return std::exchange(dc.state.stretchMode, mode); });
}
int GetStretchBltMode(HDC hdc) {
    return swapAttribute(hdc, 0, [](DcObject& dc) { return dc.state.stretchMode; });
}
int SetROP2(HDC hdc, int rop2) {
    // The sixteen binary raster operations run from 1 to 16 without gaps, which leaves 0 free to
    // signal failure.
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
        return 0;
    }
    return swapAttribute(hdc, 0, [&](DcObject& dc) { return std::exchange(dc.state.rop2, rop2); });
}
int GetROP2(HDC hdc) {
    return swapAttribute(hdc, 0, [](DcObject& dc) { return dc.state.rop2; });
}
int SetPolyFillMode(HDC hdc, int mode) {
    if (mode != ALTERNATE && mode != WINDING) {
        return 0;
    }
    return swapAttribute(hdc, 0, [&](DcObject& dc) { return std::exchange(dc.state.polyFillMode, mode); });
}
int GetPolyFillMode(HDC hdc) {
    return swapAttribute(hdc, 0, [](DcObject& dc) { return dc.state.polyFillMode; });
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
    return swapAttribute(hdc, CLR_INVALID, [&](DcObject& dc) {
        return std::exchange(dc.state.dcBrushColor, color & 0xFFFFFF);
    });
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
    return swapAttribute(hdc, CLR_INVALID,
                         [&](DcObject& dc) { return std::exchange(dc.state.dcPenColor, color & 0xFFFFFF); });
}

namespace {

// Serves the point attributes through a pointer to member. With `relative` set, x and y are added
// to the current point: (5, 5) moved by (3, -2) becomes (8, 3).
BOOL setPoint(HDC hdc, POINT DcState::*member, int x, int y, POINT* previous, bool relative) {
    auto dc = findDc(hdc);
    if (!dc) {
        return FALSE;
    }
    POINT& p = dc->state.*member;
    // The old value is handed out before it is overwritten; `previous` may be null.
    if (previous) {
        *previous = p;
    }
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}

BOOL getPoint(HDC hdc, POINT DcState::*member, POINT* out) {
    auto dc = findDc(hdc);
    if (!dc || !out) {
        return FALSE;
    }
    *out = dc->state.*member;
    return TRUE;
}

}  // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* previous) {
    // The cached region stays valid: clips are kept in device coordinates, so moving the viewport
    // changes where later drawing lands but not what is clipped.
    return setPoint(hdc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC hdc, POINT* origin) {
    return getPoint(hdc, &DcState::viewportOrg, origin);
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* previous) {
    return setPoint(hdc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* previous) {
    return setPoint(hdc, &DcState::windowOrg, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC hdc, POINT* origin) {
    return getPoint(hdc, &DcState::windowOrg, origin);
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, POINT* previous) {
    return setPoint(hdc, &DcState::brushOrg, x, y, previous, false);
}
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    return setPoint(hdc, &DcState::position, x, y, previous, false);
}
BOOL GetCurrentPositionEx(HDC hdc, POINT* position) {
    return getPoint(hdc, &DcState::position, position);
}

// ---- Clipping ----

int SelectClipRgn(HDC hdc, HRGN region) {
    // Passing null here removes the application clip, because copy mode is the one mode that
    // accepts a null region.
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

// Combines a region, in device coordinates, with the application clip and returns the kind of the
// resulting visible region. The system clip is left alone. On error the clip keeps its former
// value.
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
    auto dc = findDc(hdc);
    if (!dc) {
        return ERROR;
    }
    auto r = findRegion(region);
    if (!r) {
        // A null handle is told apart from a bad one: a non-null handle that is not a region is an
        // error in every mode.
        if (region || mode != RGN_COPY) {
            return ERROR;
        }
        dc->state.clip.reset();  // a null region removes the application clip
    } else if (mode == RGN_COPY || !dc->state.clip) {
        // With no clip to combine with, these four modes all take a copy of the region itself.
        if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR || mode == RGN_XOR) {
            dc->state.clip = r->region;
        } else if (mode == RGN_DIFF) {
            // Without a clip, the whole surface less the region.
            int w = dc->surface ? dc->surface->width() : 0;
            int h = dc->surface ? dc->surface->height() : 0;
            // The surface rectangle in clip coordinates, which start at the origin. For a 100x80
            // surface with the origin at (10, 20) it is (-10, -20, 90, 60), and visible() later
            // shifts it back to (0, 0, 100, 80).
            Region all(-dc->origin.x, -dc->origin.y, w - dc->origin.x, h - dc->origin.y);
            all.subtract(r->region);
            dc->state.clip = all;
        } else {
            return ERROR;
        }
    } else {
        Region& c = *dc->state.clip;
        switch (mode) {
            case RGN_AND:
                c.intersect(r->region);
                break;
            case RGN_OR:
                c.unite(r->region);
                break;
            case RGN_XOR:
                c.exclusiveOr(r->region);
                break;
            case RGN_DIFF:
                c.subtract(r->region);
                break;
            default:
                return ERROR;
        }
    }
    dc->invalidateClip();
    // The kind describes what can really be drawn on, so a large clip lying wholly off the surface
    // counts as empty.
    return dc->visible().kind();
}

// Reports the bounding box of the visible region. Surface and system clip are included, so the box
// can be smaller than the clip the application set.
int GetClipBox(HDC hdc, RECT* box) {
    auto dc = findDc(hdc);
    if (!dc || !box) {
        return ERROR;
    }
    const Region& v = dc->visible();
    RECT b = v.box();
    // An empty region's box is passed on unshifted, as the conversion would only give it a
    // misleading position.
    if (!v.empty()) {
        // Back to logical coordinates.
        int ox = dc->sx(0);
        int oy = dc->sy(0);
        b = RECT{b.left - ox, b.top - oy, b.right - ox, b.bottom - oy};
    }
    *box = b;
    return v.kind();
}

// Returns 1 and copies the application clip into the caller's region, 0 if there is none, in which
// case the region is untouched, or -1 on a bad handle. The copy is in device coordinates and
// leaves out the system clip.
int GetClipRgn(HDC hdc, HRGN region) {
    auto dc = findDc(hdc);
    auto r = findRegion(region);
    if (!dc || !r) {
        return -1;
    }
    if (!dc->state.clip) {
        return 0;
    }
    r->region = *dc->state.clip;
    return 1;
}

namespace {

int clipWithRect(HDC hdc, int left, int top, int right, int bottom, bool exclude) {
    auto dc = findDc(hdc);
    if (!dc) {
        return ERROR;
    }
    // Logical corners become device coordinates, the system the clip is stored in. The surface
    // origin is left out here because visible() adds it.
    Region rect(dc->dx(left), dc->dy(top), dc->dx(right), dc->dy(bottom));
    if (!dc->state.clip) {
        int w = dc->surface ? dc->surface->width() : 0;
        int h = dc->surface ? dc->surface->height() : 0;
        // Intersecting or excluding needs something to start from, so without a clip the whole
        // surface is used, expressed relative to the origin.
        dc->state.clip = Region(-dc->origin.x, -dc->origin.y, w - dc->origin.x, h - dc->origin.y);
        if (dc->systemClip) {
            dc->state.clip->intersect(*dc->systemClip);
        }
    }
    if (exclude) {
        dc->state.clip->subtract(rect);
    } else {
        dc->state.clip->intersect(rect);
    }
    dc->invalidateClip();
    return dc->visible().kind();
}

}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return clipWithRect(hdc, left, top, right, bottom, false);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return clipWithRect(hdc, left, top, right, bottom, true);
}

// Moves the application clip by device units. Without one there is nothing to move, and the call
// just reports the present visible region.
int OffsetClipRgn(HDC hdc, int dx, int dy) {
    auto dc = findDc(hdc);
    if (!dc) {
        return ERROR;
    }
    if (dc->state.clip) {
        dc->state.clip->offset(dx, dy);
        dc->invalidateClip();
    }
    return dc->visible().kind();
}

BOOL PtVisible(HDC hdc, int x, int y) {
    auto dc = findDc(hdc);
    // The point is converted to surface coordinates because visible() is expressed in them. An
    // unknown context yields FALSE.
    return dc && dc->visible().contains(dc->sx(x), dc->sy(y)) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    auto dc = findDc(hdc);
    if (!dc || !rect) {
        return FALSE;
    }
    // A rectangle counts as visible when at least part of it overlaps the visible region; the
    // intersection is made in a local region, so the cached one is not altered.
    Region r(dc->sx(rect->left), dc->sy(rect->top), dc->sx(rect->right), dc->sy(rect->bottom));
    r.intersect(dc->visible());
    return r.empty() ? FALSE : TRUE;
}

}  // namespace platform::gdi
