// Motion record: layout and bounds-checked access to its arrays.
#include "driver/interp/vector_field.h"

namespace driver::interp {

// Each set takes 8 * cells bytes, its vectors first and its errors right after; the flags follow
// the last set. For 3 sets over 7x3 cells the vectors start at 128, 296 and 464, the errors at
// 212, 380 and 548, the flags at 632. The products are 32-bit, so the size has to pass
// RecordSizeFor first.
void VectorField::WriteLayout(int32_t sets, int32_t across, int32_t down) {
    setCount = sets;
    blocksAcross = across;
    blocksDown = down;
    const int32_t cells = across * down;
    for (int32_t i = 0; i < kMaxVectorSets; ++i) {
        const bool present = i < sets;
        vectorOffset[i] = present ? kVectorFieldHeaderSize + 8 * cells * i : 0;
        errorOffset[i] = present ? kVectorFieldHeaderSize + 8 * cells * i + 4 * cells : 0;
    }
    flagOffset = kVectorFieldHeaderSize + 8 * cells * sets;
}

int32_t VectorField::CellCount() const {
    if (blocksAcross < 0 || blocksDown < 0) return 0;
    const int64_t cells = static_cast<int64_t>(blocksAcross) * blocksDown;
    // Every cell owns at least a flag byte, so a grid with more cells than recordSize cannot fit.
    // The comparison also keeps the narrowing cast in range.
    return cells > recordSize ? 0 : static_cast<int32_t>(cells);
}

int32_t VectorField::SetForPosition(int32_t position) const {
    // With three sets, positions up to 29 read set 0, 30 to 70 set 1 and later ones set 2; any
    // other set count reads set 0.
    if (setCount != 3 || position < 30) return 0;
    return position < 71 ? 1 : 2;
}

const uint8_t* VectorField::ArrayAt(int32_t offset, int64_t count, int64_t elementSize,
                                    int64_t alignment) const {
    // The lower bound also turns away negative offsets and the 0 that WriteLayout stores for an
    // absent set.
    if (offset < kVectorFieldHeaderSize || offset % alignment != 0 || count <= 0) return nullptr;
    // Summed in 64 bits so a huge offset cannot wrap; an array ending exactly at recordSize is
    // accepted.
    if (static_cast<int64_t>(offset) + count * elementSize > recordSize) return nullptr;
    return reinterpret_cast<const uint8_t*>(this) + offset;
}

std::span<const MotionVector> VectorField::Vectors(int32_t set) const {
    // setCount is itself record data and may exceed 3, so the index is also held to the size of
    // the offset arrays.
    if (set < 0 || set >= setCount || set >= kMaxVectorSets) return {};
    const int32_t cells = CellCount();
    const uint8_t* p = ArrayAt(vectorOffset[set], cells, sizeof(MotionVector), 4);
    if (p == nullptr) return {};
    return {reinterpret_cast<const MotionVector*>(p), static_cast<size_t>(cells)};
}

std::span<MotionVector> VectorField::Vectors(int32_t set) {
    // The cast selects the const overload; without it this call would recurse into itself.
    const auto s = static_cast<const VectorField*>(this)->Vectors(set);
    return {const_cast<MotionVector*>(s.data()), s.size()};
}

std::span<const int32_t> VectorField::Errors(int32_t set) const {
    if (set < 0 || set >= setCount || set >= kMaxVectorSets) return {};
    const int32_t cells = CellCount();
    const uint8_t* p = ArrayAt(errorOffset[set], cells, sizeof(int32_t), alignof(int32_t));
    if (p == nullptr) return {};
    return {reinterpret_cast<const int32_t*>(p), static_cast<size_t>(cells)};
}

std::span<int32_t> VectorField::Errors(int32_t set) {
    const auto s = static_cast<const VectorField*>(this)->Errors(set);
    return {const_cast<int32_t*>(s.data()), s.size()};
}

std::span<const uint8_t> VectorField::Flags() const {
    const int32_t cells = CellCount();
    const uint8_t* p = ArrayAt(flagOffset, cells, 1, 1);
    if (p == nullptr) return {};
    return {p, static_cast<size_t>(cells)};
}

std::span<uint8_t> VectorField::Flags() {
    const auto s = static_cast<const VectorField*>(this)->Flags();
    return {const_cast<uint8_t*>(s.data()), s.size()};
}

}  // namespace driver::interp
