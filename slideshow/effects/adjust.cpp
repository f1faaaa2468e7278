// Picture adjustment: tone tint through the grey level, brightness and contrast through level tables.
#include "slideshow/effects/adjust.h"

#include <algorithm>
#include <cstring>

#include "app/shell/util/packed_picture.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// A new block with the source's header, colour table and row layout; the rows left zero.
HGLOBAL sameLayout(const LockedBlock& source, const DibLayout& layout) {
    // The size is computed in 64 bits, so stride times height cannot wrap in int before the
    // allocation. The caller owns the block returned.
    HGLOBAL block = AllocBlock(layout.pixelOffset + static_cast<uint64_t>(layout.stride) * layout.height);
    if (!block) return nullptr;
    LockedBlock target(block);
    std::memcpy(target.bytes(), source.bytes(), layout.pixelOffset);
    return block;
}

// Replaces each pixel by its grey level pushed towards the tint. Depths other than 24 and 32 give
// null, and the input block is not freed.
HGLOBAL tone24or32(HGLOBAL dib, short tone) {
    LockedBlock source(dib);
    auto layout = source.dib();
    if (!layout || (layout->bits != 24 && layout->bits != 32)) return nullptr;
    const auto tint = ToneTint(tone);
    uint8_t lr[256], lg[256], lb[256];
    for (int i = 0; i < 256; ++i) {
        // The weights 76, 150 and 29 add up to 255, and each table rounds to nearest. White gives
        // 76 + 150 + 29 = 255, so the sum of the three lookups stays within a byte.
        lr[i] = static_cast<uint8_t>((76 * i + 127) / 255);
        lg[i] = static_cast<uint8_t>((150 * i + 127) / 255);
        lb[i] = static_cast<uint8_t>((29 * i + 127) / 255);
    }
    HGLOBAL result = sameLayout(source, *layout);
    if (!result) return nullptr;
    LockedBlock target(result);
    const int step = layout->bits / 8;
    for (int y = 0; y < layout->height; ++y) {
        // Rows are addressed by stride, not by width times step, because a DIB row can end in
        // padding.
        const uint8_t* in = source.bytes() + layout->pixelOffset + static_cast<size_t>(y) * layout->stride;
        uint8_t* out = target.bytes() + layout->pixelOffset + static_cast<size_t>(y) * layout->stride;
        for (int x = 0; x < layout->width; ++x, in += step, out += step) {
            const int luma = lr[in[2]] + lg[in[1]] + lb[in[0]];
            // The push is scaled by luma and by 255 - luma, so black and white stay as they are
            // and the middle greys take the most colour. With luma 128 a tint of 254 adds 63 and
            // gives 191, while a tint of 0 leaves 128. The tint's order (blue, green, red) matches
            // the bytes of the pixel.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(luma + ((255 - luma) * tint[c] * luma / 255) / 255);
            // The fourth byte is carried over, since the new block's rows have not been filled
            // from the source.
            if (step == 4) out[3] = in[3];
        }
    }
    return result;
}

}  // namespace

// Walks once round the colour circle as u goes from 0 to 255, in six segments that each move one
// channel by 5 a step while the other two rest at 0 or 254. Tone 0 gives u = 128, segment 3 and
// {0, 0, 254}, which is pure red, so 0 is a real tint and not "no tone". The offsets keep each
// segment's results within 0..254.
std::array<int, 3> ToneTint(int tone) {
    const int u = std::clamp(tone + 128, 0, 255);
    switch (6 * u / 256) {
        case 0:
            return {254, 254 - 5 * u, 0};
        case 1:
            return {254, 0, 5 * (u - 42)};
        case 2:
            return {254 - 5 * (u - 85), 0, 254};
        case 3:
            return {0, 5 * (u - 128), 254};
        case 4:
            return {0, 254, 254 - 5 * (u - 170)};
        default:
            return {5 * (u - 213), 254, 0};
    }
}

// Shifts each level by the brightness, then stretches the span from contrast to 255 - contrast
// over 0..255, rounding to nearest. With brightness 0 and contrast 100, d is 55 and level 128
// becomes (27 + 28 * 255) / 55 = 130. A negative contrast widens the span and flattens the
// picture: at -100, level 0 becomes 56 and level 255 becomes 199.
std::array<uint8_t, 256> LevelTable(int brightness, int contrast) {
    std::array<uint8_t, 256> table{};
    const int64_t d = 255 - 2 * static_cast<int64_t>(contrast);
    for (int i = 0; i < 256; ++i) {
        const int64_t v = i + static_cast<int64_t>(brightness);
        int64_t out;
        // The two outer tests also guard the division: from contrast 128 up, d is negative, but
        // each v then meets one of them. Being odd, d cannot be zero.
        if (v < contrast)
            out = 0;
        else if (v > 255 - static_cast<int64_t>(contrast))
            out = 255;
        else
            out = (d / 2 + (v - contrast) * 255) / d;
        table[i] = static_cast<uint8_t>(std::clamp<int64_t>(out, 0, 255));
    }
    return table;
}

