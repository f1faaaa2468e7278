// Drawing objects behind the handles, and the handle table that owns them.
#pragma once

#include <memory>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"

namespace platform::gdi::detail {

class Font;

struct Object {
    explicit Object(DWORD t) : type(t) {}
    virtual ~Object() = default;
    DWORD type;
    bool stock = false;
};

struct RegionObject : Object {
    RegionObject() : Object(OBJ_REGION) {}
    Region region;
    // Unions into a region built piece by piece are kept aside while a pixel of its extents is known to
    // stay uncovered (the result is then certainly complex), and merged before any other use.
    std::vector<pixman_box32_t> pending;
    bool hasHole = false;
    int holeX = 0;
    int holeY = 0;
    void flush() {
        if (!pending.empty()) {
            region.unite(Region(pending));
            pending.clear();
        }
        hasHole = false;
    }
};

struct BrushObject : Object {
    BrushObject() : Object(OBJ_BRUSH) {}
    UINT style = BS_SOLID;
    COLORREF color = 0;
    int hatch = 0;
    bool dcBrush = false;              // DC_BRUSH: the context's brush colour
    std::shared_ptr<Surface> pattern;  // BS_PATTERN: a copy of the bitmap's pixels
};

struct PenObject : Object {
    PenObject() : Object(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct BitmapObject : Object {
    BitmapObject() : Object(OBJ_BITMAP) {}
    std::unique_ptr<Surface> surface;
    std::vector<uint8_t> dibBits;  // DIB sections: pixel memory in the DIB's own row order
    bool dibSection = false;
    BITMAPINFOHEADER header{};  // DIB sections: the header they were made from
    DWORD masks[3] = {};
    void* selectedInto = nullptr;  // the context holding it, if any
};

struct PaletteObject : Object {
    PaletteObject() : Object(OBJ_PAL) {}
    std::vector<PALETTEENTRY> entries;
};

struct FontObject : Object {
    FontObject() : Object(OBJ_FONT) {}
    LOGFONTW logFont{};
    std::shared_ptr<Font> font;
};

// Handle table: handles are never reused; lookups hold the object alive while it is used.
HGDIOBJ addObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> findObject(HGDIOBJ handle);
bool removeObject(HGDIOBJ handle);

template <typename T>
std::shared_ptr<T> find(HGDIOBJ handle, DWORD type) {
    auto object = findObject(handle);
    if (!object || object->type != type) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}
// The region with every pending union merged (callers may read or change it).
inline std::shared_ptr<RegionObject> findRegion(HRGN h) {
    auto r = find<RegionObject>(h, OBJ_REGION);
    if (r) {
        r->flush();
    }
    return r;
}
inline std::shared_ptr<BrushObject> findBrush(HBRUSH h) {
    return find<BrushObject>(h, OBJ_BRUSH);
}
inline std::shared_ptr<PenObject> findPen(HPEN h) {
    return find<PenObject>(h, OBJ_PEN);
}
inline std::shared_ptr<BitmapObject> findBitmap(HBITMAP h) {
    return find<BitmapObject>(h, OBJ_BITMAP);
}
inline std::shared_ptr<FontObject> findFont(HFONT h) {
    return find<FontObject>(h, OBJ_FONT);
}
inline std::shared_ptr<PaletteObject> findPalette(HPALETTE h) {
    return find<PaletteObject>(h, OBJ_PAL);
}

// COLORREF (0x00BBGGRR) to the pixel value of Bgra32 memory (0x00RRGGBB) and back.
constexpr uint32_t toPixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF toColorRef(uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

}  // namespace platform::gdi::detail
