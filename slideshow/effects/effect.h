// CEffect, the base of every effect object, and the two generic classes: the pending effect (an entry
// whose renderer has not landed) and the forwarder to a shared picture function.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi_types.h"
#include "slideshow/effects/effect_desc.h"

namespace slidora {

using platform::ddraw::IDirectDrawSurface;

// The argument list of Render and of the shared picture functions.
using EffectRenderFn = bool (*)(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed);

class CEffect {
  public:
    CEffect() = default;
    CEffect(const CEffect&) = delete;
    CEffect& operator=(const CEffect&) = delete;

    // The incremental variant; the base draws nothing. Also known to renderers as Prepare.
    virtual bool RenderIncremental(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                   IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed);
    // A WINDING polygon region through (x0, y0), (x1, y1), (x2, y2), back to (x0, y0).
    virtual HRGN MakeTriangleRegion(int x0, int y0, int x1, int y1, int x2, int y2);
    virtual ~CEffect() = default;
    // Stores the mode flag; nothing in the engine calls it, so the flag stays false.
    virtual bool SetMode(bool mode);
    // Draws the state at `elapsed` into *output; false means nothing was drawn.
    virtual bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                        IDirectDrawSurface** output, DWORD elapsed) = 0;

    bool Prepare(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                 IDirectDrawSurface** output, DWORD elapsed) {
        return RenderIncremental(desc, first, second, output, elapsed);
    }
    HRGN MakeQuadRegion(int x0, int y0, int x1, int y1, int x2, int y2) {
        return MakeTriangleRegion(x0, y0, x1, y1, x2, y2);
    }

    int32_t stepState() const { return m_nStep; }
    bool modeFlag() const { return m_bMode; }

  protected:
    int32_t m_nStep = -1;  // reserved for the incremental variant
    bool m_bMode = false;
};

// The object of a catalogue entry whose renderer is not built yet: it draws nothing and says so.
class CEffectPending final : public CEffect {
  public:
    bool Render(tag_EffectRunDesc, IDirectDrawSurface*, IDirectDrawSurface*, IDirectDrawSurface**,
                DWORD) override {
        return false;
    }
};

// An effect whose Render hands its five arguments unchanged to a shared picture function.
template <EffectRenderFn Fn>
class ForwardingEffect : public CEffect {
  public:
    bool Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override {
        return Fn(desc, first, second, output, elapsed);
    }
};

}  // namespace slidora
