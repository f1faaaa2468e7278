// Compressed-stream decoder: table building, the band loop and its scalar and SSE2 block paths.
#include "driver/core/band_decoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "driver/core/band_decoder_tables.h"
#include "platform/camera/camera_tables.h"

namespace driver::core {

namespace {

// Multiply-add pairs for the SSE2 path: for position p and output o the pair (h, M - h) with
// M = kTransformProducts[ScanTable[p][o]] and h = M / 2, so that h x + (M - h) x = M x with both
// halves inside 16 bits.
struct alignas(16) PairTable {
    // Each run of eight values covers four outputs and fills one vector, so a position takes four
    // vectors. The 16-byte alignment is required by the aligned loads in DecodeBlockSse2.
    int16_t pairs[16][32];
};

constexpr PairTable MakePairTable() {
    PairTable t{};
    for (int p = 0; p < 16; ++p)
        for (int o = 0; o < 16; ++o) {
            const int32_t m = kTransformProducts[ScanTable[p][o]];
            // Division truncates toward zero and the second half takes the rest, so odd products
            // stay exact: -7 splits into -3 and -4.
            const int32_t h = m / 2;
            t.pairs[p][2 * o] = static_cast<int16_t>(h);
            t.pairs[p][2 * o + 1] = static_cast<int16_t>(m - h);
        }
    return t;
}

constexpr PairTable kPairTable = MakePairTable();

// LSB-first reader over one band. Past the band's end it feeds zero words, which decode as
// end-of-block and flat blocks, so every loop ends; consuming them marks the band damaged.
class BandBitReader {
  public:
    // Reads four bytes unconditionally, so the band must hold at least that many; DecodeBandT
    // checks this first. The low 8 bits are passed over, the next 4 are the set, and the other 20
    // stay in the buffer.
    explicit BandBitReader(std::span<const BYTE> band)
        : next_(band.data() + 4), end_(band.data() + band.size()), limit_(band.size() * 8) {
        const BYTE* b = band.data();
        const uint32_t first = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        set_ = (first >> 8) & 15;
        buffer_ = first >> 12;
        count_ = 20;
    }

    uint32_t set() const { return set_; }

    // Guarantees at least 16 bits in the buffer, enough for one block header (at most 8 + 3) or
    // one coefficient code (at most 15). With count_ below 16, the new word always fits into 32
    // bits.
    void refill() {
        if (count_ >= 16) return;
        uint32_t word = 0;
        const ptrdiff_t left = end_ - next_;
        if (left >= 2) {
            word = next_[0] | (next_[1] << 8);
            next_ += 2;
        } else if (left == 1) {
            word = next_[0];
            next_ = end_;
        }
        buffer_ |= word << count_;
        count_ += 16;
        // Counted even when the word is only zeros from beyond the end; overrun() relies on this
        // to see how far reading has gone.
        loaded_ += 16;
    }

    uint32_t peek() const { return buffer_; }
    void skip(uint32_t n) {
        buffer_ >>= n;
        count_ -= n;
    }
    // The caller must have refilled: n may not exceed the bits held, or count_ would wrap below
    // zero.
    uint32_t read(uint32_t n) {
        const uint32_t v = buffer_ & ((1u << n) - 1);
        skip(n);
        return v;
    }
    // True once bits beyond the band's bytes have been consumed.
    bool overrun() const { return loaded_ - count_ > limit_; }

