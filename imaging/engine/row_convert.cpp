// Row conversion on reading: one table of (model, bits, depth) routines, chosen once per band.
#include "imaging/engine/row_convert.h"

#include <algorithm>
#include <cstring>

#include "imaging/engine/blend_tables.h"

namespace imaging::engine {

using platform::pixfileio::ImageInfo;
using platform::pixfileio::LayerDesc;
using platform::pixfileio::PaletteBlock;

namespace {

// One band: source planes of `sourceRow` bytes a row, engine rows of `targetRow` bytes.
struct Band {
    // May be null when the routine hands the first plane back, since nothing is written then.
    uint8_t* target;
    uint8_t* const* planes;
    size_t width;
    int32_t rows;
    // The same distance serves every plane. It comes from the width and bits alone, so the rows
    // are taken to be packed with no padding.
    size_t sourceRow;
    size_t targetRow;
    // The layer's own palette or the image's, chosen by the caller; only the indexed routines read
    // it.
    const PaletteBlock* palette;
};

using Routine = const uint8_t* (*)(const Band& b);

// The row offset is multiplied as size_t, so a tall band of wide rows does not overflow 32-bit
// arithmetic.
inline const uint8_t* In(const Band& b, int plane, int32_t y) {
    return b.planes[plane] + b.sourceRow * static_cast<size_t>(y);
}
inline uint8_t* Out(const Band& b, int32_t y) {
    return b.target + b.targetRow * static_cast<size_t>(y);
}
// Repeating the byte widens 8 bits to the full 16-bit range: 0x80 becomes 0x8080 and 255 becomes
// 65535. Both bytes are equal, so byte order does not matter.
inline void Put16(uint8_t* to, uint8_t v) {
    to[0] = to[1] = v;
}

// The first plane as it is when its rows are the engine's, else each row's engine bytes copied.
const uint8_t* AsTheyAre(const Band& b) {
    // The result aliases the caller's plane and the target stays untouched, so it is valid only as
    // long as that plane buffer. A 24-bit source at depth 24 has width x 3 bytes on both sides and
    // takes this path.
    if (b.sourceRow == b.targetRow) return b.planes[0];
    for (int32_t y = 0; y < b.rows; ++y) std::memcpy(Out(b, y), In(b, 0, y), b.targetRow);
    return b.target;
}

// Three 8-bit planes, the plane of blue, green and red given.
template <int Blue, int Green, int Red, bool Wide>
const uint8_t* Planes8(const Band& b) {
    // The template arguments say which plane feeds each output byte, and the output is blue first
    // in every case. With <2, 1, 0> plane 0 holds red and lands in the pixel's third sample.
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t *pb = In(b, Blue, y), *pg = In(b, Green, y), *pr = In(b, Red, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) {
            if constexpr (Wide) {
                Put16(o + 6 * x, pb[x]), Put16(o + 6 * x + 2, pg[x]), Put16(o + 6 * x + 4, pr[x]);
            } else {
                o[3 * x] = pb[x], o[3 * x + 1] = pg[x], o[3 * x + 2] = pr[x];
            }
        }
    }
    return b.target;
}

// Three planes of little-endian 16-bit samples: the high bytes, or the samples.
template <int Blue, int Green, int Red, bool Wide>
const uint8_t* Planes16(const Band& b) {
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t *pb = In(b, Blue, y), *pg = In(b, Green, y), *pr = In(b, Red, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) {
            if constexpr (Wide) {
                // Samples are copied as byte pairs, which keeps their little-endian order and
                // needs no 16-bit alignment of either buffer.
                std::memcpy(o + 6 * x, pb + 2 * x, 2);
                std::memcpy(o + 6 * x + 2, pg + 2 * x, 2);
                std::memcpy(o + 6 * x + 4, pr + 2 * x, 2);
            } else {
                // The low byte is dropped, not rounded: a sample of 0x12F0 gives 0x12.
                o[3 * x] = pb[2 * x + 1], o[3 * x + 1] = pg[2 * x + 1], o[3 * x + 2] = pr[2 * x + 1];
            }
        }
    }
    return b.target;
}

