// The image operations' exported calls and records. Every operation reads one source layer and
// returns a new layer owned by the caller (pixDestroyLayer), or 0 with a code in *out; the source,
// its mask and its picture are never changed. 32-bit fields keep their offsets; pointers and words
// that carry a caller's pointer are 8 bytes wide.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/engine/pixengin.h"

// Raise codes of the operations' guards, given back in *out.
constexpr int32_t PXT_THROW_BADARG = 2;  // a null layer or record, a value outside its range
constexpr int32_t PXT_THROW_DEPTH = 3;   // a depth the operation does not take

extern "C" {

typedef void (*ProgressProc)(int32_t position, intptr_t user);
typedef int32_t (*CancelProc)(intptr_t user);  // nonzero stops the operation

// The caller's progress and cancel record.
struct ProgressRecord {
    int32_t start;  // position reported before anything is done
    int32_t end;    // position reported when all is done
    intptr_t user;  // handed back to both callbacks
    ProgressProc progress;
    CancelProc cancel;
};
static_assert(offsetof(ProgressRecord, start) == 0 && offsetof(ProgressRecord, end) == 4);
static_assert(offsetof(ProgressRecord, user) == 8 && offsetof(ProgressRecord, progress) == 16);
static_assert(offsetof(ProgressRecord, cancel) == 24 && sizeof(ProgressRecord) == 32);

// (new block of the source block's rectangle, source block, bits per pixel, parameters) -> nonzero to
// go on, 0 to abort the operation.
typedef int32_t (*PointTileProc)(BlockRecord* destination, BlockRecord* source, int32_t bits,
                                 void* parameters);

struct PointOpRecord {
    ProgressRecord* progress;
    int32_t done;   // tiles counted so far, written back while progress is reported
    int32_t total;  // the count progress is spread over
    void* parameters;
};
static_assert(offsetof(PointOpRecord, progress) == 0 && offsetof(PointOpRecord, done) == 8);
static_assert(offsetof(PointOpRecord, total) == 12 && offsetof(PointOpRecord, parameters) == 16);
static_assert(sizeof(PointOpRecord) == 24);

// (pixels of sourceRect in packed rows, work buffer of the same size, sourceRect, tileRect, bits,
// *resultInSource set to 0 when the tile's pixels went to work, parameter) -> nonzero to go on.
typedef int32_t (*AreaTileProc)(uint8_t* source, uint8_t* work, const PixRect* sourceRect,
                                const PixRect* tileRect, int32_t bits, int32_t* resultInSource,
                                intptr_t parameter);

struct AreaOpRecord {
    ProgressRecord* progress;
    int32_t keepMask;  // nonzero: the result's mask is a copy; 0: the mask goes through the proc
    int32_t lead;      // source pixels read before the tile, left and above
    int32_t trail;     // and after it, right and below
    AreaTileProc proc;
    intptr_t parameter;
};
static_assert(offsetof(AreaOpRecord, progress) == 0 && offsetof(AreaOpRecord, keepMask) == 8);
static_assert(offsetof(AreaOpRecord, lead) == 12 && offsetof(AreaOpRecord, trail) == 16);
static_assert(offsetof(AreaOpRecord, proc) == 24 && offsetof(AreaOpRecord, parameter) == 32);
static_assert(sizeof(AreaOpRecord) == 40);

// pxtThreshold's parameter: one int32, clamped to 0..255.
struct ToneAdjustParams {
    int32_t highlights;  // -100..100, clamped
    int32_t midtones;    // -100..100, clamped
    int32_t shadows;     // -100..100, clamped
    int32_t channel;     // 0 all, 1 red, 2 green, 3 blue; others refused
};
static_assert(offsetof(ToneAdjustParams, highlights) == 0 && offsetof(ToneAdjustParams, midtones) == 4);
static_assert(offsetof(ToneAdjustParams, shadows) == 8 && offsetof(ToneAdjustParams, channel) == 12);
static_assert(sizeof(ToneAdjustParams) == 16);

// pxtAddShadow's record.
struct ShadowRecord {
    uint8_t red, green, blue;
    int32_t dx, dy;    // the shadow's offset from the layer
    int32_t softness;  // pixels the shadow reaches beyond the layer and is blurred over; below 0 refused
    int32_t opacity;   // percent, clamped to 0..100
};
static_assert(offsetof(ShadowRecord, dx) == 4 && offsetof(ShadowRecord, softness) == 12);
static_assert(offsetof(ShadowRecord, opacity) == 16 && sizeof(ShadowRecord) == 20);

// pxtCreateShadow's record: blue sits apart from red and green.
struct CreateShadowRecord {
    uint8_t red, green, unused2[2];
    uint8_t blue, unused5[3];
    int32_t dx, dy, softness, opacity;
};
static_assert(offsetof(CreateShadowRecord, blue) == 4 && offsetof(CreateShadowRecord, dx) == 8);
static_assert(offsetof(CreateShadowRecord, opacity) == 20 && sizeof(CreateShadowRecord) == 24);

#define PXT_EXPORT __attribute__((visibility("default")))

// ---- Drivers ----
// Point operations, tile by tile over the source's blocks; processMask nonzero sends the mask through
// the proc too (8 bits), else the mask is copied. Cells without a source block stay empty.
PXT_EXPORT PixHandle PxtProc_PixelUnCorrelation_Layer(PixHandle layer, PointTileProc proc,
                                                      PointOpRecord* record, int32_t processMask) noexcept;
// Area operations: each tile with its margins is read into a work buffer and handed to the proc.
PXT_EXPORT PixHandle PxtProc_PixelCorrelation_Layer(PixHandle layer, AreaOpRecord* record) noexcept;

// ---- Point operations ----
// Every byte becomes 255 - byte (65535 - v at 16 and 48 bits): gray, 16, 24, 48 bits.
PXT_EXPORT PixHandle pxtNegative(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// Brown tones from each pixel's largest and smallest channel: 24 bits.
PXT_EXPORT PixHandle pxtSepia(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// Black and white about *threshold (clamped to 0..255): gray and 24 bits.
PXT_EXPORT PixHandle pxtThreshold(PixHandle layer, const int32_t* threshold, ProgressRecord* progress,
                                  int32_t* out) noexcept;
// Black point, white point and midtone, for all channels or one: gray and 24 bits.
PXT_EXPORT PixHandle pxtToneAdjustment(PixHandle layer, const ToneAdjustParams* params,
                                       ProgressRecord* progress, int32_t* out) noexcept;

// ---- Smoothing and sharpening filters: gray and 24 bits, each byte channel on its own ----
// Box mean of *size (2..1000, clamped) samples along rows, then along columns.
PXT_EXPORT PixHandle pxtAverage(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                                int32_t* out) noexcept;
// {centre weight 0, 2, 3 or 7; box size 1..100}: a box whose centre row counts weight + 1 times.
PXT_EXPORT PixHandle pxtBlur(PixHandle layer, const int32_t* params, ProgressRecord* progress,
                             int32_t* out) noexcept;
// Gaussian of *size (2..32, clamped) taps along rows, then along columns.
PXT_EXPORT PixHandle pxtGaussianBlur(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                                     int32_t* out) noexcept;
// Median of the (2r + 1)² window, r = *radius clamped to 2..32, the edges repeated.
PXT_EXPORT PixHandle pxtMedian(PixHandle layer, const int32_t* radius, ProgressRecord* progress,
                               int32_t* out) noexcept;
// {cell width, cell height}, each 2..32: cells laid from every block's corner, filled with their mean.
PXT_EXPORT PixHandle pxtMosaic(PixHandle layer, const int32_t* cells, ProgressRecord* progress,
                               int32_t* out) noexcept;
// {divisor 1..999, offset 0..999, 25 weights top row first}: the 5 x 5 kernel as written.
PXT_EXPORT PixHandle pxtCustomFilters(PixHandle layer, const int32_t* values, ProgressRecord* progress,
                                      int32_t* out) noexcept;
// Smooth areas become their 3 x 3 mean; edges stay.
PXT_EXPORT PixHandle pxtDespeckle(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// (4 v - a - b) / 2 with a, b the neighbours along rows (*direction 0) or along columns.
PXT_EXPORT PixHandle pxtDirSharpen(PixHandle layer, const int32_t* direction, ProgressRecord* progress,
                                   int32_t* out) noexcept;
// {amount 1..500 percent, box size 2..32, threshold 0..255}: unsharp mask over a box mean.
PXT_EXPORT PixHandle pxtSharpen(PixHandle layer, const int32_t* params, ProgressRecord* progress,
                                int32_t* out) noexcept;

// ---- Feather and soft edge: gray and 24 bits ----
// The mask (and a gray layer's pixels) blurred over *radius (below 1 is 1, above 29999 refused).
PXT_EXPORT PixHandle pxtFeather(PixHandle layer, const int32_t* radius, ProgressRecord* progress,
                                int32_t* out) noexcept;
// A new mask that falls linearly to the coverage's edges over *width pixels (0..29999).
PXT_EXPORT PixHandle pxtSoftEdge(PixHandle layer, const int32_t* width, ProgressRecord* progress,
                                 int32_t* out) noexcept;

// ---- Drop shadows: any depth ----
// The shadow as a layer of its own, at the layer's rectangle grown by the softness and offset.
PXT_EXPORT PixHandle pxtCreateShadow(PixHandle layer, const CreateShadowRecord* record,
                                     ProgressRecord* progress, int32_t* out) noexcept;
// The layer merged over its shadow; the layer and its picture are only read.
PXT_EXPORT PixHandle pxtAddShadow(PixHandle layer, const ShadowRecord* record, ProgressRecord* progress,
                                  int32_t* out) noexcept;

// ---- Selections, edges and contours, rank filters, edge-preserving smoothing ----
// Selections are 8-bit layers (0 none .. 255 fully selected) in picture coordinates; bytes outside a
// selection's rectangle count as 0. Mode 0 returns b itself (the caller must not destroy it twice), 1
// the union (a = 0 returns b itself, b = 0 a copy of a), 2 a minus b cut to what is left, 3 the
// intersection; 0 for any other mode, a result with nothing selected, or a selection not of 8 bits.
PXT_EXPORT PixHandle pxtSelectOperation(PixHandle a, PixHandle b, int32_t mode) noexcept;
// A copy cut to the bounding box of the nonzero bytes, 0 when there are none.
PXT_EXPORT PixHandle pxtSelectBounding(PixHandle selection) noexcept;
// An empty selection over the rectangle grown by *width on every side; a cancel keeps the layer.
// *out: 2 for a missing selection or width or a width below 0, 3 for a layer not of 8 bits, 1 when
// the grown layer cannot be made, else 0.
PXT_EXPORT PixHandle pxtSelectBorder(PixHandle selection, const int32_t* width, ProgressRecord* progress,
                                     int32_t* out) noexcept;
// The selection grown by *distance: each byte v spreads over the (2d + 1)-square around it as a
// union. *out as for the border; a cancel gives no layer and 1.
PXT_EXPORT PixHandle pxtSelectExpand(PixHandle selection, const int32_t* distance, ProgressRecord* progress,
                                     int32_t* out) noexcept;
// The (2r + 1)-square box mean (bytes outside count 0, truncated). *out: 2 for a missing selection or
// radius or a radius below 0, 3 for a layer not of 8 bits, 1 for no layer (a cancel), else 0.
PXT_EXPORT PixHandle pxtSelectSmooth(PixHandle selection, const int32_t* radius, ProgressRecord* progress,
                                     int32_t* out) noexcept;
// Reads none of its arguments and returns 0.
PXT_EXPORT PixHandle pxtRemoveHoles(PixHandle selection, const void* unused, int32_t* unusedOut) noexcept;

struct ContourDrawingParams {
    int32_t threshold;  // 0..254, clamped
    int32_t mode;       // 0 bright edges on black, 1 dark lines on white; clamped
};
static_assert(offsetof(ContourDrawingParams, mode) == 4 && sizeof(ContourDrawingParams) == 8);

struct FindContourParams {
    int32_t threshold;  // 1..254, clamped
    int32_t channel;    // 0 all, 1 red, 2 green, 3 blue; clamped
    int32_t bright;     // nonzero: the bright region's boundary; 0: the dark region's
};
static_assert(offsetof(FindContourParams, channel) == 4 && offsetof(FindContourParams, bright) == 8);
static_assert(sizeof(FindContourParams) == 12);

struct ScratchRemovalParams {
    int32_t threshold;  // 0..128, clamped
    int32_t radius;     // 1..100, clamped
};
static_assert(offsetof(ScratchRemovalParams, radius) == 4 && sizeof(ScratchRemovalParams) == 8);

struct SmartBlueParams {
    int32_t strength;  // 1..1000, clamped
    int32_t size;      // 1..1000, clamped
};
static_assert(offsetof(SmartBlueParams, size) == 4 && sizeof(SmartBlueParams) == 8);

// The 3 x 3 gradient magnitude: gray and 24 bits. *out 2, 3, 1 without a layer, 0.
PXT_EXPORT PixHandle pxtContourDrawing(PixHandle layer, const ContourDrawingParams* params,
                                       ProgressRecord* progress, int32_t* out) noexcept;
// The boundary pixels of the region above (or below) the threshold, white on black: gray and 24 bits.
PXT_EXPORT PixHandle pxtFindContour(PixHandle layer, const FindContourParams* params,
                                    ProgressRecord* progress, int32_t* out) noexcept;
// The minimum over the (c + 1)-square from c / 2 above and left (*size c clamped to 2..32), clipped to
// the layer: gray and 24 bits, channels apart.
PXT_EXPORT PixHandle pxtDarkMarker(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                                   int32_t* out) noexcept;
// A pixel further than the threshold from its window's rank value (just below the median) in any
// channel takes the rank values: 24 bits.
PXT_EXPORT PixHandle pxtScratchRemoval(PixHandle layer, const ScratchRemovalParams* params,
                                       ProgressRecord* progress, int32_t* out) noexcept;
// Brightness smoothed over edge-free boxes, or over similar neighbours near edges; hue kept: 24 bits.
// *out is 0 after the driver whether or not a layer resulted (2 and 3 from the guard).
PXT_EXPORT PixHandle pxtSmartBlue(PixHandle layer, const SmartBlueParams* params, ProgressRecord* progress,
                                  int32_t* out) noexcept;

// ---- Tone, colour, fill and depth conversion ----
struct BriAndContParams {
    int16_t brightness;  // -128..127, clamped
    int16_t contrast;    // -128..127, clamped
    int16_t channel;     // 0 all, 1 red, 2 green, any other value blue (and gray)
};
static_assert(offsetof(BriAndContParams, contrast) == 2 && offsetof(BriAndContParams, channel) == 4);
static_assert(sizeof(BriAndContParams) == 6);

struct ColorBalanceParams {
    int32_t cyanRed, magentaGreen, yellowBlue;  // -100..100, clamped
    int32_t range;                              // 0 shadows, 1 midtones, 2 highlights; clamped
    int32_t preserveLightness;                  // nonzero keeps each pixel's lightness
};
static_assert(offsetof(ColorBalanceParams, range) == 12 && sizeof(ColorBalanceParams) == 20);

struct ColorReductionParams {
    int32_t levels;   // 1..128, clamped
    int32_t channel;  // 0 all, 1 red, 2 green, 3 blue; clamped to 0..3
};
static_assert(sizeof(ColorReductionParams) == 8);

struct ColorToneParams {
    uint8_t red, green, blue;
};
static_assert(sizeof(ColorToneParams) == 3);

struct HueSaturationParams {
    int32_t hue;         // degrees, -180..180, clamped
    int32_t saturation;  // -100..100, clamped
};
static_assert(sizeof(HueSaturationParams) == 8);

struct FillRecord {
    uint8_t red, green, blue;
    uint8_t transparency;  // percent; above 100 reads as 100
    PixHandle selection;   // an 8-bit layer, or 0 for the whole layer
};
static_assert(offsetof(FillRecord, transparency) == 3 && offsetof(FillRecord, selection) == 4);
static_assert(sizeof(FillRecord) == 8);

// pxtConvertLayer's targets.
constexpr int32_t PXT_CONVERT_GRAY8 = 0;
constexpr int32_t PXT_CONVERT_GRAY16 = 1;
constexpr int32_t PXT_CONVERT_RGB24 = 2;
constexpr int32_t PXT_CONVERT_RGB48 = 3;

// Each channel stretched on its own so that half a percent of the pixels lies beyond each end; a
// layer with nothing to stretch (one value) gives no layer and *out = 1. Gray and 24 bits.
PXT_EXPORT PixHandle pxtAutoLevel(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// As pxtAutoLevel with one stretch from the widest channel for all three.
PXT_EXPORT PixHandle pxtAutoContrast(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// Histogram equalisation of every byte: gray and 24 bits. *out untouched on success. The measuring
// pass takes 30 % of the range, and the caller's progress->start is advanced past it (the record
// is written).
PXT_EXPORT PixHandle pxtEqualization(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// Removes the colour cast found at the peak of the chroma histogram nearest neutral: 24 bits.
PXT_EXPORT PixHandle pxtAutoColor(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// Gray, 16, 24 and 48 bits (16 and 48 bits: both bytes of a sample through the byte table). *out
// untouched on success.
PXT_EXPORT PixHandle pxtBriAndCont(PixHandle layer, const BriAndContParams* params, ProgressRecord* progress,
                                   int32_t* out) noexcept;
// 24 bits.
PXT_EXPORT PixHandle pxtColorBalance(PixHandle layer, const ColorBalanceParams* params,
                                     ProgressRecord* progress, int32_t* out) noexcept;
// Posterisation to the levels: 24 bits.
PXT_EXPORT PixHandle pxtColorReduction(PixHandle layer, const ColorReductionParams* params,
                                       ProgressRecord* progress, int32_t* out) noexcept;
// A tint by the colour, strongest at middle gray: 24 bits.
PXT_EXPORT PixHandle pxtColorTone(PixHandle layer, const ColorToneParams* params, ProgressRecord* progress,
                                  int32_t* out) noexcept;
// The hue rotated keeping each pixel's largest and smallest channel; then each channel x becomes
// x + (max - x) x saturation / 100, so a positive saturation moves the channels toward the pixel's
// maximum. Both 0: a full copy. 24 bits; *out untouched on success.
PXT_EXPORT PixHandle pxtHueAndSaturation(PixHandle layer, const HueSaturationParams* params,
                                         ProgressRecord* progress, int32_t* out) noexcept;
// Black through red and yellow to white by luma: 24 bits.
PXT_EXPORT PixHandle pxtFireLight(PixHandle layer, ProgressRecord* progress, int32_t* out) noexcept;
// The colour at the transparency over the layer (inside the selection's nonzero bytes when one is
// given): gray and 24 bits. *out = 2 or 3 on refusal, untouched otherwise (a cancel gives no layer).
PXT_EXPORT PixHandle pxtFillColor(PixHandle layer, const FillRecord* record, ProgressRecord* progress,
                                  int32_t* out) noexcept;
// A copy at the target's depth: 24 or 16 bits to gray, gray to 16 or 24, 48 to 24, 24 to 48; *out =
// 2 for a target outside 0..3, 3 for another pair, untouched otherwise. Cells the source holds no
// block for stay empty.
PXT_EXPORT PixHandle pxtConvertLayer(PixHandle layer, int32_t target, ProgressRecord* progress,
                                     int32_t* out) noexcept;
// A 24-bit layer's gray copy (b/8 + g/16 + g/2 + r/16 + r/4); other depths give 0 without a code.
PXT_EXPORT PixHandle pxtConvertLayer24ToGray(PixHandle layer, int32_t* out) noexcept;

// ---- Artistic effects ----
struct GridParams {
    int32_t cell;      // 1..3: cells of 16, 32, 64 pixels; clamped
    int32_t strength;  // 0..2: steps of 92, 60, 28; clamped
    int32_t wavering;  // 0..1, clamped: lines waver along random walks
};
static_assert(sizeof(GridParams) == 12);

// An embossed grid: gray and 24 bits. *out = 2, 3, or 1 when a work block cannot be had; untouched
// once the driver has run. The wavering walks draw from the process-wide generator.
PXT_EXPORT PixHandle pxt3DGrid(PixHandle layer, const GridParams* params, ProgressRecord* progress,
                               int32_t* out) noexcept;
// Patches of mean colour about random points of a grid of *size (3..300, clamped) pixels: gray and 24
// bits.
PXT_EXPORT PixHandle pxtImpressionistic(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                                        int32_t* out) noexcept;
// Bright values spread by a maximum over *width + 1 pixels (width 2..32, clamped), along the rows and
// then the columns: gray and 24 bits.
PXT_EXPORT PixHandle pxtLightMarker(PixHandle layer, const int32_t* width, ProgressRecord* progress,
                                    int32_t* out) noexcept;
// Round dots of *size (3..300, clamped) on white, coloured by a noisy mean of the source: gray and 24
// bits.
PXT_EXPORT PixHandle pxtPointillism(PixHandle layer, const int32_t* size, ProgressRecord* progress,
                                    int32_t* out) noexcept;

// Strokes smeared toward contrasting neighbours, then darkened by *level (1..20, clamped): gray and 24
// bits.
PXT_EXPORT PixHandle pxtPastel(PixHandle layer, const int32_t* level, ProgressRecord* progress,
                               int32_t* out) noexcept;
// Diagonal pencil strokes of *strokeLength (5..60, clamped) pixels, rising right then left: gray and
// 24 bits; runs over cells a sparse layer holds no block for are skipped.
PXT_EXPORT PixHandle pxtCrossHatch(PixHandle layer, const int32_t* strokeLength, ProgressRecord* progress,
                                   int32_t* out) noexcept;
struct CharcoalParams {
    int32_t dark;      // 0..20, clamped
    int32_t light;     // 0..20, clamped
    int32_t contrast;  // 0..5, clamped
};
static_assert(sizeof(CharcoalParams) == 12);
// A gray charcoal drawing at the source's depth (gray or 24 bits, three equal bytes); the same
// layer on every run.
PXT_EXPORT PixHandle pxtCharcoal(PixHandle layer, const CharcoalParams* params, ProgressRecord* progress,
                                 int32_t* out) noexcept;
// Stained glass from a 24-bit layer: params[0] the cell size (2..50), params[1] the border thickness
// (2..20), both clamped. The honeycomb is jittered from the clock's seconds (the same second gives the
// same layer). *out = 2 or 3; untouched past those checks (no memory, a cancel: no layer).
PXT_EXPORT PixHandle pxtStainedGlass(PixHandle layer, const int32_t* params, ProgressRecord* progress,
                                     int32_t* out) noexcept;

// Each channel the most frequent value >> 3 (times 8; the lowest wins ties) over the (2r + 1)-square,
// r = *radius clamped to 1..15, the edges repeated: gray and 24 bits.
PXT_EXPORT PixHandle pxtOilPainting(PixHandle layer, const int32_t* radius, ProgressRecord* progress,
                                    int32_t* out) noexcept;
// Rows shifted sideways by a wave of their y and pixels up and down by a wave of x + y; *amount
// (1..100, clamped) sets the wave's length and height: gray and 24 bits.
PXT_EXPORT PixHandle pxtRipple(PixHandle layer, const int32_t* amount, ProgressRecord* progress,
                               int32_t* out) noexcept;

struct TwistParams {
    int32_t amount;  // -100..100, clamped: the full turn in hundredths, the sign its direction
    int32_t rings;   // 1..20, clamped
};
static_assert(offsetof(TwistParams, rings) == 4 && sizeof(TwistParams) == 8);
// The ellipse inscribed in the layer swirled ring by ring about its centre; the mask turns with the
// pixels unless the layer keeps its mask. A layer with a side of 1 pixel comes back as a copy. Gray
// and 24 bits.
PXT_EXPORT PixHandle pxtTwist(PixHandle layer, const TwistParams* params, ProgressRecord* progress,
                              int32_t* out) noexcept;

struct WaterColorParams {
    int32_t level;     // 1..6, clamped: the radius of the mode and median filters
    int32_t darkness;  // 0..10, clamped; 0 does not darken
};
static_assert(offsetof(WaterColorParams, darkness) == 4 && sizeof(WaterColorParams) == 8);
// Darkened tones, then each pixel the most frequent value (24 bits: colour bin of 3-3-2 bits) of its
// neighbourhood; gray layers then take the median, 24-bit rows are sharpened along the rows. The
// result does not depend on the block size. Gray and 24 bits.
PXT_EXPORT PixHandle pxtWaterColor(PixHandle layer, const WaterColorParams* params, ProgressRecord* progress,
                                   int32_t* out) noexcept;

struct WetBrushParams {
    int32_t size;        // brush size, 3..50, clamped
    int32_t brightness;  // 0..100, clamped; 50 is neutral
    int32_t contrast;    // 0..100, clamped; 50 is neutral
};
static_assert(offsetof(WetBrushParams, brightness) == 4 && offsetof(WetBrushParams, contrast) == 8);
static_assert(sizeof(WetBrushParams) == 12);
// A box blur half the brush wide, the HSV value through a brightness and contrast curve, bright dabs
// for brushes up to 7, then short strokes across the dark parts: gray and 24 bits. The dabs draw from
// the process-wide generator as it stands; the strokes reseed it with the clock's seconds first.
PXT_EXPORT PixHandle pxtWetBrush(PixHandle layer, const WetBrushParams* params, ProgressRecord* progress,
                                 int32_t* out) noexcept;
// ---- Transforms, rotation, resize, crop and flip ----
// A 3 x 3 matrix (points as row vectors: x' = x m00 + y m10 + m20, y' = x m01 + y m11 + m21) and the
// smoothing word handed to pixCropTransform.
struct TransformRecord {
    double matrix[9];
    int32_t smoothing;
};
static_assert(offsetof(TransformRecord, smoothing) == 72);

// pxtRotateLayer's and pxtRotatePicture's record.
struct RotateRecord {
    int32_t angle;         // degrees, written back normalised
    int32_t pictureWidth;  // the frame the layer lives in
    int32_t pictureHeight;
    int32_t rotatedWidth;  // out: the turned frame
    int32_t rotatedHeight;
    int32_t centreX;  // used when useCentre is nonzero
    int32_t centreY;
    int32_t useCentre;  // 0: the frame's centre
};
static_assert(offsetof(RotateRecord, rotatedWidth) == 12 && offsetof(RotateRecord, centreX) == 20);
static_assert(offsetof(RotateRecord, useCentre) == 28 && sizeof(RotateRecord) == 32);

// The free-angle family's record: the angle is replaced by 360 - a (in 0..360) at every call, so a
// second call with the same record turns back.
struct RotateExRecord {
    double angle;
    double centreX;
    double centreY;
};
static_assert(offsetof(RotateExRecord, centreX) == 8 && sizeof(RotateExRecord) == 24);

struct ResizeRecord {
    int32_t xNumerator, xDenominator;
    int32_t yNumerator, yDenominator;
    int32_t method;  // 2 smooth filter, 1 fixed-step filter when shrinking both ways, others nearest
};
static_assert(offsetof(ResizeRecord, yNumerator) == 8 && sizeof(ResizeRecord) == 20);

struct CropResizeRecord {
    PixRect crop;
    int32_t xNumerator, xDenominator;
    int32_t yNumerator, yDenominator;
    int32_t method;
};
static_assert(offsetof(CropResizeRecord, xNumerator) == 16 && offsetof(CropResizeRecord, method) == 32);
static_assert(sizeof(CropResizeRecord) == 36);

struct FlipRecord {
    int32_t horizontal;  // nonzero left-right, 0 top-bottom
    int32_t sumX;        // (left, right) becomes (sumX - right, sumX - left)
    int32_t sumY;        // (top, bottom) becomes (sumY - bottom, sumY - top)
};
static_assert(sizeof(FlipRecord) == 12);

// The engine's transform of the layer through the record's matrix (no clip, or clip in picture
// coordinates); 0 whenever pixCropTransform gives none.
PXT_EXPORT PixHandle pxtTransform(PixHandle layer, const TransformRecord* record) noexcept;
PXT_EXPORT PixHandle pxtTransformEx(PixHandle layer, const PixRect* clip,
                                    const TransformRecord* record) noexcept;
// The integer bounds of the rectangle's four corners through the matrix (pxtUntransformRect: its
// inverse, the matrix itself when singular); (0, 0, 0, 0) when a bound is not finite or beyond int32.
PXT_EXPORT void pxtTransformRect(PixRect* out, const PixRect* in, const TransformRecord* record) noexcept;
PXT_EXPORT void pxtUntransformRect(PixRect* out, const PixRect* in, const TransformRecord* record) noexcept;

// The layer turned by whole degrees counter-clockwise in the turned frame of the record's picture
// size (right angles move pixels exactly, others resample through the engine's transform); the
// record's angle is stored normalised to 0..359 and the turned frame's size is written. Any depth;
// the mask turns with the layer. 0 for a missing layer or record, a cancel (right angles only), a
// frame beyond int32 or a centre beyond 2^30. The last argument is not read.
PXT_EXPORT PixHandle pxtRotateLayer(PixHandle layer, RotateRecord* record, ProgressRecord* progress,
                                    int32_t* unused) noexcept;
// The bounds of the rectangle turned about the record's centre into *out (when given); returns out,
// or 0 with *out untouched for an angle or centre that is not finite or a centre beyond 2^30.
PXT_EXPORT PixRect* pxtRotateRect(PixRect* out, const PixRect* in, RotateExRecord* record) noexcept;
// An empty layer over the layer's turned bounds, at its depth, with an empty 8-bit mask attached.
PXT_EXPORT PixHandle pxtCreateRotateLayer(PixHandle layer, RotateExRecord* record) noexcept;
// A new layer over *destination holding the layer turned by 10-bit fixed-point bilinear sampling, with
// a mask faded over the edge pixel (none for an 8-bit layer with a palette). The layer comes back also
// after *out = -14 (no work memory) or -30 (cancelled, asked before each row); *out = 2 for a missing
// argument or a refused angle or centre, then no layer.
PXT_EXPORT PixHandle pxtRotateLayerEx(const PixRect* destination, PixHandle layer, RotateExRecord* record,
                                      ProgressRecord* progress, int32_t* out) noexcept;
// Every layer of the picture replaced by its turned copy (with a mask); 1, or 0 when a layer cannot be
// fetched (*out = 2 for a refused record). The layers taken out are not destroyed: they are the
// caller's (fetch their handles first). The picture's size stays.
PXT_EXPORT int32_t pxtRotatePicture(PixHandle picture, RotateRecord* record, ProgressRecord* progress,
                                    int32_t* out) noexcept;

// The layer scaled by the ratios; 1/1 both ways gives a copy with its mask. *out = 2 for a missing
// layer or record, a term at or below 0, or a side beyond 29999; untouched otherwise.
PXT_EXPORT PixHandle pxtResize(PixHandle layer, const ResizeRecord* record, ProgressRecord* progress,
                               int32_t* out) noexcept;
// The crop rectangle of the scaled layer (in the scaled picture's coordinates; at 1/1 layer-local):
// method 0 nearest, 1 the fixed-step filter, others give 0 with *out untouched. *out = 2 for a missing
// or refused argument, 1 when the crop or nearest scaling fails; a cancel writes nothing.
PXT_EXPORT PixHandle pxtCropResizeLayer(PixHandle layer, const CropResizeRecord* record,
                                        ProgressRecord* progress, int32_t* out) noexcept;
// As pxtCropResizeLayer, the crop in the scaled layer's own coordinates (0 when it reaches outside);
// method 1 filters when shrinking both ways, else nearest. At 1/1 the cut has no mask.
PXT_EXPORT PixHandle pxtCropResizeLayerEx(PixHandle layer, const CropResizeRecord* record,
                                          ProgressRecord* progress, int32_t* out) noexcept;
// The layer cut to the selection's rectangle, the selection multiplied into its mask (a full copy
// without a selection); 0 when the selection misses the layer, *out = 2 for a missing layer or a
// selection that is not 8 bits.
PXT_EXPORT PixHandle pxtCropLayer(PixHandle layer, PixHandle selection, int32_t* out) noexcept;
// The layer mirrored, its rectangle mirrored by the record's sum. With a mask the layer pass reports
// over the first half of the range and the mask pass over the second: the caller's record is left
// with start at the middle. *out = -30 after a cancel, 2 for a missing argument or a rectangle beyond
// int32.
PXT_EXPORT PixHandle pxtFlipLayer(PixHandle layer, const FlipRecord* record, ProgressRecord* progress,
                                  int32_t* out) noexcept;
// Every layer of the picture replaced by its mirrored copy; 1, or 0 when a layer cannot be fetched or
// mirrored. The layers taken out are the caller's. The last argument is not read.
PXT_EXPORT int32_t pxtFlipPicture(PixHandle picture, const FlipRecord* record, ProgressRecord* progress,
                                  int32_t* unused) noexcept;

// ---- View pan and zoom ----
// Left-button drags scroll the view (one drag at a time for the whole library): 1 when the call
// scrolled. The view's target window is invalidated after each step.
PXT_EXPORT int32_t pxtPanProc(PixHandle view, uint32_t message, uint32_t wParam, uint32_t lParam) noexcept;
// The new zoom, keeping the picture point under the anchor (when given) in place; 1, or 0 with no
// change for a term at or below 0.
PXT_EXPORT int32_t pxtZoomView(PixHandle view, const int32_t zoom[2], const int32_t anchor[2]) noexcept;
// The smallest integer rectangle holding the rectangle scaled by the ratios; (0, 0, 0, 0) for a term at
// or below 0.
PXT_EXPORT void pxtCalcResizeRect(PixRect* out, const PixRect* in, const int32_t ratioX[2],
                                  const int32_t ratioY[2]) noexcept;

}  // extern "C"
