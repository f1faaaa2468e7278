// CEffect's base operations.
#include "slideshow/effects/effect.h"

#include "platform/gdi/gdi.h"

using namespace platform::gdi;

namespace slidora {

// Returns true although nothing is drawn, so Prepare succeeds for effects without an override.
bool CEffect::RenderIncremental(tag_EffectRunDesc, IDirectDrawSurface*, IDirectDrawSurface*,
                                IDirectDrawSurface**, DWORD) {
    return true;
}

HRGN CEffect::MakeTriangleRegion(int x0, int y0, int x1, int y1, int x2, int y2) {
    const POINT points[4] = {{x0, y0}, {x1, y1}, {x2, y2}, {x0, y0}};
    // The caller owns the region and must release it with DeleteObject.
    return CreatePolygonRgn(points, 4, WINDING);
}

bool CEffect::SetMode(bool mode) {
    // The result is the new flag, not the previous one.
    m_bMode = mode;
    return mode;
}

}  // namespace slidora
