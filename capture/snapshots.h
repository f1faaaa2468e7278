// Still pictures: carrying out a pending request, and saving a DIB as a picture file.
#pragma once

#include "capture/capture_session.h"

namespace capture {

// Command 4: 0 done (or nothing to do), negative when refused.
int Start(CaptureSession& s);
// 1 handled (a picture without pixels is not saved), 0 refused.
int SaveDib(HGLOBAL dib, const char16_t* path, int kind);

}  // namespace capture
