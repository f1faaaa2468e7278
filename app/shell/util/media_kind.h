// Media kinds by file extension: pictures, clips (QuickTime "mov" apart) and audio; bits are tested with AND.
#pragma once

#include <cstdint>

namespace hubvane {

using MediaKind = uint32_t;
constexpr MediaKind kMediaNone = 0, kMediaPicture = 0x80000000, kMediaVideo = 0x40000000,
                    kMediaVideoMov = 0x40000001, kMediaAudio = 0x20000000;

// The kind of the path's extension (pictures first, then video, then audio, regardless of case); 0 for a
// null, empty or 260-unit-or-longer path or an unknown extension.
MediaKind GetMediaKind(const char16_t* path);

}  // namespace hubvane
