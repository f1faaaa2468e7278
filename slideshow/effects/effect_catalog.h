// The effect catalogue: the 119 effects by name in index order with the modes each offers, and the two
// look-ups by name.
#pragma once

#include <cstdint>
#include <string_view>

#include "slideshow/effects/effect_desc.h"

namespace slidora {

struct EffectCatalogEntry {
    char16_t szName[LUMEFFECT::kEffectNameLength];
    DWORD dwModeCount;  // 0..20
    BYTE modes[20];     // the first dwModeCount are the offered modes, the rest 0
};

constexpr int kEffectCount = 119;
constexpr int kTransitionCount = 84;  // indexes 0..83
constexpr int kFilterCount = 34;      // indexes 84..117
constexpr int kPanCropIndex = 118;

// clang-format off
inline constexpr EffectCatalogEntry EffectCatalog[kEffectCount] = {
    {u"TSTPush", 4, {1, 2, 3, 4}},
    {u"TSTWipe", 4, {1, 2, 3, 4}},
    {u"TSTSwap", 4, {33, 34, 35, 36}},
    {u"TSTDigonal", 4, {5, 6, 7, 8}},
    {u"TSTUnCover", 4, {5, 6, 7, 8}},
    {u"TSTCover", 4, {5, 6, 7, 8}},
    {u"TSTBoxOut", 2, {17, 18}},
    {u"TSTSweep", 8, {3, 4, 5, 8, 9, 10, 11, 12}},
    {u"TSTDiamond", 2, {17, 18}},
    {u"TSTX", 2, {17, 18}},
    {u"TSTAxis", 4, {21, 22, 23, 24}},
    {u"TSTWindmill", 2, {11, 12}},
    {u"TSTFangs", 4, {1, 2, 3, 4}},
    {u"TSTFoldPaper", 4, {33, 34, 35, 36}},
    {u"TSTSpots", 0, {}},
    {u"TSTDissolve", 0, {}},
    {u"TSTCrossHatch", 0, {}},
    {u"TSTPixelate", 0, {}},
    {u"TSTFade", 0, {}},
    {u"TSTBrightnessPlasma", 0, {}},
    {u"TSTNoise", 0, {}},
    {u"TSTSplash", 0, {}},
    {u"TSTFilm Grain", 0, {}},
    {u"TSTExposure", 0, {}},
    {u"TSTSplit", 4, {13, 14, 15, 16}},
    {u"TSTRoll Out", 2, {14, 16}},
    {u"TSTSlither", 4, {1, 2, 3, 4}},
    {u"TSTRift", 4, {25, 26, 27, 28}},
    {u"TSTExpandMerge", 4, {29, 30, 31, 32}},
    {u"TSTZoom", 2, {17, 18}},
    {u"TSTZoom In/Out", 0, {}},
    {u"TSTSplashZoom", 0, {}},
    {u"TSTBlinds", 4, {1, 2, 3, 4}},
    {u"TSTBlockBar", 11, {1, 2, 3, 4, 5, 6, 7, 8, 13, 15, 17}},
    {u"TSTCross", 2, {17, 18}},
    {u"TSTSplashMove", 0, {}},
    {u"TSTOval", 4, {17, 18, 19, 20}},
    {u"TSTCircle", 4, {17, 18, 19, 20}},
    {u"TSTStar", 2, {17, 18}},
    {u"TSTParabola", 4, {1, 2, 3, 4}},
    {u"TSTSplashBar", 14, {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 17, 18}},
    {u"TSTSwarm", 4, {1, 2, 3, 4}},
    {u"TSTJaws", 4, {13, 14, 15, 16}},
    {u"TSTSemiCircle", 4, {5, 6, 7, 8}},
    {u"TSTPageTurn", 4, {5, 6, 7, 8}},
    {u"TSTPeel", 5, {5, 6, 7, 8, 17}},
    {u"TSTOil Drop", 2, {17, 18}},
    {u"TSTRoll", 4, {1, 2, 3, 4}},
    {u"TSTBowl", 4, {5, 6, 7, 8}},
    {u"TSTOrigami", 2, {17, 18}},
    {u"TSTVortex", 8, {1, 2, 3, 4, 33, 34, 35, 36}},
    {u"TSTCurtain", 2, {17, 18}},
    {u"TSTTwist", 2, {13, 15}},
    {u"TSTMultiply", 0, {}},
    {u"TSTWave", 0, {}},
    {u"TSTRipple", 0, {}},
    {u"TSTFlames", 0, {}},
    {u"TSTShake", 0, {}},
    {u"TSTStretch", 0, {}},
    {u"TSTFox Trot", 2, {2, 3}},
    {u"TSTSpiral", 2, {1, 2}},
    {u"TSTDoor", 6, {1, 2, 33, 34, 37, 38}},
    {u"TSTWingOver", 0, {}},
    {u"TSTFlip", 4, {21, 22, 23, 24}},
    {u"TSTCube Spin", 4, {1, 2, 3, 4}},
    {u"TSTSquash", 2, {13, 15}},
    {u"TSTExpand", 2, {14, 16}},
    {u"TSTSqueeze", 4, {13, 14, 15, 16}},
    {u"TSTRotateIn", 4, {5, 6, 7, 8}},
    {u"TSTShrink", 5, {5, 6, 7, 8, 17}},
    {u"TSTStretchIn", 6, {33, 34, 35, 36, 13, 15}},
    {u"TSTDomino3D", 2, {1, 2}},
    {u"TSTPerspect3D", 0, {}},
    {u"TSTShowily3D", 0, {}},
    {u"TSTFlip3D", 0, {}},
    {u"TSTFlipHorz3D", 2, {1, 2}},
    {u"TSTSplitRotate3D", 2, {1, 2}},
    {u"TSTSolidFlip3D", 0, {}},
    {u"TSTChain3D", 2, {1, 2}},
    {u"TSTFlyOff", 0, {}},
    {u"TSTWarp", 0, {}},
    {u"TSTNewFlash", 0, {}},
    {u"TSTSixBar", 0, {}},
    {u"TSTAlphaArtist", 0, {}},
    {u"FTMosaic", 0, {}},
    {u"FTNoise", 0, {}},
    {u"FTSplash", 0, {}},
    {u"FTFilmGrain", 0, {}},
    {u"FTExposure", 0, {}},
    {u"FTRipple", 0, {}},
    {u"FTShake", 0, {}},
    {u"FTEmboss", 0, {}},
    {u"FTSketch", 0, {}},
    {u"FTNeon", 0, {}},
    {u"FTSharpen", 0, {}},
    {u"FTBlur", 0, {}},
    {u"FTRedChannel", 0, {}},
    {u"FTGreenChannel", 0, {}},
    {u"FTBlueChannel", 0, {}},
    {u"FTGrayScale", 0, {}},
    {u"FTNegative", 0, {}},
    {u"FTSolarize", 0, {}},
    {u"FTRain Drops", 0, {}},
    {u"FTFlames", 0, {}},
    {u"FTLake", 0, {}},
    {u"FTTableMirror", 0, {}},
    {u"FTWallMirror", 0, {}},
    {u"FTFlipHorzVert", 0, {}},
    {u"FTFlipVert", 0, {}},
    {u"FTFlipHorz", 0, {}},
    {u"FTRotateRight", 0, {}},
    {u"FTRotateLeft", 0, {}},
    {u"FTCube Repeat", 0, {}},
    {u"FTMultiply", 0, {}},
    {u"FTVertHoldTop", 0, {}},
    {u"FTVertHoldBottom", 0, {}},
    {u"FTHorzHoldLeft", 0, {}},
    {u"FTHorzHoldRight", 0, {}},
    {u"PCPanCrop", 0, {}},
};
// clang-format on

// The kind an index belongs to (transition, filter, pan/crop by position in the table).
constexpr LUMEFFECT::tag_EFFECTTYPE EffectKindOf(int index) {
    return index < kTransitionCount                  ? LUMEFFECT::kTransition
           : index < kTransitionCount + kFilterCount ? LUMEFFECT::kFilter
                                                     : LUMEFFECT::kPanCrop;
}

// Index 0..118 of the first entry whose name equals `name` exactly (case-sensitive, whole string), or -1.
// A null name is not found.
int FindEffectIndex(const char16_t* name);
// Found: the mode count goes into query.type, the address of the entry's mode bytes (read-only, inside
// the catalogue) into query.pParam, true. Not found: the query is left as it was, false.
bool GetEffectModes(LUMEFFECT::tag_EffectDesc& query);

}  // namespace slidora
