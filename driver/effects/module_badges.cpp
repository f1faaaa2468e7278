// Built-in badge pictures of the picture enhancement: a keyed rounded plate with a plus and three bars.
#include "driver/effects/module_badges.h"

#include "driver/media/overlay_blender.h"

namespace driver::core {

namespace {

// Draws two badge pictures at compile time, scrambles their planes and keeps them in writable
// static storage. plainBadge paints the plate, storedBadge runs each plane through scramblePlane,
// and LargeBadge and SmallBadge hand out pointers to the results with the matching seed. The
// planes are shared by all callers and change once, when they are unscrambled in place, so each
// seed must stay paired with its picture.
constexpr uint32_t kLargeBadgeSeed = 0x3A71C5E9u;
constexpr uint32_t kSmallBadgeSeed = 0x6D2B90F3u;

template <int W, int H>
struct BadgePlanes {
    BYTE y[W * H];
    BYTE u[W * H];
    BYTE v[W * H];
};

// Opaque plate (U + V = 256), a half-mixed rim (U + V = 213), transparent outside (U + V = 0).
template <int W, int H>
constexpr BadgePlanes<W, H> plainBadge() {
    // Zeroed planes make every pixel the loop skips transparent.
    BadgePlanes<W, H> b{};
    const int radius = H / 4;
    const int thick = H / 12 > 2 ? H / 12 : 2;
    // Clamps the point to the nearest corner-circle centre or straight part, then tests the
    // distance. At 88 x 48 the radius is 12: (2, 2) lies 288 from (14, 14) in squares, above 144,
    // so it is outside. The inset shrinks the radius too, which keeps the centres in place.
    const auto inside = [&](int x, int y, int inset) {
        const int x0 = 2 + inset, y0 = 2 + inset, x1 = W - 3 - inset, y1 = H - 3 - inset;
        if (x < x0 || x > x1 || y < y0 || y > y1) {
            return false;
        }
        const int r = radius - inset;
        const int cx = x < x0 + r ? x0 + r : x > x1 - r ? x1 - r : x;
        const int cy = y < y0 + r ? y0 + r : y > y1 - r ? y1 - r : y;
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    // At 88 x 48 the plus is centred on (24, 24) with arms of 12 and thickness 4; the bars span
    // columns 44 to 79 and start at rows 13, 22 and 31.
    const auto mark = [&](int x, int y) {
        const int px = W / 4 + 2, py = H / 2, arm = H / 4;
        const bool plus =
            (x >= px - arm && x <= px + arm && y >= py - thick / 2 && y < py - thick / 2 + thick) ||
            (y >= py - arm && y <= py + arm && x >= px - thick / 2 && x < px - thick / 2 + thick);
        bool bars = false;
        for (int k = -1; k <= 1; ++k) {
            const int by = py + k * (H / 5) - thick / 2;
            bars = bars || (x >= W / 2 && x <= W - 9 && y >= by && y < by + thick);
        }
        return plus || bars;
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int i = y * W + x;
            if (!inside(x, y, 0)) {
                continue;  // transparent, Y 0
            }
            // Inside the full plate but outside the one inset by a pixel: the rim.
            if (!inside(x, y, 1)) {
                b.y[i] = 235;
                b.u[i] = 106;
                b.v[i] = 107;
                continue;
            }
            b.y[i] = mark(x, y) ? 235 : 48;
            b.u[i] = 128;
            b.v[i] = 128;
        }
    }
    return b;
}

template <int W, int H>
constexpr void scramblePlane(BYTE (&plane)[W * H], uint32_t seed) {
    // Whole words only, so W must be a multiple of 4 or the end of each row would stay plain.
    constexpr int32_t words = W / 4;
    for (int32_t i = 0; i < H; ++i) {
        for (int32_t j = 0; j < words; ++j) {
            BYTE* p = plane + i * W + 4 * j;
            // Words are put together byte by byte, lowest first, which works in constant
            // evaluation and fixes the byte order.
            const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            const uint32_t s = scramble::ScrambleWord(word, scramble::Counter(i, j, words), j, seed);
            p[0] = static_cast<BYTE>(s);
            p[1] = static_cast<BYTE>(s >> 8);
            p[2] = static_cast<BYTE>(s >> 16);
            p[3] = static_cast<BYTE>(s >> 24);
        }
    }
}

template <int W, int H>
constexpr BadgePlanes<W, H> storedBadge(uint32_t seed) {
    BadgePlanes<W, H> b = plainBadge<W, H>();
    // One seed serves all three planes, as BadgePicture carries just one.
    scramblePlane<W, H>(b.y, seed);
    scramblePlane<W, H>(b.u, seed);
    scramblePlane<W, H>(b.v, seed);
    return b;
}

constexpr BadgePlanes<88, 48> kLargeStored = storedBadge<88, 48>(kLargeBadgeSeed);
constexpr BadgePlanes<64, 32> kSmallStored = storedBadge<64, 32>(kSmallBadgeSeed);
// Attach tells stored from plain pictures by their first two bytes.
static_assert(kLargeStored.y[0] != kLargeStored.y[1] && kSmallStored.y[0] != kSmallStored.y[1]);
// Both bytes lie in the two-pixel margin outside the plate, so they are 0.
static_assert(plainBadge<88, 48>().y[0] == plainBadge<88, 48>().y[1]);

// Writable copies, because the unscrambling overwrites them; the constants keep the scrambled
// form.
BadgePlanes<88, 48> largeBadge = kLargeStored;
BadgePlanes<64, 32> smallBadge = kSmallStored;

}  // namespace

// The seed stays in the record even after the planes have become plain, so it does not tell which
// state they are in.
BadgePicture LargeBadge() {
    return {88, 48, largeBadge.y, largeBadge.u, largeBadge.v, kLargeBadgeSeed};
}

BadgePicture SmallBadge() {
    return {64, 32, smallBadge.y, smallBadge.u, smallBadge.v, kSmallBadgeSeed};
}

}  // namespace driver::core
