// The operation catalogue: one row per exported operation, read by kvpix, the tests, the fuzz target
// and the benchmark. Field names are lower case; offsets are into the operation's record.
#pragma once

#include <cstdint>
#include <string_view>

namespace imaging::ops::catalogue {

enum class Shape : uint8_t {
    NoRecord,    // (layer, progress, out)
    WithRecord,  // (layer, record, progress, out)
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

}  // namespace imaging::ops::catalogue