// Interleaved 8-bit pixels of `Size` bytes, blue at byte Blue and red at byte 2 - Blue.
template <int Size, int Blue, bool Wide>
const uint8_t* Pixels8(const Band& b) {
    // Green stays at byte 1, so blue at 2 puts red at 0 and blue at 0 puts red at 2. With Size 4
    // the fourth byte is stepped over here; ExtractMaskRows is what reads it.
    constexpr int Red = 2 - Blue;
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x, s += Size) {
            if constexpr (Wide) {
                Put16(o + 6 * x, s[Blue]), Put16(o + 6 * x + 2, s[1]), Put16(o + 6 * x + 4, s[Red]);
            } else {
                o[3 * x] = s[Blue], o[3 * x + 1] = s[1], o[3 * x + 2] = s[Red];
            }
        }
    }
    return b.target;
}

const uint8_t* Bgr24ToGrey(const Band& b) {
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        // The weights of GreyOf add up to 65536, so a pixel with three equal channels keeps its
        // value exactly, and white stays 255.
        for (size_t x = 0; x < b.width; ++x) o[x] = GreyOf(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
    }
    return b.target;
}

const uint8_t* Bgr48To24(const Band& b) {
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        // Runs over samples, not pixels, because both sides are blue first. The odd byte is the
        // high half of each little-endian sample.
        for (size_t x = 0; x < 3 * b.width; ++x) o[x] = s[2 * x + 1];
    }
    return b.target;
}

// Four planes of 255 - ink: each colour is its plane multiplied by p3.
const uint8_t* InksTo24(const Band& b) {
    // A table of 256 rows of 256 bytes, looked up in place of a multiplication and division for
    // each colour.
    const uint8_t* mul = Blend().mul;
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t *p0 = In(b, 0, y), *p1 = In(b, 1, y), *p2 = In(b, 2, y), *p3 = In(b, 3, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) {
            // The fourth plane picks the table row once per pixel, and the three colours index
            // into it: p3 = 3 starts at offset 768. Plane 0 ends up as the last output byte, red.
            const uint8_t* row = mul + size_t{p3[x]} * 256;
            o[3 * x] = row[p2[x]], o[3 * x + 1] = row[p1[x]], o[3 * x + 2] = row[p0[x]];
        }
    }
    return b.target;
}

// The palette's entries, an index at or above the count reading as entry 0.
struct Entries {
    // Blue first, as the order passed to GreyOf shows. All 256 slots are filled, so the pixel
    // loops can index with any source byte without a range check.
    uint8_t bgr[256][3];
    explicit Entries(const PaletteBlock* p) {
        // With a count of 16, index 200 reads entry 0. A count of zero or less makes every index
        // read entry 0, and a null palette makes them all black.
        const int32_t count = p ? std::clamp(p->count, 0, 256) : 0;
        for (int32_t i = 0; i < 256; ++i) {
            const uint8_t* e = p ? p->entries[i < count ? i : 0] : nullptr;
            for (int c = 0; c < 3; ++c) bgr[i][c] = e ? e[c] : 0;
        }
    }
};

const uint8_t* IndexToGrey(const Band& b) {
    const Entries e(b.palette);
    uint8_t grey[256];
    // Grey is worked out once per palette entry, so the pixel loop is a single lookup.
    for (int i = 0; i < 256; ++i) grey[i] = GreyOf(e.bgr[i][0], e.bgr[i][1], e.bgr[i][2]);
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) o[x] = grey[s[x]];
    }
    return b.target;
}

template <bool Wide>
const uint8_t* IndexToColour(const Band& b) {
    // Built once per band, so the palette is copied again for each call of ConvertRowsToDepth.
    const Entries e(b.palette);
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) {
            const uint8_t* c = e.bgr[s[x]];
            if constexpr (Wide) {
                Put16(o + 6 * x, c[0]), Put16(o + 6 * x + 2, c[1]), Put16(o + 6 * x + 4, c[2]);
            } else {
                o[3 * x] = c[0], o[3 * x + 1] = c[1], o[3 * x + 2] = c[2];
            }
        }
    }
    return b.target;
}

