// Device context: target surface, coordinate mapping, clipping and the selected objects (internal).
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/objects.h"

namespace platform::gdi::detail {

struct DcState {
    std::shared_ptr<BrushObject> brush;
    std::shared_ptr<PenObject> pen;
    std::shared_ptr<FontObject> font;
    std::shared_ptr<PaletteObject> palette;
    HGDIOBJ brushHandle = nullptr;
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ paletteHandle = nullptr;
    std::optional<Region> clip;  // application clip, device coordinates
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0;
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    POINT position{0, 0};
    POINT brushOrg{0, 0};
};

struct DcObject : Object {
    DcObject(bool memory) : Object(memory ? OBJ_MEMDC : OBJ_DC) {}
    ~DcObject() override;

    Surface* surface = nullptr;            // window surface, or the selected bitmap's
    std::shared_ptr<BitmapObject> bitmap;  // memory contexts
    HGDIOBJ bitmapHandle = nullptr;
    std::unique_ptr<Surface> ownSurface;  // screen context
    bool screen = false;
    POINT origin{0, 0};                // device (0, 0) on the surface
    std::optional<Region> systemClip;  // device coordinates
    DcState state;
    std::vector<DcState> saved;
    std::vector<std::pair<int, int>> capsOverrides;  // (index, value) a page or device context answers
    std::shared_ptr<PageDevice> page;                // a printer page: no surface, pictures only

    // Logical point to surface pixel.
    int sx(int x) const { return x - state.windowOrg.x + state.viewportOrg.x + origin.x; }
    int sy(int y) const { return y - state.windowOrg.y + state.viewportOrg.y + origin.y; }
    // Logical to device (for clip calls).
    int dx(int x) const { return x - state.windowOrg.x + state.viewportOrg.x; }
    int dy(int y) const { return y - state.windowOrg.y + state.viewportOrg.y; }

    // Where drawing may touch, in surface pixels: surface bounds, system clip, application clip.
    const Region& visible();
    void invalidateClip() { visibleValid_ = false; }

  private:
    Region visible_;
    bool visibleValid_ = false;
};

std::shared_ptr<DcObject> findDc(HDC hdc);
// findDc for a call that draws pixels: null with ERROR_NOT_SUPPORTED for a page context.
std::shared_ptr<DcObject> findDrawDc(HDC hdc);

// The colour a brush gives at surface pixel (x, y) (pattern and hatch brushes repeat from the brush origin).
uint32_t brushPixel(const DcObject& dc, const BrushObject& brush, int x, int y);
bool brushIsNull(const BrushObject& brush);

}  // namespace platform::gdi::detail
