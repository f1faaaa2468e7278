// Still pictures and recordings: carrying out a pending request, stopping, the disk check, and saving a
// DIB as a picture file.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_session.h"

namespace capture {

// Command 4: 0 done (or nothing to do), negative when refused.
int Start(CaptureSession& s);
// Command 5's end of a recording: 0 when none runs, else the library's answer (codes 1234 or 1243).
int StopRecording(CaptureSession& s);
// Kilobytes free on the disk holding `path`; 0 for an empty path, -1 when it cannot be measured.
int64_t FreeDiskKB(const std::u16string& path);
// The once-a-second check while recording (code 1240 when below the minimum).
void CheckDisk(CaptureSession& s);
constexpr UINT_PTR kDiskCheckTimer = 200;

// 1 handled (a picture without pixels is not saved), 0 refused.
int SaveDib(HGLOBAL dib, const char16_t* path, int kind);

}  // namespace capture
