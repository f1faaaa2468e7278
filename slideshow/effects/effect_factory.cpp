// The factory table: name -> creator for all 119 catalogue entries, in catalogue order. An effect's
// issue replaces its CEffectPending line with its class.
#include "slideshow/effects/effect_factory.h"

#include <new>

#include "slideshow/effects/cells/cell_transitions.h"
#include "slideshow/effects/cells/mask_wipe.h"
#include "slideshow/effects/cross_fade.h"
#include "slideshow/effects/curl/oil_drop.h"
#include "slideshow/effects/curl/page_turn.h"
#include "slideshow/effects/curl/peel.h"
#include "slideshow/effects/curl/roll.h"
#include "slideshow/effects/distort/flames.h"
#include "slideshow/effects/distort/shake_ripple.h"
#include "slideshow/effects/distort/wave_stretch.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/filters/geometric_filters.h"
#include "slideshow/effects/filters/hold_filters.h"
#include "slideshow/effects/filters/neighbourhood_filters.h"
#include "slideshow/effects/filters/point_filters.h"
#include "slideshow/effects/mapped/pixel_mapped.h"
#include "slideshow/effects/mixing/noise_transitions.h"
#include "slideshow/effects/pancrop/pan_crop.h"
#include "slideshow/effects/shapes/region_wipes.h"
#include "slideshow/effects/shapes/shape_wipes.h"
#include "slideshow/effects/shapes/splash_swarm.h"
#include "slideshow/effects/strips/turning_strips.h"
#include "slideshow/effects/three_d/strip_3d.h"
#include "slideshow/effects/three_d/tile_grid_3d.h"
#include "slideshow/effects/three_d/whole_picture_3d.h"
#include "slideshow/effects/wipes/rect_wipes.h"
#include "slideshow/effects/wipes/split_zoom.h"
#include "slideshow/effects/wipes/squash_shrink.h"
#include "slideshow/effects/wipes/sweeps.h"

