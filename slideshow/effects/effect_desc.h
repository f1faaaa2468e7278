// Effect descriptors: the kinds, the record one effect use travels in, the step record every Render
// receives by value, the pan/crop block and the mode enumeration with its names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/windef.h"

namespace LUMEFFECT {

enum tag_EFFECTTYPE : int32_t {
    kFilter = 0,      // block: intensity, int32, meaningful 0..100
    kTransition = 1,  // block: mode, int32 (0 when the effect has none)
    kTitle = 2,       // block: 28 bytes, not read by the engine
    kPanCrop = 3,     // block: SLIDESHOW::PanCropParams
};

constexpr size_t kEffectNameLength = 48;  // UTF-16 code units with the terminating zero

struct tag_EffectDesc {
    char16_t szName[kEffectNameLength];
    tag_EFFECTTYPE type;
    void* pParam;  // owned by whoever owns the descriptor
};

}  // namespace LUMEFFECT

namespace SLIDESHOW {

struct PanCropParams {
    RECT rtBegin;
    RECT rtEnd;
    int32_t lBeginAngle;  // tenths of a degree
    int32_t lEndAngle;
    POINT ptBeginCenter;  // kept, not read by the renderer
    POINT ptEndCenter;
    uint8_t bSlowIn;
    uint8_t bSlowOut;
};
static_assert(sizeof(PanCropParams) == 60, "the pan/crop block is 60 bytes");
using tag_PanCropParam = PanCropParams;

}  // namespace SLIDESHOW

namespace slidora {

// One rendering step: the output is (right - left) x (bottom - top); the fill colour is what a freshly
// created output is filled with; progress is elapsed / dwTotal.
struct tag_EffectRunDesc {
    RECT rcTarget;
    LUMEFFECT::tag_EffectDesc effect;
    COLORREF crFill;
    DWORD dwTotal;
};
using tag_EffectRenderDesc = tag_EffectRunDesc;

// The player's block behind a "TSTAlphaArtist" descriptor: the 8-bit grey mask picture it made.
struct AlphaArtistMask {
    HGLOBAL hMask;
};

enum EffectMode : int32_t {
    emNone = 0,
    emLeft = 1,
    emRight,
    emTop,
    emBottom,
    emLeftTop,
    emRightTop,
    emLeftBottom,
    emRightBottom,
    emCenterUp,
    emCenterDown,
    emClockWise,
    emAntiClockWise,
    emHorizIn,
    emHorizOut,
    emVertIn,
    emVertOut,
    emExpand,
    emContract,
    emDoubleExpand,
    emDoubleContract,
    emHorizLeft,
    emHorizRight,
    emVertLeft,
    emVertRight,
    emTopSlidesLeft,
    emTopSlidesRight,
    emLeftSlidesDown,
    emLeftSlidesUp,
    emTopSlidesOut,
    emTopSlidesIn,
    emLeftSlidesOut,
    emLeftSlidesIn,
    emToLeft,
    emToRight,
    emToTop,
    emToBottom,
    emFromCenter,
    emToCenter,
};

constexpr int kModeCount = 38;
// Mode n is entry n - 1.
inline constexpr const char16_t* kModeNames[kModeCount] = {
    u"emLeft",           u"emRight",          u"emTop",          u"emBottom",       u"emLeftTop",
    u"emRightTop",       u"emLeftBottom",     u"emRightBottom",  u"emCenterUp",     u"emCenterDown",
    u"emClockWise",      u"emAntiClockWise",  u"emHorizIn",      u"emHorizOut",     u"emVertIn",
    u"emVertOut",        u"emExpand",         u"emContract",     u"emDoubleExpand", u"emDoubleContract",
    u"emHorizLeft",      u"emHorizRight",     u"emVertLeft",     u"emVertRight",    u"emTopSlidesLeft",
    u"emTopSlidesRight", u"emLeftSlidesDown", u"emLeftSlidesUp", u"emTopSlidesOut", u"emTopSlidesIn",
    u"emLeftSlidesOut",  u"emLeftSlidesIn",   u"emToLeft",       u"emToRight",      u"emToTop",
    u"emToBottom",       u"emFromCenter",     u"emToCenter",
};

}  // namespace slidora