// Grey of 8 or 16 bits (the high byte of 16) to `Copies` copies of 8 or 16 bits.
template <bool Wide, int Copies, bool WideOut>
const uint8_t* Grey(const Band& b) {
    for (int32_t y = 0; y < b.rows; ++y) {
        const uint8_t* s = In(b, 0, y);
        uint8_t* o = Out(b, y);
        for (size_t x = 0; x < b.width; ++x) {
            // An 8-bit source gives the same byte for both halves, which widens it as Put16 does;
            // a 16-bit source keeps its low and high bytes apart.
            const uint8_t lo = Wide ? s[2 * x] : s[x], hi = Wide ? s[2 * x + 1] : s[x];
            for (int c = 0; c < Copies; ++c) {
                if constexpr (WideOut) {
                    // Copies lie side by side as the channels of one pixel. With three copies, x =
                    // 2 and c = 1 write bytes 14 and 15.
                    o[(x * Copies + c) * 2] = lo, o[(x * Copies + c) * 2 + 1] = hi;
                } else {
                    o[x * Copies + c] = hi;
                }
            }
        }
    }
    return b.target;
}

// The key is matched exactly. For models 1 and 2, bits of 8 or 16 are per plane sample, while 24
// and more are per interleaved pixel. The routine must suit the plane count PlanesConverted gives
// for the same key, since only that many pointers are checked.
struct Converter {
    int32_t model, bits, depth;
    Routine routine;
};

// Every pair served; indexed sources with a picture palette keep their indices (handled before).
constexpr Converter kConverters[] = {
    {1, 8, 24, Planes8<2, 1, 0, false>},
    {1, 8, 48, Planes8<2, 1, 0, true>},
    {1, 16, 24, Planes16<2, 1, 0, false>},
    {1, 16, 48, Planes16<2, 1, 0, true>},
    {1, 24, 24, Pixels8<3, 2, false>},
    {1, 24, 48, Pixels8<3, 2, true>},
    {1, 32, 24, Pixels8<4, 2, false>},
    {1, 32, 48, Pixels8<4, 2, true>},
    {2, 8, 24, Planes8<0, 1, 2, false>},
    {2, 8, 48, Planes8<0, 1, 2, true>},
    {2, 16, 24, Planes16<0, 1, 2, false>},
    {2, 16, 48, Planes16<0, 1, 2, true>},
    {2, 24, 8, Bgr24ToGrey},
    {2, 24, 24, AsTheyAre},
    {2, 24, 48, Pixels8<3, 0, true>},
    {2, 32, 24, Pixels8<4, 0, false>},
    {2, 32, 48, Pixels8<4, 0, true>},
    {2, 48, 24, Bgr48To24},
    {2, 48, 48, AsTheyAre},
    {4, 8, 24, InksTo24},
    {8, 8, 8, IndexToGrey},
    {8, 8, 24, IndexToColour<false>},
    {8, 8, 48, IndexToColour<true>},
    {16, 8, 8, AsTheyAre},
    {16, 8, 16, Grey<false, 1, true>},
    {16, 8, 24, Grey<false, 3, false>},
    {16, 8, 48, Grey<false, 3, true>},
    {16, 16, 8, Grey<true, 1, false>},
    {16, 16, 16, AsTheyAre},
    {16, 16, 24, Grey<true, 3, false>},
    {16, 16, 48, Grey<true, 3, true>},
};

// Each key occurs once in the table, so the order of entries does not matter. The scan runs per
// band, not per pixel.
const Converter* Find(int32_t model, int32_t bits, int32_t depth) {
    for (const Converter& c : kConverters)
        if (c.model == model && c.bits == bits && c.depth == depth) return &c;
    return nullptr;
}

}  // namespace

// Must cover the highest plane index a routine passes to In: Planes8 and Planes16 read planes 0 to
// 2, InksTo24 reads 0 to 3. Interleaved, indexed and grey sources read plane 0 alone.
int32_t PlanesConverted(int32_t model, int32_t bits) {
    if (model == 4) return 4;
    return (model == 1 || model == 2) && bits <= 16 ? 3 : 1;
}

// Indexed rows at depth 8 pass through only with a palette handle; without one they go through
// IndexToGrey. The handle makes no difference to other combinations.
bool RowsAsTheyAre(int32_t model, int32_t bits, int32_t depth, PixHandle palette) {
    if (model == 8 && bits == 8 && depth == 8) return palette != 0;
    const Converter* c = Find(model, bits, depth);
    return c && c->routine == AsTheyAre && bits == depth && PlanesConverted(model, bits) == 1;
}

