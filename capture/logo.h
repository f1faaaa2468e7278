// The logo picture: loaded through the picture library, scaled, combined with its mask and uploaded
// into the driver in the chunks it takes.
#pragma once

#include <cstdint>

#include "capture/capture_session.h"

namespace capture {

constexpr uint32_t kItemLogoHeader = 0x83, kItemLogoChunk = 0x84;
// Data bytes the system's driver takes from one chunk request, and the size of that request.
constexpr uint32_t kLogoChunkBytes = 1024, kLogoChunkRequest = 32816;
// What the second driver family takes: up to 32,768 bytes a chunk, always fifty chunk requests.
constexpr uint32_t kLogoChunkBytesSecondSet = 32768, kLogoChunkWritesSecondSet = 50;

// Command 51: 1 done, 0 failed.
int SetLogo(CaptureSession& s, int on, const char16_t* path, float scale);
// Command 52 and inside 51: copies of the first picture's colour and mask (a mask of 255 when the
// picture has none); *colour and *mask are freed first when set. 1 loaded, 0 not.
int LoadLogoPicture(const char16_t* path, int index, HGLOBAL* colour, HGLOBAL* mask);
// Scales, combines and uploads the kept pictures; the upload's result.
int ApplyLogo(CaptureSession& s);
// A 32-bit picture (colour bytes, the mask as the fourth) from a 24-bit colour and an 8-bit mask.
HGLOBAL CombineLogo(HGLOBAL colour, HGLOBAL mask);
// Sends a 32-bit picture of even size: header, then the chunks the driver family takes; 1 when every write
// succeeded.
int UploadLogo(CaptureSession& s, HGLOBAL picture);
void FreeLogoPictures(CaptureSession& s);

}  // namespace capture