  private:
    const BYTE* next_;
    const BYTE* end_;
    size_t limit_;
    // Starts at the 32 bits taken by the constructor. Loaded minus still buffered is what has been
    // consumed, 12 bits at the start.
    size_t loaded_ = 32;
    uint32_t buffer_ = 0;
    uint32_t count_ = 0;
    uint32_t set_ = 0;
};

// ReadBlockHeader yields only the first two; Damaged comes from the block decoders when a
// coefficient escape is refused.
enum class BlockKind : uint8_t { Flat, Coded, Damaged };

// Borrowed pointers into the context's luma or chroma tables, so one block decoder serves both.
// The first index is the class row from ReadBlockHeader.
struct PartTables {
    const BYTE (*levels)[kLevelColumns][kScanPositions];
    const EscapeWidth (*escape)[kScanPositions];
};

// Block header: DC index and class. Returns Flat with the DC index, or Coded with the class row.
inline BlockKind ReadBlockHeader(const DecoderContext& ctx, BandBitReader& in, uint32_t set, uint32_t& dc,
                                 uint32_t& cls) {
    in.refill();
    dc = in.read(ctx.dcBits) & ctx.dcMask;
    // Two zero bits mark a flat block and use up just those two; anything else is a three-bit
    // class code.
    if ((in.peek() & 3) == 0) {
        in.skip(2);
        return BlockKind::Flat;
    }
    const uint32_t m = in.read(3);
    // Swaps the outer bits and keeps the middle one: 1 becomes 4, 6 becomes 3. Codes 0 and 4 were
    // taken by the flat test, so k lies between 2 and 7.
    const uint32_t k = ((m >> 2) & 1) | ((m & 1) << 2) | (m & 2);
    // The same row number as BuildDecoderTables uses when it fills the tables; the two must change
    // together.
    cls = set * 8 + k;
    return BlockKind::Coded;
}

// The coefficient loop of a coded block: calls add(position, code byte) per coefficient.
// Returns false for an escape whose magnitude width is outside 0..7.
template <typename Add>
inline bool ReadCoefficients(BandBitReader& in, const PartTables& part, uint32_t cls, Add&& add) {
    uint32_t p = 0;
    for (;;) {
        in.refill();
        const uint32_t bits = in.peek();
        // Six bits are enough to tell the kinds apart and, for a level, give its length, run and
        // column.
        const CodeEntry& e = CodeTable[bits & 63];
        uint32_t r;
        if (e.kind == CodeKind::EndOfBlock) {
            in.skip(2);
            return true;
        }
        if (e.kind == CodeKind::Level) {
            in.skip(e.length);
            // Masking keeps the position inside the 16-entry rows even when a damaged stream runs
            // past the last one.
            p = (p + e.run) & 15;
            r = part.levels[cls][e.column][p];
        } else {
            // The run sits in bits 3 to 6 and counts from one. From position 15 a run field of 0
            // wraps to position 0, whose width is 8, so the next check refuses it.
            p = (p + ((bits >> 3) & 15) + 1) & 15;
            const EscapeWidth w = part.escape[cls][p];
            if (w.width > 7) return false;
            // Multiplies by a power of two instead of shifting because the value can be negative.
            const int32_t value = SignMagnitudeTable[w.width][(bits >> 7) & 255] * (1 << w.shift);
            // Stored with an offset of 128, like the level tables: a value of 12 becomes 140.
            r = static_cast<uint32_t>(value + 128) & 255;
            // Three prefix bits, four run bits and width + 1 value bits make width + 8, at most
            // 15, which one refill covers.
            in.skip(w.width + 8u);
        }
        add(p, r);
    }
}

inline BYTE Clamp255(int32_t v) {
    return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void Store32(BYTE* dst, uint32_t v) {
    std::memcpy(dst, &v, 4);
}

// --- Scalar path: 16 accumulators, TransformTable rows picked by ScanTable. ---

inline BlockKind DecodeBlockScalar(const DecoderContext& ctx, BandBitReader& in, const PartTables& part,
                                   uint32_t set, BYTE out[16], uint32_t& flat) {
    // Only one result is valid: flat for a Flat block, out for a Coded one. A Damaged block leaves
    // both unwritten.
    uint32_t dc = 0, cls = 0;
    if (ReadBlockHeader(ctx, in, set, dc, cls) == BlockKind::Flat) {
        flat = ctx.FlatLevelTable[dc];
        return BlockKind::Flat;
    }
    // Unsigned sums: a damaged stream may pile up enough coefficients to wrap, which is defined here.
    uint32_t acc[16];
    // The DC value contributes equally to all 16 outputs, so it is the common starting sum.
    for (auto& a : acc) a = static_cast<uint32_t>(DcStartTable[dc]);
    const bool ok = ReadCoefficients(in, part, cls, [&](uint32_t p, uint32_t r) {
        const auto& row = TransformTable[r];
        const auto& scan = ScanTable[p];
        for (int o = 0; o < 16; ++o) acc[o] += static_cast<uint32_t>(row[scan[o]]);
    });
    if (!ok) return BlockKind::Damaged;
    // The cast back to signed comes before the shift, so a negative sum stays negative and is
    // clamped to 0.
    for (int o = 0; o < 16; ++o) out[o] = Clamp255(static_cast<int32_t>(acc[o]) >> ctx.outputShift);
    return BlockKind::Coded;
}

// Mirroring here only reverses the four columns inside the block; DecodeBandT moves the block
// itself to the other side.
template <bool kMirror>
inline void PutLumaScalar(BYTE* dst, int32_t stride, const BYTE out[16]) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) dst[row * stride + (kMirror ? 3 - col : col)] = out[row * 4 + col];
}

// Chroma line 0 interleaves block rows 0 and 1, line 1 rows 3 and 2.
template <bool kMirror>
inline void PutChromaScalar(BYTE* dst, int32_t stride, const BYTE out[16]) {
    for (int c = 0; c < 8; ++c) {
        const int x = kMirror ? 7 - c : c;
        dst[x] = out[(c & 1) ? 4 + c / 2 : c / 2];
        dst[stride + x] = out[(c & 1) ? 8 + c / 2 : 12 + c / 2];
    }
}

// --- SSE2 path: the same integer sums, four outputs per multiply-add. ---

struct Sse2Block {
    __m128i lo;  // outputs 0..7 as 16-bit values, already clamped to 0..255 by the later pack
    __m128i hi;  // outputs 8..15
};

// Follows the same steps and returns the same kinds as DecodeBlockScalar, so both must be changed
// alike for the variants to give equal pictures.
inline BlockKind DecodeBlockSse2(const DecoderContext& ctx, BandBitReader& in, const PartTables& part,
                                 uint32_t set, Sse2Block& out, uint32_t& flat) {
    uint32_t dc = 0, cls = 0;
    if (ReadBlockHeader(ctx, in, set, dc, cls) == BlockKind::Flat) {
        flat = ctx.FlatLevelTable[dc];
        return BlockKind::Flat;
    }
    __m128i a0 = _mm_set1_epi32(DcStartTable[dc]);
    __m128i a1 = a0, a2 = a0, a3 = a0;
    const bool ok = ReadCoefficients(in, part, cls, [&](uint32_t p, uint32_t r) {
        // Removes the offset of 128, giving -128 to 127 in every 16-bit lane.
        const __m128i x = _mm_set1_epi16(static_cast<int16_t>(static_cast<int32_t>(r) - 128));
        const __m128i* m = reinterpret_cast<const __m128i*>(kPairTable.pairs[p]);
        // Each multiply-add joins a pair into one 32-bit product: with M = 7 and x = 10, 3 x 10 +
        // 4 x 10 = 70. The additions wrap just like the unsigned sums in the scalar path.
        a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_load_si128(m + 0), x));
        a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_load_si128(m + 1), x));
        a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_load_si128(m + 2), x));
        a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_load_si128(m + 3), x));
    });
    if (!ok) return BlockKind::Damaged;
    const __m128i shift = _mm_cvtsi32_si128(ctx.outputShift);
    // Saturating to 16 bits and then to 0..255 clamps exactly as the scalar path does.
    out.lo = _mm_packs_epi32(_mm_sra_epi32(a0, shift), _mm_sra_epi32(a1, shift));
    out.hi = _mm_packs_epi32(_mm_sra_epi32(a2, shift), _mm_sra_epi32(a3, shift));
    return BlockKind::Coded;
}

