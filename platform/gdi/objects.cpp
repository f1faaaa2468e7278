// Handle table, stock objects, brushes, pens, palettes and the generic object calls.
#include "platform/gdi/objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"

namespace platform::gdi::detail {

namespace {

// Keeps a process-wide map from handle numbers to shared drawing objects, and builds brushes,
// pens, palettes and the stock set on top of it. A creator fills in an object and passes it to
// addObject, which issues the handle; later calls resolve that handle through findObject and hold
// the shared pointer while they work. DeleteObject drops the map's reference, so an object still
// referenced elsewhere lives on until that reference goes. The stock set is built on the first
// valid GetStockObject request. One mutex guards the map, but not the fields of the objects in it.
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x10000;  // handles count up by 4 from here and are never reused
};

Table& table() {
    static Table* t = new Table();  // outlives every static destructor that may still delete objects
    return *t;
}

}  // namespace

// The first handle is 0x10000, the next 0x10004. Starting that high leaves small integers free for
// callers that pass a colour index in place of a brush.
HGDIOBJ addObject(std::shared_ptr<Object> object) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    uintptr_t h = t.next;
    t.next += 4;
    t.objects.emplace(h, std::move(object));
    return reinterpret_cast<HGDIOBJ>(h);
}

std::shared_ptr<Object> findObject(HGDIOBJ handle) {
    if (!handle) {
        return nullptr;
    }
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool removeObject(HGDIOBJ handle) {
    std::shared_ptr<Object> doomed;  // destroyed outside the lock
    auto& t = table();
    // The guard is declared after doomed and so is released before it. The mutex is not recursive:
    // an object destructor that came back to this table with the lock held would deadlock.
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
        return false;
    }
    doomed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

using namespace detail;

namespace {

HBRUSH newBrush(UINT style, COLORREF color, int hatch) {
    auto b = std::make_shared<BrushObject>();
    b->style = style;
    b->color = color & 0xFFFFFF;
    b->hatch = hatch;
    return static_cast<HBRUSH>(addObject(b));
}

HPEN newPen(int style, int width, COLORREF color) {
    auto p = std::make_shared<PenObject>();
    p->style = style;
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(addObject(p));
}

LOGFONTW stockFont(LONG height, LONG weight, BYTE pitch, const char* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfPitchAndFamily = pitch;
    // Stops after LF_FACESIZE - 1 characters, so the zeroed last element remains as the
    // terminator.
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) {
        lf.lfFaceName[i] = static_cast<WCHAR>(face[i]);
    }
    return lf;
}

HGDIOBJ makeStockFont(LONG height, LONG weight, BYTE pitch, const char* face) {
    LOGFONTW lf = stockFont(height, weight, pitch, face);
    return CreateFontIndirectW(&lf);
}

struct Stock {
    std::array<HGDIOBJ, DC_PEN + 1> objects{};
};

const Stock& stock() {
    // Initialised once, with concurrent first callers waiting. The initialiser takes the table
    // lock through addObject and findObject, so stock() must not be called with that lock held.
    static const Stock s = [] {
        Stock made;
        auto mark = [&](int index, HGDIOBJ h) {
            // The lookup result is used without a test, so h has to be a live handle. The flag is
            // what makes DeleteObject leave the object alone and LiveObjectCount skip it.
            findObject(h)->stock = true;
            made.objects[index] = h;
        };
        mark(WHITE_BRUSH, newBrush(BS_SOLID, RGB(255, 255, 255), 0));
        mark(LTGRAY_BRUSH, newBrush(BS_SOLID, RGB(192, 192, 192), 0));
        mark(GRAY_BRUSH, newBrush(BS_SOLID, RGB(128, 128, 128), 0));
        mark(DKGRAY_BRUSH, newBrush(BS_SOLID, RGB(64, 64, 64), 0));
        mark(BLACK_BRUSH, newBrush(BS_SOLID, RGB(0, 0, 0), 0));
        mark(NULL_BRUSH, newBrush(BS_NULL, 0, 0));
        mark(WHITE_PEN, newPen(PS_SOLID, 1, RGB(255, 255, 255)));
        mark(BLACK_PEN, newPen(PS_SOLID, 1, RGB(0, 0, 0)));
        mark(NULL_PEN, newPen(PS_NULL, 1, 0));
        mark(OEM_FIXED_FONT, makeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal"));
        mark(ANSI_FIXED_FONT, makeStockFont(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier"));
        mark(ANSI_VAR_FONT, makeStockFont(12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"));
        mark(SYSTEM_FONT, makeStockFont(16, FW_BOLD, VARIABLE_PITCH, "System"));
        mark(DEVICE_DEFAULT_FONT, makeStockFont(16, FW_BOLD, VARIABLE_PITCH, "System"));
        auto pal = std::make_shared<PaletteObject>();
        // Entries are written 0xRRGGBB, unlike COLORREF: 0x800000 splits into red 128, green 0,
        // blue 0. The order matters, since a position here becomes the palette index.
        static constexpr uint32_t kSystem20[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                                   0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                                   0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                                   0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        for (uint32_t c : kSystem20) {
            pal->entries.push_back(
                PALETTEENTRY{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0});
        }
        mark(DEFAULT_PALETTE, addObject(pal));
        mark(SYSTEM_FIXED_FONT, makeStockFont(16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys"));
        mark(DEFAULT_GUI_FONT, makeStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg"));
        auto dcBrush = std::make_shared<BrushObject>();
        dcBrush->dcBrush = true;
        dcBrush->color = RGB(255, 255, 255);
        mark(DC_BRUSH, addObject(dcBrush));
        auto dcPen = std::make_shared<PenObject>();
        dcPen->dcPen = true;
        mark(DC_PEN, addObject(dcPen));
        return made;
    }();
    return s;
}

}  // namespace

HGDIOBJ GetStockObject(int index) {
    // Index 9 lies inside the range but no stock object is made for it. The bounds test keeps the
    // array access within its DC_PEN + 1 slots.
    if (index < 0 || index > DC_PEN || index == 9) {
        return nullptr;
    }
    return stock().objects[index];
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return newBrush(BS_SOLID, color, 0);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        return nullptr;
    }
    return newBrush(BS_HATCHED, color, hatch);
}

// Takes a snapshot: the brush gets its own surface, so drawing into the bitmap or deleting it
// later does not change the pattern. Bitmaps without pixels are refused.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = findBitmap(bitmap);
    if (!bm || !bm->surface || bm->surface->width() == 0 || bm->surface->height() == 0) {
        return nullptr;
    }
    const Surface& src = *bm->surface;
    auto b = std::make_shared<BrushObject>();
    b->style = BS_PATTERN;
    b->pattern = std::make_shared<Surface>(src.width(), src.height(), src.format());
    // The rows below are copied as raw bytes, which for an indexed format are palette positions;
    // without the palette they would decode to other colours.
    b->pattern->palette() = src.palette();
    size_t bytes = dibStride(src.width(), bitsPerPixel(src.format()));
    for (int y = 0; y < src.height(); ++y) {
        std::memcpy(b->pattern->row(y), src.row(y), bytes);
    }
    return static_cast<HBRUSH>(addObject(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        return nullptr;
    }
    switch (brush->lbStyle) {
        case BS_SOLID:
            return CreateSolidBrush(brush->lbColor);
        case BS_NULL:
            return newBrush(BS_NULL, 0, 0);
        case BS_HATCHED:
            return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
        case BS_PATTERN:
            return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
        default:
            return nullptr;
    }
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) {
        return nullptr;
    }
    return newPen(style, width, color);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0) {
        return nullptr;
    }
    auto p = std::make_shared<PaletteObject>();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return static_cast<HPALETTE>(addObject(p));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT entries, PALETTEENTRY* out) {
    auto p = findPalette(palette);
    if (!p) {
        return 0;
    }
    if (!out) {
        return static_cast<UINT>(p->entries.size());
    }
    UINT n = 0;
    // Clips the request to what exists: with 20 entries, start 18 and a request for 5, two are
    // copied and 2 is returned. A start past the end copies nothing.
    for (UINT i = start; i < p->entries.size() && n < entries; ++i, ++n) {
        out[n] = p->entries[i];
    }
    return n;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto o = findObject(object);
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) {
        return FALSE;
    }
    // Deleting a stock object reports success and changes nothing, so its handle stays usable.
    if (o->stock) {
        return TRUE;
    }
    // A selected object stays alive in its context until it is selected out.
    return removeObject(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = findObject(object);
    return o ? o->type : 0;
}

namespace {

// A null buffer returns the size needed; otherwise at most size bytes are copied and that count is
// returned. A 10-byte request for a larger record gets its first 10 bytes, and a zero or negative
// size gives 0.
template <typename T>
int copyOut(const T& value, int size, LPVOID buffer) {
    if (!buffer) {
        return static_cast<int>(sizeof(T));
    }
    int n = std::min(size, static_cast<int>(sizeof(T)));
    if (n <= 0) {
        return 0;
    }
    std::memcpy(buffer, &value, static_cast<size_t>(n));
    return n;
}

BITMAP bitmapRecord(const BitmapObject& bm) {
    const Surface& s = *bm.surface;
    BITMAP r{};
    r.bmWidth = s.width();
    r.bmHeight = s.height();
    r.bmPlanes = 1;
    r.bmBitsPixel = static_cast<WORD>(bitsPerPixel(s.format()));
    // Pixel memory is exposed for DIB sections only; for other bitmaps bmBits stays null. Their
    // row size is counted in words: 17 pixels at 1 bit give (17 + 15) / 16 = 2 words, so 4 bytes.
    if (bm.dibSection) {
        r.bmWidthBytes = static_cast<LONG>(dibStride(s.width(), r.bmBitsPixel));
        // bmBits is to point at the lowest address of the pixel memory. With a positive biHeight
        // the rows are stored bottom-up, so that is the last row of the picture; otherwise it is
        // row 0.
        r.bmBits = const_cast<uint8_t*>(bm.header.biHeight > 0 ? s.row(s.height() - 1) : s.row(0));
    } else {
        // Device-dependent bitmaps report rows rounded to 2 bytes.
        r.bmWidthBytes = static_cast<LONG>(((s.width() * r.bmBitsPixel + 15) / 16) * 2);
    }
    return r;
}

int getObject(HGDIOBJ object, int size, LPVOID buffer, bool wide) {
    auto o = findObject(object);
    if (!o) {
        return 0;
    }
    switch (o->type) {
        case OBJ_BITMAP: {
            auto& bm = static_cast<BitmapObject&>(*o);
            // The larger DIBSECTION record is given out only when the buffer can take all of it. A
            // smaller buffer, or a null one, gets the plain BITMAP answer.
            if (bm.dibSection && buffer && size >= static_cast<int>(sizeof(DIBSECTION))) {
                DIBSECTION ds{};
                ds.dsBm = bitmapRecord(bm);
                ds.dsBmih = bm.header;
                std::memcpy(ds.dsBitfields, bm.masks, sizeof(ds.dsBitfields));
                return copyOut(ds, size, buffer);
            }
            return copyOut(bitmapRecord(bm), size, buffer);
        }
        case OBJ_PEN: {
            auto& p = static_cast<PenObject&>(*o);
            return copyOut(LOGPEN{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color}, size, buffer);
        }
        case OBJ_BRUSH: {
            auto& b = static_cast<BrushObject&>(*o);
            return copyOut(LOGBRUSH{b.style, b.color, static_cast<ULONG_PTR>(b.hatch)}, size, buffer);
        }
        case OBJ_FONT: {
            auto& f = static_cast<FontObject&>(*o);
            if (wide) {
                return copyOut(f.logFont, size, buffer);
            }
            LOGFONTA a{};
            // LOGFONTA and LOGFONTW have the same layout up to lfFaceName, so the numeric fields
            // are copied in one block and only the name needs converting.
            std::memcpy(&a, &f.logFont, offsetof(LOGFONTA, lfFaceName));
            // Characters from 0x80 up turn into '?'. The terminating zero is below 0x80 and is
            // copied as it is, so the narrow name ends where the wide one does.
            for (int i = 0; i < LF_FACESIZE; ++i) {
                a.lfFaceName[i] =
                    f.logFont.lfFaceName[i] < 0x80 ? static_cast<CHAR>(f.logFont.lfFaceName[i]) : '?';
            }
            return copyOut(a, size, buffer);
        }
        case OBJ_PAL: {
            WORD n = static_cast<WORD>(static_cast<PaletteObject&>(*o).entries.size());
            return copyOut(n, size, buffer);
        }
        default:
            return 0;
    }
}

}  // namespace

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    return getObject(object, size, buffer, true);
}
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    return getObject(object, size, buffer, false);
}

// Leaves out stock objects, so the count does not depend on whether the stock set has been built
// yet.
size_t LiveObjectCount() {
    size_t n = 0;
    auto& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [h, o] : t.objects) {
        n += o->stock ? 0 : 1;
    }
    return n;
}

}  // namespace platform::gdi
