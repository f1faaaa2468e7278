// New, converted and cropped pictures.
#include "platform/qwikit/dib_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::qwikit {

// Makes filled, converted and cropped pictures, each as a new Dib, leaving the source view
// untouched. Conversions expand rows through rowToBgr, so they need no knowledge of the source
// depth, while cropping copies pixels in their own depth where the layout is plain. Results made
// from a view carry over its resolution fields. The code relies on Create returning zeroed rows,
// both for padding and for bits merged in with OR.
std::optional<Dib> NewDib(int width, int height, int bitCount, uint32_t colour) {
    auto dib = Dib::Create(width, height, bitCount);
    if (!dib) return std::nullopt;
    const uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (bitCount <= 8) dib->setGrayPalette();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = dib->row(y);
        switch (bitCount) {
            case 1:
            case 4: {
                const int levels = (1 << bitCount) - 1;
                // Rounds red to the nearest palette level: 128 at 4 bits gives (128 * 15 + 127) /
                // 255 = 8.
                const int index = (r * levels + 127) / 255;
                // Repeats the index across a byte so that memset can fill several pixels at once:
                // index 8 becomes 0x88, two pixels.
                const uint8_t fill =
                    bitCount == 1 ? (index ? 0xFF : 0x00) : static_cast<uint8_t>(index * 0x11);
                std::memset(row, fill, dib->stride());
                break;
            }
            case 8:
                std::memset(row, r, static_cast<size_t>(width));
                break;
            case 16: {
                // Keeps the top five bits of each channel, red highest, matching the 5-5-5 branch
                // of rowToBgr.
                const uint16_t p = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
                for (int x = 0; x < width; ++x) {
                    row[x * 2] = p & 0xFF;
                    row[x * 2 + 1] = p >> 8;
                }
                break;
            }
            case 24:
                for (int x = 0; x < width; ++x) {
                    row[x * 3] = b;
                    row[x * 3 + 1] = g;
                    row[x * 3 + 2] = r;
                }
                break;
            case 32:
                // The fourth byte is not written and stays 0 from Create.
                for (int x = 0; x < width; ++x) {
                    row[x * 4] = b;
                    row[x * 4 + 1] = g;
                    row[x * 4 + 2] = r;
                }
                break;
            default:
                break;
        }
    }
    return dib;
}

// The view must be within the pixel limit, since Create applies that limit again to the copy.
Dib AnyToTrueColor(const DibView& view) {
    Dib out = *Dib::Create(view.width(), view.height(), 24);
    out.header().biXPelsPerMeter = view.header().biXPelsPerMeter;
    out.header().biYPelsPerMeter = view.header().biYPelsPerMeter;
    for (int y = 0; y < view.height(); ++y) view.rowToBgr(y, out.row(y));
    return out;
}

std::optional<Dib> ToTrueColor(const DibView& view, int requiredBitCount) {
    // The depth must match exactly what the caller expects; 24- and 32-bit pictures give null even
    // when it matches.
    if (view.bitCount() != requiredBitCount || requiredBitCount > 16) return std::nullopt;
    return AnyToTrueColor(view);
}

std::optional<Dib> ToGray(const DibView& view) {
    // A picture that already has the grey ramp is copied, so its pixel values are not recomputed.
    if (view.isGray()) return Dib::CopyOf(view);
    auto out = Dib::Create(view.width(), view.height(), 8);
    if (!out) return std::nullopt;
    out->setGrayPalette();
    out->header().biXPelsPerMeter = view.header().biXPelsPerMeter;
    out->header().biYPelsPerMeter = view.header().biYPelsPerMeter;
    std::vector<uint8_t> bgr(static_cast<size_t>(view.width()) * 3);
    for (int y = 0; y < view.height(); ++y) {
        view.rowToBgr(y, bgr.data());
        uint8_t* o = out->row(y);
        for (int x = 0; x < view.width(); ++x) {
            const int b = bgr[x * 3], g = bgr[x * 3 + 1], r = bgr[x * 3 + 2];
            // The weights add up to 255, so white stays 255 and greys keep their value; 127 rounds
            // to nearest. Pure red gives 76.
            o[x] = static_cast<uint8_t>((76 * r + 150 * g + 29 * b + 127) / 255);
        }
    }
    return out;
}

