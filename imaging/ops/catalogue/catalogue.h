// The operation catalogue: one row per exported operation, read by kvpix, the tests, the fuzz target
// and the benchmark. Field names are lower case; offsets are into the operation's record.
#pragma once

#include <cstdint>
#include <string_view>

namespace imaging::ops::catalogue {

// Tells a reader of the table how to turn a record into the export's arguments. The record is the
// catalogue's own form of the parameters: where an export takes values or doubles, they are picked
// out of the record first, so a row's fields need not match a struct the export reads.
enum class Shape : uint8_t {
    NoRecord,       // (layer, progress, out)
    WithRecord,     // (layer, record, progress, out)
    SelectionPair,  // (selection a, selection b, the record's first int32 by value); no progress, no out
    SelectionOnly,  // (selection)
    Unused,         // (selection, record, out), none of them read
    ByValue,        // (layer, the record's one int32 by value, progress, out)
    LayerOut,       // (layer, out): no record, no progress
    Picture,        // (picture, record, progress, out) -> 1 or 0: every layer of the picture replaced
    TurnInto,       // (the record's destination, layer, its turn as doubles, progress, out)
    TurnBounds,     // (layer, the record's turn as doubles): an empty layer over the turned bounds
    Crop,           // (layer, the second selection or 0, out)
    Matrix,         // (layer, the record's clip or none, its matrix in 1/1024 as doubles): no out
};

// Decides how many bytes PutField writes at the field's offset: 4, 2 or 1. Adding a type means
// adding a branch there, since its last branch takes everything else as one byte.
enum class FieldType : uint8_t { Int32, Int16, Uint8 };

// What a value outside [min, max] does. Open: below min refused; above max taken, and the result may
// then be too large to make (out-code 1).
enum class Bound : uint8_t {
    Clamped,
    // No layer is made from a value outside the range. A blur size of 0 or 101 is turned down,
    // where a clamped field would have used 1 or 100.
    Refused,
    // Used by the feather radius: with 1..29999, a radius of 0 works as 1 while 30000 is refused.
    ClampedBelow,  // below min clamped, above max refused
    Open,
};

// The field tables fill this by position: name, type, offset, default, min, max, bound. The three
// numbers after the offset are all int32_t, so a swapped pair compiles without complaint.
struct Field {
    std::string_view name;
    FieldType type;
    // In bytes from the start of the record. Offsets are written by hand and may leave gaps, so a
    // field's place cannot be worked out from the ones before it.
    int32_t offset;
    int32_t defaultValue;
    int32_t min, max;
    Bound bound;
};

// Depths an operation takes.
constexpr uint32_t kGray = 1;      // 8 bits, no palette
// The depths are separate bits joined with | in a row. The two 8-bit kinds have a bit each because
// an operation may take one without the other: pxtThreshold lists kGray alone, while
// pxtRotateLayer lists both.
constexpr uint32_t kPalette8 = 2;  // 8 bits with the picture's palette
constexpr uint32_t k16 = 4;
constexpr uint32_t k24 = 8;
constexpr uint32_t k48 = 16;

// An out-code the operation leaves alone.
constexpr int32_t kUntouched = INT32_MIN;

// What *out holds after each outcome, in the order the rows give it. {2, kUntouched, 3, 1, 0}
// means 2 without a layer, no record to miss, 3 for a wrong depth, 1 after a cancel and 0 on
// success.
struct OutCodes {
    int32_t nullLayer;
    int32_t nullRecord;  // kUntouched when the operation takes no record
    int32_t depth;
    // Several filters, pxtAverage among them, have 0 here, the same as success. For those a cancel
    // shows in the missing layer and not in the code. Other rows use 1, -30 or kUntouched.
    int32_t cancel;
    int32_t success;
};

// Many rows are positional, so the order of the members is part of the table: a member inserted in
// the middle would shift their values. Those from traits on have defaults, which lets a row end at
// clock.
struct Op {
    std::string_view name;
    Shape shape;
    // The bytes to provide for the record, which can be more than the fields cover.
    // pxtRotateLayer's record is 32 bytes with no field at 12..19, and pxtFillColor's is 8 with
    // fields in the first four.
    int32_t recordSize;
    const Field* fields;
    // Kept by hand beside the pointer, since the array's length is lost in it. A count above the
    // real length would send FindField past the array. A smaller one hides the tail on purpose:
    // pxtCreateRotateLayer shows 3 of the 7 turn fields.
    int32_t fieldCount;
    uint32_t depths;
    OutCodes out;
    // The result depends on the generator's state, so two runs with equal input can be compared
    // only if that state is brought to the same point, or the operation seeds it itself.
    bool random;  // draws from the library's generator
    // Set for pxtWetBrush and pxtStainedGlass, which also have random set. For stained glass the
    // clock supplies the seed, so seeding the generator before the call does not fix its result.
    bool clock;   // reads the clock
    uint32_t traits = 0;
    // Shape::ByValue: the depths each value 0..3 takes and the result's bits for each.
    const uint32_t* depthsByValue = nullptr;
    // Both ByValue arrays need four entries, because DepthsWith and ResultBits test the value
    // against 0..3 and not against a length. They are read by the same index and so have to be
    // changed together.
    const int32_t* bitsByValue = nullptr;
    // pxtConvertLayer24ToGray sets 8, since it takes 24 bits and gives 8. A bitsByValue table is
    // asked before this member.
    int32_t resultBits = 0;  // the result's bits; 0 for the source's
};

// Traits of a row.
constexpr uint32_t kSelection = 1;  // takes and gives 8-bit selections; the result's rectangle may differ
// Set for pxtSelectBorder and pxtRotateLayerEx. Their caller can own a layer after a cancel and
// must deal with it as after a full run.
constexpr uint32_t kCancelKeepsLayer = 2;   // a cancel still gives the layer made so far
// No layer beside a success code, so a reader of the result must not take the missing layer for an
// error. pxtTransformEx carries it for a layer whose result misses the clip.
constexpr uint32_t kSmallGivesNone = 4;     // a layer too small for the record gives no layer, out-code 0
// The area driver shows why: it clears its buffer, reads the tile and writes it back whatever it
// held, so a cell that is empty in the source has a block in the result.
constexpr uint32_t kFillsCells = 8;         // the area driver and the band filters: a block in every cell
constexpr uint32_t kReframes = 16;          // the result's rectangle is not the source's
// For pxtAutoLevel and pxtAutoContrast. In a picture of a single tone the low end reaches the high
// end and RunStretch returns 0. pxtEqualization builds its table from any histogram, and
// pxtAutoColor falls back to identity tables, so neither row has the bit.
constexpr uint32_t kMeasures = 32;          // may find nothing to do in a picture: no layer and *out = 1
constexpr uint32_t kReportsFirst = 64;      // reports progress before its first cancel question
// Set for pxtRotateLayerEx alone. A comparison of masks has to leave out its 8-bit palette layers.
constexpr uint32_t kPaletteUnmasked = 128;  // an 8-bit layer with a palette gives a result without mask

inline constexpr Field kThresholdFields[] = {
    {"threshold", FieldType::Int32, 0, 128, 0, 255, Bound::Clamped},
};

// The three amounts are clamped but the channel is refused: 150 highlights work as 100, while
// channel 4 gives no layer.
inline constexpr Field kToneAdjustmentFields[] = {
    {"highlights", FieldType::Int32, 0, 0, -100, 100, Bound::Clamped},
    {"midtones", FieldType::Int32, 4, 0, -100, 100, Bound::Clamped},
    {"shadows", FieldType::Int32, 8, 0, -100, 100, Bound::Clamped},
    {"channel", FieldType::Int32, 12, 0, 0, 3, Bound::Refused},
};

// The smoothing and sharpening filters.
inline constexpr Field kAverageFields[] = {{"size", FieldType::Int32, 0, 5, 2, 1000, Bound::Clamped}};
// The range of weight is wider than the set it stands for: 1, 4, 5 and 6 lie between min and max
// without being among the listed values. Code that draws values from the range has to treat this
// field apart.
inline constexpr Field kBlurFields[] = {
    {"weight", FieldType::Int32, 0, 2, 0, 7, Bound::Refused},  // 0, 2, 3 or 7
    {"size", FieldType::Int32, 4, 3, 1, 100, Bound::Refused},
};
inline constexpr Field kGaussianBlurFields[] = {{"size", FieldType::Int32, 0, 8, 2, 32, Bound::Clamped}};
inline constexpr Field kMedianFields[] = {{"radius", FieldType::Int32, 0, 2, 2, 32, Bound::Clamped}};
inline constexpr Field kMosaicFields[] = {
    {"width", FieldType::Int32, 0, 8, 2, 32, Bound::Clamped},
    {"height", FieldType::Int32, 4, 8, 2, 32, Bound::Clamped},
};
// Builds name and offset from row and column: the weights lie row by row after divisor and offset.
// w23 is at 8 + 4 * (5 * 2 + 3) = 60, and w44 at 104 ends at byte 108, the row's record size.
#define KV_W(r, c, v) \
    { "w" #r #c, FieldType::Int32, 8 + 4 * (5 * r + c), v, INT32_MIN, INT32_MAX, Bound::Clamped }
// By default the inner 3 x 3 weights are -1 around a 9 and the outer ring is 0. They add up to 1,
// equal to the divisor, so an even area keeps its value while edges are strengthened.
inline constexpr Field kCustomFiltersFields[] = {
    {"divisor", FieldType::Int32, 0, 1, 1, 999, Bound::Clamped},
    {"offset", FieldType::Int32, 4, 0, 0, 999, Bound::Clamped},
    KV_W(0, 0, 0),
    KV_W(0, 1, 0),
    KV_W(0, 2, 0),
    KV_W(0, 3, 0),
    KV_W(0, 4, 0),
    KV_W(1, 0, 0),
    KV_W(1, 1, -1),
    KV_W(1, 2, -1),
    KV_W(1, 3, -1),
    KV_W(1, 4, 0),
    KV_W(2, 0, 0),
    KV_W(2, 1, -1),
    KV_W(2, 2, 9),
    KV_W(2, 3, -1),
    KV_W(2, 4, 0),
    KV_W(3, 0, 0),
    KV_W(3, 1, -1),
    KV_W(3, 2, -1),
    KV_W(3, 3, -1),
    KV_W(3, 4, 0),
    KV_W(4, 0, 0),
    KV_W(4, 1, 0),
    KV_W(4, 2, 0),
    KV_W(4, 3, 0),
    KV_W(4, 4, 0),
};
#undef KV_W
inline constexpr Field kFeatherFields[] = {{"radius", FieldType::Int32, 0, 4, 1, 29999, Bound::ClampedBelow}};
// blue sits at offset 4 and not beside green, so bytes 2, 3 and 5..7 belong to no field. The names
// match kAddShadowFields but the layout does not: from dx on, every field is 4 bytes later here.
inline constexpr Field kCreateShadowFields[] = {
    {"red", FieldType::Uint8, 0, 0, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 0, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 4, 0, 0, 255, Bound::Clamped},
    {"dx", FieldType::Int32, 8, 5, -29999, 29999, Bound::Clamped},
    {"dy", FieldType::Int32, 12, 5, -29999, 29999, Bound::Clamped},
    {"softness", FieldType::Int32, 16, 4, 0, 29999, Bound::Refused},
    {"opacity", FieldType::Int32, 20, 50, 0, 100, Bound::Clamped},
};
// The three colour bytes are adjacent in this record and byte 3 is a gap before dx. A record
// filled for pxtCreateShadow cannot be passed on as it is.
inline constexpr Field kAddShadowFields[] = {
    {"red", FieldType::Uint8, 0, 0, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 0, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 2, 0, 0, 255, Bound::Clamped},
    {"dx", FieldType::Int32, 4, 5, -29999, 29999, Bound::Clamped},
    {"dy", FieldType::Int32, 8, 5, -29999, 29999, Bound::Clamped},
    {"softness", FieldType::Int32, 12, 4, 0, 29999, Bound::Refused},
    {"opacity", FieldType::Int32, 16, 50, 0, 100, Bound::Clamped},
};
// A width of 0 is accepted here, whereas the feather radius starts at 1, and a negative width is
// refused instead of clamped.
inline constexpr Field kSoftEdgeFields[] = {{"width", FieldType::Int32, 0, 4, 0, 29999, Bound::Refused}};
// max is 1 because any nonzero direction acts alike: clamping 5 to 1 leaves the result as it was.
inline constexpr Field kDirSharpenFields[] = {
    {"direction", FieldType::Int32, 0, 0, 0, 1, Bound::Clamped},  // 0 along rows, any other along columns
};
inline constexpr Field kSharpenFields[] = {
    {"amount", FieldType::Int32, 0, 100, 1, 500, Bound::Clamped},
    {"size", FieldType::Int32, 4, 3, 2, 32, Bound::Clamped},
    {"threshold", FieldType::Int32, 8, 0, 0, 255, Bound::Clamped},
};
// The export takes this field as a plain int32 argument and not through a record. It must stay at
// offset 0, where Shape::SelectionPair reads it.
inline constexpr Field kSelectOperationFields[] = {
    {"mode", FieldType::Int32, 0, 1, 0, 3, Bound::Refused},
};
// Open at the top: -1 is refused, 200 is no limit, and a far larger width is tried and may end
// with out-code 1. The maximum is a bound for choosing values and not one the operation enforces.
inline constexpr Field kSelectBorderFields[] = {
    {"width", FieldType::Int32, 0, 4, 0, 200, Bound::Open},
};
inline constexpr Field kSelectExpandFields[] = {
    {"distance", FieldType::Int32, 0, 2, 0, 8, Bound::Open},
};
inline constexpr Field kSelectSmoothFields[] = {
    {"radius", FieldType::Int32, 0, 2, 0, 200, Bound::Open},
};
inline constexpr Field kContourDrawingFields[] = {
    {"threshold", FieldType::Int32, 0, 64, 0, 254, Bound::Clamped},
    {"mode", FieldType::Int32, 4, 0, 0, 1, Bound::Clamped},
};
// Here an out-of-range channel is clamped, so 7 works as 3, unlike pxtToneAdjustment, which
// refuses it.
inline constexpr Field kFindContourFields[] = {
    {"threshold", FieldType::Int32, 0, 128, 1, 254, Bound::Clamped},
    {"channel", FieldType::Int32, 4, 0, 0, 3, Bound::Clamped},
    {"bright", FieldType::Int32, 8, 1, 0, 1, Bound::Clamped},  // any nonzero value is 1
};
inline constexpr Field kDarkMarkerFields[] = {
    {"size", FieldType::Int32, 0, 8, 2, 32, Bound::Clamped},
};
inline constexpr Field kScratchRemovalFields[] = {
    {"threshold", FieldType::Int32, 0, 24, 0, 128, Bound::Clamped},
    {"radius", FieldType::Int32, 4, 2, 1, 100, Bound::Clamped},
};
inline constexpr Field kSmartBlueFields[] = {
    {"strength", FieldType::Int32, 0, 100, 1, 1000, Bound::Clamped},
    {"size", FieldType::Int32, 4, 100, 1, 1000, Bound::Clamped},
};

// ---- Tone, colour, fill and depth conversion ----
inline constexpr Field kBriAndContFields[] = {
    {"brightness", FieldType::Int16, 0, 20, -128, 127, Bound::Clamped},
    {"contrast", FieldType::Int16, 2, 30, -128, 127, Bound::Clamped},
    {"channel", FieldType::Int16, 4, 0, 0, 3, Bound::Clamped},
};
inline constexpr Field kColorBalanceFields[] = {
    {"cyanred", FieldType::Int32, 0, 30, -100, 100, Bound::Clamped},
    {"magentagreen", FieldType::Int32, 4, -20, -100, 100, Bound::Clamped},
    {"yellowblue", FieldType::Int32, 8, 10, -100, 100, Bound::Clamped},
    {"range", FieldType::Int32, 12, 1, 0, 2, Bound::Clamped},
    {"preserve", FieldType::Int32, 16, 0, 0, 1, Bound::Clamped},
};
inline constexpr Field kColorReductionFields[] = {
    {"levels", FieldType::Int32, 0, 4, 1, 128, Bound::Clamped},
    {"channel", FieldType::Int32, 4, 0, 0, 3, Bound::Clamped},
};
// Three single bytes without padding, so the record is 3 bytes long and must not be read or
// written as a whole int32.
inline constexpr Field kColorToneFields[] = {
    {"red", FieldType::Uint8, 0, 200, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 150, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 2, 100, 0, 255, Bound::Clamped},
};
inline constexpr Field kHueAndSaturationFields[] = {
    {"hue", FieldType::Int32, 0, 30, -180, 180, Bound::Clamped},
    {"saturation", FieldType::Int32, 4, -40, -100, 100, Bound::Clamped},
};
// The four bytes fill the first half of an 8-byte record; bytes 4..7 have no field. transparency
// ends at 100 although its type could hold 255.
inline constexpr Field kFillColorFields[] = {
    {"red", FieldType::Uint8, 0, 250, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 120, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 2, 10, 0, 255, Bound::Clamped},
    {"transparency", FieldType::Uint8, 3, 40, 0, 100, Bound::Clamped},
};
// The target doubles as the index into kConvertDepths and kConvertBits, so a wider range here
// needs longer arrays there as well as new limits in DepthsWith and ResultBits.
inline constexpr Field kConvertLayerFields[] = {
    {"target", FieldType::Int32, 0, 0, 0, 3, Bound::Refused},
};
// Indexed by target: 0 takes 16 or 24 bits, 1 takes gray, 2 takes gray or 48 bits, 3 takes 24
// bits. Palette layers are in none of them.
inline constexpr uint32_t kConvertDepths[] = {k16 | k24, kGray, kGray | k48, k24};
// The result's depth for the same index. Target 2 turns a gray or 48-bit layer into 24 bits.
inline constexpr int32_t kConvertBits[] = {8, 16, 24, 48};

// ---- Artistic effects ----
inline constexpr Field kGridFields[] = {
    {"cell", FieldType::Int32, 0, 1, 1, 3, Bound::Clamped},
    {"strength", FieldType::Int32, 4, 0, 0, 2, Bound::Clamped},
    {"wavering", FieldType::Int32, 8, 1, 0, 1, Bound::Clamped},
};
inline constexpr Field kImpressionisticFields[] = {
    {"size", FieldType::Int32, 0, 12, 3, 300, Bound::Clamped},
};
inline constexpr Field kLightMarkerFields[] = {
    {"width", FieldType::Int32, 0, 4, 2, 32, Bound::Clamped},
};
inline constexpr Field kPointillismFields[] = {
    {"size", FieldType::Int32, 0, 10, 3, 300, Bound::Clamped},
};
inline constexpr Field kCrossHatchFields[] = {
    {"length", FieldType::Int32, 0, 12, 5, 60, Bound::Clamped},
};
inline constexpr Field kCharcoalFields[] = {
    {"dark", FieldType::Int32, 0, 10, 0, 20, Bound::Clamped},
    {"light", FieldType::Int32, 4, 10, 0, 20, Bound::Clamped},
    {"contrast", FieldType::Int32, 8, 2, 0, 5, Bound::Clamped},
};
inline constexpr Field kPastelFields[] = {
    {"level", FieldType::Int32, 0, 10, 1, 20, Bound::Clamped},
};
inline constexpr Field kStainedGlassFields[] = {
    {"cell", FieldType::Int32, 0, 10, 2, 50, Bound::Clamped},
    {"border", FieldType::Int32, 4, 3, 2, 20, Bound::Clamped},
};
// Oil painting, ripple, twist, water colour and wet brush.
inline constexpr Field kOilPaintingFields[] = {
    {"radius", FieldType::Int32, 0, 4, 1, 15, Bound::Clamped},
};
inline constexpr Field kRippleFields[] = {
    {"amount", FieldType::Int32, 0, 30, 1, 100, Bound::Clamped},
};
// amount is signed, with 0 in the middle of its range, while rings starts at 1.
inline constexpr Field kTwistFields[] = {
    {"amount", FieldType::Int32, 0, 60, -100, 100, Bound::Clamped},
    {"rings", FieldType::Int32, 4, 3, 1, 20, Bound::Clamped},
};
inline constexpr Field kWaterColorFields[] = {
    {"level", FieldType::Int32, 0, 3, 1, 6, Bound::Clamped},
    {"darkness", FieldType::Int32, 4, 2, 0, 10, Bound::Clamped},
};
inline constexpr Field kWetBrushFields[] = {
    {"size", FieldType::Int32, 0, 8, 3, 50, Bound::Clamped},
    {"brightness", FieldType::Int32, 4, 50, 0, 100, Bound::Clamped},
    {"contrast", FieldType::Int32, 8, 50, 0, 100, Bound::Clamped},
};

// ---- Transforms, rotation, resize, crop and flip ----
inline constexpr Field kRotateLayerFields[] = {
    {"angle", FieldType::Int32, 0, 90, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"width", FieldType::Int32, 4, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"height", FieldType::Int32, 8, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"cx", FieldType::Int32, 20, 0, -1073741824, 1073741824, Bound::Refused},
    {"cy", FieldType::Int32, 24, 0, -1073741824, 1073741824, Bound::Refused},
    {"centred", FieldType::Int32, 28, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
};
// The four numbers of the scale start at 1 and are refused below it, so a 0 does not reach a
// division. The second of each pair may go up to INT32_MAX, the first only to 29999.
inline constexpr Field kResizeFields[] = {
    {"xn", FieldType::Int32, 0, 1, 1, 29999, Bound::Refused},
    {"xd", FieldType::Int32, 4, 2, 1, INT32_MAX, Bound::Refused},
    {"yn", FieldType::Int32, 8, 1, 1, 29999, Bound::Refused},
    {"yd", FieldType::Int32, 12, 2, 1, INT32_MAX, Bound::Refused},
    {"method", FieldType::Int32, 16, 0, 0, 2, Bound::Clamped},
};
// A rectangle followed by the fields of pxtResize, 16 bytes further on: xn is at 16 instead of 0.
// method stops at 1 and is refused beyond, where pxtResize clamps it to 2. The sides are Open, so
// a very large right or bottom is taken and may give a result too big to make.
inline constexpr Field kCropResizeFields[] = {
    {"left", FieldType::Int32, 0, 0, -29999, 29999, Bound::Open},
    {"top", FieldType::Int32, 4, 0, -29999, 29999, Bound::Open},
    {"right", FieldType::Int32, 8, 2, -29999, 29999, Bound::Open},
    {"bottom", FieldType::Int32, 12, 2, -29999, 29999, Bound::Open},
    {"xn", FieldType::Int32, 16, 2, 1, 29999, Bound::Refused},
    {"xd", FieldType::Int32, 20, 1, 1, INT32_MAX, Bound::Refused},
    {"yn", FieldType::Int32, 24, 2, 1, 29999, Bound::Refused},
    {"yd", FieldType::Int32, 28, 1, 1, INT32_MAX, Bound::Refused},
    {"method", FieldType::Int32, 32, 0, 0, 1, Bound::Refused},
};
// Shared by pxtFlipLayer and pxtFlipPicture. The record is the same but the out-codes are not: the
// layer form gives 2 without a layer or record and -30 after a cancel, while the picture form
// leaves *out alone.
inline constexpr Field kFlipFields[] = {
    {"horizontal", FieldType::Int32, 0, 1, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"sumx", FieldType::Int32, 4, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"sumy", FieldType::Int32, 8, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
};
// The turn about a centre in whole degrees and the destination rectangle, given to the export as its
// record of doubles and its destination argument.
struct TurnRecord {
    // The members must keep the order and width of kTurnFields: seven int32_t from angle at 0 to
    // bottom at 24, 28 bytes, the recordSize of both turn rows. The offsets are plain numbers, so
    // nothing ties the two together at compile time.
    int32_t angle, centreX, centreY;
    // The destination of the turn. pxtCreateRotateLayer works out the bounds itself, so its row
    // stops before these members.
    int32_t left, top, right, bottom;
};
// pxtRotateLayerEx lists all seven fields and pxtCreateRotateLayer the first three, so the angle
// and the centre must stay in front. The limit on the centre is 2 to the 30th in either direction.
inline constexpr Field kTurnFields[] = {
    {"angle", FieldType::Int32, 0, 30, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"cx", FieldType::Int32, 4, 0, -1073741824, 1073741824, Bound::Refused},
    {"cy", FieldType::Int32, 8, 0, -1073741824, 1073741824, Bound::Refused},
    {"left", FieldType::Int32, 12, -64, -29999, 29999, Bound::Refused},
    {"top", FieldType::Int32, 16, -160, -29999, 29999, Bound::Refused},
    {"right", FieldType::Int32, 20, 320, -29999, 29999, Bound::Refused},
    {"bottom", FieldType::Int32, 24, 288, -29999, 29999, Bound::Refused},
};
// The matrix's first two columns in 1/1024 (the third is 0, 0, 1), the smoothing flag and a clip in
// picture coordinates (none while it is empty).
struct MatrixRecord {
    // With a third column of 0, 0, 1 the points multiply from the left: x' = x * m00 + y * m10 +
    // m20 and y' = x * m01 + y * m11 + m21. The last pair is therefore the shift, held in 1/1024
    // like the rest.
    int32_t m00, m01, m10, m11, m20, m21;
    int32_t smoothing;
    // At offsets 28 to 40. pxtTransform does not list these members, yet its recordSize of 44
    // includes them, so both matrix rows use one record layout.
    int32_t left, top, right, bottom;
};
// The defaults in 1/1024 are 1.5, 0.25, -0.25, 1.25, 5 and -3. The point (0, 0) thus goes to (5,
// -3), and (4, 4) to (6 - 1 + 5, 1 + 5 - 3) = (10, 3).
inline constexpr Field kMatrixFields[] = {
    {"m00", FieldType::Int32, 0, 1536, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"m01", FieldType::Int32, 4, 256, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"m10", FieldType::Int32, 8, -256, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"m11", FieldType::Int32, 12, 1280, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"m20", FieldType::Int32, 16, 5120, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"m21", FieldType::Int32, 20, -3072, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"smoothing", FieldType::Int32, 24, 1, INT32_MIN, INT32_MAX, Bound::Clamped},
};
// pxtTransformEx: the same with the clip, by default a part of the result.
inline constexpr Field kMatrixClipFields[] = {
    kMatrixFields[0],
    kMatrixFields[1],
    kMatrixFields[2],
    kMatrixFields[3],
    kMatrixFields[4],
    kMatrixFields[5],
    kMatrixFields[6],
    {"left", FieldType::Int32, 28, 10, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"top", FieldType::Int32, 32, 20, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"right", FieldType::Int32, 36, 130, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"bottom", FieldType::Int32, 40, 110, INT32_MIN, INT32_MAX, Bound::Clamped},
};
// The offsets of kRotateLayerFields without width and height, so bytes 4..19 have no field here.
// The record keeps its 32 bytes.
inline constexpr Field kRotatePictureFields[] = {
    {"angle", FieldType::Int32, 0, 90, INT32_MIN, INT32_MAX, Bound::Clamped},
    {"cx", FieldType::Int32, 20, 0, -1073741824, 1073741824, Bound::Refused},
    {"cy", FieldType::Int32, 24, 0, -1073741824, 1073741824, Bound::Refused},
    {"centred", FieldType::Int32, 28, 0, INT32_MIN, INT32_MAX, Bound::Clamped},
};

// The positional rows follow Op's member order: name, shape, record size, fields, their count,
// depths, out-codes, random, clock and, where needed, traits. The table is constexpr, so rows can
// be checked while compiling. Names should stay unique, since FindOp returns the first match.
inline constexpr Op kOps[] = {
    {"pxtNegative",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k16 | k24 | k48,
     {2, kUntouched, 3, 1, 0},
     false,
     false},
    {"pxtSepia", Shape::NoRecord, 0, nullptr, 0, k24, {2, kUntouched, 3, 1, 0}, false, false},
    {"pxtThreshold", Shape::WithRecord, 4, kThresholdFields, 1, kGray | k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtToneAdjustment",
     Shape::WithRecord,
     16,
     kToneAdjustmentFields,
     4,
     kGray | k24,
     {2, 2, 3, 1, 0},
     false,
     false},
    // The smoothing and sharpening filters.
    {"pxtAverage",
     Shape::WithRecord,
     4,
     kAverageFields,
     1,
     kGray | k24,
     {2, 2, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtBlur",
     Shape::WithRecord,
     8,
     kBlurFields,
     2,
     kGray | k24,
     {2, 2, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtGaussianBlur",
     Shape::WithRecord,
     4,
     kGaussianBlurFields,
     1,
     kGray | k24,
     {2, 2, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtMedian", Shape::WithRecord, 4, kMedianFields, 1, kGray | k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtMosaic",
     Shape::WithRecord,
     8,
     kMosaicFields,
     2,
     kGray | k24,
     {2, 2, 3, kUntouched, kUntouched},
     false,
     false},
    {"pxtCustomFilters",
     Shape::WithRecord,
     108,
     kCustomFiltersFields,
     27,
     kGray | k24,
     {2, 2, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtDespeckle",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k24,
     {2, kUntouched, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtDirSharpen",
     Shape::WithRecord,
     4,
     kDirSharpenFields,
     1,
     kGray | k24,
     {2, 2, 3, kUntouched, kUntouched},
     false,
     false,
     kFillsCells},
    {"pxtSharpen",
     Shape::WithRecord,
     12,
     kSharpenFields,
     3,
     kGray | k24,
     {2, 2, 3, kUntouched, kUntouched},
     false,
     false,
     kFillsCells},
    {"pxtFeather",
     Shape::WithRecord,
     4,
     kFeatherFields,
     1,
     kGray | k24,
     {2, 2, 3, 0, 0},
     false,
     false,
     kFillsCells},
    {"pxtSoftEdge",
     Shape::WithRecord,
     4,
     kSoftEdgeFields,
     1,
     kGray | k24,
     {2, 2, 3, kUntouched, 0},
     false,
     false,
     kFillsCells},
    // Shadows: their record's values are probed by their own tests (a far offset or a wide softness
    // fails with out 1 on any layer).
    {"pxtCreateShadow",
     Shape::WithRecord,
     24,
     kCreateShadowFields,
     7,
     kGray | kPalette8 | k16 | k24 | k48,
     {2, 2, 3, 1, 0},
     false,
     false,
     kFillsCells | kReframes},
    {"pxtAddShadow",
     Shape::WithRecord,
     20,
     kAddShadowFields,
     7,
     kGray | kPalette8 | k16 | k24 | k48,
     {2, 2, 3, 1, 0},
     false,
     false,
     kFillsCells | kReframes},
    // Selections, edges and contours, rank filters, edge-preserving smoothing (designated: fields added
    // to Op keep their defaults here).
    {.name = "pxtSelectOperation",
     .shape = Shape::SelectionPair,
     .recordSize = 4,
     .fields = kSelectOperationFields,
     .fieldCount = 1,
     .depths = kGray | kPalette8,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kSelection},
    {.name = "pxtSelectBounding",
     .shape = Shape::SelectionOnly,
     .recordSize = 0,
     .fields = nullptr,
     .fieldCount = 0,
     .depths = kGray | kPalette8,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kSelection},
    {.name = "pxtSelectBorder",
     .shape = Shape::WithRecord,
     .recordSize = 4,
     .fields = kSelectBorderFields,
     .fieldCount = 1,
     .depths = kGray | kPalette8,
     .out = {2, 2, 3, 0, 0},
     .random = false,
     .clock = false,
     .traits = kSelection | kCancelKeepsLayer},
    {.name = "pxtSelectExpand",
     .shape = Shape::WithRecord,
     .recordSize = 4,
     .fields = kSelectExpandFields,
     .fieldCount = 1,
     .depths = kGray | kPalette8,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = kSelection},
    {.name = "pxtSelectSmooth",
     .shape = Shape::WithRecord,
     .recordSize = 4,
     .fields = kSelectSmoothFields,
     .fieldCount = 1,
     .depths = kGray | kPalette8,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = kSelection | kFillsCells},
    {.name = "pxtRemoveHoles",
     .shape = Shape::Unused,
     .recordSize = 0,
     .fields = nullptr,
     .fieldCount = 0,
     .depths = 0,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kSelection},
    {.name = "pxtContourDrawing",
     .shape = Shape::WithRecord,
     .recordSize = 8,
     .fields = kContourDrawingFields,
     .fieldCount = 2,
     .depths = kGray | k24,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = kFillsCells},
    {.name = "pxtFindContour",
     .shape = Shape::WithRecord,
     .recordSize = 12,
     .fields = kFindContourFields,
     .fieldCount = 3,
     .depths = kGray | k24,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = kFillsCells},
    {.name = "pxtDarkMarker",
     .shape = Shape::WithRecord,
     .recordSize = 4,
     .fields = kDarkMarkerFields,
     .fieldCount = 1,
     .depths = kGray | k24,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = 0},
    {.name = "pxtScratchRemoval",
     .shape = Shape::WithRecord,
     .recordSize = 8,
     .fields = kScratchRemovalFields,
     .fieldCount = 2,
     .depths = k24,
     .out = {2, 2, 3, 1, 0},
     .random = false,
     .clock = false,
     .traits = kFillsCells},
    {.name = "pxtSmartBlue",
     .shape = Shape::WithRecord,
     .recordSize = 8,
     .fields = kSmartBlueFields,
     .fieldCount = 2,
     .depths = k24,
     .out = {2, 2, 3, 0, 0},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kSmallGivesNone},
    // ---- Tone, colour, fill and depth conversion ----
    {"pxtAutoLevel",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k24,
     {2, kUntouched, 3, 1, 0},
     false,
     false,
     kMeasures},
    {"pxtAutoContrast",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k24,
     {2, kUntouched, 3, 1, 0},
     false,
     false,
     kMeasures},
    {"pxtEqualization",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k24,
     {2, kUntouched, 3, 1, kUntouched},
     false,
     false},
    {"pxtAutoColor", Shape::NoRecord, 0, nullptr, 0, k24, {2, kUntouched, 3, 1, 0}, false, false},
    {"pxtBriAndCont",
     Shape::WithRecord,
     6,
     kBriAndContFields,
     3,
     kGray | k16 | k24 | k48,
     {2, 2, 3, 1, kUntouched},
     false,
     false},
    {"pxtColorBalance", Shape::WithRecord, 20, kColorBalanceFields, 5, k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtColorReduction", Shape::WithRecord, 8, kColorReductionFields, 2, k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtColorTone", Shape::WithRecord, 3, kColorToneFields, 3, k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtHueAndSaturation",
     Shape::WithRecord,
     8,
     kHueAndSaturationFields,
     2,
     k24,
     {2, 2, 3, 1, kUntouched},
     false,
     false},
    {"pxtFireLight", Shape::NoRecord, 0, nullptr, 0, k24, {2, kUntouched, 3, 1, 0}, false, false},
    {"pxtFillColor",
     Shape::WithRecord,
     8,
     kFillColorFields,
     4,
     kGray | k24,
     {2, 2, 3, kUntouched, kUntouched},
     false,
     false},
    {.name = "pxtConvertLayer",
     .shape = Shape::ByValue,
     .recordSize = 4,
     .fields = kConvertLayerFields,
     .fieldCount = 1,
     .depths = kConvertDepths[0],
     .out = {2, kUntouched, 3, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .depthsByValue = kConvertDepths,
     .bitsByValue = kConvertBits},
    {.name = "pxtConvertLayer24ToGray",
     .shape = Shape::LayerOut,
     .recordSize = 0,
     .fields = nullptr,
     .fieldCount = 0,
     .depths = k24,
     .out = {2, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .resultBits = 8},
    // ---- Artistic effects ----
    {"pxt3DGrid",
     Shape::WithRecord,
     12,
     kGridFields,
     3,
     kGray | k24,
     {2, 2, 3, kUntouched, kUntouched},
     true,
     false},
    {"pxtImpressionistic",
     Shape::WithRecord,
     4,
     kImpressionisticFields,
     1,
     kGray | k24,
     {2, 2, 3, 1, 0},
     true,
     false},
    {"pxtLightMarker",
     Shape::WithRecord,
     4,
     kLightMarkerFields,
     1,
     kGray | k24,
     {2, 2, 3, 1, 0},
     false,
     false},
    {"pxtPointillism",
     Shape::WithRecord,
     4,
     kPointillismFields,
     1,
     kGray | k24,
     {2, 2, 3, 1, 0},
     true,
     false},
    {"pxtPastel", Shape::WithRecord, 4, kPastelFields, 1, kGray | k24, {2, 2, 3, 1, 0}, true, false},
    {"pxtCrossHatch", Shape::WithRecord, 4, kCrossHatchFields, 1, kGray | k24, {2, 2, 3, 1, 0}, true, false},
    // Oil painting and ripple on the area driver, twist on the sampled driver, the passes of water colour
    // and wet brush.
    {"pxtOilPainting",
     Shape::WithRecord,
     4,
     kOilPaintingFields,
     1,
     kGray | k24,
     {2, 2, 3, 1, 0},
     false,
     false,
     kFillsCells},
    {"pxtRipple",
     Shape::WithRecord,
     4,
     kRippleFields,
     1,
     kGray | k24,
     {2, 2, 3, 1, 0},
     false,
     false,
     kFillsCells},
    {"pxtTwist", Shape::WithRecord, 8, kTwistFields, 2, kGray | k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtWaterColor", Shape::WithRecord, 8, kWaterColorFields, 2, kGray | k24, {2, 2, 3, 1, 0}, false, false},
    {"pxtWetBrush", Shape::WithRecord, 12, kWetBrushFields, 3, kGray | k24, {2, 2, 3, 1, 0}, true, true},
    // Charcoal reseeds the generator with 2 at every stroke tile.
    {"pxtCharcoal", Shape::WithRecord, 12, kCharcoalFields, 3, kGray | k24, {2, 2, 3, 1, 0}, true, false},
    // Stained glass seeds the generator with the clock's seconds; no out-code past the checks.
    {"pxtStainedGlass",
     Shape::WithRecord,
     8,
     kStainedGlassFields,
     2,
     k24,
     {2, 2, 3, kUntouched, kUntouched},
     true,
     true},
    // ---- Transforms, rotation, resize, crop and flip: every depth, no out-code on success ----
    {.name = "pxtRotateLayer",
     .shape = Shape::WithRecord,
     .recordSize = 32,
     .fields = kRotateLayerFields,
     .fieldCount = 6,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes | kReportsFirst},
    {.name = "pxtResize",
     .shape = Shape::WithRecord,
     .recordSize = 20,
     .fields = kResizeFields,
     .fieldCount = 5,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtCropResizeLayer",
     .shape = Shape::WithRecord,
     .recordSize = 36,
     .fields = kCropResizeFields,
     .fieldCount = 9,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtCropResizeLayerEx",
     .shape = Shape::WithRecord,
     .recordSize = 36,
     .fields = kCropResizeFields,
     .fieldCount = 9,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtFlipLayer",
     .shape = Shape::WithRecord,
     .recordSize = 12,
     .fields = kFlipFields,
     .fieldCount = 3,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, -30, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes | kReportsFirst},
    {.name = "pxtRotatePicture",
     .shape = Shape::Picture,
     .recordSize = 32,
     .fields = kRotatePictureFields,
     .fieldCount = 4,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, -30, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtFlipPicture",
     .shape = Shape::Picture,
     .recordSize = 12,
     .fields = kFlipFields,
     .fieldCount = 3,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes | kReportsFirst},
    // The turn about a centre (an 8-bit palette layer comes back without a mask), its empty layer, the
    // engine's transform forwarded, and the crop to a selection.
    {.name = "pxtRotateLayerEx",
     .shape = Shape::TurnInto,
     .recordSize = 28,
     .fields = kTurnFields,
     .fieldCount = 7,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, 2, kUntouched, -30, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes | kCancelKeepsLayer | kPaletteUnmasked},
    {.name = "pxtCreateRotateLayer",
     .shape = Shape::TurnBounds,
     .recordSize = 28,
     .fields = kTurnFields,
     .fieldCount = 3,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtTransform",
     .shape = Shape::Matrix,
     .recordSize = 44,
     .fields = kMatrixFields,
     .fieldCount = 7,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes},
    {.name = "pxtTransformEx",
     .shape = Shape::Matrix,
     .recordSize = 44,
     .fields = kMatrixClipFields,
     .fieldCount = 11,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kFillsCells | kReframes | kSmallGivesNone},  // a layer whose result misses the clip
    {.name = "pxtCropLayer",
     .shape = Shape::Crop,
     .recordSize = 0,
     .fields = nullptr,
     .fieldCount = 0,
     .depths = kGray | kPalette8 | k16 | k24 | k48,
     .out = {2, kUntouched, kUntouched, kUntouched, kUntouched},
     .random = false,
     .clock = false,
     .traits = kReframes},
};

// The row of the exported name, or null.
constexpr const Op* FindOp(std::string_view name) {
    // Walks the rows in order and compares the whole name, case included. The pointer leads into
    // the static table, so it stays valid and is not to be freed.
    for (const Op& op : kOps)
        if (op.name == name) return &op;
    // An unknown name is an ordinary answer, so a caller with a name from outside has to test for
    // null before it uses the row.
    return nullptr;
}

constexpr const Field* FindField(const Op& op, std::string_view name) {
    // Bound by the row's count and not by the array. Asking pxtCreateRotateLayer for left gives
    // null although kTurnFields holds it, and a row without fields skips the loop, so its null
    // pointer is not touched.
    for (int32_t i = 0; i < op.fieldCount; ++i)
        if (op.fields[i].name == name) return &op.fields[i];
    return nullptr;
}

// Also proves that the lookup works at compile time: if the row were renamed, FindOp would give
// null, the dereference would not be a constant expression and the build would stop.
static_assert(FindOp("pxtThreshold")->fields[0].max == 255);

// The field's value written into a record at its offset, in its width.
inline void PutField(uint8_t* record, const Field& f, int64_t v) {
    // Stores the value as given: min, max and bound are not applied, so a test can write values
    // outside them on purpose. The buffer must reach at least offset plus the field's width;
    // recordSize bytes are enough for the rows here.
    if (f.type == FieldType::Int32) {
        const int32_t x = static_cast<int32_t>(v);
        // Copied as bytes because record is a plain byte buffer that need not be aligned for an
        // int32_t. The bytes are in the machine's own order, as a struct's member would be.
        __builtin_memcpy(record + f.offset, &x, 4);
    } else if (f.type == FieldType::Int16) {
        const int16_t x = static_cast<int16_t>(v);
        __builtin_memcpy(record + f.offset, &x, 2);
    } else {
        // Only the low 8 bits are kept: 300 is stored as 44 and -1 as 255, so a value beyond the
        // type does not arrive as such in the record.
        record[f.offset] = static_cast<uint8_t>(v);
    }
}

// The depths the row takes with the record (a ByValue row's value picks them); 0 for a value outside.
constexpr uint32_t DepthsWith(const Op& op, int32_t value) {
    // Other shapes ignore the value. The depths member of pxtConvertLayer covers just value 0, so
    // for a ByValue row ask here and not the member.
    if (op.shape != Shape::ByValue || !op.depthsByValue) return op.depths;
    // For pxtConvertLayer, 1 gives kGray and 3 gives k24, while 4 or -1 gives 0, a mask that no
    // depth matches.
    return value >= 0 && value <= 3 ? op.depthsByValue[value] : 0;
}

// The result's bits from a source of the bits with the record's value.
constexpr int32_t ResultBits(const Op& op, int32_t sourceBits, int32_t value) {
    // The table by value comes first, then the row's fixed depth, then the source's own.
    // pxtConvertLayer with 2 gives 24, pxtConvertLayer24ToGray gives 8, and pxtThreshold on 24
    // bits gives 24. A value outside 0..3 falls through to the last two, so check it with
    // DepthsWith first.
    if (op.bitsByValue && value >= 0 && value <= 3) return op.bitsByValue[value];
    return op.resultBits ? op.resultBits : sourceBits;
}

}  // namespace imaging::ops::catalogue
