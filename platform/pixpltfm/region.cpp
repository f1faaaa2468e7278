// Regions over pixman's banded rectangle sets, with the engine's numbering of their rectangles.
#include <pixman.h>

#include <algorithm>
#include <new>

#include "platform/pixpltfm/pixpltfm.h"

namespace platform::pixpltfm {

struct PixRegion {
    pixman_region32_t r;
};

namespace {

// Coordinates are kept well inside int32 so that pixman's own arithmetic cannot overflow.
constexpr int32_t kLimit = 1 << 30;

// Applied to every edge before it reaches pixman, which keeps the difference of two edges within
// 2^31 in size.
int32_t clampCoord(int32_t v) {
    return std::clamp(v, -kLimit, kLimit);
}

}  // namespace

// A null or empty rectangle gives a valid empty region; a null return means that memory ran out.
// The caller releases the result with pixRgnDelete.
PixRgn pixRgnCreateRect(const PixRect* rect) {
    auto* region = new (std::nothrow) PixRegion;
    if (!region) {
        return nullptr;
    }
    pixman_region32_init(&region->r);
    if (rect && !pixRectIsEmpty(rect)) {
        const pixman_box32_t box{clampCoord(rect->left), clampCoord(rect->top), clampCoord(rect->right),
                                 clampCoord(rect->bottom)};
        // Clamping can collapse a rectangle that lies wholly beyond the limit: left 2^30+5 and
        // right 2^30+9 both become 2^30. The region then stays empty as initialised above.
        if (box.x1 < box.x2 && box.y1 < box.y2 && !pixman_region32_init_rects(&region->r, &box, 1)) {
            delete region;
            return nullptr;
        }
    }
    return region;
}

// The result replaces the region behind a, while b is only read. Returns 0 for a missing region or
// when pixman fails.
int32_t pixRgnSubtract(PixRgn* a, PixRgn* b) {
    if (!a || !*a || !b || !*b) {
        return 0;
    }
    return pixman_region32_subtract(&(*a)->r, &(*a)->r, &(*b)->r) ? 1 : 0;
}

int32_t pixRgnUnion(PixRgn* a, PixRgn* b) {
    if (!a || !*a || !b || !*b) {
        return 0;
    }
    return pixman_region32_union(&(*a)->r, &(*a)->r, &(*b)->r) ? 1 : 0;
}

// Gives the highest index pixRgnGetRect accepts, not the number of pieces: 0 or 1 for none or one,
// and n + 1 for several, because the bounding box takes index 1.
int32_t pixRgnGetRects(PixRgn region) {
    if (!region) {
        return 0;
    }
    int n = 0;
    pixman_region32_rectangles(&region->r, &n);
    return n <= 1 ? n : n + 1;
}

int32_t pixRgnGetRect(PixRgn region, PixRect* out, int32_t index) {
    if (!region || !out) {
        return 0;
    }
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region->r, &n);
    const pixman_box32_t* box = nullptr;
    if (n == 1 && index == 1) {
        box = &boxes[0];
    } else if (n > 1 && index == 1) {
        box = pixman_region32_extents(&region->r);
    } else if (n > 1 && index >= 2 && index <= n + 1) {
        // Pieces start at index 2, so with n = 4 the indices 2 to 5 map to boxes 0 to 3.
        box = &boxes[index - 2];
    }
    if (!box) {
        return 0;
    }
    *out = PixRect{box->x1, box->y1, box->x2, box->y2};
    return 1;
}

int32_t pixRgnIsEmpty(PixRgn region) {
    return !region || !pixman_region32_not_empty(&region->r) ? 1 : 0;
}

void pixRgnDelete(PixRgn* region) {
    if (!region || !*region) {
        return;
    }
    // pixman's own storage has to be released before the struct that holds it. The caller's handle
    // is then set to null, which makes a second call do nothing.
    pixman_region32_fini(&(*region)->r);
    delete *region;
    *region = nullptr;
}

}  // namespace platform::pixpltfm
