// Golden sheets: one instance of each built effect through the 25 fps steps of a 2400 ms run on pictures
// made by code (flat fields, one-pixel lines, fixed-font glyphs), seed 1 and a fixed virtual clock.
// Frames 0, 1080 and 2400 of each mode (or intensity 0, 50, 100) are the tiles of one row of
// golden/<index>.png (the effect's catalogue index in three digits, so that a file name never depends on
// how an effect is spelt); 24- and 32-bit runs must both equal it in colour bytes. A mismatch writes the
// actual sheet and a diff, named after the effect, to golden-out/ in the working folder;
// KV_REWRITE_GOLDEN=1 rewrites the sheets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "effect_steps.h"
#include "platform/gdi/gdi.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/clock.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;
using namespace platform::gdi;
using namespace platform::ddraw;

namespace {

constexpr int kTileWidth = 96, kTileHeight = 72;
constexpr DWORD kTotal = 2400, kFrameStep = 40;
constexpr DWORD kFrames[] = {0, 1080, 2400};
// The virtual clock every golden run reads (one hour after the clock's start, in 100-ns units).
constexpr LONGLONG kGoldenClock = 3600LL * 10000000LL;

// The effects with sheets, in catalogue spelling.
const char16_t* const kGoldenEffects[] = {
    u"FTMosaic",
    u"FTNoise",
    u"FTSplash",
    u"FTFilmGrain",
    u"FTExposure",
    u"FTEmboss",
    u"FTSketch",
    u"FTNeon",
    u"FTSharpen",
    u"FTBlur",
    u"FTRedChannel",
    u"FTGreenChannel",
    u"FTBlueChannel",
    u"FTGrayScale",
    u"FTNegative",
    u"FTSolarize",
    u"FTLake",
    u"FTTableMirror",
    u"FTWallMirror",
    u"FTFlipHorzVert",
    u"FTFlipVert",
    u"FTFlipHorz",
    u"FTRotateRight",
    u"FTRotateLeft",
    u"FTCube Repeat",
    u"FTMultiply",
    u"FTVertHoldTop",
    u"FTVertHoldBottom",
    u"FTHorzHoldLeft",
    u"FTHorzHoldRight",
    u"TSTBrightnessPlasma",
    u"TSTDissolve",
    u"TSTNoise",
    u"TSTSplash",
    u"TSTFilm Grain",
    u"TSTExposure",
    u"TSTCrossHatch",
    u"TSTPixelate",
    u"TSTSpots",
    u"TSTAlphaArtist",
    u"PCPanCrop",
    u"FTRipple",
    u"FTShake",
    u"FTRain Drops",
    u"FTFlames",
    u"TSTWave",
    u"TSTRipple",
    u"TSTFlames",
    u"TSTShake",
    u"TSTStretch",
    u"TSTPageTurn",
    u"TSTPeel",
    u"TSTOil Drop",
    u"TSTRoll",
    // The rectangle wipes.
    u"TSTPush",
    u"TSTWipe",
    u"TSTSwap",
    u"TSTDigonal",
    u"TSTUnCover",
    u"TSTCover",
    u"TSTBoxOut",
    u"TSTSweep",
    u"TSTDiamond",
    u"TSTFoldPaper",
    u"TSTSplit",
    u"TSTRoll Out",
    u"TSTSlither",
    u"TSTRift",
    u"TSTExpandMerge",
    u"TSTZoom",
    u"TSTZoom In/Out",
    u"TSTBlinds",
    u"TSTCross",
    u"TSTSquash",
    u"TSTExpand",
    u"TSTSqueeze",
    u"TSTShrink",
    u"TSTStretchIn",
    // The region and shape wipes, splash and swarm.
    u"TSTX",
    u"TSTAxis",
    u"TSTWindmill",
    u"TSTFangs",
    u"TSTBlockBar",
    u"TSTOval",
    u"TSTCircle",
    u"TSTSemiCircle",
    u"TSTStar",
    u"TSTParabola",
    u"TSTJaws",
    u"TSTSplashZoom",
    u"TSTSplashMove",
    u"TSTSplashBar",
    u"TSTSwarm",
    u"TSTCurtain",
    u"TSTOrigami",
    u"TSTFox Trot",
    u"TSTDoor",
    u"TSTWingOver",
    u"TSTFlip",
    u"TSTCube Spin",
    u"TSTVortex",
    u"TSTRotateIn",
    u"TSTSpiral",
    u"TSTBowl",
    u"TSTTwist",
    u"TSTMultiply",
    u"TSTFlip3D",
    u"TSTFlipHorz3D",
    u"TSTSolidFlip3D",
    u"TSTFlyOff",
    u"TSTWarp",
    u"TSTNewFlash",
    u"TSTDomino3D",
    u"TSTChain3D",
    u"TSTSixBar",
    u"TSTShowily3D",
    u"TSTSplitRotate3D",
    u"TSTPerspect3D",
};

// Pan/crop rows: a straight pan at zoom 1.5, a zoom 1 -> 2, a quarter turn, a zoom with both easings.
// The 32-bit resampler fades its edges to black where the 24-bit one repeats them, so each depth has a
// sheet of its own (golden/<index>-24.png, <index>-32.png).
SLIDESHOW::PanCropParams panCropRow(int row) {
    SLIDESHOW::PanCropParams b{};
    switch (row) {
        case 0:
            b.rtBegin = {0, 0, 64, 48}, b.rtEnd = {32, 24, 96, 72};
            break;
        case 1:
            b.rtBegin = {0, 0, 96, 72}, b.rtEnd = {30, 20, 78, 56};
            break;
        case 2:
            b.rtBegin = b.rtEnd = {8, 6, 88, 66}, b.lEndAngle = 900;
            break;
        default:
            b.rtBegin = {0, 0, 96, 72}, b.rtEnd = {24, 18, 72, 54}, b.bSlowIn = b.bSlowOut = 1;
            break;
    }
    return b;
}

std::string fileName(const char16_t* name) {
    std::string out;
    for (; *name; ++name)
        if ((*name >= u'A' && *name <= u'Z') || (*name >= u'a' && *name <= u'z') ||
            (*name >= u'0' && *name <= u'9'))
            out += static_cast<char>(*name);
    return out;
}

// The platform's form of a Linux path.
std::u16string wide(const std::string& path) {
    return platform::win32::exposeLinuxPath(std::filesystem::absolute(path).lexically_normal().string());
}

void fillRect(IDirectDrawSurface* s, RECT r, COLORREF colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Flat fields, one-pixel lines and glyphs; `variant` 1 and 2 give the two pictures of a transition.
IDirectDrawSurface* testPicture(int bits, int variant) {
    IDirectDrawSurface* s = NewSurface(kTileWidth, kTileHeight, bits);
    const bool one = variant == 1;
    fillRect(s, {0, 0, kTileWidth, kTileHeight}, one ? RGB(200, 60, 30) : RGB(20, 90, 170));
    fillRect(s, {0, 0, 48, 36}, one ? RGB(250, 240, 10) : RGB(240, 240, 240));
    fillRect(s, {48, 36, 96, 72}, one ? RGB(10, 120, 40) : RGB(0, 0, 0));
    for (int i = 0; i < 6; ++i) {
        fillRect(s, {0, 40 + 5 * i, 96, 41 + 5 * i}, one ? RGB(255, 255, 255) : RGB(255, 0, 255));
        fillRect(s, {52 + 7 * i, 0, 53 + 7 * i, 36}, one ? RGB(0, 0, 0) : RGB(255, 255, 0));
    }
    HDC dc = nullptr;
    if (GetSurfaceDC(s, &dc)) {
        SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, one ? RGB(0, 0, 128) : RGB(128, 0, 0));
        const std::u16string text = one ? u"Ab1" : u"Zq9";
        TextOutW(dc, 6, 10, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()));
        ReleaseSurfaceDC(s, &dc);
    }
    return s;
}

