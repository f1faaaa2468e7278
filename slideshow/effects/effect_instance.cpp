// EffectInstance: Init, Apply and Free.
#include "slideshow/effects/effect_instance.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

// Turns an effect descriptor into a live effect object and draws its steps. Init looks the name up
// and has the factory store an object in m_pEffect, Apply checks and prepares the surfaces before
// handing over to that object's Render, and Free deletes it. An unknown name leaves the index at
// -1 and the pointer null, and Apply then returns false. Init overwrites the pointer without
// deleting it, so reusing an instance needs a Free first.
void EffectInstance::Init(tag_EffectRunDesc desc) {
    m_nIndex = -1;
    m_desc = desc;
    m_pEffect = nullptr;
    m_nIndex = FindEffectIndex(m_desc.effect.szName);
    if (m_nIndex != -1) CreateEffectObject(*this);
}

// Nulling the pointer lets the destructor run after an explicit Free, and makes a later Apply
// return false.
void EffectInstance::Free() {
    delete m_pEffect;
    m_pEffect = nullptr;
}

bool EffectInstance::Apply(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output,
                           DWORD elapsed) {
    if (m_nIndex == -1 || !m_pEffect) return false;
    const LUMEFFECT::tag_EFFECTTYPE kind = m_desc.effect.type;
    if (kind == LUMEFFECT::kTransition) {
        if (!first || !second) return false;
        DWORD w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        GetSurfaceInfo(first, &w1, &h1, nullptr);
        GetSurfaceInfo(second, &w2, &h2, nullptr);
        if (w1 != w2 || h1 != h2) return false;
    } else if (!first) {
        return false;
    }
    DWORD depth = 0;
    GetSurfaceInfo(first, nullptr, nullptr, &depth);
    const RECT& target = m_desc.rcTarget;
    // Widened to 64 bits first, because the difference of two extreme LONG values does not fit in
    // 32.
    const int64_t width = static_cast<int64_t>(target.right) - target.left;
    const int64_t height = static_cast<int64_t>(target.bottom) - target.top;

    if (kind != LUMEFFECT::kPanCrop) {
        if (!output) return false;
        // An empty or inverted target rectangle has no output surface to make.
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
        const DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
        DWORD ow = 0, oh = 0, od = 0;
        if (*output) GetSurfaceInfo(*output, &ow, &oh, &od);
        // A surface of the right size and depth is kept with the pixels of the previous step; the
        // fill colour is laid down just once, on a new surface.
        if (!*output || ow != w || oh != h || od != depth) {
            if (*output) ReleaseSurface(output);
            if (!CreateOffscreenSurface(output, w, h, depth)) return false;
            FillSurfaceColor(*output, w, h, depth, m_desc.crFill);
        }
        // Without a duration there is no progress to draw: the step shows where the effect ends.
        if (m_desc.dwTotal == 0) {
            IDirectDrawSurface* shown = kind == LUMEFFECT::kTransition ? second : first;
            DWORD sw = 0, sh = 0;
            GetSurfaceInfo(shown, &sw, &sh, nullptr);
            if (sw == 0 || sh == 0) return true;
            const RECT to{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
            const RECT from{0, 0, static_cast<LONG>(sw), static_cast<LONG>(sh)};
            BltSurface(*output, to, shown, from);
            return true;
        }
    }
    if (kind != LUMEFFECT::kPanCrop || !m_bPacePanCrop)
        return m_pEffect->Render(m_desc, first, second, output, std::min(elapsed, m_desc.dwTotal));
    const auto start = std::chrono::steady_clock::now();
    const bool drawn = m_pEffect->Render(m_desc, first, second, output, std::min(elapsed, m_desc.dwTotal));
    // Counted from before the drawing: a render of 3 ms sleeps about 2 ms more, one of 6 ms
    // returns at once.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(5));
    return drawn;
}

}  // namespace slidora
