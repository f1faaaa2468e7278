// Test pictures with a real face: the astronaut photograph's head, scaled and pasted into a plain scene.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/camera/picture.h"
#include "platform/camera/still_image.h"

namespace face_test {

inline const char* kAstronautPath = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
// Where a reference detector finds the face in the photograph, and the head crop around it.
inline constexpr int kFaceX = 177, kFaceY = 66, kFaceSize = 95;
inline constexpr int kCropX = 127, kCropY = 16, kCropSize = 195;

struct Box {
    int x, y, width, height;
};

inline double Overlap(const Box& a, const Box& b) {
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (w <= 0 || h <= 0) {
        return 0.0;
    }
    const double inter = static_cast<double>(w) * h;
    return inter /
           (static_cast<double>(a.width) * a.height + static_cast<double>(b.width) * b.height - inter);
}

inline bool LoadAstronaut(platform::camera::Picture& out) {
    return access(kAstronautPath, R_OK) == 0 &&
           platform::camera::LoadStillImage(kAstronautPath, out) == platform::camera::ImageStatus::Ok;
}

// Bilinear sample of a plane at (x, y) in its own pixels.
inline uint8_t Sample(const std::vector<uint8_t>& plane, int w, int h, double x, double y) {
    x = std::clamp(x, 0.0, w - 1.0);
    y = std::clamp(y, 0.0, h - 1.0);
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    const double top = plane[y0 * w + x0] * (1 - fx) + plane[y0 * w + x1] * fx;
    const double bottom = plane[y1 * w + x0] * (1 - fx) + plane[y1 * w + x1] * fx;
    return static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
}

// A width x height scene of plain grey with the head crop scaled to `size` pixels at (left, top);
// `face` receives where the face lies in the scene.
inline void ComposeScene(const platform::camera::Picture& photo, int width, int height, int size, int left,
                         int top, platform::camera::Picture& scene, Box& face) {
    scene.resize(width, height);
    const double k = static_cast<double>(kCropSize) / size;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= left && x < left + size && y >= top && y < top + size;
            scene.y[y * width + x] = inside ? Sample(photo.y, photo.width, photo.height,
                                                     kCropX + (x - left) * k, kCropY + (y - top) * k)
                                            : 110;
        }
    }
    for (int y = 0; y < scene.chromaHeight(); ++y) {
        for (int x = 0; x < scene.chromaWidth(); ++x) {
            const bool inside = 2 * x >= left && 2 * x < left + size && 2 * y >= top && 2 * y < top + size;
            const double sx = (kCropX + (2 * x - left) * k) / 2, sy = (kCropY + (2 * y - top) * k) / 2;
            const int at = y * scene.chromaWidth() + x;
            scene.u[at] = inside ? Sample(photo.u, photo.chromaWidth(), photo.chromaHeight(), sx, sy) : 128;
            scene.v[at] = inside ? Sample(photo.v, photo.chromaWidth(), photo.chromaHeight(), sx, sy) : 128;
        }
    }
    const double s = static_cast<double>(size) / kCropSize;
    face = Box{left + static_cast<int>(std::lround((kFaceX - kCropX) * s)),
               top + static_cast<int>(std::lround((kFaceY - kCropY) * s)),
               static_cast<int>(std::lround(kFaceSize * s)), static_cast<int>(std::lround(kFaceSize * s))};
}

}  // namespace face_test
