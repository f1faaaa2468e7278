// Random transitions: the table of transitions they are drawn from and the seed of each drawing.
#pragma once

#include <cstdint>
#include <string_view>

#include "slideshow/effects/effect_catalog.h"

namespace SLIDESHOW {

// Holds the names a random transition is picked from and proves during compilation that each one
// is a transition of the effect catalogue. The check looks every name up by its text and tests the
// kind of the entry found, so a misspelt name or one of another kind stops the build instead of
// failing at a draw. The seed hook lets a caller make the drawing repeatable.
constexpr int kRandomTransitionCount = 59;
// The draw is an index into this table, so reordering it changes what a given seed yields. The
// count must grow with the names: too small does not compile, and too large leaves null entries
// that the check below cannot evaluate.
inline constexpr const char16_t* kRandomTransitionNames[kRandomTransitionCount] = {
    u"TSTWipe",        u"TSTDigonal",    u"TSTUnCover",  u"TSTCover",    u"TSTBoxOut",     u"TSTSweep",
    u"TSTDiamond",     u"TSTX",          u"TSTAxis",     u"TSTWindmill", u"TSTFangs",      u"TSTSpots",
    u"TSTDissolve",    u"TSTCrossHatch", u"TSTPixelate", u"TSTFade",     u"TSTNoise",      u"TSTSplash",
    u"TSTFilm Grain",  u"TSTExposure",   u"TSTSplit",    u"TSTRoll Out", u"TSTSlither",    u"TSTRift",
    u"TSTExpandMerge", u"TSTOval",       u"TSTCircle",   u"TSTStar",     u"TSTZoom",       u"TSTZoom In/Out",
    u"TSTSplashZoom",  u"TSTBlinds",     u"TSTJaws",     u"TSTCross",    u"TSTSplashMove", u"TSTPageTurn",
    u"TSTPeel",        u"TSTOil Drop",   u"TSTRoll",     u"TSTBowl",     u"TSTVortex",     u"TSTOrigami",
    u"TSTCurtain",     u"TSTSpiral",     u"TSTTwist",    u"TSTMultiply", u"TSTWave",       u"TSTStretch",
    u"TSTShake",       u"TSTFox Trot",   u"TSTDoor",     u"TSTWingOver", u"TSTRipple",     u"TSTFlames",
    u"TSTFlip",        u"TSTCube Spin",  u"TSTSquash",   u"TSTExpand",   u"TSTSqueeze",
};

namespace detail {

// A linear search by exact text, spaces and case included; -1 when the catalogue lacks the name.
constexpr int catalogIndex(std::u16string_view name) {
    for (int i = 0; i < slidora::kEffectCount; ++i)
        if (std::u16string_view(slidora::EffectCatalog[i].szName) == name) return i;
    return -1;
}

constexpr bool allRandomNamesAreTransitions() {
    for (const char16_t* name : kRandomTransitionNames) {
        const int i = catalogIndex(name);
        if (i < 0 || slidora::EffectKindOf(i) != LUMEFFECT::kTransition) return false;
    }
    return true;
}
static_assert(allRandomNamesAreTransitions(), "every random transition is a catalogue transition");

}  // namespace detail

// Where GenerateRandomTransitions takes the seed of its drawing (the platform clock's timeGetTime
// unless set; null sets it back).
using RandomSeedSource = uint32_t (*)();
void SetRandomTransitionSeedSource(RandomSeedSource source);

}  // namespace SLIDESHOW
