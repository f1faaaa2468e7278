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
// Kilobytes free on the disk holding `path` (64 bits: large disks never wrap); 0 for an empty path, -1
// when it cannot be measured.
int64_t FreeDiskKB(const std::u16string& path);
// Tests answer the free-space question themselves (bytes free for a root; false: cannot measure).
using FreeSpaceQuery = bool (*)(const char16_t* root, uint64_t* bytes);
void setFreeSpaceQuery(FreeSpaceQuery query);  // null: the disk's own answer
// The once-a-second check while recording (code 1240 when below the minimum).
void CheckDisk(CaptureSession& s);

// One row of 32-bit pixels as 24-bit ones (the fourth byte of each dropped): byte shuffles where the
// processor has them, else words.
void Convert32To24Row(const uint8_t* src, uint8_t* dst, int width);
namespace detail {
// The two ways, for the tests that hold them to the pixel model.
void Convert32To24RowWords(const uint8_t* src, uint8_t* dst, int width);
#if defined(__x86_64__)
void Convert32To24RowSsse3(const uint8_t* src, uint8_t* dst, int width);
#endif
}  // namespace detail
// 1 saved (or nothing to save: a picture without pixels), 0 refused or the file could not be written.
int SaveDib(HGLOBAL dib, const char16_t* path, int kind);
// 4 for ".jpg"/".jpeg" (case ignored), else 2; a path without a '.' gets ".bmp" appended in place when
// the buffer of `capacity` units has room.
int KindFromExtension(char16_t* path, size_t capacity);

}  // namespace capture
