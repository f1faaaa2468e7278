// Compressed-stream decoder: the camera's bands of 4 lines into planar 4:2:0, plain or mirrored.
#pragma once

#include <cstdint>
#include <span>

#include "platform/base/types.h"

namespace driver::core {

inline constexpr int kQuantiserSets = 16;
inline constexpr int kBlockClasses = 8;
inline constexpr int kLevelColumns = 8;
inline constexpr int kScanPositions = 16;

// Escape magnitude width W and shift v of one scan position.
struct EscapeWidth {
    BYTE width;
    BYTE shift;
};
static_assert(sizeof(EscapeWidth) == 2);

// Which band routines the context uses; chosen once, when the tables are built.
enum class DecoderVariant : uint8_t {
    Scalar,  // table lookups, 16 additions per coefficient
    Sse2,    // the same sums with 16-bit multiply-adds, four outputs per instruction
};

// Per-mode decoder state and tables, built by BuildDecoderTables and only read while decoding.
struct DecoderContext {
    BYTE dcBits = 0;       // 8 for compression type 2, 7 for type 1, 6 for any other type
    BYTE dcMask = 0;       // 255 >> (8 - dcBits)
    BYTE outputShift = 0;  // dcBits + 7
    // [set * 8 + class][level column][scan position]: coefficient code byte (value + 128).
    BYTE lumaLevels[kQuantiserSets * kBlockClasses][kLevelColumns][kScanPositions] = {};
    BYTE chromaLevels[kQuantiserSets * kBlockClasses][kLevelColumns][kScanPositions] = {};
    // [set * 8 + class][scan position]
    EscapeWidth lumaEscape[kQuantiserSets * kBlockClasses][kScanPositions] = {};
    EscapeWidth chromaEscape[kQuantiserSets * kBlockClasses][kScanPositions] = {};
    // Byte value of a flat block per DC index, in all four byte positions. It depends on dcBits,
    // so it lives with the mode's tables rather than beside the constant ones.
    DWORD FlatLevelTable[256] = {};
    DecoderVariant variant = DecoderVariant::Scalar;
    bool ready = false;  // tables built for a valid table index
};

// Where one band goes. Luma has 4 lines of `width` bytes (stride width); each chroma plane
// 2 lines of width / 2 bytes (stride width / 2). chroma1 is the first chroma plane (V), chroma2
// the second (U).
struct BandPlanes {
    BYTE* luma;
    BYTE* chroma1;
    BYTE* chroma2;
    int32_t width;        // a positive multiple of 16
    int32_t chromaOrder;  // the frame loop always sets 2, the only order the camera sends
};

enum class BandResult : uint8_t {
    Complete,  // every block decoded and written
    Damaged,   // the stream ran out or asked for an impossible escape; the blocks before it were written
};

// The frame's geometry as the camera mode gives it.
struct BandFrameFormat {
    int32_t width;      // a multiple of 16
    int32_t height;     // a multiple of 4
    uint32_t bandBits;  // one band occupies (bandBits / 16 + 1) * 2 bytes
    bool compressed;
};

// Counters a caller may keep across frames.
struct DecodeStats {
    uint64_t frames = 0;
    uint64_t bands = 0;
    uint64_t damagedBands = 0;
    uint64_t missingBands = 0;  // bands beyond the end of a short payload (left as they were)
};

// Sets dcBits, dcMask, outputShift and fills the context's tables for the quantiser table index 0..7.
// An index outside 0..7 leaves the context not ready (DecodeFrame then decodes nothing).
void BuildDecoderTables(DecoderContext& context, int compressionType, int tableIndex,
                        DecoderVariant variant = DecoderVariant::Sse2);

// One band: `band` holds its bytes (reading stops at its end). The planes must hold the band's lines.
[[nodiscard]] BandResult DecodeBand(const DecoderContext& context, std::span<const BYTE> band,
                                    const BandPlanes& planes);
// The same stream written flipped left-right.
[[nodiscard]] BandResult DecodeBandMirrored(const DecoderContext& context, std::span<const BYTE> band,
                                            const BandPlanes& planes);

// Bytes of one band of the given size in bits.
constexpr uint32_t BandByteCount(uint32_t bandBits) {
    return (bandBits / 16 + 1) * 2;
}

// Decodes all height / 4 bands of `payload` into `picture` (one block: luma width x height, then the
// first chroma plane at width x height, the second at width x height x 5 / 4). Returns false, writing
// nothing, for a raw mode, a context that is not ready, a geometry the decoder does not take or a
// picture too small; true when height is 0. A damaged or missing band leaves its remaining pixels as
// they were, is counted in `stats` and makes the result false. The caller skips the call while the
// camera is being reconfigured.
[[nodiscard]] bool DecodeFrame(const DecoderContext& context, const BandFrameFormat& format,
                               std::span<const BYTE> payload, std::span<BYTE> picture, bool mirror,
                               DecodeStats* stats = nullptr);

}  // namespace driver::core