// Reverses within each half separately: words 0 1 2 3 4 5 6 7 become 3 2 1 0 7 6 5 4. For luma
// this mirrors two rows at once.
inline __m128i ReverseWordsIn4(__m128i v) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
}

template <bool kMirror>
inline void PutLumaSse2(BYTE* dst, int32_t stride, const Sse2Block& b) {
    __m128i lo = b.lo, hi = b.hi;
    if constexpr (kMirror) {
        lo = ReverseWordsIn4(lo);
        hi = ReverseWordsIn4(hi);
    }
    // After packing, row n occupies bytes 4n to 4n + 3, which the byte shifts below bring down one
    // row at a time.
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    Store32(dst, static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)));
    Store32(dst + stride, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4))));
    Store32(dst + 2 * stride, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8))));
    Store32(dst + 3 * stride, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 12))));
}

template <bool kMirror>
inline void PutChromaSse2(BYTE* dst, int32_t stride, const Sse2Block& b) {
    __m128i line0 = _mm_unpacklo_epi16(b.lo, _mm_srli_si128(b.lo, 8));  // o0 o4 o1 o5 o2 o6 o3 o7
    __m128i line1 = _mm_unpacklo_epi16(_mm_srli_si128(b.hi, 8), b.hi);  // o12 o8 o13 o9 o14 o10 o15 o11
    if constexpr (kMirror) {
        // A chroma line is eight words wide, so after reversing each half the halves are exchanged
        // as well to turn the complete line around.
        line0 = _mm_shuffle_epi32(ReverseWordsIn4(line0), _MM_SHUFFLE(1, 0, 3, 2));
        line1 = _mm_shuffle_epi32(ReverseWordsIn4(line1), _MM_SHUFFLE(1, 0, 3, 2));
    }
    const __m128i bytes = _mm_packus_epi16(line0, line1);
    // Stores just eight bytes, so the neighbouring block is left alone.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_srli_si128(bytes, 8));
}

