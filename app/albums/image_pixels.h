// Pictures in an image control's program layer (the surface of the control, its first layer).
#pragma once

#include "app/shell/util/packed_picture.h"
#include "platform/glimfold/glimfold.h"

namespace hubvane {

// The layer cleared to black at the picture's size, then the picture's rows copied in. False when the
// control has no surface or layer, or the picture is not a 24-bit packed picture.
bool PutPictureOnImage(platform::glimfold::PixObj image, PackedPicture picture);
// The layer emptied (a fill of 0 x 0).
void ClearImagePicture(platform::glimfold::PixObj image);

}  // namespace hubvane