// The parameter values of a sheet's rows.
std::vector<int32_t> rowsOf(int index) {
    if (EffectKindOf(index) == LUMEFFECT::kFilter) return {0, 50, 100};
    if (EffectKindOf(index) == LUMEFFECT::kPanCrop) return {0, 1, 2, 3};
    const EffectCatalogEntry& e = EffectCatalog[index];
    std::vector<int32_t> rows;
    for (DWORD m = 0; m < e.dwModeCount; ++m) rows.push_back(e.modes[m]);
    if (rows.empty()) rows.push_back(0);
    return rows;
}

// The sheet (three colour bytes a pixel, rows top first) of one depth.
std::vector<uint8_t> runSheet(const char16_t* name, int bits, int* sheetWidth, int* sheetHeight) {
    const int index = FindEffectIndex(name);
    const std::vector<int32_t> rows = rowsOf(index);
    const int width = kTileWidth * 3, height = kTileHeight * static_cast<int>(rows.size());
    *sheetWidth = width;
    *sheetHeight = height;
    std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 3);
    IDirectDrawSurface* first = testPicture(bits, 1);
    IDirectDrawSurface* second = testPicture(bits, 2);
    const bool transition = EffectKindOf(index) == LUMEFFECT::kTransition;
    // The mask wipe's block: a diagonal gradient with a bright disc.
    std::vector<uint8_t> levels;
    for (int y = 0; y < kTileHeight; ++y)
        for (int x = 0; x < kTileWidth; ++x) {
            const int dx = x - 60, dy = y - 30;
            levels.push_back(dx * dx + dy * dy < 200
                                 ? 250
                                 : static_cast<uint8_t>((x + 2 * y) * 255 / (kTileWidth + 2 * kTileHeight)));
        }
    HGLOBAL mask = MaskDib(kTileWidth, kTileHeight, levels);
    AlphaArtistMask maskBlock{mask};
    const bool maskWipe = std::u16string_view(name) == u"TSTAlphaArtist";
    for (size_t r = 0; r < rows.size(); ++r) {
        slidora::srand(1);
        int32_t param = rows[r];
        SLIDESHOW::PanCropParams panCrop = panCropRow(rows[r]);
        const bool isPanCrop = EffectKindOf(index) == LUMEFFECT::kPanCrop;
        tag_EffectRunDesc desc =
            StepDesc(name, maskWipe ? reinterpret_cast<const int32_t*>(&maskBlock) : &param, kTotal,
                     kTileWidth, kTileHeight, RGB(90, 90, 90));
        if (isPanCrop) desc.effect.pParam = &panCrop;
        EffectInstance instance(desc);
        IDirectDrawSurface* output = nullptr;
        int column = 0;
        for (DWORD elapsed = 0; elapsed <= kTotal; elapsed += kFrameStep) {
            instance.Apply(first, transition ? second : nullptr, &output, elapsed);
            if (column < 3 && elapsed == kFrames[column]) {
                DWORD w = 0, h = 0;
                GetSurfaceInfo(output, &w, &h, nullptr);
                const std::vector<uint8_t> px =
                    output ? ColourBytes(SurfacePixels(output), bits / 8) : std::vector<uint8_t>{};
                // A turned output is drawn from the tile's top-left corner, clipped to the tile.
                for (int y = 0; y < kTileHeight && y < static_cast<int>(h); ++y)
                    for (int x = 0; x < kTileWidth && x < static_cast<int>(w); ++x)
                        for (int c = 0; c < 3; ++c)
                            sheet[((r * kTileHeight + y) * width + column * kTileWidth + x) * 3 + c] =
                                px[(static_cast<size_t>(y) * w + x) * 3 + c];
                ++column;
            }
        }
        if (output) output->Release();
    }
    first->Release();
    second->Release();
    platform::win32::GlobalFree(mask);
    return sheet;
}

