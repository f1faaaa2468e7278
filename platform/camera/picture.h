// Planar 4:2:0 picture (Y, U, V) that the camera's sources render and its encoders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::camera {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;  // width x height
    std::vector<uint8_t> u;  // chromaWidth() x chromaHeight(), Cb
    std::vector<uint8_t> v;  // same, Cr

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    // Sizes the planes; keeps the storage when it is large enough.
    void resize(int w, int h);
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Picture&) const = default;
};

}  // namespace platform::camera
