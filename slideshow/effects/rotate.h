// Picture rotation of surfaces: exact quarter turns and a fixed-point general path (17 fraction bits,
// 3-bit bilinear weights) for any other angle, the uncovered corners filled with a background colour.
// Depths 1, 4, 8, 24 and 32 are rotated; other depths, and outputs above 32767 pixels a side or 2^31
// bytes, give null. Positive angles turn counterclockwise on the screen.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win32/windef.h"

namespace slidora {

using platform::ddraw::IDirectDrawSurface;

// A new surface holding the picture turned by angle degrees (mod 360 with the angle's sign; 90, 180
// and 270 take the exact path). The source stays unchanged and with the caller.
IDirectDrawSurface* RotatePicture(IDirectDrawSurface* surface, int angle, COLORREF background);
// Exactly 90, 180 or 270; null for any other angle.
IDirectDrawSurface* RotatePictureQuarter(IDirectDrawSurface* surface, int angle);

// The general path's output size for a w x h picture (a test and benchmark aid).
void RotatedSize(int64_t width, int64_t height, int angle, int64_t* outWidth, int64_t* outHeight);

}  // namespace slidora