// The sheet as a 24-bit picture file; true when written.
bool savePng(const std::vector<uint8_t>& sheet, int width, int height, const std::string& path) {
    IDirectDrawSurface* s = NewSurface(width, height, 24);
    SetSurfacePixels(s, sheet);
    HGLOBAL dib = SurfaceToDib(s);
    s->Release();
    if (!dib) return false;
    const std::u16string p = wide(path);
    const BOOL ok = platform::qwikit::QkSaveFile(dib, reinterpret_cast<LPCWSTR>(p.c_str()),
                                                 platform::qwikit::QK_FILE_PNG, 0);
    platform::win32::GlobalFree(dib);
    return ok;
}

// The colour bytes of a picture file, empty when it cannot be read.
std::vector<uint8_t> loadPng(const std::string& path, int* width, int* height) {
    const std::u16string p = wide(path);
    HGLOBAL dib = platform::qwikit::QkOpenFile(reinterpret_cast<LPCWSTR>(p.c_str()), 0, nullptr);
    if (!dib) return {};
    IDirectDrawSurface* s = DibToSurface(dib, 24);
    platform::win32::GlobalFree(dib);
    if (!s) return {};
    DWORD w = 0, h = 0;
    GetSurfaceInfo(s, &w, &h, nullptr);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    std::vector<uint8_t> px = SurfacePixels(s);
    s->Release();
    return px;
}

