// The operation catalogue: one row per exported operation, read by kvpix, the tests, the fuzz target
// and the benchmark. Field names are lower case; offsets are into the operation's record.
#pragma once

#include <cstdint>
#include <string_view>

namespace imaging::ops::catalogue {

enum class Shape : uint8_t {
    NoRecord,    // (layer, progress, out)
    WithRecord,  // (layer, record, progress, out)
    ByValue,     // (layer, the record's one int32 by value, progress, out)
    LayerOut,    // (layer, out): no record, no progress
};

enum class FieldType : uint8_t { Int32, Int16, Uint8 };

// What a value outside [min, max] does.
enum class Bound : uint8_t { Clamped, Refused };

struct Field {
    std::string_view name;
    FieldType type;
    int32_t offset;
    int32_t defaultValue;
    int32_t min, max;
    Bound bound;
};

// Depths an operation takes.
constexpr uint32_t kGray = 1;      // 8 bits, no palette
constexpr uint32_t kPalette8 = 2;  // 8 bits with the picture's palette
constexpr uint32_t k16 = 4;
constexpr uint32_t k24 = 8;
constexpr uint32_t k48 = 16;

// An out-code the operation leaves alone.
constexpr int32_t kUntouched = INT32_MIN;

struct OutCodes {
    int32_t nullLayer;
    int32_t nullRecord;  // kUntouched when the operation takes no record
    int32_t depth;
    int32_t cancel;
    int32_t success;
};

struct Op {
    std::string_view name;
    Shape shape;
    int32_t recordSize;
    const Field* fields;
    int32_t fieldCount;
    uint32_t depths;
    OutCodes out;
    bool random;  // draws from the library's generator
    bool clock;   // reads the clock
    // Shape::ByValue: the depths each value 0..3 takes and the result's bits for each.
    const uint32_t* depthsByValue = nullptr;
    const int32_t* bitsByValue = nullptr;
    int32_t resultBits = 0;  // the result's bits; 0 for the source's
    bool measures = false;   // may find nothing to do in a picture: no layer and *out = 1
};

inline constexpr Field kThresholdFields[] = {
    {"threshold", FieldType::Int32, 0, 128, 0, 255, Bound::Clamped},
};

inline constexpr Field kToneAdjustmentFields[] = {
    {"highlights", FieldType::Int32, 0, 0, -100, 100, Bound::Clamped},
    {"midtones", FieldType::Int32, 4, 0, -100, 100, Bound::Clamped},
    {"shadows", FieldType::Int32, 8, 0, -100, 100, Bound::Clamped},
    {"channel", FieldType::Int32, 12, 0, 0, 3, Bound::Refused},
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
inline constexpr Field kColorToneFields[] = {
    {"red", FieldType::Uint8, 0, 200, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 150, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 2, 100, 0, 255, Bound::Clamped},
};
inline constexpr Field kHueAndSaturationFields[] = {
    {"hue", FieldType::Int32, 0, 30, -180, 180, Bound::Clamped},
    {"saturation", FieldType::Int32, 4, -40, -100, 100, Bound::Clamped},
};
inline constexpr Field kFillColorFields[] = {
    {"red", FieldType::Uint8, 0, 250, 0, 255, Bound::Clamped},
    {"green", FieldType::Uint8, 1, 120, 0, 255, Bound::Clamped},
    {"blue", FieldType::Uint8, 2, 10, 0, 255, Bound::Clamped},
    {"transparency", FieldType::Uint8, 3, 40, 0, 100, Bound::Clamped},
};
inline constexpr Field kConvertLayerFields[] = {
    {"target", FieldType::Int32, 0, 0, 0, 3, Bound::Refused},
};
inline constexpr uint32_t kConvertDepths[] = {k16 | k24, kGray, kGray | k48, k24};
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
     nullptr,
     nullptr,
     0,
     true},
    {"pxtAutoContrast",
     Shape::NoRecord,
     0,
     nullptr,
     0,
     kGray | k24,
     {2, kUntouched, 3, 1, 0},
     false,
     false,
     nullptr,
     nullptr,
     0,
     true},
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
    {"pxtConvertLayer",
     Shape::ByValue,
     4,
     kConvertLayerFields,
     1,
     kConvertDepths[0],
     {2, kUntouched, 3, kUntouched, kUntouched},
     false,
     false,
     kConvertDepths,
     kConvertBits},
    {"pxtConvertLayer24ToGray",
     Shape::LayerOut,
     0,
     nullptr,
     0,
     k24,
     {2, kUntouched, kUntouched, kUntouched, kUntouched},
     false,
     false,
     nullptr,
     nullptr,
     8},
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
    // pxtCharcoal has no row yet: its gray planes span the whole rectangle, too much for the largest
    // sparse layer.
};

// The row of the exported name, or null.
constexpr const Op* FindOp(std::string_view name) {
    for (const Op& op : kOps)
        if (op.name == name) return &op;
    return nullptr;
}

constexpr const Field* FindField(const Op& op, std::string_view name) {
    for (int32_t i = 0; i < op.fieldCount; ++i)
        if (op.fields[i].name == name) return &op.fields[i];
    return nullptr;
}

static_assert(FindOp("pxtThreshold")->fields[0].max == 255);

// The field's value written into a record at its offset, in its width.
inline void PutField(uint8_t* record, const Field& f, int64_t v) {
    if (f.type == FieldType::Int32) {
        const int32_t x = static_cast<int32_t>(v);
        __builtin_memcpy(record + f.offset, &x, 4);
    } else if (f.type == FieldType::Int16) {
        const int16_t x = static_cast<int16_t>(v);
        __builtin_memcpy(record + f.offset, &x, 2);
    } else {
        record[f.offset] = static_cast<uint8_t>(v);
    }
}

// The depths the row takes with the record (a ByValue row's value picks them); 0 for a value outside.
constexpr uint32_t DepthsWith(const Op& op, int32_t value) {
    if (op.shape != Shape::ByValue || !op.depthsByValue) return op.depths;
    return value >= 0 && value <= 3 ? op.depthsByValue[value] : 0;
}

// The result's bits from a source of the bits with the record's value.
constexpr int32_t ResultBits(const Op& op, int32_t sourceBits, int32_t value) {
    if (op.bitsByValue && value >= 0 && value <= 3) return op.bitsByValue[value];
    return op.resultBits ? op.resultBits : sourceBits;
}

}  // namespace imaging::ops::catalogue
