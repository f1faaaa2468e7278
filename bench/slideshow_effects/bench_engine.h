// The effect engine's DirectDraw object for the benchmark rows, made once for the program.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/surface_helpers.h"

inline bool EffectEngineReady() {
    static const bool ready = [] {
        platform::ddraw::IDirectDraw* dd = nullptr;
        if (platform::ddraw::DirectDrawCreate(nullptr, &dd, nullptr) != platform::ddraw::DD_OK ||
            dd->SetCooperativeLevel(nullptr, platform::ddraw::DDSCL_NORMAL) != platform::ddraw::DD_OK)
            return false;
        slidora::SetEffectDirectDraw(dd);
        return true;
    }();
    return ready;
}