class EffectGolden : public EngineTest, public testing::WithParamInterface<const char16_t*> {};

TEST_P(EffectGolden, SheetMatches) {
    const char16_t* name = GetParam();
    ASSERT_TRUE(IsEffectBuilt(FindEffectIndex(name)));
    platform::win32::setClockMode(platform::win32::ClockMode::Manual);
    if (platform::win32::now() < kGoldenClock) platform::kernel::advanceTo(kGoldenClock);
    ASSERT_EQ(platform::win32::now(), kGoldenClock) << "the clock ran past the golden time";
    const bool sheetPerDepth = EffectKindOf(FindEffectIndex(name)) == LUMEFFECT::kPanCrop;
    const char* rewrite = std::getenv("KV_REWRITE_GOLDEN");
    for (int bits : {24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        char index[8];
        std::snprintf(index, sizeof index, "%03d", FindEffectIndex(name));
        const std::string golden = std::string(KV_SOURCE_DIR) + "/slideshow/effects/tests/golden/" + index +
                                   (sheetPerDepth ? "-" + std::to_string(bits) : "") + ".png";
        int w = 0, h = 0;
        const std::vector<uint8_t> sheet = runSheet(name, bits, &w, &h);
        if (rewrite && std::string(rewrite) == "1" && (bits == 24 || sheetPerDepth)) {
            ASSERT_TRUE(savePng(sheet, w, h, golden));
            continue;
        }
        int gw = 0, gh = 0;
        const std::vector<uint8_t> expected = loadPng(golden, &gw, &gh);
        ASSERT_FALSE(expected.empty()) << "no sheet " << golden << " (KV_REWRITE_GOLDEN=1 makes it)";
        bool same = gw == w && gh == h && expected == sheet;
        if (!same) {
            std::filesystem::create_directories("golden-out");
            const std::string stem = "golden-out/" + fileName(name) + "-" + std::to_string(bits);
            savePng(sheet, w, h, stem + ".actual.png");
            if (gw == w && gh == h) {
                std::vector<uint8_t> diff(sheet.size());
                for (size_t i = 0; i < diff.size(); ++i) diff[i] = sheet[i] == expected[i] ? 0 : 255;
                savePng(diff, w, h, stem + ".diff.png");
            }
        }
        EXPECT_TRUE(same) << "sheet differs from " << golden << "; actual and diff in golden-out/";
    }
    platform::win32::setClockMode(platform::win32::ClockMode::Automatic);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectGolden, testing::ValuesIn(kGoldenEffects),
                         [](const testing::TestParamInfo<const char16_t*>& test) {
                             return fileName(test.param);
                         });

}  // namespace
