// Test helpers of the rectangle and region wipes: the copies a step asks for (as the blit recorder sees
// them) and a pixel model of those copies with the blit's nearest-stretch and refusal rules.
#pragma once

#include <cstdint>
#include <vector>

#include "effect_steps.h"
#include "slideshow/effects/effect.h"

namespace slidora_test {

// One copy onto the output: from picture 'F' (first), 'S' (second) or 'O' (the output itself), or a
// colour fill ('C').
struct Copy {
    char picture;
    RECT from;
    RECT to;
};
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const Copy& a, const Copy& b) {
    return a.picture == b.picture && a.from == b.from && (a.picture == 'C' || a.to == b.to);
}
std::ostream& operator<<(std::ostream& out, const Copy& c);
inline Copy F(RECT r) {
    return {'F', r, r};
}
inline Copy S(RECT r) {
    return {'S', r, r};
}
inline Copy F(RECT from, RECT to) {
    return {'F', from, to};
}
inline Copy S(RECT from, RECT to) {
    return {'S', from, to};
}

// A step of a fresh effect object of the catalogue name onto `output`: every blit onto the output,
// refused ones included, in order. `drawn` receives Render's result.
std::vector<Copy> RecordStep(const char16_t* name, int32_t mode, IDirectDrawSurface* first,
                             IDirectDrawSurface* second, IDirectDrawSurface* output, DWORD elapsed,
                             DWORD total, bool* drawn = nullptr, COLORREF fill = 0);

// The output the copies give, applied to `start` (w x h pixels of bpp bytes) one after another: a copy
// with an empty or inverted rectangle, or one not inside its picture, draws nothing; a stretch takes
// source column left + floor(x * sw / dw) (rows alike); a fill writes (b, g, r) of the colour.
std::vector<uint8_t> ModelCopies(const std::vector<Copy>& copies, const std::vector<uint8_t>& first,
                                 const std::vector<uint8_t>& second, std::vector<uint8_t> start, int w, int h,
                                 int bpp, COLORREF fill = 0);

}  // namespace slidora_test
