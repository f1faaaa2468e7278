// EffectInstance: one use of one effect, from the descriptor of its steps to the drawing of each step.
#pragma once

#include "slideshow/effects/effect.h"

namespace slidora {

class EffectInstance {
  public:
    explicit EffectInstance(tag_EffectRunDesc desc) { Init(desc); }
    ~EffectInstance() { Free(); }
    EffectInstance(const EffectInstance&) = delete;
    EffectInstance& operator=(const EffectInstance&) = delete;

    // Finds the name in the catalogue and creates the effect's object (none when the name is unknown).
    void Init(tag_EffectRunDesc desc);
    // One step: checks the pictures, prepares *output (except for pan/crop, which keeps its own output)
    // and renders. A total of 0 shows second (transition) or first (filter) without rendering; an elapsed
    // time above the total is rendered as the total.
    bool Apply(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output,
               DWORD elapsed);
    // Destroys the object; safe to call again.
    void Free();

    // Pan/crop pacing, off by default (the player paces by its own clock): with it, a pan/crop step takes
    // at least 5 ms, sleeping the rest.
    bool m_bPacePanCrop = false;
    int32_t m_nIndex = -1;
    tag_EffectRunDesc m_desc{};
    CEffect* m_pEffect = nullptr;  // owned
};

}  // namespace slidora
