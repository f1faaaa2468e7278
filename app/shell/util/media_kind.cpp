// Extension tables of the media kinds.
#include "app/shell/util/media_kind.h"

#include <string_view>

#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "platform/base/utf16.h"

namespace hubvane {

namespace {

// Sorts a path into picture, video or audio by its extension alone, without opening the file. The
// tables are searched in order and the first match decides, so table order is part of the
// behaviour.
struct KindTable {
    MediaKind kind;
    std::initializer_list<std::u16string_view> extensions;
};

// Searched in this order: "ASF" is in the video and the audio table and so is video.
const KindTable kTables[] = {
    {kMediaPicture,
     {u"BMP", u"TIF", u"TIFF", u"PCX", u"TGA", u"JPG", u"JPEG", u"FPX", u"LVF", u"PSD", u"EMF", u"PCD",
      u"PNG", u"WMF"}},
    {kMediaVideo,
     {u"MPG", u"MPEG", u"AVI", u"DAT", u"MOV", u"QT", u"ASF", u"WMV", u"M1V", u"M2V", u"M2P", u"VOB", u"MPE",
      u"VOF", u"ASX", u"MPV"}},
    {kMediaAudio, {u"ASF", u"WMA", u"MP3", u"WAV", u"MP2", u"AIFF", u"AIF", u"MPA"}},
};

}  // namespace

// The length is checked first, because `ext` holds kPathChars units.
MediaKind GetMediaKind(const char16_t* path) {
    if (!path || !*path || platform::base::u16len(path, kPathChars) >= kPathChars) return kMediaNone;
    char16_t ext[kPathChars];
    if (!GetFileExtension(path, ext)) return kMediaNone;
    for (const KindTable& table : kTables) {
        for (std::u16string_view e : table.extensions) {
            if (!platform::base::equalsNoCase(e, ext)) continue;
            // "MOV" sits in the video table but gets its own value 0x40000001. It still contains
            // the video bit 0x40000000, so testing for video with AND accepts both kinds, while
            // telling "mov" apart needs a comparison for equality.
            if (table.kind == kMediaVideo && platform::base::equalsNoCase(e, u"MOV")) return kMediaVideoMov;
            return table.kind;
        }
    }
    return kMediaNone;
}

}  // namespace hubvane
