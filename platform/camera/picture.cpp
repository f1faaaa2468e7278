// Planar 4:2:0 picture storage.
#include "platform/camera/picture.h"

namespace platform::camera {

void Picture::resize(int w, int h) {
    width = w < 0 ? 0 : w;
    height = h < 0 ? 0 : h;
    y.resize(static_cast<size_t>(width) * height);
    // Uses the width and height stored just above; odd sizes round up, so 5x3 gets 3x2 = 6 samples
    // per chroma plane.
    const size_t c = static_cast<size_t>(chromaWidth()) * chromaHeight();
    u.resize(c);
    v.resize(c);
}

}  // namespace platform::camera