// Answers for the format only. ConvertRowsToDepth can still return null for a pair accepted here,
// for instance on a missing plane or an empty width.
bool CanConvertRows(int32_t model, int32_t bits, int32_t depth) {
    return Find(model, bits, depth) != nullptr;
}

const uint8_t* ConvertRowsToDepth(uint8_t* target, uint8_t* const* planes, int32_t depth, PixHandle palette,
                                  const ImageInfo& info, const LayerDesc& desc, int32_t rows) {
    const int32_t model = info.colorModel, bits = info.bits;
    const int64_t width = int64_t{desc.right} - desc.left;
    // The widest output is 6 bytes a pixel, so this limit keeps a row within a signed 32-bit byte
    // count. The width is subtracted in 64 bits so that extreme edges cannot overflow before the
    // test. Zero rows are accepted.
    if (!planes || rows < 0 || width <= 0 || width > 0x7fffffff / 6) return nullptr;
    const Converter* c = Find(model, bits, depth);
    if (!c) return nullptr;
    // A provider that names fewer planes than its layout has handed over fewer buffers.
    if (desc.planes < PlanesConverted(model, bits)) return nullptr;
    // Routines index the planes without testing them, so each pointer they will use is checked
    // first.
    for (int32_t p = 0; p < PlanesConverted(model, bits); ++p)
        if (!planes[p]) return nullptr;
    const Band band{target,
                    planes,
                    static_cast<size_t>(width),
                    rows,
                    static_cast<size_t>(width) * static_cast<size_t>(bits / 8),
                    static_cast<size_t>(width) * static_cast<size_t>(depth / 8),
                    desc.hasPalette ? &desc.palette : &info.palette};
    // Indices stay indices for a picture that holds a palette.
    if (model == 8 && depth == 8 && palette != 0) return AsTheyAre(band);
    // Only a plane handed back unchanged can do without a target. The palette case has to return
    // before this test, because its table entry is IndexToGrey and a null target would be refused
    // here.
    if (!target && !(c->routine == AsTheyAre && band.sourceRow == band.targetRow)) return nullptr;
    return c->routine(band);
}

const uint8_t* ExtractMaskRows(uint8_t* target, uint8_t* const* planes, const ImageInfo& info,
                               const LayerDesc& desc, int32_t rows) {
    const int32_t model = info.colorModel, bits = info.bits;
    const int64_t width = int64_t{desc.right} - desc.left;
    if (!planes || rows < 0 || width <= 0 || width > 0x7fffffff / 6) return nullptr;
    const size_t w = static_cast<size_t>(width), sourceRow = w * static_cast<size_t>(bits / 8);
    // Stays -1 when the layout has no separate mask plane, which leaves the interleaved case
    // further down.
    int32_t plane = -1;
    // The mask plane follows the colour planes, so its index equals the number of planes
    // PlanesConverted reports for that layout.
    if ((model == 1 || model == 2) && (bits == 8 || bits == 16)) plane = 3;
    if (model == 4 && bits == 8) plane = 4;
    if (model == 16 && (bits == 8 || bits == 16)) plane = 1;
    if (plane >= 0) {
        // The mask plane holds 8-bit samples at the planes' row distance.
        if (!desc.hasMask || desc.planes <= plane || !planes[plane]) return nullptr;
        // With 8-bit planes the distance equals the width and the plane itself is returned, so no
        // target is needed and the result lives as long as the caller's buffer.
        if (sourceRow == w) return planes[plane];
        if (!target) return nullptr;
        // With 16-bit planes only the first half of each row holds mask samples: at width 100,
        // rows start 200 bytes apart and 100 bytes are copied.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(target + w * static_cast<size_t>(y),
                        planes[plane] + sourceRow * static_cast<size_t>(y), w);
        return target;
    }
    // Here the mask is the fourth byte of each pixel and has to be gathered into packed rows, so a
    // target is required.
    if ((model == 1 || model == 2) && bits == 32 && planes[0] && target) {
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* s = planes[0] + sourceRow * static_cast<size_t>(y);
            uint8_t* o = target + w * static_cast<size_t>(y);
            for (size_t x = 0; x < w; ++x) o[x] = s[4 * x + 3];
        }
        return target;
    }
    // Null covers both a layout without a mask and a missing buffer; the caller cannot tell them
    // apart from the result.
    return nullptr;
}

}  // namespace imaging::engine
