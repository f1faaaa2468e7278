// Test helpers for pictures: an Xvfb of our own (the testing library's), and a pixel-by-pixel comparison of
// two surfaces.
#pragma once

#include <string>

#include "platform/gdi/surface.h"
#include "testing/xvfb.h"

namespace platform::user::test {

using kv::testing::Xvfb;

inline bool samePixels(const gdi::Surface& a, const gdi::Surface& b, std::string& where) {
    if (a.width() != b.width() || a.height() != b.height()) {
        where = "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
                std::to_string(b.width()) + "x" + std::to_string(b.height());
        return false;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                where = "first difference at " + std::to_string(x) + "," + std::to_string(y);
                return false;
            }
    return true;
}

}  // namespace platform::user::test
