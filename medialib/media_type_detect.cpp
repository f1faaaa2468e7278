// Media type of a file by its name, and the extension tests the sources use.
#include "medialib/media_type_detect.h"

#include <initializer_list>

namespace medialib {

namespace {

// Decides a file's media type from its name alone; no file is opened. ExtensionOf cuts out the
// extension in capitals, and the tests compare it with ASCII literals through sameAscii and anyOf.
// DetectMediaType returns the type of the first group holding a match.
struct ExtensionGroup {
    int type;
    std::initializer_list<const char*> extensions;
};

// Tested in this order, so ASF is Windows Media video and never Windows Media audio.
const ExtensionGroup kGroups[] = {
    {kMediaAvi, {"AVI", "AV"}},
    {kMediaMpeg, {"MPG", "DAT", "MPEG", "MPE", "M1V", "M2V", "VOB", "MPV", "M2P", "MPA"}},
    {kMediaWmv, {"WMV", "ASF"}},
    {kMediaGif, {"GIF"}},
    {kMediaQuickTime, {"MOV", "QT", "3GP", "3G2"}},
    {kMediaMpegAudio, {"MP1", "MP2", "MP3"}},
    {kMediaWav, {"WAV"}},
    {kMediaWma, {"WMA"}},
    {kMediaMp4, {"MP4", "M4V"}},
};

// `upper` must already be in capitals, because only `ext` is folded here.
bool sameAscii(const std::u16string& upper, const char* ext) {
    size_t i = 0;
    for (; ext[i]; ++i) {
        if (i >= upper.size()) return false;
        char c = ext[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (upper[i] != static_cast<char16_t>(c)) return false;
    }
    // "MPEG" agrees with "MPE" on three letters and is refused here, since one character is left
    // over.
    return i == upper.size();
}

bool anyOf(const std::u16string& ext, std::initializer_list<const char*> list) {
    for (const char* e : list)
        if (sameAscii(ext, e)) return true;
    return false;
}

}  // namespace

std::u16string ExtensionOf(LPCWSTR path) {
    if (!path) return {};
    const char16_t* dot = nullptr;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'.') dot = p;
        // A separator cancels an earlier dot, so a dot in a folder name is no extension:
        // `a.b\clip` gives none, `a.b\clip.mp4` gives MP4.
        if (*p == u'\\' || *p == u'/') dot = nullptr;
    }
    if (!dot) return {};
    std::u16string ext(dot + 1);
    for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return ext;
}

bool HasExtension(LPCWSTR path, const char* ext) {
    return sameAscii(ExtensionOf(path), ext);
}

int DetectMediaType(LPCWSTR path) {
    if (!path || !*path) return kMediaUnknown;
    std::u16string ext = ExtensionOf(path);
    if (ext.empty()) return kMediaUnknown;
    for (const ExtensionGroup& g : kGroups)
        if (anyOf(ext, g.extensions)) return g.type;
    return kMediaUnknown;
}

// Narrower than the groups above: M1V, M2V, QT, 3GP and 3G2 have a media type but give 0 here. A
// null path has an empty extension and also gives 0.
int IsVideoExtension(LPCWSTR path) {
    return anyOf(ExtensionOf(path), {"AVI", "MPG", "MPEG", "VOB", "WMV", "ASF", "MOV", "GIF", "DAT", "MP4",
                                     "M4V", "MPE", "M2P", "MPV"})
               ? 1
               : 0;
}

int IsWindowsMediaExtension(LPCWSTR path) {
    if (!path || !*path) return 0;
    return anyOf(ExtensionOf(path), {"WMV", "ASF", "WMA"}) ? 1 : 0;
}

}  // namespace medialib
