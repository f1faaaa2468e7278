// Motion record: a 128-byte header of byte offsets, per-set vectors and match errors, edge flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace driver::interp {

// One vector per 8x8 cell: half pixels from the search, quarter pixels from the refinement.
struct MotionVector {
    int16_t x;
    int16_t y;

    friend bool operator==(const MotionVector&, const MotionVector&) = default;
};
static_assert(sizeof(MotionVector) == 4);

// Packed form used by the candidate error: x in the low, y in the high 16 bits.
constexpr uint32_t PackVector(MotionVector v) {
    return static_cast<uint32_t>(static_cast<uint16_t>(v.x)) |
           (static_cast<uint32_t>(static_cast<uint16_t>(v.y)) << 16);
}
constexpr MotionVector UnpackVector(uint32_t packed) {
    return {static_cast<int16_t>(static_cast<uint16_t>(packed & 0xFFFFu)),
            static_cast<int16_t>(static_cast<uint16_t>(packed >> 16))};
}

// Edge flag byte of a cell.
constexpr uint8_t kEdgeStrengthMask = 0x0F;
constexpr uint8_t kEdgeBelow = 0x10;
constexpr uint8_t kEdgeRight = 0x20;
constexpr uint8_t kEdgeLeft = 0x40;
constexpr uint8_t kEdgeAbove = 0x80;

constexpr int kMaxVectorSets = 3;
constexpr int32_t kVectorFieldHeaderSize = 128;

// The record header. The arrays follow in the same allocation; every offset counts from the
// first header byte, so the record can be copied whole (recordSize bytes) and lent out.
// Accessors return an empty span when an offset, the set or the grid does not fit recordSize.
struct VectorField {
    int32_t setCount;
    int32_t blocksAcross;
    int32_t blocksDown;
    int32_t vectorOffset[kMaxVectorSets];
    int32_t errorOffset[kMaxVectorSets];
    int32_t flagOffset;
    int32_t reserved10;
    int32_t recordSize;
    int32_t blendScale;  // Q10, 1024 = unit; written by the temporal enhancer
    int32_t areaLeft;
    int32_t areaTop;
    int32_t areaRight;   // exclusive
    int32_t areaBottom;  // exclusive
    int32_t meanMagnitude;
    int32_t edgeMeasure;
    int32_t totalError;
    int32_t reserved20[12];

    // Bytes of a record with `sets` sets over `cells` cells; -1 when it does not fit an int32.
    static constexpr int64_t RecordSizeFor(int64_t sets, int64_t cells) {
        if (sets < 0 || cells < 0) return -1;
        const int64_t size = kVectorFieldHeaderSize + (8 * sets + 1) * cells;
        return size > INT32_MAX ? -1 : size;
    }

    // Writes setCount, the grid and every offset for the standard layout; recordSize is left alone.
    void WriteLayout(int32_t sets, int32_t across, int32_t down);

    // Number of cells of the grid; 0 when the grid is negative or does not fit the record.
    int32_t CellCount() const;

    // Set that the frame interpolation reads at output position 0..100.
    int32_t SetForPosition(int32_t position) const;
    // Set 1 of a three-set record, else set 0.
    int32_t MiddleSet() const { return setCount == 3 ? 1 : 0; }

    std::span<MotionVector> Vectors(int32_t set);
    std::span<const MotionVector> Vectors(int32_t set) const;
    std::span<int32_t> Errors(int32_t set);
    std::span<const int32_t> Errors(int32_t set) const;
    std::span<uint8_t> Flags();
    std::span<const uint8_t> Flags() const;

  private:
    // Start of an array of `count` elements of `elementSize` bytes at `offset`, or null.
    const uint8_t* ArrayAt(int32_t offset, int64_t count, int64_t elementSize, int64_t alignment) const;
};

static_assert(sizeof(VectorField) == kVectorFieldHeaderSize);
static_assert(offsetof(VectorField, setCount) == 0);
static_assert(offsetof(VectorField, blocksAcross) == 4);
static_assert(offsetof(VectorField, blocksDown) == 8);
static_assert(offsetof(VectorField, vectorOffset) == 12);
static_assert(offsetof(VectorField, errorOffset) == 24);
static_assert(offsetof(VectorField, flagOffset) == 36);
static_assert(offsetof(VectorField, recordSize) == 44);
static_assert(offsetof(VectorField, blendScale) == 48);
static_assert(offsetof(VectorField, areaLeft) == 52);
static_assert(offsetof(VectorField, areaBottom) == 64);
static_assert(offsetof(VectorField, meanMagnitude) == 68);
static_assert(offsetof(VectorField, edgeMeasure) == 72);
static_assert(offsetof(VectorField, totalError) == 76);
static_assert(offsetof(VectorField, reserved20) == 80);

}  // namespace driver::interp
