// Scales a planar 4:2:0 picture to another size (bilinear, fixed point); equal sizes copy exactly.
#pragma once

#include "platform/camera/picture.h"

namespace platform::camera {

void ScalePicture(const Picture& in, int width, int height, Picture& out);

}  // namespace platform::camera
