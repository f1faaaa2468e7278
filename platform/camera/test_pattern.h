// Deterministic moving test pattern: colour bars, a luma ramp and a box that moves with the frame number.
#pragma once

#include <cstdint>

#include "platform/camera/picture.h"

namespace platform::camera {

class TestPattern {
  public:
    struct Options {
        int brightness = 100;  // percent of the nominal luma above black (16)
        int speed = 4;         // pixels per frame of the moving box; 0 for a still scene
    };
    TestPattern() = default;
    explicit TestPattern(Options options) : options_(options) {}

    void render(uint32_t frame, int width, int height, Picture& out) const;

  private:
    Options options_{};
};

}  // namespace platform::camera