namespace slidora {

using CEffectFade = ForwardingEffect<&AlphaBlendSurfaces>;

namespace {

// Each class gets its own plain function of one common signature, so the table can hold its
// address as a constant and no object exists until a creator is called. The caller receives the
// object as a CEffect pointer and owns it.
template <class Effect>
CEffect* make() {
    // When memory runs out the result is null instead of an exception, so whoever calls a creator
    // must be ready for a null effect.
    return new (std::nothrow) Effect();
}

// Entries are picked by position, not by name. The name is there for the compile-time comparison
// with the catalogue, which is what makes picking by position valid.
struct FactoryEntry {
    std::u16string_view name;
    EffectCreator create;
};

// IsEffectBuilt recognises an unfinished entry by comparing its creator with this address, so such
// a line in the table has to use this creator and not a function of its own.
constexpr EffectCreator kPending = &make<CEffectPending>;

// clang-format off
constexpr FactoryEntry kFactory[] = {
    {u"TSTPush", &make<CTransitionPush>},
    {u"TSTWipe", &make<CTransitionWipe>},
    {u"TSTSwap", &make<CTransitionSwap>},
    {u"TSTDigonal", &make<CTransitionDiagonal>},
    {u"TSTUnCover", &make<CTransitionUnCover>},
    {u"TSTCover", &make<CTransitionCover>},
    {u"TSTBoxOut", &make<CTransitionBoxOut>},
    {u"TSTSweep", &make<CTransitionSweep>},
    {u"TSTDiamond", &make<CTransitionDiamond>},
    {u"TSTX", &make<CTransitionX>},
    {u"TSTAxis", &make<CTransitionAxis>},
    {u"TSTWindmill", &make<CTransitionWindmill>},
    {u"TSTFangs", &make<CTransitionFangs>},
    {u"TSTFoldPaper", &make<CTransitionFoldPaper>},
    {u"TSTSpots", &make<CTransitionSpots>},
    {u"TSTDissolve", &make<CTransitionDissolve>},
    {u"TSTCrossHatch", &make<CTransitionCrossHatch>},
    {u"TSTPixelate", &make<CTransitionPixelate>},
    {u"TSTFade", &make<CEffectFade>},
    {u"TSTBrightnessPlasma", &make<CTransitionBrightnessPlasma>},
    {u"TSTNoise", &make<CTransitionNoise>},
    {u"TSTSplash", &make<CTransitionSplash>},
    {u"TSTFilm Grain", &make<CTransitionFilmGrain>},
    {u"TSTExposure", &make<CTransitionExposure>},
    {u"TSTSplit", &make<CTransitionSplit>},
    {u"TSTRoll Out", &make<CTransitionRollOut>},
    {u"TSTSlither", &make<CTransitionSlither>},
    {u"TSTRift", &make<CTransitionRift>},
    {u"TSTExpandMerge", &make<CTransitionExpandMerge>},
    {u"TSTZoom", &make<CTransitionZoom>},
    {u"TSTZoom In/Out", &make<CTransitionZoomInOut>},
    {u"TSTSplashZoom", &make<CTransitionSplashZoom>},
    {u"TSTBlinds", &make<CTransitionBlinds>},
    {u"TSTBlockBar", &make<CTransitionBlockBar>},
    {u"TSTCross", &make<CTransitionCross>},
    {u"TSTSplashMove", &make<CTransitionSplashMove>},
    {u"TSTOval", &make<CTransitionOval>},
    {u"TSTCircle", &make<CTransitionCircle>},
    {u"TSTStar", &make<CTransitionStar>},
    {u"TSTParabola", &make<CTransitionParabola>},
    {u"TSTSplashBar", &make<CTransitionSplashBar>},
    {u"TSTSwarm", &make<CTransitionSwarm>},
    {u"TSTJaws", &make<CTransitionJaws>},
    {u"TSTSemiCircle", &make<CTransitionSemiCircle>},
    {u"TSTPageTurn", &make<CEffectPageTurn>},
    {u"TSTPeel", &make<CEffectPeel>},
    {u"TSTOil Drop", &make<CEffectOilDrop>},
    {u"TSTRoll", &make<CEffectRoll>},
    {u"TSTBowl", &make<CEffectBowl>},
    {u"TSTOrigami", &make<CEffectOrigami>},
    {u"TSTVortex", &make<CEffectVortex>},
    {u"TSTCurtain", &make<CEffectCurtain>},
    {u"TSTTwist", &make<CEffectTwist>},
    {u"TSTMultiply", &make<CEffectMultiply>},
    {u"TSTWave", &make<CEffectWave>},
    {u"TSTRipple", &make<CEffectRipple>},
    {u"TSTFlames", &make<CEffectFlames>},
    {u"TSTShake", &make<CEffectShake>},
    {u"TSTStretch", &make<CEffectStretch>},
    {u"TSTFox Trot", &make<CEffectFoxTrot>},
    {u"TSTSpiral", &make<CEffectSpiral>},
    {u"TSTDoor", &make<CEffectDoor>},
    {u"TSTWingOver", &make<CEffectWingOver>},
    {u"TSTFlip", &make<CEffectFlip>},
    {u"TSTCube Spin", &make<CEffectCubeSpin>},
    {u"TSTSquash", &make<CTransitionSquash>},
    {u"TSTExpand", &make<CTransitionExpand>},
    {u"TSTSqueeze", &make<CTransitionSqueeze>},
    {u"TSTRotateIn", &make<CEffectRotateIn>},
    {u"TSTShrink", &make<CTransitionShrink>},
    {u"TSTStretchIn", &make<CTransitionStretchIn>},
    {u"TSTDomino3D", &make<CEffectDomino3D>},
    {u"TSTPerspect3D", &make<CEffectPerspect3D>},
    {u"TSTShowily3D", &make<CEffectShowily3D>},
    {u"TSTFlip3D", &make<CEffectFlip3D>},
    {u"TSTFlipHorz3D", &make<CEffectFlipHorz3D>},
    {u"TSTSplitRotate3D", &make<CEffectSplitRotate3D>},
    {u"TSTSolidFlip3D", &make<CEffectSolidFlip3D>},
    {u"TSTChain3D", &make<CEffectChain3D>},
    {u"TSTFlyOff", &make<CEffectFlyOff>},
    {u"TSTWarp", &make<CEffectWarp>},
    {u"TSTNewFlash", &make<CEffectNewFlash>},
    {u"TSTSixBar", &make<CEffectSixBar>},
    {u"TSTAlphaArtist", &make<CTransitionAlphaArtist>},
    {u"FTMosaic", &make<CFilterMosaic>},
    {u"FTNoise", &make<ForwardingEffect<&ApplyNoise>>},
    {u"FTSplash", &make<ForwardingEffect<&ApplySplash>>},
    {u"FTFilmGrain", &make<ForwardingEffect<&ApplyFilmGrain>>},
    {u"FTExposure", &make<ForwardingEffect<&ApplyExposure>>},
    {u"FTRipple", &make<CFilterRipple>},
    {u"FTShake", &make<CFilterShake>},
    {u"FTEmboss", &make<ForwardingEffect<&ApplyEmboss>>},
    {u"FTSketch", &make<ForwardingEffect<&ApplySketch>>},
    {u"FTNeon", &make<ForwardingEffect<&ApplyNeon>>},
    {u"FTSharpen", &make<ForwardingEffect<&ApplySharpen>>},
    {u"FTBlur", &make<ForwardingEffect<&ApplyBlur>>},
    {u"FTRedChannel", &make<ForwardingEffect<&ApplyRedChannel>>},
    {u"FTGreenChannel", &make<ForwardingEffect<&ApplyGreenChannel>>},
    {u"FTBlueChannel", &make<ForwardingEffect<&ApplyBlueChannel>>},
    {u"FTGrayScale", &make<ForwardingEffect<&ApplyGrayScale>>},
    {u"FTNegative", &make<ForwardingEffect<&ApplyNegative>>},
    {u"FTSolarize", &make<ForwardingEffect<&ApplySolarize>>},
    {u"FTRain Drops", &make<CFilterRainDrops>},
    {u"FTFlames", &make<CFilterFlames>},
    {u"FTLake", &make<CFilterLake>},
    {u"FTTableMirror", &make<CFilterTableMirror>},
    {u"FTWallMirror", &make<CFilterWallMirror>},
    {u"FTFlipHorzVert", &make<CFilterFlipHorzVert>},
    {u"FTFlipVert", &make<CFilterFlipVert>},
    {u"FTFlipHorz", &make<CFilterFlipHorz>},
    {u"FTRotateRight", &make<CFilterRotateRight>},
    {u"FTRotateLeft", &make<CFilterRotateLeft>},
    {u"FTCube Repeat", &make<CFilterCubeRepeat>},
    {u"FTMultiply", &make<CFilterMultiply>},
    {u"FTVertHoldTop", &make<CFilterVertHoldTop>},
    {u"FTVertHoldBottom", &make<CFilterVertHoldBottom>},
    {u"FTHorzHoldLeft", &make<CFilterHorzHoldLeft>},
    {u"FTHorzHoldRight", &make<CFilterHorzHoldRight>},
    {u"PCPanCrop", &make<CEffectPanCrop>},
};
// clang-format on

constexpr bool matchesCatalogue() {
    // The array takes its length from its initialisers, so a forgotten or surplus line shows up
    // here. The test also comes first to keep the loop below within the table.
    if (std::size(kFactory) != static_cast<size_t>(kEffectCount)) return false;
    // The view of the catalogue name ends at its terminating zero, so the padding of the fixed
    // array takes no part. Names must match exactly, including case and blanks: index 18 has to be
    // TSTFade in both tables.
    for (int i = 0; i < kEffectCount; ++i)
        if (kFactory[i].name != std::u16string_view(EffectCatalog[i].szName)) return false;
    return true;
}
// A name is looked up in the catalogue and the index found is then used in the factory. Two
// swapped lines would silently create the wrong effect, so a mismatch stops the build instead.
// Adding an effect means changing both tables at the same position, and the count with them.
static_assert(matchesCatalogue(), "the factory lists the catalogue's names in its order");

// Test replacements by index; null where the table's creator applies.
EffectCreator gOverride[kEffectCount] = {};

}  // namespace

// A replacement set for the index wins over the table. The result is null just for an index
// outside the table, which includes the -1 that FindEffectIndex returns for an unknown name, so
// callers can pass that result on unchecked.
EffectCreator EffectCreatorAt(int index) {
    if (index < 0 || index >= kEffectCount) return nullptr;
    return gOverride[index] ? gOverride[index] : kFactory[index].create;
}

// Only the fixed table is asked, so a replacement set through setEffectCreatorForTest does not
// make a pending effect count as built, nor a built one as pending. An index out of range counts
// as not built.
bool IsEffectBuilt(int index) {
    return index >= 0 && index < kEffectCount && kFactory[index].create != kPending;
}

// Connects the name in the instance's descriptor to an object: catalogue index, then creator, then
// the new effect in m_pEffect. There is no return value, so success has to be read from m_pEffect.
void CreateEffectObject(EffectInstance& instance) {
    const int index = FindEffectIndex(instance.m_desc.effect.szName);
    // An unknown name leaves m_pEffect as it was, whereas a creator that runs out of memory stores
    // null in it.
    if (EffectCreator create = EffectCreatorAt(index)) instance.m_pEffect = create();
}

// Puts back what the slot held before, which may itself be a replacement. Nested replacements of
// one effect must therefore end in reverse order: if the outer one ended first, the inner one
// would later put the outer creator back.
ScopedEffectCreator::~ScopedEffectCreator() {
    // An index of -1 marks a guard that replaced nothing, because its name was not found.
    if (index_ >= 0) gOverride[index_] = previous_;
}

// The replacement lasts as long as the returned guard, so the caller must keep it in a variable; a
// discarded result is destroyed at the end of the statement and undoes the change at once.
ScopedEffectCreator setEffectCreatorForTest(const char16_t* name, EffectCreator creator) {
    const int index = FindEffectIndex(name);
    if (index < 0) return ScopedEffectCreator(-1, nullptr);
    // The old value has to be read before the slot is overwritten, or the guard would restore the
    // new creator.
    const EffectCreator previous = gOverride[index];
    // A null creator is allowed and brings the table's own creator back into force for the life of
    // the guard.
    gOverride[index] = creator;
    return ScopedEffectCreator(index, previous);
}

}  // namespace slidora
