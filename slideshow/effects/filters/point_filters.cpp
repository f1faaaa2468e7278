// Noise, splash, film grain, exposure, the channel filters, grey scale, negative and solarize.
#include "slideshow/effects/filters/point_filters.h"

#include <algorithm>
#include <cmath>

#include "platform/win32/time.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

namespace {

// Filters that compute each output pixel from one source pixel, by arithmetic, a table or a random
// draw. The simple ones hand a small function to pointFilter, which checks and locks the surfaces
// and runs forEachPixel; the others lock for themselves because they need tables, another source
// position or another choice of surfaces. Noise, splash, film grain and exposure ask IsFilterStep
// whether to take their strength from the parameter or from PeakedElapsed. In transition steps
// noise and exposure also build on what the output already holds, so it must be filled before they
// run. The two indices follow the order in which the surfaces are locked.
constexpr int kSource = 0, kOutput = 1;

uint8_t clampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Calls fn(out, in) for every pixel's first byte, rows from the top.
template <class Fn>
void forEachPixel(const LockedPictures& p, Fn fn) {
    // Advancing by bpp skips the fourth byte of 32-bit pixels, while row() applies the pitch,
    // which may be larger than the visible row.
    const int bpp = p.bytesPerPixel();
    for (int y = 0; y < p.height(); ++y) {
        const uint8_t* in = p.row(kSource, y);
        uint8_t* out = p.row(kOutput, y);
        for (int x = 0; x < p.width(); ++x, in += bpp, out += bpp) fn(out, in);
    }
}

// A 256-byte table in global memory, freed with the object.
class Table {
  public:
    // bytes() is null when the allocation or the lock fails, so callers test it before filling the
    // table. block_ must stay declared before bytes_, which is initialised from it.
    Table()
        : block_(AllocGlobal(256)), bytes_(block_ ? static_cast<uint8_t*>(LockGlobal(block_)) : nullptr) {}
    ~Table() {
        if (bytes_) UnlockGlobal(block_);
        if (block_) FreeGlobal(block_);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    uint8_t* bytes() const { return bytes_; }

  private:
    HGLOBAL block_;
    uint8_t* bytes_;
};

// The output may be the first picture itself here, provided fn reads each byte before writing it,
// because no neighbouring pixel is involved.
template <class Fn>
bool pointFilter(IDirectDrawSurface* first, IDirectDrawSurface** output, Fn fn) {
    if (!first || !output || !*output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    forEachPixel(p, fn);
    return true;
}

// Keeps one channel, shifted by -50..50, and sets the other two to zero. Intensity 50 leaves the
// channel as it is; at 80 a value of 200 becomes 230 and 240 stops at 255.
template <int Channel>
bool channelFilter(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface** output) {
    const int shift = ParamValue(desc, 0, 100) - 50;
    return pointFilter(first, output, [shift](uint8_t* out, const uint8_t* in) {
        for (int c = 0; c < 3; ++c) out[c] = c == Channel ? clampByte(in[c] + shift) : 0;
    });
}

}  // namespace

bool ApplyNoise(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !output || !*output) return false;
    // The transition case locks the output under both indices, so in and out are the same pointer
    // and pixels that are not replaced simply stay.
    const bool filter = IsFilterStep(desc);
    // A transition works in place on the output the calling transition filled.
    LockedPictures p = filter ? LockedPictures({first, *output}) : LockedPictures({*output, *output});
    if (!p.ok()) return false;
    // A total of 0 would become a modulus of 0; the picture is left as it is and the step counts
    // as done.
    if (!filter && desc.dwTotal == 0) return true;
    const uint32_t modulus = filter ? 100 : desc.dwTotal;
    // The amount is measured against the modulus: intensity out of 100, or the peaked time out of
    // the total, which reaches half of it at most.
    const uint32_t amount =
        filter ? static_cast<uint32_t>(ParamValue(desc, 0, 100)) : PeakedElapsed(elapsed, desc.dwTotal);
    platform::base::Random15& random = ThreadRandom();
    const RandomModulo mod(modulus);
    forEachPixel(p, [&](uint8_t* out, const uint8_t* in) {
        // One draw decides about the pixel and three more make its colour, so the number of draws
        // depends on how many pixels are replaced.
        if (mod(random.next()) < amount) {
            out[0] = static_cast<uint8_t>(random.next());
            out[1] = static_cast<uint8_t>(random.next());
            out[2] = static_cast<uint8_t>(random.next());
        } else if (out != in) {
            out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
    });
    return true;
}

bool ApplySplash(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                 IDirectDrawSurface** output, DWORD elapsed) {
    // Source pixels are fetched from around the target, so working in place would pick up pixels
    // that have already been scattered.
    if (!first || !output || !*output || first == *output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    int64_t r = 0, limit = 0;
    if (IsFilterStep(desc)) {
        r = ParamValue(desc, 0, 100) / 2;
        limit = 50;
    } else {
        // The peaked time is at most half the total, so the scatter range reaches about a quarter
        // of the total, in pixels.
        r = PeakedElapsed(elapsed, desc.dwTotal) / 2;
        limit = desc.dwTotal / 2;
    }
    // The range never falls below 1, so even intensity 0 can move pixels, and the modulus is at
    // least 2.
    r = std::min(r, limit) < 1 ? 1 : std::min(r, limit);
    // Centres the offsets on the pixel. Intensity 20 gives r = 10, range = 11 and half = 5, so
    // remainders of 0..10 become offsets of 5 down to -5.
    const int64_t range = r + 1, half = range / 2;
    srand(platform::win32::timeGetTime());
    platform::base::Random15& random = ThreadRandom();
    const RandomModulo mod(static_cast<uint64_t>(range));
    const int bpp = p.bytesPerPixel();
    const int64_t maxX = p.width() - 1, maxY = p.height() - 1;
    for (int y = 0; y < p.height(); ++y) {
        uint8_t* out = p.row(kOutput, y);
        for (int x = 0; x < p.width(); ++x, out += bpp) {
            // The column is drawn before the row, and each is clamped, so pixels near an edge
            // repeat the edge instead of reading outside the picture.
            const int64_t sx = std::clamp(x + half - mod(random.next()), int64_t{0}, maxX);
            const int64_t sy = std::clamp(y + half - mod(random.next()), int64_t{0}, maxY);
            const uint8_t* in = p.row(kSource, static_cast<int>(sy)) + sx * bpp;
            out[2] = in[2], out[1] = in[1], out[0] = in[0];
        }
    }
    return true;
}

// The surfaces are checked by pointFilter at the end; until then only the strength is worked out,
// and no random number is drawn if they are refused.
bool ApplyFilmGrain(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                    IDirectDrawSurface** output, DWORD elapsed) {
    int64_t a = 0, limit = 0;
    if (IsFilterStep(desc)) {
        a = ParamValue(desc, 0, 100);
        limit = 100;
    } else {
        // The peak of half the total is doubled, so the middle of the step reaches the full limit.
        // The 64-bit type keeps the doubling from wrapping.
        a = 2 * int64_t{PeakedElapsed(elapsed, desc.dwTotal)};
        limit = desc.dwTotal;
    }
    // At least 1, so a little grain remains at intensity 0 and at both ends of a transition.
    a = std::min(a, limit) < 1 ? 1 : std::min(a, limit);
    const int64_t range = a + 1, half = range / 2;
    platform::base::Random15& random = ThreadRandom();
    const RandomModulo mod(static_cast<uint64_t>(range));
    return pointFilter(first, output, [&random, mod, half](uint8_t* out, const uint8_t* in) {
        // One delta serves all three channels, so the grain changes brightness rather than adding
        // coloured specks. Intensity 40 gives range 41 and half 20, so remainders of 0..40 become
        // 20 down to -20. A transition's range can far exceed a byte; the clamp keeps the cast to
        // int in range and loses nothing, as 256 already saturates a channel.
        const int delta = static_cast<int>(std::clamp<int64_t>(half - mod(random.next()), -256, 256));
        out[2] = clampByte(in[2] + delta);
        out[1] = clampByte(in[1] + delta);
        out[0] = clampByte(in[0] + delta);
    });
}

bool ApplyExposure(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                   IDirectDrawSurface** output, DWORD elapsed) {
    if (!first || !output || !*output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    // Built before any pixel is written, so a failed allocation leaves the output unchanged.
    Table table;
    uint8_t* t = table.bytes();
    if (!t) return false;
    const bool filter = IsFilterStep(desc);
    const double ln256 = std::log(256.0);
    if (filter) {
        const int shift = ParamValue(desc, 0, 100) - 50;
        for (int v = 0; v < 256; ++v) {
            // A logarithmic curve that lifts dark values most while 0 stays 0 and 255 stays 255.
            // Adding 1 avoids the logarithm of zero. For v = 63 it gives 255 * 6 / 8 = 191.25,
            // stored as 191, or as 211 at intensity 70 where the shift is 20.
            const double g = 255.0 * std::log(v + 1.0) / ln256;
            t[v] = clampByte(std::clamp(static_cast<int>(std::trunc(g + 0.5)), 0, 255) + shift);
        }
        forEachPixel(p, [t](uint8_t* out, const uint8_t* in) {
            out[2] = t[in[2]], out[1] = t[in[1]], out[0] = t[in[0]];
        });
        return true;
    }
    // The curve is scaled by the peaked share of the total. With a total of 1000 and 250 elapsed,
    // v = 63 gives 191.25 / 4 + 0.5, stored as 48. A total of 0 makes the table all zeros, so the
    // output keeps its picture.
    const double k = PeakedElapsed(elapsed, desc.dwTotal);
    for (int v = 0; v < 256; ++v) {
        // g(v) k / T: this order gives T[255] = 128 at the midpoint, where ln(v + 1) k 255 / T / ln 256
        // falls just short of it.
        const double g = desc.dwTotal ? 255.0 * std::log(v + 1.0) / ln256 * k / desc.dwTotal + 0.5 : 0.0;
        t[v] = static_cast<uint8_t>(std::clamp(std::trunc(g), 0.0, 255.0));
    }
    // The output holds the calling transition's picture and is brightened by the source.
    forEachPixel(p, [t](uint8_t* out, const uint8_t* in) {
        // The sum is formed as an int and capped at 255, so bright areas saturate instead of
        // wrapping round to dark.
        for (int c = 2; c >= 0; --c) out[c] = static_cast<uint8_t>(std::min(255, out[c] + t[in[c]]));
    });
    return true;
}

bool ApplyRedChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                     IDirectDrawSurface** output, DWORD) {
    // Bytes lie in the order blue, green, red, so index 2 keeps red.
    return channelFilter<2>(desc, first, output);
}
bool ApplyGreenChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                       IDirectDrawSurface** output, DWORD) {
    return channelFilter<1>(desc, first, output);
}
bool ApplyBlueChannel(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                      IDirectDrawSurface** output, DWORD) {
    return channelFilter<0>(desc, first, output);
}

bool ApplyGrayScale(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                    IDirectDrawSurface** output, DWORD) {
    if (!first || !output || !*output) return false;
    LockedPictures p({first, *output});
    if (!p.ok()) return false;
    Table red, green, blue;
    uint8_t *tr = red.bytes(), *tg = green.bytes(), *tb = blue.bytes();
    if (!tr || !tg || !tb) return false;
    // The weights 76, 150 and 29 add up to 255, so the three entries sum to at most 255 and fit a
    // byte. Each product is rounded on its own: a pixel of 100, 100, 100 gives 30 + 59 + 11 = 100.
    for (int v = 0; v < 256; ++v) {
        tr[v] = static_cast<uint8_t>((76 * v + 127) / 255);
        tg[v] = static_cast<uint8_t>((150 * v + 127) / 255);
        tb[v] = static_cast<uint8_t>((29 * v + 127) / 255);
    }
    forEachPixel(p, [=](uint8_t* out, const uint8_t* in) {
        // Computed in full before any byte is written, which keeps the result right when both
        // pictures are the same surface.
        const uint8_t grey = static_cast<uint8_t>(tr[in[2]] + tg[in[1]] + tb[in[0]]);
        out[0] = out[1] = out[2] = grey;
    });
    return true;
}

bool ApplyNegative(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                   IDirectDrawSurface** output, DWORD) {
    return pointFilter(first, output, [](uint8_t* out, const uint8_t* in) {
        // Takes no intensity: 0 becomes 255, and running it twice restores the picture.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(255 - in[c]);
    });
}

bool ApplySolarize(tag_EffectRunDesc, IDirectDrawSurface* first, IDirectDrawSurface*,
                   IDirectDrawSurface** output, DWORD) {
    return pointFilter(first, output, [](uint8_t* out, const uint8_t* in) {
        // The upper half of the range is folded back down, so 127 stays, 128 becomes 127 and 200
        // becomes 55. The two halves meet without a jump, and no result exceeds 127.
        for (int c = 0; c < 3; ++c) out[c] = in[c] < 128 ? in[c] : static_cast<uint8_t>(255 - in[c]);
    });
}

}  // namespace slidora
