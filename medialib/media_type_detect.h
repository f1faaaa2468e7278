// Media type of a file by its name, and the extension tests every source uses.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace medialib {

// MediaTypeCode as sources keep it in nMediaType.
enum MediaTypeCode : int {
    kMediaUnknown = -1,
    kMediaWav = 0,
    kMediaMpegAudio = 1,
    kMediaWma = 2,
    kMediaMpegFileAudio = 3,  // the audio of an MPEG file that did not open as video
    kMediaAvi = 8,
    kMediaMpeg = 9,
    kMediaWmv = 10,
    kMediaQuickTime = 11,
    kMediaGif = 12,
    kMediaPicture = 13,
    kMediaMp4 = 14,
};

// The text after the last dot of the last path component, upper-cased (ASCII); empty when none.
std::u16string ExtensionOf(LPCWSTR path);
// True when the path's extension equals `ext` (ASCII, any case).
bool HasExtension(LPCWSTR path, const char* ext);

int DetectMediaType(LPCWSTR path);
int IsVideoExtension(LPCWSTR path);
int IsWindowsMediaExtension(LPCWSTR path);

}  // namespace medialib