std::optional<Dib> Crop(const DibView& view, int x, int y, int width, int height) {
    // Edges are computed in 64 bits because x + width may exceed int. A rectangle from x = -5 with
    // width 20 is cut to columns 0 to 14, so the result can be smaller than asked.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} + width, view.width());
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, view.height());
    if (width <= 0 || height <= 0 || right <= left || bottom <= top) return std::nullopt;
    const int bits = view.bitCount();
    const bool plain = view.header().biCompression == kBiRgb;
    // Pictures with colour masks come out as 24-bit, because the header Create writes has no masks
    // to describe their layout.
    const int outBits = plain ? bits : 24;
    auto out = Dib::Create(static_cast<int>(right - left), static_cast<int>(bottom - top), outBits,
                           plain ? view.paletteCount() : 0);
    if (!out) return std::nullopt;
    out->header().biXPelsPerMeter = view.header().biXPelsPerMeter;
    out->header().biYPelsPerMeter = view.header().biYPelsPerMeter;
    if (plain && view.paletteCount() > 0)
        std::memcpy(out->palette(), view.palette().data(), view.palette().size());
    std::vector<uint8_t> bgr;
    if (!plain) bgr.resize(static_cast<size_t>(view.width()) * 3);
    const int w = out->width();
    for (int row = 0; row < out->height(); ++row) {
        const uint8_t* s = view.row(static_cast<int>(top) + row);
        uint8_t* o = out->row(row);
        if (!plain) {
            // The full source row is expanded first, then the wanted columns are taken from it.
            view.rowToBgr(static_cast<int>(top) + row, bgr.data());
            std::memcpy(o, bgr.data() + left * 3, static_cast<size_t>(w) * 3);
        } else if (bits >= 8) {
            const int bytes = bits / 8;
            std::memcpy(o, s + left * bytes, static_cast<size_t>(w) * bytes);
        } else {
            // Sub-byte pixels are repacked from the first column on.
            const int perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int i = 0; i < w; ++i) {
                const int64_t sx = left + i;
                // Pixels are packed from the high bits down. With 4 bits and left = 3, the first
                // pixel is the low nibble of byte 1 and moves to the high nibble of output byte 0.
                const int v = (s[sx / perByte] >> ((perByte - 1 - sx % perByte) * bits)) & mask;
                // OR only works because the output row starts zeroed; each pixel position is
                // written once.
                o[i / perByte] |= static_cast<uint8_t>(v << ((perByte - 1 - i % perByte) * bits));
            }
        }
    }
    return out;
}

void FitInBox(int width, int height, int boxWidth, int boxHeight, int& outWidth, int& outHeight) {
    // Compares the aspect ratios by cross-multiplying in 64 bits, so no precision is lost. 4000 x
    // 3000 in 800 x 800 is limited by width and gives 800 x 600. Smaller pictures are enlarged to
    // the box too. Width and height must be positive, as they are divisors.
    if (int64_t{width} * boxHeight >= int64_t{height} * boxWidth) {
        outWidth = boxWidth;
        // The division truncates, so a very flat picture could reach 0: 1000 x 1 in a 100 x 100
        // box gives 100 * 1 / 1000 = 0, raised to 1.
        outHeight = static_cast<int>(std::max<int64_t>(1, int64_t{height} * boxWidth / width));
    } else {
        outHeight = boxHeight;
        outWidth = static_cast<int>(std::max<int64_t>(1, int64_t{width} * boxHeight / height));
    }
}

}  // namespace platform::qwikit
