// Region: a set of pixels as y-x banded rectangles, over pixman's region code (internal to the layer).
#pragma once

#include <pixman.h>

#include <span>
#include <utility>
#include <vector>

#include "platform/win32/windef.h"

namespace platform::gdi::detail {

// Owns one pixman region and gives it value semantics, so that clip and shape code can copy, move
// and combine pixel sets freely. Each constructor initialises the pixman structure before anything
// else uses it, and the destructor releases it. The set operations change the object in place.
class Region {
  public:
    Region() { pixman_region32_init(&r_); }
    Region(int left, int top, int right, int bottom);
    explicit Region(std::span<const pixman_box32_t> boxes);
    Region(const Region& o) {
        // pixman's copy reuses or frees the target's storage, so the target must be a valid region
        // first.
        pixman_region32_init(&r_);
        pixman_region32_copy(&r_, &o.r_);
    }
    Region& operator=(const Region& o) {
        if (this != &o) {
            pixman_region32_copy(&r_, &o.r_);
        }
        return *this;
    }
    Region(Region&& o) noexcept {
        // The swap leaves the source empty but still valid to destroy.
        pixman_region32_init(&r_);
        std::swap(r_, o.r_);
    }
    Region& operator=(Region&& o) noexcept {
        // The source receives the old contents and frees them in its own destructor.
        std::swap(r_, o.r_);
        return *this;
    }
    ~Region() { pixman_region32_fini(&r_); }

    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int kind() const;
    bool empty() const { return !pixman_region32_not_empty(&r_); }
    RECT box() const;
    bool contains(int x, int y) const { return pixman_region32_contains_point(&r_, x, y, nullptr); }
    std::span<const pixman_box32_t> boxes() const;

    void set(int left, int top, int right, int bottom);
    void offset(int dx, int dy) { pixman_region32_translate(&r_, dx, dy); }
    void intersect(const Region& o) { pixman_region32_intersect(&r_, &r_, &o.r_); }
    void intersect(int left, int top, int right, int bottom);
    void unite(const Region& o) { pixman_region32_union(&r_, &r_, &o.r_); }
    void subtract(const Region& o) { pixman_region32_subtract(&r_, &r_, &o.r_); }
    void exclusiveOr(const Region& o);
    bool operator==(const Region& o) const { return pixman_region32_equal(&r_, &o.r_); }

  private:
    // Mutable so that const queries can pass pixman a non-const pointer.
    mutable pixman_region32_t r_;
};

// Scan conversion: a pixel belongs to the shape when its centre does.
Region ellipseRegion(int left, int top, int right, int bottom);
Region roundRectRegion(int left, int top, int right, int bottom, int width, int height);
Region polygonRegion(std::span<const POINT> points, int fillMode);

}  // namespace platform::gdi::detail
