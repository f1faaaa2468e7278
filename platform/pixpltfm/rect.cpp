// Rectangles, right and bottom exclusive; sizes and moves in 64 bits.
#include <algorithm>

#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {
namespace {

// Clamps a 64-bit sum to the int32 range, so an edge stops at the limit instead of wrapping round.
int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Subtracts in 64 bits because a width from INT32_MIN to INT32_MAX does not fit in int32. Reversed
// edges give a negative size and count as empty too.
bool empty(const PixRect& r) {
    return int64_t{r.right} - r.left <= 0 || int64_t{r.bottom} - r.top <= 0;
}

}  // namespace

int32_t pixRectIntersect(PixRect* out, const PixRect* a, const PixRect* b) {
    // The result is built in a local first, so out may point to a or b.
    PixRect r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
    // Disjoint or touching inputs leave crossed or equal edges here; they are replaced by the
    // all-zero rectangle.
    if (empty(r)) {
        r = PixRect{};
    }
    if (out) {
        *out = r;
    }
    return empty(r) ? 0 : 1;
}

int32_t pixRectUnion(PixRect* out, const PixRect* a, const PixRect* b) {
    PixRect r{};
    // An empty input adds nothing, wherever its coordinates lie; otherwise {3,3,3,8} could stretch
    // the result.
    if (empty(*a)) {
        r = empty(*b) ? PixRect{} : *b;
    } else if (empty(*b)) {
        r = *a;
    } else {
        r = PixRect{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    if (out) {
        *out = r;
    }
    return empty(r) ? 0 : 1;
}

// Each edge saturates on its own, so a rectangle pushed against the limit loses size.
void pixRectOffset(PixRect* rect, int32_t dx, int32_t dy) {
    *rect = PixRect{saturate(int64_t{rect->left} + dx), saturate(int64_t{rect->top} + dy),
                    saturate(int64_t{rect->right} + dx), saturate(int64_t{rect->bottom} + dy)};
}

// Negative amounts shrink the rectangle, possibly until its edges cross and it counts as empty.
void pixRectInflate(PixRect* rect, int32_t dx, int32_t dy) {
    *rect = PixRect{saturate(int64_t{rect->left} - dx), saturate(int64_t{rect->top} - dy),
                    saturate(int64_t{rect->right} + dx), saturate(int64_t{rect->bottom} + dy)};
}

int32_t pixRectIsEmpty(const PixRect* rect) {
    return empty(*rect) ? 1 : 0;
}

void pixRectEmpty(PixRect* rect) {
    *rect = PixRect{};
}

// Compares edges only, so two empty rectangles with different coordinates are not equal.
int32_t pixRectIsEqual(const PixRect* a, const PixRect* b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom ? 1 : 0;
}

int32_t pixRectIsPtIn(const PixRect* rect, int32_t x, int32_t y) {
    return x >= rect->left && x < rect->right && y >= rect->top && y < rect->bottom ? 1 : 0;
}

}  // namespace platform::pixpltfm
