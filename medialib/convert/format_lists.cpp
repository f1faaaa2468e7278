// The extensions the Mi conversions write, as consecutive zero-terminated strings and a closing zero.
#include <string_view>

#include "medialib/kinetra_save.h"

namespace {

WCHAR* fill(WCHAR (&buffer)[260], std::initializer_list<std::u16string_view> names) {
    size_t at = 0;
    for (std::u16string_view n : names) {
        for (char16_t c : n) buffer[at++] = c;
        buffer[at++] = 0;
    }
    buffer[at] = 0;
    return buffer;
}

WCHAR gAudioFormats[260];
WCHAR gVideoFormats[260];

}  // namespace

extern "C" {

WCHAR* MiGetSupportAudioFormats() {
    return fill(gAudioFormats, {u"WAV", u"MP3", u"WMA"});
}

WCHAR* MiGetSupportVideoFormats() {
    return fill(gVideoFormats, {u"AVI", u"MPG", u"WMV", u"MOV", u"GIF"});
}
}