HGLOBAL ApplyColorTone(HGLOBAL dib, short tone) {
    int bits = 0;
    {
        // The inner scope ends this lock before the block is handed on to be locked again or
        // converted.
        LockedBlock source(dib);
        auto layout = source.dib();
        if (!layout) return nullptr;
        bits = layout->bits;
    }
    if (bits >= 24) return tone24or32(dib, tone);
    HGLOBAL widened = ConvertDibTo24Bit(dib);
    if (!widened) return nullptr;
    HGLOBAL result = tone24or32(widened, tone);
    // Only the widened copy is freed here; the caller still owns dib, whether or not the toning
    // worked.
    FreeGlobal(widened);
    return result;
}

HGLOBAL ApplyBrightnessContrast(HGLOBAL dib, int channel, int brightness, int contrast) {
    if (!dib) return nullptr;
    // This return comes before the depth check, so a 16- or 32-bit DIB passes through when there
    // is nothing to change. Callers must compare handles before freeing the old one.
    if (brightness == 0 && contrast == 0) return dib;
    LockedBlock source(dib);
    auto layout = source.dib();
    if (!layout || (layout->bits != 24 && layout->bits != 8 && layout->bits != 4)) return nullptr;
    const auto levels = LevelTable(brightness, contrast);
    std::array<uint8_t, 256> identity;
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    const auto& red = channel == 1 || channel == 2 ? levels : identity;
    const auto& green = channel == 1 || channel == 3 ? levels : identity;
    const auto& blue = channel == 1 || (channel != 2 && channel != 3) ? levels : identity;
    // A grey 8-bit picture has its pixel indices mapped and its palette kept; other 4- and 8-bit
    // pictures have the palette mapped and the indices kept. Doing both would apply the adjustment
    // twice.
    const bool grey = layout->bits == 8 && hubvane::DibIsGray8(dib);

    HGLOBAL result = sameLayout(source, *layout);
    if (!result) return nullptr;
    LockedBlock target(result);
    const size_t rows = layout->stride * static_cast<size_t>(layout->height);
    uint8_t* out = target.bytes() + layout->pixelOffset;
    const uint8_t* in = source.bytes() + layout->pixelOffset;
    if (layout->bits == 24) {
        for (int y = 0; y < layout->height; ++y) {
            const uint8_t* s = in + static_cast<size_t>(y) * layout->stride;
            uint8_t* d = out + static_cast<size_t>(y) * layout->stride;
            for (int x = 0; x < layout->width; ++x, s += 3, d += 3) {
                d[0] = blue[s[0]];
                d[1] = green[s[1]];
                d[2] = red[s[2]];
            }
        }
    } else if (grey) {
        // The grey palette stays; the indices are the levels.
        for (size_t i = 0; i < rows; ++i) out[i] = red[in[i]];
    } else {
        // sameLayout has already copied the colour table, so the entries are mapped in place. Each
        // takes four bytes: blue, green, red and a reserved zero.
        uint8_t* table = target.bytes() + layout->tableOffset;
        for (int i = 0; i < layout->colours; ++i) {
            table[4 * i] = blue[table[4 * i]];
            table[4 * i + 1] = green[table[4 * i + 1]];
            table[4 * i + 2] = red[table[4 * i + 2]];
            table[4 * i + 3] = 0;
        }
        std::memcpy(out, in, rows);
    }
    return result;
}

HGLOBAL AdjustPictureDib(HGLOBAL dib, short brightness, short contrast, short tone, RECT crop) {
    HGLOBAL current = dib;
    if (crop.right != crop.left && crop.bottom != crop.top) {
        HGLOBAL cut = hubvane::DibCrop(current, &crop);
        if (current) FreeGlobal(current);
        current = cut;
    }
    if (tone >= -100 && tone <= 100) {
        HGLOBAL toned = ApplyColorTone(current, tone);
        // A failed step returns null, which also differs from current, so the old block is freed
        // and the null is carried on.
        if (toned != current) {
            if (current) FreeGlobal(current);
            current = toned;
        }
    }
    if (brightness >= -100 && brightness <= 100 && contrast >= -100 && contrast <= 100) {
        HGLOBAL adjusted = ApplyBrightnessContrast(current, 1, brightness, contrast);
        // With brightness and contrast both 0 the same handle comes back; freeing it without this
        // test would return a dead block.
        if (adjusted != current) {
            if (current) FreeGlobal(current);
            current = adjusted;
        }
    }
    return current;
}

}  // namespace slidora