// The word holds four finished bytes for a row. There is no mirrored form, which is correct only
// as long as those four bytes are equal.
inline void PutFlatLuma(BYTE* dst, int32_t stride, uint32_t flat) {
    for (int row = 0; row < 4; ++row) Store32(dst + row * stride, flat);
}

// Chroma blocks are eight wide and two high, so the same word is stored four times.
inline void PutFlatChroma(BYTE* dst, int32_t stride, uint32_t flat) {
    Store32(dst, flat);
    Store32(dst + 4, flat);
    Store32(dst + stride, flat);
    Store32(dst + stride + 4, flat);
}

template <bool kSimd, bool kMirror>
BandResult DecodeBandT(const DecoderContext& ctx, std::span<const BYTE> band, const BandPlanes& planes) {
    // Comes before the reader is constructed, because that reads four bytes without asking.
    if (band.size() < 4 || !ctx.ready) return BandResult::Damaged;
    BandBitReader in(band);
    const uint32_t set = in.set();
    const int32_t w = planes.width;
    const int32_t cw = w / 2;
    const PartTables luma{ctx.lumaLevels, ctx.lumaEscape};
    const PartTables chroma{ctx.chromaLevels, ctx.chromaEscape};

    // One block through the chosen path into dst; false when the band must be cut off here.
    auto block = [&](const PartTables& part, BYTE* dst, int32_t stride, bool isLuma) {
        uint32_t flat = 0;
        if constexpr (kSimd) {
            Sse2Block b;
            const BlockKind kind = DecodeBlockSse2(ctx, in, part, set, b, flat);
            // Tested before anything is stored, so a block that used bits past the end is not
            // drawn; the blocks before it remain in the picture.
            if (kind == BlockKind::Damaged || in.overrun()) return false;
            if (kind == BlockKind::Flat) {
                isLuma ? PutFlatLuma(dst, stride, flat) : PutFlatChroma(dst, stride, flat);
            } else {
                isLuma ? PutLumaSse2<kMirror>(dst, stride, b) : PutChromaSse2<kMirror>(dst, stride, b);
            }
        } else {
            BYTE out[16];
            const BlockKind kind = DecodeBlockScalar(ctx, in, part, set, out, flat);
            if (kind == BlockKind::Damaged || in.overrun()) return false;
            if (kind == BlockKind::Flat) {
                isLuma ? PutFlatLuma(dst, stride, flat) : PutFlatChroma(dst, stride, flat);
            } else {
                isLuma ? PutLumaScalar<kMirror>(dst, stride, out)
                       : PutChromaScalar<kMirror>(dst, stride, out);
            }
        }
        return true;
    };

    // Luma comes first in the stream, a row of 4 x 4 blocks. Mirroring changes only where a block
    // lands, not the reading order: at width 640 the first goes to column 636.
    for (int32_t x = 0; x < w; x += 4) {
        BYTE* dst = planes.luma + (kMirror ? w - 4 - x : x);
        if (!block(luma, dst, w, true)) return BandResult::Damaged;
    }
    // For width 640 this is 80 blocks, 40 for each plane. A width divisible by 16 makes the number
    // even and fills both planes exactly.
    const int32_t chromaBlocks = w / 8;
    for (int32_t b = 0; b < chromaBlocks; ++b) {
        // The planes alternate, beginning with chroma2; blocks 0 and 1 share column 0, blocks 2
        // and 3 column 8.
        BYTE* plane = (b & 1) ? planes.chroma1 : planes.chroma2;
        const int32_t col = 8 * (b / 2);
        if (!block(chroma, plane + (kMirror ? cw - 8 - col : col), cw, false)) return BandResult::Damaged;
    }
    return BandResult::Complete;
}

