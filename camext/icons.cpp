// The page dialogs' 16 x 16 pictures, drawn from shapes and registered under the module.
#include "camext/icons.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "camext/resources.h"
#include "platform/user/paint.h"

namespace camext {

namespace {

// Paints small pictures in memory as 32-bit pixels and registers them as icons of the module. For
// the 16 x 16 pictures, Draw asks Inside about a pixel and its four neighbours, then picks fill,
// outline or nothing. The level bars take a separate path through DrawLevelBar, which works by
// segments and not by shapes. RegisterIcons runs both paths once per process, and each pixel
// buffer is local to one pass of its loop.
enum Shape { kDisc, kSquare, kDiamond, kTriangle, kRing, kHalves };

struct Picture {
    WORD id;
    Shape shape;
    uint32_t colour;  // 0xRRGGBB
};

// These ids match kIconIds in the header, with 310 left out of both; an id added to only one of
// them would break that match.
const Picture kPictures[] = {
    {294, kRing, 0xE0A000},     {295, kSquare, 0x3070C0},   {296, kHalves, 0x202020},
    {297, kDisc, 0xC03080},     {298, kDiamond, 0xF0F0F0},  {299, kDisc, 0xF0D020},
    {300, kTriangle, 0x20A0A0}, {301, kSquare, 0x2090E0},   {302, kRing, 0xF08020},
    {303, kDisc, 0xE0B090},     {304, kDiamond, 0x30A040},  {305, kHalves, 0x808080},
    {306, kDisc, 0x4060C0},     {307, kTriangle, 0xF0C040}, {308, kSquare, 0xA04040},
    {309, kRing, 0x8050C0},     {311, kSquare, 0x40A060},   {312, kDiamond, 0xE04040},
};

// Works in doubled coordinates so that the centre between pixels 7 and 8 needs no fractions: x = 0
// gives dx = -15 and x = 15 gives 15. Limits are therefore in half pixels, so the disc's 13 is a
// radius of 6.5. Coordinates of -1 and 16 are valid input, because Draw tests neighbours beyond
// the border.
bool Inside(Shape shape, int x, int y) {
    // Centre (7.5, 7.5) in half units: 15.
    int dx = 2 * x + 1 - 16, dy = 2 * y + 1 - 16;
    int r2 = dx * dx + dy * dy;
    switch (shape) {
        case kDisc:
        case kHalves:
            return r2 <= 13 * 13;
        case kSquare:
            return x >= 2 && x <= 13 && y >= 2 && y <= 13;
        case kDiamond:
            return std::abs(dx) + std::abs(dy) <= 15;
        case kTriangle:
            // Row 2 allows |dx| up to 2, which is pixels 7 and 8; each row below adds one pixel on
            // either side.
            return y >= 2 && y <= 13 && std::abs(dx) <= (y - 1) * 2;
        case kRing:
            return r2 <= 14 * 14 && r2 >= 8 * 8;
    }
    return false;
}

std::array<uint32_t, kIconSize * kIconSize> Draw(const Picture& p) {
    std::array<uint32_t, kIconSize * kIconSize> px{};
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x) {
            // Skipped pixels stay 0 in all four bytes, while drawn ones get 0xFF in the top byte.
            if (!Inside(p.shape, x, y)) continue;
            uint32_t colour = p.colour;
            // The right half takes the complement of the colour, so 0x202020 on the left gives
            // 0xDFDFDF on the right.
            if (p.shape == kHalves && x >= 8) colour = 0xFFFFFF - p.colour;
            // A dark outline where the shape ends.
            bool edge = !Inside(p.shape, x - 1, y) || !Inside(p.shape, x + 1, y) ||
                        !Inside(p.shape, x, y - 1) || !Inside(p.shape, x, y + 1);
            px[static_cast<size_t>(y) * kIconSize + x] = 0xFF000000u | (edge ? 0x303030u : colour);
        }
    return px;
}

// A level bar: a frame and 12 segments from the bottom, `lit` of them lit (green, then yellow, then
// red at the top); the off picture (lit < 0) has grey segments.
std::vector<uint32_t> DrawLevelBar(int lit) {
    std::vector<uint32_t> px(static_cast<size_t>(kLevelBarWidth) * kLevelBarHeight, 0xFF404040u);
    constexpr int kSegments = 12, kSegmentHeight = 8;
    for (int s = 0; s < kSegments; ++s) {
        // Segment 0 ends at row 95 and fills rows 89 to 95; segment 11 fills rows 1 to 7. Seven
        // rows of every eight are painted, so a line of the frame colour stays between segments.
        const int bottom = kLevelBarHeight - 2 - s * kSegmentHeight;
        // With lit = 8, segments 0 to 6 are green, segment 7 is yellow and 8 to 11 stay dark.
        uint32_t colour = lit < 0   ? 0x707070u
                          : s < lit ? (s < 7    ? 0x30C040u
                                       : s < 10 ? 0xE0D020u
                                                : 0xE03020u)
                                    : 0x203020u;
        for (int y = bottom - kSegmentHeight + 2; y <= bottom; ++y)
            for (int x = 2; x < kLevelBarWidth - 2; ++x)
                px[static_cast<size_t>(y) * kLevelBarWidth + x] = 0xFF000000u | colour;
    }
    return px;
}

}  // namespace

void RegisterIcons() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Picture& p : kPictures) {
            auto px = Draw(p);
            platform::user::registerIcon(ModuleInstance(), p.id, kIconSize, kIconSize, px.data());
        }
        // Level -1 draws the off picture and lands on id 157, which is kLevelOffIcon; levels 0 to
        // 12 take 158 to 170. The two id constants must stay adjacent for this.
        for (int level = -1; level < kLevelPictures; ++level) {
            auto px = DrawLevelBar(level);
            platform::user::registerIcon(ModuleInstance(), static_cast<WORD>(kLevelIcon0 + level),
                                         kLevelBarWidth, kLevelBarHeight, px.data());
        }
    });
}

}  // namespace camext
