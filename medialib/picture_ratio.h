// Picture aspect ratio as a small ratio (640x480 -> 4:3, 720x480 -> 8:5).
#pragma once

namespace medialib {

// 1 with x:y reduced; 0 (both 0) when either is 0 or no ratio within 0.125 is found.
int ReduceAspectRatio(int* x, int* y);

}  // namespace medialib