// The block loops assume this: other widths would not divide evenly into the alternating chroma
// blocks.
bool GeometryAccepted(const BandPlanes& planes) {
    return planes.width > 0 && planes.width % 16 == 0;
}

}  // namespace

void BuildDecoderTables(DecoderContext& context, int compressionType, int tableIndex,
                        DecoderVariant variant) {
    // Cleared first and set again only at the very end, so a context with an unusable table index
    // is refused by DecodeBandT and DecodeFrame.
    context.ready = false;
    context.variant = variant;
    context.dcBits = compressionType == 2 ? 8 : (compressionType == 1 ? 7 : 6);
    // Keeps just the DC bits: 255 for eight, 127 for seven, 63 for six.
    context.dcMask = static_cast<BYTE>(255 >> (8 - context.dcBits));
    // Gives a shift of 13, 14 or 15; the block decoders apply it to their sums.
    context.outputShift = static_cast<BYTE>(context.dcBits + 7);
    for (int i = 0; i < 256; ++i) context.FlatLevelTable[i] = FlatLevel(i, context.dcBits);
    if (tableIndex < 0 || tableIndex > 7) return;

    const auto& widths = platform::camera::WidthTable[tableIndex];
    // The order of the columns that CodeTable entries refer to: four positive steps, then the same
    // four negative.
    constexpr int kLevel[8] = {1, 2, 3, 4, -1, -2, -3, -4};
    for (int part = 0; part < 2; ++part) {
        auto& levels = part == 0 ? context.lumaLevels : context.chromaLevels;
        auto& escape = part == 0 ? context.lumaEscape : context.chromaEscape;
        for (int s = 0; s < kQuantiserSets; ++s)
            for (int k = 0; k < kBlockClasses; ++k) {
                const uint32_t word = widths[platform::camera::WidthWordIndex(part, s, k)];
                const int cls = s * 8 + k;
                for (int p = 0; p < kScanPositions; ++p) {
                    const int v = platform::camera::WidthShift(word, p);
                    // The step scaled by the position's shift, plus the offset of 128. With v = 3
                    // the last column gives 128 - 4 x 8 = 96.
                    for (int c = 0; c < kLevelColumns; ++c)
                        levels[cls][c][p] = static_cast<BYTE>((128 + kLevel[c] * (1 << v)) & 255);
                    // W = k - v as a byte: a shift above the class wraps to a large width, which the
                    // decoder refuses like the 8 of position 0.
                    escape[cls][p] = {static_cast<BYTE>(p == 0 ? 8 : (k - v) & 255), static_cast<BYTE>(v)};
                }
            }
    }
    context.ready = true;
}

BandResult DecodeBand(const DecoderContext& context, std::span<const BYTE> band, const BandPlanes& planes) {
    // Checked here because DecodeBandT relies on the width without testing it.
    if (!GeometryAccepted(planes)) return BandResult::Damaged;
    return context.variant == DecoderVariant::Sse2 ? DecodeBandT<true, false>(context, band, planes)
                                                   : DecodeBandT<false, false>(context, band, planes);
}

// Reads the same bits as DecodeBand and fails at the same places; only the destinations differ.
BandResult DecodeBandMirrored(const DecoderContext& context, std::span<const BYTE> band,
                              const BandPlanes& planes) {
    if (!GeometryAccepted(planes)) return BandResult::Damaged;
    return context.variant == DecoderVariant::Sse2 ? DecodeBandT<true, true>(context, band, planes)
                                                   : DecodeBandT<false, true>(context, band, planes);
}

// True means every band was complete. A false answer can still leave a partly decoded picture, and
// stats may be null.
bool DecodeFrame(const DecoderContext& context, const BandFrameFormat& format, std::span<const BYTE> payload,
                 std::span<BYTE> picture, bool mirror, DecodeStats* stats) {
    if (!format.compressed || !context.ready) return false;
    const int64_t w = format.width, h = format.height;
    // An empty picture counts as done, whatever its width, and leaves the statistics unchanged.
    if (h == 0) return true;
    if (w <= 0 || w % 16 != 0 || h < 0 || h % 4 != 0) return false;
    // Luma plus two quarter-size planes: 640 x 480 needs 460800 bytes. The 64-bit operands keep
    // the product from overflowing in 32 bits.
    if (static_cast<uint64_t>(picture.size()) < static_cast<uint64_t>(w * h * 3 / 2)) return false;

    const size_t bandBytes = BandByteCount(format.bandBits);
    const int64_t bands = (h - 1) / 4 + 1;
    BYTE* luma = picture.data();
    // The planes follow each other without gaps. At 640 x 480 chroma1 starts at 307200 and chroma2
    // at 384000.
    BYTE* chroma1 = luma + w * h;
    BYTE* chroma2 = luma + w * h * 5 / 4;
    bool whole = true;
    for (int64_t n = 0; n < bands; ++n) {
        // Bands begin at fixed multiples of their size, so damage in one does not shift those
        // after it.
        const size_t start = static_cast<size_t>(n) * bandBytes;
        if (start >= payload.size()) {
            // Bands with no data at all are counted apart from damaged ones, and their part of the
            // picture keeps its former contents.
            if (stats) stats->missingBands += static_cast<uint64_t>(bands - n);
            whole = false;
            break;
        }
        // The last band may be cut short; it is still tried, and bits needed beyond its end mark
        // it as damaged.
        const std::span<const BYTE> band =
            payload.subspan(start, std::min(bandBytes, payload.size() - start));
        // One band covers four luma lines, 4w bytes, and in each chroma plane two lines of w / 2,
        // which is w bytes.
        const BandPlanes planes{luma + n * 4 * w, chroma1 + n * w, chroma2 + n * w, static_cast<int32_t>(w),
                                2};
        const BandResult r =
            mirror ? DecodeBandMirrored(context, band, planes) : DecodeBand(context, band, planes);
        if (stats) ++stats->bands;
        if (r != BandResult::Complete) {
            if (stats) ++stats->damagedBands;
            // Remembered without leaving the loop, so the later bands are still decoded.
            whole = false;
        }
    }
    if (stats) ++stats->frames;
    return whole;
}

}  // namespace driver::core
